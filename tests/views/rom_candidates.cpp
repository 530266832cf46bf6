// The ROM browser's candidate list and its search by header, over temporary folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config.h"
#include "frontend/views/rom_browser.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/test_paths.h"
#include "tests/views/views_test_support.h"

namespace fs = std::filesystem;
using namespace views_test;

namespace {

// The missing-folder test searches the captured log for this text, so it has to keep step with
// what the browser logs.
const char* const k_missing_folder_warning =
    "ROM directory does not exist; no ROMs will show in the ROM browser";

// Each test edits g_config, publishes it and then searches on its own thread; no build is started,
// so no dispatcher is set. The folder starts with four files that count as ROMs at its top level
// and one in a subfolder, which is where the expected counts of four and five come from.
class RomCandidates : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    ViewServices::set({.core = &core_.ctx});
    Main::set_gui_thread();
    dir_ = test_paths::scratch_dir("rom-candidates");
    roms_ = dir_ / "roms";
    fs::create_directories(roms_ / "sub");
    // The last five are near misses. In ".z64" the leading dot makes the whole name a stem, so the
    // path has no extension.
    for (const char* name :
         {"GAME.Z64", "game.n64", "x.V64", "y.ROM", "a.z64x", "b.gz", "c.z6", "noext", ".z64"})
      write_rom(roms_ / name, {});
    write_rom(roms_ / "sub" / "deep.z64", {});
    use_folder(roms_);
  }
  // g_config outlives the test, and the services hold a pointer into core_, which dies with the
  // fixture.
  void TearDown() override {
    g_config = saved_;
    ViewServices::set({});
  }
  void use_folder(const fs::path& folder) { g_config.rom_directory = utf8(folder); }
  // The candidates after publishing the configuration, as paths in UTF-8.
  std::vector<std::string> candidates() {
    // Searches read the published copy, so without this call an edit to g_config would go unseen.
    RomBrowser::publish_search_settings();
    std::vector<std::string> out;
    for (const fs::path& p : RomBrowser::find_available_roms()) out.push_back(utf8(p));
    return out;
  }
  // Directory order is unspecified, so names are sorted before comparing. `from` skips the leading
  // recent ROMs, whose order the tests check directly. The sort is by byte, which puts "GAME.Z64"
  // before "deep.z64".
  std::vector<std::string> sorted_names(std::vector<std::string> paths, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < paths.size(); ++i) names.push_back(utf8(fs::path(paths[i]).filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  Config saved_;
  FakeCore core_;
  fs::path dir_, roms_;
};

TEST_F(RomCandidates, ExtensionsDecide) {
  // Letter case is ignored and only the last extension counts: "a.z64.gz" fails, as does "z64",
  // which has no dot.
  const std::pair<const char*, bool> cases[] = {
      {"GAME.Z64", true}, {"game.n64", true}, {"x.V64", true},     {"y.ROM", true},
      {"a.rOm", true},    {"a.z64x", false},  {"b.gz", false},     {"c.z6", false},
      {"noext", false},   {".z64", false},    {"a.z64.gz", false}, {"z64", false},
  };
  for (const auto& [name, listed] : cases) EXPECT_EQ(RomBrowser::has_rom_extension(name), listed) << name;
  EXPECT_EQ(sorted_names(candidates(), 0),
            (std::vector<std::string>{"GAME.Z64", "game.n64", "x.V64", "y.ROM"}));
}

TEST_F(RomCandidates, RecursionAddsTheWholeTree) {
  g_config.is_rombrowser_recursion_enabled = 1;
  EXPECT_EQ(sorted_names(candidates(), 0),
            (std::vector<std::string>{"GAME.Z64", "deep.z64", "game.n64", "x.V64", "y.ROM"}));
  // Switching back shows that the flag is taken anew with each publication.
  g_config.is_rombrowser_recursion_enabled = 0;
  EXPECT_EQ(candidates().size(), 4u);
}

TEST_F(RomCandidates, RecentRomsComeFirstAndEachPathOnce) {
  const std::string folder = utf8(roms_);
  const std::string elsewhere = utf8(dir_ / "elsewhere" / "gone.v64");
  // x.V64 spelt with the other separator and a doubled one: the same file, kept in the recent place.
  const std::string x_other_spelling = folder + "\\\\x.V64";
  // The same name in other letter case is another path.
  const std::string game_other_case = folder + "/GAME.z64";
  // Of these five, the repeated path and "notes.txt" drop out, leaving three. The folder adds its
  // four ROMs less x.V64, already listed under its other spelling: 3 + 3 = 6.
  g_config.recent_rom_paths = {elsewhere, x_other_spelling, game_other_case, elsewhere, "notes.txt"};
  const std::vector<std::string> c = candidates();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], elsewhere);  // not checked for existence
  EXPECT_EQ(c[1], x_other_spelling);
  EXPECT_EQ(c[2], game_other_case);
  EXPECT_EQ(sorted_names(c, 3), (std::vector<std::string>{"GAME.Z64", "game.n64", "y.ROM"}));
}

TEST_F(RomCandidates, MissingFolderKeepsTheRecentRoms) {
  const std::string recent = utf8(roms_ / "y.ROM");
  g_config.recent_rom_paths = {recent};
  shell_test::LogCapture log;
  // The second path exists but is a regular file, and it is treated like a missing folder.
  for (const fs::path& folder : {dir_ / "no-such-folder", roms_ / "GAME.Z64"}) {
    SCOPED_TRACE(utf8(folder));
    use_folder(folder);
    // Otherwise the first round's warning would satisfy the second round's check.
    log.sink().clear();
    EXPECT_EQ(candidates(), std::vector<std::string>{recent});
    EXPECT_TRUE(log.sink().contains(spdlog::level::warn, k_missing_folder_warning));
  }
}

TEST_F(RomCandidates, TheCopyPublishedLastIsWhatBuildsAndSearchesRead) {
  RomBrowser::publish_search_settings();
  use_folder(dir_ / "no-such-folder");
  g_config.recent_rom_paths = {"changed.z64"};
  // Not yet published: the earlier folder still counts.
  EXPECT_EQ(RomBrowser::find_available_roms().size(), 4u);
  RomBrowser::publish_search_settings();
  EXPECT_EQ(RomBrowser::find_available_roms(), std::vector<fs::path>{"changed.z64"});
}

TEST_F(RomCandidates, SearchTakesTheFirstAcceptedHeaderInCandidateOrder) {
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  // All three files share name and CRC, so only candidate order and file size can decide between
  // them.
  const fs::path wanted = write_rom(other / "wanted.n64", {.name = "WANTED", .crc1 = 0xAABBCCDD}, Order::n64);
  const fs::path twin = write_rom(roms_ / "twin.v64", {.name = "WANTED", .crc1 = 0xAABBCCDD}, Order::v64);
  const fs::path small = write_rom(other / "small.z64", {.name = "WANTED", .crc1 = 0xAABBCCDD, .size = 4096});
  const std::string missing = utf8(other / "missing.z64");
  g_config.recent_rom_paths = {missing, utf8(small), utf8(wanted)};
  RomBrowser::publish_search_settings();

  std::vector<std::string> seen_names;
  // Recording each offered header lets the test see which files reached the predicate, not just
  // which one won.
  const auto by_crc = [&](const CoreROMHeader& h) {
    seen_names.emplace_back(reinterpret_cast<const char*>(h.name), sizeof h.name);
    // CRC1 as the header holds it, bytes AA BB CC DD read as a host number.
    return h.crc1 == 0xDDCCBBAA && h.pi_bsd_dom1_lat == 0x80;
  };
  shell_test::LogCapture log;
  EXPECT_EQ(RomBrowser::find_available_rom(by_crc), wanted);  // the recent one before its twin in the folder
  // The missing file is skipped with a line; the 4096-byte file is never offered; the name is not cut.
  EXPECT_TRUE(log.sink().contains(spdlog::level::info,
                                  "[Rombrowser] Failed to read file '" + missing + "'. Skipping!\n"));
  // A single entry also shows that the search stopped at the first match, before reaching the
  // twin. The name is the full 20-byte field: six letters and 14 blanks.
  EXPECT_EQ(seen_names, std::vector<std::string>{"WANTED              "});

  g_config.recent_rom_paths.clear();
  RomBrowser::publish_search_settings();
  EXPECT_EQ(RomBrowser::find_available_rom(by_crc), twin);
  // Rejecting every header and having no candidates at all, as below, both give an empty path, so
  // a caller cannot tell them apart.
  EXPECT_EQ(RomBrowser::find_available_rom([](const CoreROMHeader&) { return false; }), fs::path());
  use_folder(dir_ / "no-such-folder");
  RomBrowser::publish_search_settings();
  EXPECT_EQ(RomBrowser::find_available_rom([](const CoreROMHeader&) { return true; }), fs::path());
}

}  // namespace
