// The legacy config.ini: the reader's line rules and the one-time import at start-up.
#include <nlohmann/json.hpp>

#include "config/config_ini.h"
#include "config/ini.h"
#include "config_test_util.h"

namespace fs = std::filesystem;

// These tests follow config.ini text from single lines to settings in use. The first ones call the
// line parser, the structure parser and the number converters directly, with no import around
// them. The ConfigFiles tests then put files on disk, call ConfigStore::load(), and check three
// results together: the values in g_config, the lines in the log, and which files were renamed,
// backed up or left alone. Since load() acts on whatever is on disk at that moment, each scenario
// has to write its files first, and the tests for a second start call load() again on what the
// first one left.
TEST(ConfigIni, LineRules) {
  struct Case {
    const char* line;
    IniLineKind kind;
    const char* a;  // section name or key
    const char* b;  // value
  };
  // A line without ']' is no section, so "[config=x" falls through to key and value. A key ends at
  // the first unescaped '=' and loses its backslash, while the value keeps everything after that,
  // backslashes and ';' included.
  const Case cases[] = {
      {"   \t", IniLineKind::None, "", ""},
      {"; note", IniLineKind::Comment, "", ""},
      {"  [ config ] ; note", IniLineKind::Section, "config", ""},
      {"[a]b]", IniLineKind::Section, "a]b", ""},
      {"[config=x", IniLineKind::KeyValue, "[config", "x"},
      {"[x;]=1", IniLineKind::Other, "", ""},  // cut at ';' first: "[x" has no ']' and no '='
      {"a\\=b = c\\=d = e", IniLineKind::KeyValue, "a=b", "c\\=d = e"},
      {"key = value ; not a comment", IniLineKind::KeyValue, "key", "value ; not a comment"},
      {" =empty key", IniLineKind::KeyValue, "", "empty key"},
      {"no equals here", IniLineKind::Other, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    IniLine l = ini_parse_line(c.line);
    EXPECT_EQ(l.kind, c.kind);
    // The name is compared only for sections, and key and value only for key lines, so the empty
    // strings in the other rows are fillers, not expectations.
    if (c.kind == IniLineKind::Section) {
      EXPECT_EQ(l.name, c.a);
    }
    if (c.kind == IniLineKind::KeyValue) {
      EXPECT_EQ(l.key, c.a);
      EXPECT_EQ(l.value, c.b);
    }
  }
  EXPECT_TRUE(ini_split_lines("").empty());
  // The mark stands in its own literal because 'a' is a hex digit and would be read as part of the
  // \xBF escape. An array is used so that sizeof counts past the embedded NUL; the 1 taken off is
  // the terminator.
  constexpr char bom_text[] =
      "\xEF\xBB\xBF"
      "a\r\nb\0c\n";
  // The mark, the '\r' and the NUL disappear, and the final newline yields one last empty line,
  // whereas empty text yields no lines.
  EXPECT_EQ(ini_split_lines(std::string_view(bom_text, sizeof bom_text - 1)),
            (std::vector<std::string>{"a", "bc", ""}));
}

TEST(ConfigIni, StructureKeepsFirstPositionsAndLastValues) {
  IniStructure ini;
  ini_parse("k=0\n[config]\nfps_modifier=150\n[other]\nx=1\n[config]\nfps_modifier=200\ny=2\n[Config]\nz=3\n",
            ini);
  // The three are config, other and Config: names are case-sensitive, the second [config] adds to
  // the first, and k=0, which stands before any header, belongs to no section.
  ASSERT_EQ(ini.sections().size(), 3u);
  EXPECT_EQ(ini.sections()[0].first, "config");
  const IniSection* c = ini.find("config");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 2u);
  // The later 200 replaces 150 in the first entry's place, and y is added behind it, which gives
  // two entries.
  EXPECT_EQ(c->entries()[0], (std::pair<std::string, std::string>{"fps_modifier", "200"}));
  EXPECT_FALSE(c->has("k"));
  EXPECT_FALSE(c->has("z"));
  // The key is trimmed before the lookup. A missing key gives an empty string, so that result
  // alone does not prove the key exists.
  EXPECT_EQ(c->get(" y "), "2");
  EXPECT_EQ(c->get("absent"), "");
}

TEST(ConfigIni, Conversions) {
  // Leading blanks are skipped and reading stops at the first character that is not a digit, so
  // "xyz" is ignored.
  EXPECT_EQ(ConfigStore::ini_to_int("  -42xyz"), -42);
  EXPECT_EQ(ConfigStore::ini_to_int("+7"), 7);
  EXPECT_EQ(ConfigStore::ini_to_int("-2147483648"), INT32_MIN);
  EXPECT_THROW(ConfigStore::ini_to_int("2147483648"), std::out_of_range);
  EXPECT_THROW(ConfigStore::ini_to_int("99999999999999999999999"), std::out_of_range);
  EXPECT_THROW(ConfigStore::ini_to_int("abc"), std::invalid_argument);
  EXPECT_THROW(ConfigStore::ini_to_int(""), std::invalid_argument);
  // A minus sign wraps around in unsigned arithmetic: -1 becomes 2^64 - 1.
  EXPECT_EQ(ConfigStore::ini_to_u64("-1"), UINT64_MAX);
  EXPECT_EQ(ConfigStore::ini_to_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_THROW(ConfigStore::ini_to_u64("18446744073709551616"), std::out_of_range);
  EXPECT_EQ(ConfigStore::ini_to_double(" 1.5e2 rest"), 150.0);
  EXPECT_EQ(ConfigStore::ini_to_double("+0.25"), 0.25);
  EXPECT_THROW(ConfigStore::ini_to_double("1e999"), std::out_of_range);
  EXPECT_THROW(ConfigStore::ini_to_double("x1"), std::invalid_argument);
}

namespace {

// Every kind of section, in the old file's layout, with Windows line ends and a byte-order mark.
constexpr std::string_view legacy_ini =
    "\xEF\xBB\xBF"
    "[config]\r\n"
    "fps_modifier=150\r\n"
    "fps_modifier=200\r\n"
    "total_rerecords=-1\r\n"
    "cpu_cf=2.5\r\n"
    "st_lz4=0\r\n"
    "toast_mode=2\r\n"
    "rom_directory=D:\\roms\\\r\n"
    "theme=abc\r\n"
    "max_lag=99999999999\r\n"
    "[recent_rom_paths]\r\n"
    "2=c.z64\r\n"
    "0=a.z64\r\n"
    "1=b.z64\r\n"
    "[rombrowser_column_widths]\r\n"
    "0=10\r\n"
    "1=20\r\n"
    "[silent_mode_dialog_choices]\r\n"
    "VIEW_DLG_ABOUT=0\r\n"
    "[hotkeys_Quillon > File > Load ROM...]\r\n"
    "assigned=1\r\n"
    "key=79\r\n"
    "ctrl=1\r\n"
    "shift=yes\r\n"
    "[hotkeys_Quillon > Emulation > Pause]\r\n"
    "assigned=0\r\n"
    "key=80\r\n"
    "[hotkeys_Quillon > Empty]\r\n"
    "assigned=1\r\n"
    "[inital_hotkeys_Quillon>Mouse]\r\n"
    "key=5\r\n"
    "alt=1\r\n";

}  // namespace

TEST_F(ConfigFiles, LegacyIniImportsOnceWithBadValuesSkipped) {
  write_bytes(ini_path, legacy_ini);
  ConfigStore::load();

  const Config& d = ConfigStore::get_default();
  EXPECT_EQ(g_config.core.fps_modifier, 200);
  // The file says -1, which the unsigned conversion turns into the largest value.
  EXPECT_EQ(g_config.core.total_rerecords, UINT64_MAX);
  EXPECT_EQ(g_config.core.cpu_cf, 2.5);
  EXPECT_EQ(g_config.core.st_lz4, 1);  // never imported
  EXPECT_EQ(g_config.toast_mode, 0);   // never imported
  // The backslash at the end of the line is plain text, not an escape or a line continuation.
  EXPECT_EQ(g_config.rom_directory, "D:\\roms\\");
  EXPECT_EQ(g_config.theme, d.theme);                // "abc" does not convert: default kept
  EXPECT_EQ(g_config.core.max_lag, d.core.max_lag);  // out of range: default kept
  EXPECT_NE(log_text().find("theme"), std::string::npos);
  EXPECT_NE(log_text().find("max_lag"), std::string::npos);
  // The file lists the keys as 2, 0, 1; the import orders the paths by key.
  EXPECT_EQ(g_config.recent_rom_paths, (std::vector<std::string>{"a.z64", "b.z64", "c.z64"}));
  // Only columns 0 and 1 are in the file, so the last two keep their defaults of 240 and 120.
  EXPECT_EQ(g_config.rombrowser_column_widths, (std::vector<std::int32_t>{10, 20, 240, 120}));
  EXPECT_EQ(g_config.silent_mode_dialog_choices.at("VIEW_DLG_ABOUT"), "0");
  // The imported choice overwrites one of the 17 defaults, and the others stay.
  EXPECT_EQ(g_config.silent_mode_dialog_choices.size(), 17u);
  // The section name loses its prefix and the blanks around '>'. Key 79 is ASCII 'O', stored as
  // the lower-case keycode, and "yes" is not a number, so shift stays false.
  EXPECT_EQ(g_config.hotkeys.at("Quillon>File>Load ROM..."),
            (Hotkey{HotkeyTrigger::keycode('o'), true, false}));
  // With assigned=0 the key line is ignored and the hotkey has no trigger. The next check is the
  // opposite case: assigned=1 without a key gives keycode 0, which is not equal to Hotkey{}.
  EXPECT_EQ(g_config.hotkeys.at("Quillon>Emulation>Pause"), Hotkey{});
  EXPECT_EQ(g_config.hotkeys.at("Quillon>Empty"), Hotkey{HotkeyTrigger::keycode(0)});
  EXPECT_EQ(g_config.inital_hotkeys.at("Quillon>Mouse"),
            (Hotkey{HotkeyTrigger::mouse_button(4), false, false, true}));

  // Moved aside, and config.json now holds the import.
  EXPECT_FALSE(fs::exists(ini_path));
  EXPECT_EQ(read_bytes(dir / "config.ini.bak"), legacy_ini);
  auto j = nlohmann::json::parse(read_bytes(json_path));
  EXPECT_EQ(j["core"]["fps_modifier"], 200);

  // The next start reads config.json.
  g_config = Config();
  // The record was reset just before, so the 200 below can only come from disk.
  ConfigStore::load();
  EXPECT_EQ(g_config.core.fps_modifier, 200);
  EXPECT_EQ(g_config.hotkeys.at("Quillon>File>Load ROM..."),
            (Hotkey{HotkeyTrigger::keycode('o'), true, false}));
}

TEST_F(ConfigFiles, StaleIniBacksUpTheCurrentConfigFirst) {
  write_bytes(json_path, R"({"frontend":{"theme":0,"last_movie_author":"me"}})");
  write_bytes(ini_path, "[config]\nfps_modifier=50\n");
  write_bytes(dir / "config.ini.bak", "an earlier import");  // replaced by the new one
  ConfigStore::load();
  EXPECT_NE(
      log_text().find("[CONFIG] Both config.json and legacy config.ini exist; using legacy config.ini."),
      std::string::npos);
  EXPECT_EQ(g_config.core.fps_modifier, 50);
  // The import starts from defaults and does not merge with config.json, so the author "me"
  // survives only in the backup.
  EXPECT_EQ(g_config.last_movie_author, "");
  EXPECT_EQ(read_bytes(dir / "config.json.bak"), R"({"frontend":{"theme":0,"last_movie_author":"me"}})");
  EXPECT_EQ(read_bytes(dir / "config.ini.bak"), "[config]\nfps_modifier=50\n");
  EXPECT_FALSE(fs::exists(ini_path));
}

TEST_F(ConfigFiles, IniStaysWhenTheImportCannotBeSaved) {
  write_bytes(ini_path, "[config]\nfps_modifier=50\n");
  ConfigStore::override_paths(dir / "no such folder" / "config.json", ini_path);  // cannot be written
  ConfigStore::load();
  // The import still applies in memory, but config.ini must stay, as it is the only copy on disk.
  EXPECT_EQ(g_config.core.fps_modifier, 50);
  EXPECT_TRUE(fs::exists(ini_path));
  EXPECT_FALSE(fs::exists(dir / "config.ini.bak"));
}

TEST_F(ConfigFiles, UnreadableIniDoesNotReplaceTheSettings) {
  write_bytes(json_path, R"({"frontend":{"theme":0}})");
  // A folder at this path exists but cannot be read as a file.
  fs::create_directory(ini_path);
  ConfigStore::load();
  EXPECT_EQ(g_config.theme, 0);
  EXPECT_NE(log_text().find("it is not imported"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "config.json.bak"));
  EXPECT_TRUE(fs::is_directory(ini_path));
}

TEST(ConfigIni, UnreadableFileGivesEmptyStructure) {
  IniStructure ini;
  // Adds a section beforehand, so the check below shows that a failed read empties the structure.
  ini.section("x");
  EXPECT_FALSE(ConfigStore::read_ini_file("", ini));
  EXPECT_TRUE(ini.sections().empty());
  EXPECT_FALSE(ConfigStore::read_ini_file((test_paths::scratch_dir("ini") / "missing.ini").string(), ini));
}

// A config.ini whose rename fails after its import (config.ini.bak is a folder here; a folder that is
// not writable does it for real) is imported once: the next start reads config.json.
TEST_F(ConfigFiles, IniWhoseRenameFailsIsImportedOnce) {
  write_bytes(ini_path, "[config]\nfps_modifier=50\n");
  fs::create_directory(dir / "config.ini.bak");
  // A folder with a file in it can neither be replaced by a rename nor deleted by a plain
  // fs::remove.
  write_bytes(dir / "config.ini.bak" / "keep", "x");
  ConfigStore::load();
  EXPECT_EQ(g_config.core.fps_modifier, 50);
  EXPECT_TRUE(fs::exists(ini_path));
  EXPECT_NE(log_text().find("Cannot rename"), std::string::npos);
  g_config.core.fps_modifier = 70;  // changed in the program afterwards
  ASSERT_TRUE(ConfigStore::save());

  // config.ini still says 50 here, so a second import would undo the saved 70.
  ConfigStore::load();
  EXPECT_EQ(g_config.core.fps_modifier, 70);
  // A config.ini that changed since is another file: it is imported.
  write_bytes(ini_path, "[config]\nfps_modifier=90\n");
  // The new text is as long as the old one, so its size alone would not show the change.
  ConfigStore::load();
  EXPECT_EQ(g_config.core.fps_modifier, 90);
}
