// The combos file (records, cut files, crafted counts) and the combo panel's actions on a window's
// list: loading once and keeping the list on broken files, recording through the sampling, play
// without a selection, renames, import and export.
#include <gtest/gtest.h>

#include <fstream>

#include "core/vcr/file_buffer.h"
#include "plugins/input/combo_file.h"
#include "plugins/input/combo_panel.h"
#include "plugins/input/input_config.h"
#include "tests/input/input_host_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

const std::vector<uint8_t> k_two = {0x61, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x62, 0, 0, 0, 0, 0};

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) {
  return std::vector<uint8_t>(b);
}

TEST(ComboFile, TwoCombosAreTheExactBytesAndParseBack) {
  std::vector<InputCombo> list = {{"a", {1, 2}}, {"b", {}}};
  EXPECT_EQ(combos_serialize(list), k_two);
  EXPECT_EQ(combo_serialize(list[1]), bytes({0x62, 0, 0, 0, 0, 0}));
  CombosParse back = combos_parse(k_two);
  EXPECT_EQ(back.error, "");
  ASSERT_EQ(back.combos.size(), 2u);
  EXPECT_EQ(back.combos[0].name, "a");
  EXPECT_EQ(back.combos[0].samples, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(back.combos[1].name, "b");
  EXPECT_TRUE(back.combos[1].samples.empty());
  // One record leaves the rest for the next.
  ComboParse first = combo_parse(k_two);
  EXPECT_EQ(first.size, 14u);
  // Names are bytes, words all 32 bits.
  InputCombo odd{"\xC3\xA9 x", {0xFFFFFFFFu, 0x807F0010u}};
  CombosParse round = combos_parse(combo_serialize(odd));
  ASSERT_EQ(round.combos.size(), 1u);
  EXPECT_EQ(round.combos[0].name, odd.name);
  EXPECT_EQ(round.combos[0].samples, odd.samples);
}

TEST(ComboFile, BrokenFilesGiveTheirErrorAndNoCombos) {
  struct Case {
    const char* what;
    size_t cut;  // bytes of k_two kept
    std::vector<uint8_t> extra;
    const char* error;
  } cases[] = {
      {"cut in the first name", 0, {0x61}, "Malformed name."},
      {"cut in a count", 4, {}, "Malformed sample size."},
      {"cut in the samples", 10, {}, "Malformed samples."},
      {"cut in the last name", 14, {0x62}, "Malformed name."},
      {"cut in the last count", 18, {}, "Malformed sample size."},
      {"trailing junk", 20, {0x63, 0, 1}, "Malformed sample size."},
      {"trailing junk without a zero", 20, {0x63}, "Malformed name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b(k_two.begin(), k_two.begin() + static_cast<long>(c.cut));
    b.insert(b.end(), c.extra.begin(), c.extra.end());
    CombosParse r = combos_parse(b);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.combos.empty());
  }
  CombosParse empty = combos_parse({});
  EXPECT_EQ(empty.error, "");
  EXPECT_TRUE(empty.combos.empty());
}

TEST(ComboFile, HugeCountFailsWithoutAllocating) {
  // 0xFFFFFFFF × 4 wraps to 0xFFFFFFFC in 32 bits; the check must not let it through.
  const std::vector<uint8_t> crafted = {0x61, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  ComboParse r = combo_parse(crafted);
  EXPECT_EQ(r.error, "Malformed samples.");
  EXPECT_TRUE(r.combo.samples.empty());
  // A count of exactly what is there is fine; one more is not.
  EXPECT_EQ(combo_parse(bytes({0x61, 0, 1, 0, 0, 0, 9, 0, 0, 0})).error, "");
  EXPECT_EQ(combo_parse(bytes({0x61, 0, 2, 0, 0, 0, 9, 0, 0, 0})).error, "Malformed samples.");
}

class ComboPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_paths::scratch_dir(
        "input_combos_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    old_cwd = fs::current_path();
    fs::current_path(dir);
    // The data folder is not the working directory, where earlier versions kept "combos.cmb".
    data = dir / "data";
    fs::create_directories(data);
    input_test::install_host(data);
    input_config() = InputConfig{};
    w = &input_window(1);
    std::lock_guard lock(w->state_mutex);
    w->combos.clear();
    w->combos_loaded = false;
    w->combo_mode = 0;
    w->combo_index = -1;
    w->combo_paused = false;
    w->held = 0;
    w->autofire[0] = w->autofire[1] = 0;
  }
  void TearDown() override { fs::current_path(old_cwd); }
  std::string status() {
    std::lock_guard lock(w->status_mutex);
    return w->status_text.value_or("");
  }
  void write(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  fs::path dir, data, old_cwd;
  ControllerWindow* w = nullptr;
};

TEST_F(ComboPanel, LoadsTheFileOnceAndKeepsLaterCombos) {
  write("combos.cmb", k_two);
  input_combos_load_once(*w);
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(input_test::logged("T Loading combos from combos.cmb..."));
  input_panel_record(*w);
  input_panel_record(*w);
  EXPECT_TRUE(input_panel_export(*w, input_combos_default_path()));
  EXPECT_EQ(status(), "Saved to combos.cmb");
  input_panel_record(*w);
  input_panel_record(*w);
  // The panel made again (Less, then More) keeps the combo recorded after the Export.
  input_combos_load_once(*w);
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"a", "b", "Unnamed Combo", "Unnamed Combo"}));
}

TEST_F(ComboPanel, BrokenOrMissingFilesKeepTheList) {
  input_locked(*w, [](ControllerWindow& r) { r.combos = {{"mine", {5}}}; });
  EXPECT_EQ(input_combos_load(*w, dir / "missing.cmb"), "read_file_buffer failed");
  EXPECT_TRUE(input_test::logged("E read_file_buffer failed"));
  write("cut.cmb", std::vector<uint8_t>(k_two.begin(), k_two.begin() + 10));
  EXPECT_EQ(input_combos_load(*w, "cut.cmb"), "Malformed samples.");
  EXPECT_TRUE(input_test::logged("E Malformed samples."));
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"mine"}));
  // The first panel over a broken combos.cmb says so in the status line.
  write("combos.cmb", bytes({0x61}));
  input_combos_load_once(*w);
  EXPECT_EQ(status(), "Malformed name.");
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"mine"}));
  // And an Export then still writes the list, not nothing.
  input_panel_export(*w, dir / "combos.cmb");
  EXPECT_EQ(read_file_buffer("combos.cmb"), bytes({'m', 'i', 'n', 'e', 0, 1, 0, 0, 0, 5, 0, 0, 0}));
}

TEST_F(ComboPanel, TheDataFolderHoldsTheDefaultFileAndTheWorkingDirectoryIsOnlyTheOldPlace) {
  // Exports of different windows or programs no longer meet in whatever the working directory is.
  EXPECT_EQ(input_combos_default_path(), data / "combos.cmb");
  write("combos.cmb", bytes({'o', 'l', 'd', 0, 0, 0, 0, 0}));
  write(data / "combos.cmb", k_two);
  input_combos_load_once(*w);
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"a", "b"}));
  // Nothing was moved or renamed.
  EXPECT_EQ(read_file_buffer("combos.cmb"), bytes({'o', 'l', 'd', 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_file_buffer(data / "combos.cmb"), k_two);
  // Each Export writes the file that was chosen for it, and says which.
  input_locked(*w, [](ControllerWindow& r) { r.combos = {{"x", {}}}; });
  EXPECT_TRUE(input_panel_export(*w, dir / "player 2.cmb"));
  EXPECT_EQ(status(), "Saved to player 2.cmb");
  EXPECT_EQ(read_file_buffer(dir / "player 2.cmb"), bytes({'x', 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_file_buffer(data / "combos.cmb"), k_two);
}

TEST_F(ComboPanel, ExportAndImportFailuresAreReported) {
  fs::create_directory("combos.cmb");
  input_locked(*w, [](ControllerWindow& r) { r.combos = {{"x", {}}}; });
  EXPECT_FALSE(input_panel_export(*w, dir / "combos.cmb"));
  EXPECT_EQ(status(), "Failed to save combos.cmb");
  EXPECT_FALSE(input_panel_export(*w, std::nullopt));
  EXPECT_EQ(status(), "Export cancelled");
  EXPECT_FALSE(input_panel_import(*w, std::nullopt));
  EXPECT_EQ(status(), "Import cancelled");
  write("other.cmb", k_two);
  EXPECT_TRUE(input_panel_import(*w, dir / "other.cmb"));
  EXPECT_EQ(status(), "Imported combo data");
  // Import replaces the list, it does not extend it.
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ComboPanel, RecordTakesEverySampleTheCoreReceives) {
  input_config().input_when_emu_unfocused = 1;
  EXPECT_EQ(input_panel_record(*w), 0);
  EXPECT_EQ(status(), "Recording new combo...");
  std::vector<uint32_t> received;
  for (uint32_t keys : {0x1u, 0x80u, 0x00200010u}) {
    input_locked(*w, [&](ControllerWindow& r) { r.held = keys; });
    uint32_t out = 0;
    input_controller_get_keys(*w, &out);
    received.push_back(out);
  }
  EXPECT_EQ(input_panel_record(*w), -1);
  EXPECT_EQ(status(), "Recording stopped");
  auto combos = input_locked(*w, [](ControllerWindow& r) { return r.combos; });
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(combos[0].name, "Unnamed Combo");
  EXPECT_EQ(combos[0].samples, received);
  EXPECT_TRUE(combo_has_stick(combos[0]));
}

TEST_F(ComboPanel, PlayWithoutSelectionKeepsTheMode) {
  input_locked(*w, [](ControllerWindow& r) { r.combos = {{"a", {1, 2}}}; });
  input_panel_play(*w, -1);
  EXPECT_EQ(status(), "No combo selected");
  EXPECT_EQ(w->combo_mode, 0);
  input_panel_play(*w, 0);
  EXPECT_EQ(status(), "Playing combo");
  EXPECT_EQ(w->combo_mode, 1);
  input_panel_stop(*w);
  EXPECT_EQ(w->combo_mode, 0);
  EXPECT_EQ(status(), "Idle");
}

TEST_F(ComboPanel, RenameChangesInPlaceOrRemoves) {
  input_locked(*w, [](ControllerWindow& r) {
    r.combos = {{"a", {}}, {"b", {}}, {"c", {7}}};
    r.combo_mode = 1;
    r.combo_index = 2;
  });
  EXPECT_FALSE(input_panel_commit_rename(*w, 1, "x"));
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"a", "x", "c"}));
  EXPECT_EQ(status(), "Idle");
  EXPECT_TRUE(input_panel_commit_rename(*w, 0, ""));
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"x", "c"}));
  // The combo being played follows its place in the shortened list.
  EXPECT_EQ(w->combo_index, 1);
  EXPECT_EQ(w->combo_mode, 1);
  EXPECT_TRUE(input_panel_commit_rename(*w, 1, ""));
  EXPECT_EQ(w->combo_mode, 0);
  EXPECT_EQ(w->combo_index, -1);
  // An index that is no longer there changes nothing.
  EXPECT_FALSE(input_panel_commit_rename(*w, 5, ""));
  EXPECT_EQ(input_combo_names(*w), (std::vector<std::string>{"x"}));
}

TEST_F(ComboPanel, ClearAndLoopOption) {
  input_locked(*w, [](ControllerWindow& r) {
    r.combos = {{"a", {1}}};
    r.combo_mode = 1;
    r.combo_index = 0;
  });
  input_panel_clear(*w);
  EXPECT_TRUE(input_combo_names(*w).empty());
  EXPECT_EQ(w->combo_mode, 0);
  EXPECT_EQ(w->combo_index, -1);
  input_panel_toggle_loop(*w);
  EXPECT_EQ(input_config().loop_combo, 1);
  EXPECT_TRUE(fs::exists(data / "OrvoInput.json"));
}

}  // namespace
