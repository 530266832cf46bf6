// ROM browser builds: the entries they leave, their hops to the GUI thread, dropped second builds.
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

size_t count_lines(shell_test::CaptureSink& sink, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : sink.lines())
    if (l.text.rfind(prefix, 0) == 0) ++n;
  return n;
}

class RomBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    ViewServices::set({.core = &core_.ctx, .dispatcher = gui_.dispatcher()});
    dir_ = test_paths::scratch_dir("rom-build");
    roms_ = dir_ / "roms";
    fs::create_directories(roms_);
    g_config.rom_directory = utf8(roms_);
  }
  void TearDown() override {
    EXPECT_TRUE(gui_.finish_builds());
    g_config = saved_;
    ViewServices::set({});
  }
  Config saved_;
  FakeCore core_;
  GuiThread gui_;
  fs::path dir_, roms_;
};

TEST_F(RomBuild, EntriesFollowTheCandidatesAndLeaveOutWhatCannotBeOpened) {
  // Odd and even counts split differently over the two readers; a recent ROM that is gone, a folder
  // with a ROM name and a short file are candidates too.
  for (int count : {7, 8, 1, 0}) {
    SCOPED_TRACE(count);
    fs::remove_all(roms_);
    fs::create_directories(roms_ / "folder.z64");
    std::vector<std::string> expected = {utf8(dir_ / "recent.v64")};
    write_rom(dir_ / "recent.v64", {.name = "RECENT", .country = 'J'}, Order::v64);
    for (int i = 0; i < count; ++i) {
      const Order order = Order(i % 3);
      write_rom(roms_ / ("rom" + std::to_string(i) + ".z64"),
                {.name = "ROM " + std::to_string(i), .size = 8192}, order);
    }
    write_rom(roms_ / "short.n64", {.size = 10});
    g_config.recent_rom_paths = {utf8(dir_ / "gone.z64"), expected[0]};

    shell_test::LogCapture log;
    RomBrowser::build();
    ASSERT_TRUE(gui_.finish_builds());
    EXPECT_EQ(count_lines(log.sink(), "Rombrowser loading took "), 1u);

    const std::vector<RomBrowserEntry> entries = RomBrowser::get_roms();
    ASSERT_EQ(entries.size(), size_t(count) + 2);  // no row for the gone file and the folder
    EXPECT_EQ(entries[0].path, expected[0]);
    EXPECT_EQ(*RomBrowser::cell_text(entries[0], 1), "RECENT");
    EXPECT_EQ(RomBrowser::country_flag_index(entries[0].header.country_code), 2);
    // The rest in candidate order, each with its own header.
    std::vector<fs::path> candidates = RomBrowser::find_available_roms();
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const fs::path& p) { return !fs::is_regular_file(p); }),
                     candidates.end());
    ASSERT_EQ(candidates.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].path, utf8(candidates[i]));
      const std::string stem = utf8(candidates[i].stem());
      if (stem.rfind("rom", 0) == 0) {
        EXPECT_EQ(*RomBrowser::cell_text(entries[i], 1), "ROM " + stem.substr(3));
      }
    }
  }
}

TEST_F(RomBuild, ASecondBuildWhileOneRunsIsDropped) {
  write_rom(roms_ / "one.z64", {.name = "ONE"});
  shell_test::LogCapture log;
  const uint64_t requests = RomBrowser::detail::build_requests();
  // Nothing is pumped yet, so whichever build takes the lock first waits for the GUI thread in its
  // clearing step while holding it: the other finds it taken.
  RomBrowser::build();
  RomBrowser::build();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_lines(log.sink(), "[Rombrowser] build_impl busy!") == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(gui_.finish_builds());
  EXPECT_EQ(RomBrowser::detail::build_requests(), requests + 2);
  EXPECT_TRUE(log.sink().contains(spdlog::level::info, "[Rombrowser] build_impl busy!"));
  EXPECT_EQ(count_lines(log.sink(), "[Rombrowser] build_impl busy!"), 1u);
  EXPECT_EQ(count_lines(log.sink(), "Rombrowser loading took "), 1u);
  ASSERT_EQ(RomBrowser::get_roms().size(), 1u);

  // The next build runs again.
  RomBrowser::build();
  ASSERT_TRUE(gui_.finish_builds());
  EXPECT_EQ(count_lines(log.sink(), "Rombrowser loading took "), 2u);
}

TEST_F(RomBuild, ABuildFromAnotherThreadReadsTheConfigurationOnTheGuiThread) {
  write_rom(roms_ / "one.z64", {.name = "ONE"});
  RomBrowser::publish_search_settings();
  // Changed on the GUI thread but not published: the build's clearing step, on this thread, takes it.
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  write_rom(other / "two.z64", {.name = "TWO"});
  write_rom(other / "three.z64", {.name = "THREE"});
  g_config.rom_directory = utf8(other);
  std::thread([] { RomBrowser::build(); }).join();
  ASSERT_TRUE(gui_.finish_builds());
  EXPECT_EQ(RomBrowser::get_roms().size(), 2u);
  // A search made afterwards on any thread reads the same copy.
  fs::path found;
  std::thread([&] {
    found = RomBrowser::find_available_rom([](const CoreROMHeader& h) { return h.name[1] == 'H'; });
  }).join();
  EXPECT_EQ(found, other / "three.z64");
}

TEST_F(RomBuild, ABuildAskedForOnTheGuiThreadPublishesAtOnce) {
  write_rom(roms_ / "one.z64", {});
  g_config.recent_rom_paths = {"first.z64"};
  RomBrowser::build();
  EXPECT_EQ(RomBrowser::find_available_roms().front(), fs::path("first.z64"));
}

}  // namespace
