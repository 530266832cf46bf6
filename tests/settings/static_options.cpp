// The built-in option table: every one of the fifty items against its group, place, name, kind, field,
// default and read-only condition; the side effect of "Plugins"; the option that is never saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/settings/option_model.h"
#include "tests/support/test_paths.h"

namespace {

// The running state that makes an option read-only. Rows marked none stay writable under each of
// the four others.
enum class Probe { none, rom, movie, capture, lua };

// These overloads turn a field into the OptionValue that its item should return. The atomic fields
// are loaded first, so a row compares plain values and the alternative (integer, double or text)
// is part of the comparison.
OptionValue val(std::int32_t v) {
  return v;
}
OptionValue val(const std::string& v) {
  return v;
}
OptionValue val(const RelaxedAtomic<std::int32_t>& v) {
  return v.load();
}
OptionValue val(const RelaxedAtomic<double>& v) {
  return v.load();
}

// What one item is expected to be. Rows stand in the order of the flattened groups, and the tests
// pair row i with item i, so a new option needs its row at the same place.
struct Row {
  std::size_t group;
  const char* name;
  OptionType type;
  Probe probe;
  // Takes the configuration as a parameter, so one reader serves both the live g_config and the
  // defaults. As a plain function pointer it accepts only lambdas without captures.
  OptionValue (*field)(const Config&);
};

// Short names that keep each table row on one line.
constexpr auto B = OptionType::Bool;
constexpr auto N = OptionType::Number;
constexpr auto E = OptionType::Enum;
constexpr auto S = OptionType::String;
constexpr auto F = OptionType::Folder;
using P = Probe;

// clang-format off
const Row k_rows[] = {
    {0, "ROMs", F, P::none, [](const Config& c) { return val(c.rom_directory); }},
    {0, "Plugins", F, P::none, [](const Config& c) { return val(c.plugins_directory); }},
    {0, "Save Data", F, P::rom, [](const Config& c) { return val(c.saves_directory); }},
    {0, "Screenshots", F, P::none, [](const Config& c) { return val(c.screenshots_directory); }},
    {0, "Backup Folder", F, P::none, [](const Config& c) { return val(c.backups_directory); }},
    {1, "Theme", E, P::none, [](const Config& c) { return val(c.theme); }},
    {1, "Pause when unfocused", B, P::none, [](const Config& c) { return val(c.is_unfocused_pause_enabled); }},
    {1, "Automatic Update Checking", B, P::none, [](const Config& c) { return val(c.automatic_update_checking); }},
    {1, "Silent Mode", B, P::none, [](const Config& c) { return val(c.silent_mode); }},
    {1, "Toast Mode", E, P::none, [](const Config& c) { return val(c.toast_mode); }},
    {1, "Keep working directory", B, P::none, [](const Config& c) { return val(c.keep_default_working_directory); }},
    {1, "Auto-increment Slot", B, P::none, [](const Config& c) { return val(c.increment_slot); }},
    {2, "Layout", E, P::none, [](const Config& c) { return val(c.statusbar_layout); }},
    {2, "Zero-index", B, P::none, [](const Config& c) { return val(c.vcr_0_index); }},
    {2, "Scale down to fit window", B, P::none, [](const Config& c) { return val(c.statusbar_scale_down); }},
    {2, "Scale up to fill window", B, P::none, [](const Config& c) { return val(c.statusbar_scale_up); }},
    {3, "Constrain edit to column", B, P::none, [](const Config& c) { return val(c.piano_roll_constrain_edit_to_column); }},
    {3, "History size", N, P::none, [](const Config& c) { return val(c.piano_roll_undo_stack_size); }},
    {3, "Keep selection visible", B, P::none, [](const Config& c) { return val(c.piano_roll_keep_selection_visible); }},
    {3, "Keep playhead visible", B, P::none, [](const Config& c) { return val(c.piano_roll_keep_playhead_visible); }},
    {4, "Savestate Interval", N, P::movie, [](const Config& c) { return val(c.core.seek_savestate_interval); }},
    {4, "Savestate Max Count", N, P::none, [](const Config& c) { return val(c.core.seek_savestate_max_count); }},
    {5, "Delay", N, P::none, [](const Config& c) { return val(c.capture_delay); }},
    {5, "Encoder", E, P::capture, [](const Config& c) { return val(c.encoder_type); }},
    {5, "Mode", E, P::capture, [](const Config& c) { return val(c.capture_mode); }},
    {5, "Stop at Movie End", B, P::none, [](const Config& c) { return val(c.stop_capture_at_movie_end); }},
    {5, "Sync", E, P::capture, [](const Config& c) { return val(c.synchronization_mode); }},
    {5, "FFmpeg Path", S, P::capture, [](const Config& c) { return val(c.ffmpeg_path); }},
    {5, "FFmpeg Arguments", S, P::capture, [](const Config& c) { return val(c.ffmpeg_options); }},
    {6, "Type", E, P::rom, [](const Config& c) { return val(c.core.core_type); }},
    {6, "Undo Savestate Load", B, P::none, [](const Config& c) { return val(c.core.st_undo_load); }},
    {6, "Max Lag Frames", N, P::none, [](const Config& c) { return val(c.core.max_lag); }},
    {6, "WiiVC Mode", B, P::none, [](const Config& c) { return val(c.core.wii_vc_emulation); }},
    {6, "Emulate RCP Lag", B, P::none, [](const Config& c) { return val(c.core.rcp_lag_emulation); }},
    {6, "CPU Counter Factor", N, P::none, [](const Config& c) { return val(c.core.cpu_cf); }},
    {6, "RCP Lag Factor", N, P::none, [](const Config& c) { return val(c.core.rcp_lag_factor); }},
    {6, "Emulate Float Crashes", B, P::none, [](const Config& c) { return val(c.core.float_exception_emulation); }},
    {6, "Emulate SD Card", B, P::none, [](const Config& c) { return val(c.core.use_summercart); }},
    {6, "Instant Savestate Update", B, P::none, [](const Config& c) { return val(c.core.st_screenshot); }},
    {6, "Fast Savestates", B, P::none, [](const Config& c) { return val(c.core.st_lz4); }},
    {6, "ROM Cache Size", N, P::none, [](const Config& c) { return val(c.core.rom_cache_size); }},
    {7, "Movie Backups", B, P::none, [](const Config& c) { return val(c.core.vcr_backups); }},
    {7, "Extended Movie Format", B, P::none, [](const Config& c) { return val(c.core.vcr_write_extended_format); }},
    {7, "Record Resets", B, P::none, [](const Config& c) { return val(c.core.is_reset_recording_enabled); }},
    {8, "Presenter", E, P::lua, [](const Config& c) { return val(c.presenter_type); }},
    {8, "Lazy Renderer Initialization", B, P::lua, [](const Config& c) { return val(c.lazy_renderer_init); }},
    {9, "Audio Delay", B, P::none, [](const Config& c) { return val(c.core.is_audio_delay_enabled); }},
    {9, "Compiled Jump", B, P::none, [](const Config& c) { return val(c.core.is_compiled_jump_enabled); }},
    {9, "Accurate C.EQ.S", B, P::rom, [](const Config& c) { return val(c.core.c_eq_s_nan_accurate); }},
    {9, "Accurate RDP Completion", B, P::rom, [](const Config& c) { return val(c.core.accurate_rdp_completion); }},
};
// clang-format on

std::vector<const OptionItem*> flatten(const std::vector<OptionGroup>& groups) {
  // The pointers lead into the caller's groups, which must outlive the result and stay unmodified.
  // Groups and their items keep their order, which is what lets an index here match one in k_rows.
  std::vector<const OptionItem*> items;
  for (const auto& g : groups)
    for (const auto& item : g.items) items.push_back(&item);
  return items;
}

// A value of the same alternative as `like`, different for every `n` and from every default.
OptionValue distinct(const OptionValue& like, int n) {
  // With the item's index as n, Theme (5) gets 1005, CPU Counter Factor (34) gets 1034.5, and Save
  // Data (2) gets a text containing "value 2". The explicit int32 and double types keep the
  // alternative the same as that of `like`.
  if (std::holds_alternative<std::int32_t>(like)) return std::int32_t(1000 + n);
  if (std::holds_alternative<double>(like)) return 1000.5 + n;
  return "Z:\\value " + std::to_string(n) + "\\";
}
// A value of another alternative.
OptionValue foreign(const OptionValue& like) {
  // An integer is answered with a double; a double or a text is answered with an integer.
  if (std::holds_alternative<std::int32_t>(like)) return 1.0;
  return std::int32_t(1);
}

// Options read and write the global configuration, so each test starts from a fresh one and leaves
// a fresh one behind.
class StaticOptions : public ::testing::Test {
 protected:
  void SetUp() override { g_config = Config(); }
  void TearDown() override {
    // The probes may refer to local variables of the test that set them, so they must not stay
    // installed after it.
    set_readonly_probes({});
    g_config = Config();
    g_plugins_directory_changed = false;
  }
};

}  // namespace

TEST_F(StaticOptions, GroupsInOrder) {
  const auto groups = get_static_option_groups();
  const char* names[] = {"Folders", "Interface", "Statusbar", "Piano Roll", "Seek",
                         "Capture", "Core",      "VCR",       "Lua",        "Debug"};
  // The sizes add up to 50, the number of rows in k_rows.
  const size_t sizes[] = {5, 7, 4, 4, 2, 7, 12, 3, 2, 4};
  ASSERT_EQ(groups.size(), 10u);
  for (size_t i = 0; i < groups.size(); ++i) {
    // A group's id is its position, which is why the rows can name their group by number.
    EXPECT_EQ(groups[i].id, i);
    EXPECT_EQ(groups[i].name, names[i]);
    EXPECT_EQ(groups[i].items.size(), sizes[i]) << names[i];
  }
}

TEST_F(StaticOptions, EveryItemIsBoundToItsField) {
  const auto groups = get_static_option_groups();
  const auto items = flatten(groups);
  // An assertion and not an expectation, because the loops below index k_rows by the item's
  // position.
  ASSERT_EQ(items.size(), std::size(k_rows));
  const Config& defaults = ConfigStore::get_default();

  for (size_t i = 0; i < items.size(); ++i) {
    const Row& row = k_rows[i];
    const OptionItem& item = *items[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(item.name, row.name);
    EXPECT_EQ(item.type, row.type);
    EXPECT_EQ(item.group_id, row.group);
    EXPECT_EQ(item.get_name(), row.name);
    EXPECT_FALSE(item.tooltip.empty());
    // Both sides are negations: an Enum must list its possible values, and the other types must
    // list none.
    EXPECT_EQ(item.possible_values.empty(), row.type != OptionType::Enum);
    EXPECT_EQ(item.get(), row.field(g_config));
    EXPECT_EQ(item.default_value(), row.field(defaults));
    // Only the factors are doubles; folders and strings hold text.
    const bool is_double = std::string_view(row.name).find("Factor") != std::string_view::npos;
    EXPECT_EQ(std::holds_alternative<double>(item.get()), is_double);
    EXPECT_EQ(std::holds_alternative<std::string>(item.get()),
              row.type == OptionType::String || row.type == OptionType::Folder);
  }

  // A distinct value into every item, then each is read back through its own field and item: no two
  // items share a field and nothing is clamped or normalised on the way.
  for (size_t i = 0; i < items.size(); ++i) items[i]->set(distinct(items[i]->get(), static_cast<int>(i)));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(k_rows[i].name);
    // The item's current value only supplies the alternative here; the expected content comes from
    // the index, so a wrong value cannot confirm itself.
    const OptionValue expected = distinct(items[i]->get(), static_cast<int>(i));
    EXPECT_EQ(k_rows[i].field(g_config), expected);
    EXPECT_EQ(items[i]->get(), expected);
  }

  // The wrong alternative throws and leaves the field.
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(k_rows[i].name);
    // Read before the failing call, so that a setter which changes the field and then throws is
    // caught too.
    const OptionValue before = k_rows[i].field(g_config);
    EXPECT_THROW(items[i]->set(foreign(before)), std::bad_variant_access);
    EXPECT_EQ(k_rows[i].field(g_config), before);
  }

  // Reset gives every field its default back.
  for (const OptionItem* item : items) item->reset_to_default();
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(k_rows[i].field(g_config), k_rows[i].field(defaults));
}

// Setters do not check ranges. Values outside an option's choices are stored as given, and only
// the displayed name deals with them.
TEST_F(StaticOptions, SettersStoreWhatTheyAreGiven) {
  const auto groups = get_static_option_groups();
  const auto items = flatten(groups);
  const auto find = [&](std::string_view name) {
    for (const OptionItem* item : items)
      if (item->name == name) return item;
    // A misspelt name ends the test with an exception, so the calls below need no null check.
    throw std::runtime_error("missing");
  };
  find("Layout")->set(7);
  EXPECT_EQ(g_config.statusbar_layout, 7);
  // No choice of Layout has the value 7, so the name falls back to one that contains the number.
  EXPECT_EQ(find("Layout")->get_value_name(), "Unknown (7)");
  find("Savestate Interval")->set(1);
  EXPECT_EQ(g_config.core.seek_savestate_interval, 1);
  find("Theme")->set(-5);
  EXPECT_EQ(g_config.theme, -5);
  find("Silent Mode")->set(42);
  EXPECT_EQ(g_config.silent_mode, 42);
  // For a Bool, a nonzero number such as 42 reads as "On", while the field keeps 42.
  EXPECT_EQ(find("Silent Mode")->get_value_name(), "On");
  find("CPU Counter Factor")->set(-0.0);
  // The sign bit is examined because -0.0 equals 0.0, so an ordinary comparison would not notice a
  // lost sign.
  EXPECT_TRUE(std::signbit(g_config.core.cpu_cf.load()));
  find("FFmpeg Path")->set(std::string());
  EXPECT_EQ(g_config.ffmpeg_path, "");

  find("Theme")->reset_to_default();
  EXPECT_EQ(g_config.theme, 2);
  find("History size")->set(3);
  find("History size")->reset_to_default();
  EXPECT_EQ(g_config.piano_roll_undo_stack_size, 100);
  find("CPU Counter Factor")->reset_to_default();
  // The expected value is written as 1.0 because variants of different alternatives are unequal:
  // an integer 1 would not match.
  EXPECT_EQ(find("CPU Counter Factor")->get(), OptionValue(1.0));
}

// Installs one probe at a time and goes through all the items: those whose row names that probe
// must give its reason, and the rest must give none.
TEST_F(StaticOptions, ReadOnlyUnderExactlyTheMatchingProbe) {
  const auto groups = get_static_option_groups();
  const auto items = flatten(groups);
  const auto always = [] { return true; };
  struct Case {
    Probe probe;
    OptionReadonlyProbes probes;
    const char* reason;
  };
  // Each case fills a single probe and leaves the others empty, so an empty probe has to count as
  // "not running". The first case has none at all and expects every item to be writable.
  const Case cases[] = {
      {Probe::none, {}, nullptr},
      {Probe::rom, {.is_core_executing = always}, "The ROM needs to be closed before changing this option"},
      {Probe::movie,
       {.is_movie_active = always},
       "The movie needs to be stopped before changing this option"},
      {Probe::capture,
       {.is_capturing = always},
       "The capture needs to be stopped before changing this option"},
      {Probe::lua,
       {.is_lua_running = always},
       "All Lua scripts need to be stopped before changing this option"},
  };
  size_t read_only_somewhere = 0;
  for (const Case& c : cases) {
    // Replaces the whole set. The probe of the previous case must no longer have an effect, or its
    // items would fail the check for no reason below.
    set_readonly_probes(c.probes);
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(testing::Message() << k_rows[i].name << " probe " << static_cast<int>(c.probe));
      const OptionReadonlyReason reason = items[i]->get_readonly_reason();
      // The test for none is needed because in the first case the rows marked none equal the
      // case's probe, though they must not be read-only.
      if (c.probe != Probe::none && k_rows[i].probe == c.probe) {
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(*reason, c.reason);
        ++read_only_somewhere;
      } else {
        EXPECT_FALSE(reason.has_value());
      }
    }
  }
  // Four items depend on the ROM, one on the movie, five on the capture and two on Lua. The total
  // guards against a table in which the conditions were dropped.
  EXPECT_EQ(read_only_somewhere, 12u);

  // Asked afresh each time: the state at the moment counts.
  bool executing = false;
  // The probe refers to the local variable, so changing it below changes the answer without
  // installing the probes again.
  set_readonly_probes({.is_core_executing = [&] { return executing; }});
  // Item 2 is "Save Data", which is tied to the ROM.
  const OptionItem* save_data = items[2];
  EXPECT_FALSE(save_data->get_readonly_reason());
  executing = true;
  EXPECT_TRUE(save_data->get_readonly_reason());
  // A copied item keeps the same reason function.
  OptionItem copy = *save_data;
  executing = false;
  EXPECT_FALSE(copy.get_readonly_reason());
}

// Storing a plugin folder raises a global flag as a side effect of the setter, whether or not the
// value differs.
TEST_F(StaticOptions, PluginsFolderRaisesTheFlagOnEveryStore) {
  const auto groups = get_static_option_groups();
  const OptionItem& plugins = groups[0].items[1];
  ASSERT_EQ(plugins.name, "Plugins");
  g_plugins_directory_changed = false;
  // Writes back the value that is already there, which shows that the setter does not compare
  // before raising the flag.
  plugins.set(std::string(g_config.plugins_directory));
  EXPECT_TRUE(g_plugins_directory_changed);
  EXPECT_EQ(g_config.plugins_directory, ".\\plugin\\");
  g_plugins_directory_changed = false;
  EXPECT_THROW(plugins.set(1), std::bad_variant_access);
  // The failed store must not leave the flag up, so the setter has to get the text out of the
  // value before it raises the flag.
  EXPECT_FALSE(g_plugins_directory_changed);
  // No other item raises it.
  for (const auto& g : groups)
    for (const auto& item : g.items)
      if (&item != &plugins) item.reset_to_default();
  EXPECT_FALSE(g_plugins_directory_changed);
}

TEST_F(StaticOptions, ScaleDownIsNeverSavedScaleUpIs) {
  const auto dir = test_paths::scratch_dir("settings-static");
  // Must come before save(), which would otherwise write to the configuration's usual place.
  ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
  const auto groups = get_static_option_groups();
  // 0 differs from the default of 1, so the value found after loading tells whether it was saved.
  groups[2].items[2].set(0);  // "Scale down to fit window"
  groups[2].items[3].set(1);  // "Scale up to fill window"
  ASSERT_TRUE(ConfigStore::save());
  std::ifstream f(dir / "config.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Closed before the folder is removed at the end, since Windows does not delete a file that is
  // open this way.
  f.close();
  EXPECT_EQ(text.find("statusbar_scale_down"), std::string::npos);
  EXPECT_NE(text.find("statusbar_scale_up"), std::string::npos);

  g_config = Config();  // a new start
  ConfigStore::load();
  // The items were built before g_config was replaced and still read the live object. Scale down
  // is back at its default of 1 because the file had no entry for the stored 0, while scale up has
  // the saved 1.
  EXPECT_EQ(groups[2].items[2].get(), OptionValue(1));
  EXPECT_EQ(groups[2].items[3].get(), OptionValue(1));
  // The paths are global too, and the fixture's TearDown does not reset them, so the test does it
  // itself.
  ConfigStore::override_paths({}, {});
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
