// config.json: the file format, the start-up load with its fallbacks and backups, the save and the
// sanitising.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "config/config_json.h"
#include "config_test_util.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Passed to sanitize() as its check of a window position, so that results don't depend on the
// monitors of the machine running the test.
bool everywhere(int, int) { return true; }
bool nowhere(int, int) { return false; }

}  // namespace

// The scratch folder starts empty, so this load has to generate the file. The comparison is byte
// for byte: a changed default, key name, key order or indent fails here until the golden file is
// changed with it.
TEST_F(ConfigFiles, FreshStartWritesTheGoldenDefaults) {
  ConfigStore::load();
  EXPECT_NE(log_text().find("[CONFIG] Default config file does not exist. Generating..."), std::string::npos);
  std::string text = read_bytes(json_path);
  EXPECT_EQ(text, read_bytes(test_paths::source_dir() / "config" / "golden" / "default_config.json"));

  auto j = json::parse(text);
  // The counts are fixed apart from the golden file, so a key that is added or lost must be
  // acknowledged here as well, even after the golden file was regenerated.
  EXPECT_EQ(j.size(), 2u);
  EXPECT_EQ(j["core"].size(), 27u);
  EXPECT_EQ(j["frontend"].size(), 61u);
  EXPECT_EQ(j["frontend"]["silent_mode_dialog_choices"].size(), 17u);
  EXPECT_EQ(g_config, ConfigStore::get_default());
}

TEST_F(ConfigFiles, ReadsBackWhatItWrote) {
  // The largest 64-bit value would be rounded if it passed through a double on its way, so it
  // shows that the counter is written and read as an integer.
  g_config.core.total_rerecords = std::numeric_limits<std::uint64_t>::max();
  // 0.1 has no exact binary form. The comparison at the end is exact, so the written text needs
  // enough digits to give back the same double.
  g_config.core.cpu_cf = 0.1;
  g_config.recent_rom_paths = {"C:\\roms\\ä.z64", "b.n64"};
  g_config.persistent_folder_paths["movie"] = "D:\\m";
  g_config.hotkeys["Quillon>File>Load ROM..."] = Hotkey{HotkeyTrigger::keycode(0x6F), true, false, false};
  g_config.inital_hotkeys["Quillon>X"] = Hotkey{HotkeyTrigger::mouse_button(4), false, true, true};
  g_config.core.is_frame_skip_enabled = 0;  // not persisted
  ASSERT_TRUE(ConfigStore::save());
  // Copied after the save, so the comparison is with the record as save() left it.
  Config saved = g_config;
  g_config = Config();
  ConfigStore::load();
  // The 0 set above never reaches the file, so the load leaves this field at its default of 1. The
  // expected record is changed to match, and all other fields must come back as they were.
  saved.core.is_frame_skip_enabled = 1;
  EXPECT_EQ(g_config, saved);
}

// Malformed or unusual values: what loads, and what makes the whole file fall back to the defaults.
TEST_F(ConfigFiles, ValueEncodingsAndRefusals) {
  // One file content and its outcome. With `fails` set, the load must fall back to the defaults
  // and `check` is null, because the loop then compares with the defaults itself. Otherwise
  // `check` looks at the loaded record.
  struct Case {
    const char* text;
    bool fails;
    std::function<void(const Config&)> check;
  };
  // Numbers are converted leniently: -7.9 is cut to -7, 4294967297 (2^32 + 1) keeps its low 32
  // bits and gives 1, and -1 read as unsigned 64-bit gives 18446744073709551615. A null, or a
  // section of the wrong type, leaves the defaults in place. A boolean is accepted for a 32-bit
  // integer but refused for the 64-bit counter and for a double. Text after the closing brace is
  // ignored, while comments, trailing commas and an empty file fail the load.
  const Case cases[] = {
      {R"({})", false, [](const Config& c) { EXPECT_EQ(c, ConfigStore::get_default()); }},
      {R"({"core":{"fps_modifier":null}})", false,
       [](const Config& c) { EXPECT_EQ(c.core.fps_modifier, 100); }},
      {R"({"core":{"fps_modifier":true}})", false,
       [](const Config& c) { EXPECT_EQ(c.core.fps_modifier, 1); }},
      {R"({"core":{"fps_modifier":150.9}})", false,
       [](const Config& c) { EXPECT_EQ(c.core.fps_modifier, 150); }},
      {R"({"core":{"max_lag":-7.9}})", false, [](const Config& c) { EXPECT_EQ(c.core.max_lag, -7); }},
      {R"({"core":{"max_lag":4294967297}})", false, [](const Config& c) { EXPECT_EQ(c.core.max_lag, 1); }},
      {R"({"core":{"total_rerecords":-1}})", false,
       [](const Config& c) { EXPECT_EQ(c.core.total_rerecords, 18446744073709551615u); }},
      {R"({"core":{"total_frames":12.7}})", false,
       [](const Config& c) { EXPECT_EQ(c.core.total_frames, 12u); }},
      {R"({"core":{"cpu_cf":2}})", false, [](const Config& c) { EXPECT_EQ(c.core.cpu_cf, 2.0); }},
      {R"({"frontend":{"rombrowser_column_widths":[1,true,3.5,4,5]}})", false,
       [](const Config& c) {
         EXPECT_EQ(c.rombrowser_column_widths, (std::vector<std::int32_t>{1, 1, 3, 4, 5}));
       }},
      {R"({"core":"text","frontend":{"theme":0}})", false,
       [](const Config& c) {
         EXPECT_EQ(c.core, ConfigStore::get_default().core);
         EXPECT_EQ(c.theme, 0);
       }},
      {R"([1,2])", false, [](const Config& c) { EXPECT_EQ(c, ConfigStore::get_default()); }},
      {R"({"frontend":{"theme":1}} trailing words)", false, [](const Config& c) { EXPECT_EQ(c.theme, 1); }},
      {R"({"frontend":{"hotkeys":[]}})", false, [](const Config& c) { EXPECT_TRUE(c.hotkeys.empty()); }},
      {R"({"core":{"fps_modifier":"150"}})", true, nullptr},
      {R"({"core":{"total_rerecords":true}})", true, nullptr},
      {R"({"core":{"cpu_cf":false}})", true, nullptr},
      {R"({"core":{"max_lag":1e300}})", true, nullptr},
      {R"({"frontend":{"recent_rom_paths":["a",1]}})", true, nullptr},
      {R"({"frontend":{"recent_rom_paths":"a"}})", true, nullptr},
      {R"({"frontend":{"persistent_folder_paths":{"a":2}}})", true, nullptr},
      {R"({"frontend":{"ignored_version":3}})", true, nullptr},
      {"{ // comment\n}", true, nullptr},
      {R"({"frontend":{"theme":1,}})", true, nullptr},
      {"", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The fixture is set up once for the whole test, so each case renews it by hand. Without that,
    // the backup file and the failure line of one case would still be there for the next.
    TearDown();
    SetUp();
    write_bytes(json_path, c.text);
    ConfigStore::load();
    // The log line is how the test tells a fallback from a good load, since a file such as {} also
    // ends in the default record.
    bool failed = log_text().find("[CONFIG] Failed to load config, using defaults...") != std::string::npos;
    EXPECT_EQ(failed, c.fails) << log_text();
    // A failed load must leave three things behind: the default record in memory, the refused
    // bytes unchanged in the backup, and a newly written default config.json.
    if (c.fails) {
      EXPECT_EQ(g_config, ConfigStore::get_default());
      EXPECT_EQ(read_bytes(dir / "config.json.bak"), c.text);
      EXPECT_EQ(read_bytes(json_path),
                read_bytes(test_paths::source_dir() / "config" / "golden" / "default_config.json"));
    } else {
      c.check(g_config);
      EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
      EXPECT_EQ(read_bytes(json_path), c.text);  // a good load does not rewrite the file
    }
  }
}

// With config.json.bak taken, the first broken file goes to .bak.1. That load also writes a new
// config.json, which is broken again here, and its backup moves on to .bak.2. An older backup is
// never replaced, as it may hold settings found nowhere else.
TEST_F(ConfigFiles, BrokenFileBackupsAreNumberedNotOverwritten) {
  write_bytes(dir / "config.json.bak", "older backup");
  write_bytes(json_path, "{broken");
  ConfigStore::load();
  EXPECT_EQ(read_bytes(dir / "config.json.bak"), "older backup");
  EXPECT_EQ(read_bytes(dir / "config.json.bak.1"), "{broken");
  write_bytes(json_path, "{broken again");
  ConfigStore::load();
  EXPECT_EQ(read_bytes(dir / "config.json.bak.2"), "{broken again");
  EXPECT_EQ(g_config, ConfigStore::get_default());
}

TEST_F(ConfigFiles, FailedSaveIsReportedAndKeepsTheOldFile) {
  // A folder where the file should be: the replace cannot happen.
  fs::create_directory(json_path);
  // The entry makes the folder non-empty, and reading it back later shows that the failed save did
  // not clear the folder away.
  write_bytes(json_path / "keep", "x");
  EXPECT_FALSE(ConfigStore::save());
  EXPECT_NE(log_text().find("Failed to save config"), std::string::npos);
  EXPECT_EQ(read_bytes(json_path / "keep"), "x");
  // config.json must be the only entry left: a temporary file from the failed save would show up
  // here.
  for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "config.json") << e.path();
}

// The byte 0xFF cannot occur in UTF-8. It is written as U+FFFD, the bytes EF BF BD, rather than
// making the save fail, so one bad string does not cost the user the other settings.
TEST_F(ConfigFiles, SaveKeepsGoingWithTextThatIsNotUtf8) {
  g_config.last_movie_author = "bad \xff byte";
  ASSERT_TRUE(ConfigStore::save());
  auto j = json::parse(read_bytes(json_path));
  EXPECT_EQ(j["frontend"]["last_movie_author"], "bad \xEF\xBF\xBD byte");
}

// There is no config.json yet, so this load also writes one, which is why "saving" comes up in a
// load and the record is sanitised twice. "loaded" comes last, when the record is final. The
// hook's change to presenter_type must be in memory and in the file, so a sanitising has to come
// before the write.
TEST_F(ConfigFiles, HooksRunAtTheirPoints) {
  std::vector<std::string> calls;
  ConfigStore::set_hooks({[&] { calls.push_back("saving"); },
                          [&](Config& c) {
                            calls.push_back("sanitizing");
                            c.presenter_type = 1;
                          },
                          [&] { calls.push_back("loaded"); }});
  ConfigStore::load();
  EXPECT_EQ(calls, (std::vector<std::string>{"saving", "sanitizing", "sanitizing", "loaded"}));
  EXPECT_EQ(g_config.presenter_type, 1);
  EXPECT_EQ(json::parse(read_bytes(json_path))["frontend"]["presenter_type"], 1);
}

// Each row changes one thing in a copy of the defaults, sanitises the copy and checks that field.
// The rows that stay unchanged mark the edge of the accepted range, so a rule that is too strict
// fails as well.
TEST(ConfigSanitize, Table) {
  struct Case {
    const char* what;
    std::function<void(Config&)> set;
    std::function<void(const Config&)> check;
  };
  const Config& d = ConfigStore::get_default();
  // Two kinds of repair appear here. settings_tab is clamped to 0..6, so 9 becomes 6 and -4
  // becomes 0. Other fields get a fixed value whatever the bad one was: a cpu_cf of -3.5, 0, NaN
  // or infinity becomes 1.0, and a speed of 0 or -5 becomes 100. NaN has rows of its own because
  // it compares false with everything, so a plain "less than zero" test would let it through.
  const Case cases[] = {
      {"interval 1 becomes 2", [](Config& c) { c.core.seek_savestate_interval = 1; },
       [](const Config& c) { EXPECT_EQ(c.core.seek_savestate_interval, 2); }},
      {"interval 3 stays", [](Config& c) { c.core.seek_savestate_interval = 3; },
       [](const Config& c) { EXPECT_EQ(c.core.seek_savestate_interval, 3); }},
      {"settings_tab on the last page stays", [](Config& c) { c.settings_tab = 6; },
       [](const Config& c) { EXPECT_EQ(c.settings_tab, 6); }},
      {"settings_tab high", [](Config& c) { c.settings_tab = 9; },
       [](const Config& c) { EXPECT_EQ(c.settings_tab, 6); }},
      {"settings_tab low", [](Config& c) { c.settings_tab = -4; },
       [](const Config& c) { EXPECT_EQ(c.settings_tab, 0); }},
      {"three column widths",
       [](Config& c) {
         // A list of the wrong length is replaced as a whole by the default one, not padded to
         // five.
         c.rombrowser_column_widths = {1, 2, 3};
       },
       [&](const Config& c) { EXPECT_EQ(c.rombrowser_column_widths, d.rombrowser_column_widths); }},
      {"five column widths stay",
       [](Config& c) {
         c.rombrowser_column_widths = {1, 2, 3, 4, 5};
       },
       [](const Config& c) { EXPECT_EQ(c.rombrowser_column_widths.size(), 5u); }},
      {"negative cpu_cf", [](Config& c) { c.core.cpu_cf = -3.5; },
       [](const Config& c) { EXPECT_EQ(c.core.cpu_cf, 1.0); }},
      {"zero cpu_cf", [](Config& c) { c.core.cpu_cf = 0.0; },
       [](const Config& c) { EXPECT_EQ(c.core.cpu_cf, 1.0); }},
      {"NaN cpu_cf", [](Config& c) { c.core.cpu_cf = std::nan(""); },
       [](const Config& c) { EXPECT_EQ(c.core.cpu_cf, 1.0); }},
      {"infinite cpu_cf", [](Config& c) { c.core.cpu_cf = HUGE_VAL; },
       [](const Config& c) { EXPECT_EQ(c.core.cpu_cf, 1.0); }},
      {"small cpu_cf stays", [](Config& c) { c.core.cpu_cf = 0.25; },
       [](const Config& c) { EXPECT_EQ(c.core.cpu_cf, 0.25); }},
      {"negative lag factor", [](Config& c) { c.core.rcp_lag_factor = -1.0; },
       [](const Config& c) { EXPECT_EQ(c.core.rcp_lag_factor, 0.0); }},
      {"NaN lag factor", [](Config& c) { c.core.rcp_lag_factor = std::nan(""); },
       [](const Config& c) { EXPECT_EQ(c.core.rcp_lag_factor, 0.0); }},
      {"zero speed", [](Config& c) { c.core.fps_modifier = 0; },
       [](const Config& c) { EXPECT_EQ(c.core.fps_modifier, 100); }},
      {"negative speed", [](Config& c) { c.core.fps_modifier = -5; },
       [](const Config& c) { EXPECT_EQ(c.core.fps_modifier, 100); }},
      {"negative core type", [](Config& c) { c.core.core_type = -1; },
       [](const Config& c) { EXPECT_EQ(c.core.core_type, 1); }},
      {"pure interpreter stays", [](Config& c) { c.core.core_type = 2; },
       [](const Config& c) { EXPECT_EQ(c.core.core_type, 2); }},
      {"missing dialog answer is added, present one kept",
       [](Config& c) {
         c.silent_mode_dialog_choices = {{"VIEW_DLG_ABOUT", "7"}, {"custom", "x"}};
       },
       [](const Config& c) {
         // The defaults hold 17 answers and VIEW_DLG_ABOUT is one of them, so adding "custom"
         // gives 18. Unknown keys are kept, and the missing answers are filled in around those the
         // user has.
         EXPECT_EQ(c.silent_mode_dialog_choices.size(), 18u);
         EXPECT_EQ(c.silent_mode_dialog_choices.at("VIEW_DLG_ABOUT"), "7");
         EXPECT_EQ(c.silent_mode_dialog_choices.at("VIEW_DLG_UPDATE_DIALOG"), "3");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Config cfg = d;
    c.set(cfg);
    // Every position is accepted here, which keeps the window rule out of the table. It has its
    // own test below.
    ConfigStore::sanitize(cfg, &everywhere);
    c.check(cfg);
  }
}

// Only the position is reset, and the width of 800 survives. The first pass shows that large or
// negative coordinates are not refused for their value: the monitor check alone decides.
TEST(ConfigSanitize, WindowOffEveryMonitorReturnsToDefaultPlacement) {
  Config cfg;
  cfg.window_x = 5000;
  cfg.window_y = -3000;
  cfg.window_width = 800;
  ConfigStore::sanitize(cfg, &everywhere);
  EXPECT_EQ(cfg.window_x, 5000);
  ConfigStore::sanitize(cfg, &nowhere);
  EXPECT_EQ(cfg.window_x, config_window_default_pos);
  EXPECT_EQ(cfg.window_y, config_window_default_pos);
  EXPECT_EQ(cfg.window_width, 800);
}

// A config.json that cannot be read and cannot be backed up (every backup name is taken here) is the
// only copy of the user's settings: no save may replace it. The settings go beside it, the user is
// told where, and the next start reads them from there while config.json stays unreadable.
TEST_F(ConfigFiles, UnreadableFileThatCannotBeBackedUpIsNeverOverwritten) {
  write_bytes(json_path, "{\"frontend\": {broken");
  write_bytes(dir / "config.json.bak", "taken");
  // Takes .bak.1 to .bak.999, which together with the plain .bak leaves no numbered name free.
  for (int n = 1; n < 1000; ++n) write_bytes(dir / ("config.json.bak." + std::to_string(n)), "taken");
  std::vector<std::string> notices;
  // Only the problem hook is set, and the hooks not named stay empty.
  ConfigStore::set_hooks({.problem = [&](const std::string& text) { notices.push_back(text); }});
  ConfigStore::load();
  EXPECT_EQ(g_config, ConfigStore::get_default());
  g_config.last_movie_author = "kept";
  // The save counts as a success although config.json is untouched, because the settings did reach
  // config.json.new.
  EXPECT_TRUE(ConfigStore::save());
  EXPECT_EQ(read_bytes(json_path), "{\"frontend\": {broken");
  const fs::path went = dir / "config.json.new";
  ASSERT_TRUE(fs::exists(went));
  EXPECT_EQ(json::parse(read_bytes(went))["frontend"]["last_movie_author"], "kept");
  ASSERT_EQ(notices.size(), 1u);
  // The path is compared as UTF-8. u8string() gives char8_t text in C++20, so it is copied into a
  // plain string before the search.
  const auto went_text = went.u8string();
  EXPECT_NE(notices[0].find(std::string(went_text.begin(), went_text.end())), std::string::npos) << notices[0];
  EXPECT_NE(log_text().find("config.json.new"), std::string::npos);

  // Clearing the record first means that "kept" can only come from config.json.new.
  g_config = Config();
  ConfigStore::load();
  EXPECT_EQ(g_config.last_movie_author, "kept");
  EXPECT_EQ(read_bytes(json_path), "{\"frontend\": {broken");
  // The second start gives a notice of its own, so the user hears of the unreadable file each time
  // it is met.
  EXPECT_EQ(notices.size(), 2u);
}
