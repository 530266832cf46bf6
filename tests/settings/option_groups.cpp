// The settings dialog's item list (built-in groups and one hotkey group per action category), the
// discard comparison, the restore of the snapshot and StrUtils::join.
#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/main.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/str_utils.h"

namespace {

// Checks how the settings dialog builds its option list from the configuration and the registered
// actions, which changes count as unsaved, and what restoring the snapshot puts back. The fixture
// registers six actions in four categories, which get_option_groups turns into four hotkey groups
// after the ten built-in ones. Items read and write the global g_config through their callbacks,
// so the tests change the configuration, build a list and compare the two. Both g_config and the
// registered actions outlive a test, so TearDown clears them.
class OptionGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    Main::set_gui_thread();
    g_config = Config();
    // Close ROM is registered fifth, after two other categories have begun, yet it has to land in
    // the same group as Load ROM.
    for (const char* path :
         {"Quillon > File > Load ROM", "Quillon > File > Recent ROMs --- > Load Recent Item 1",
          "Quillon > File > Recent ROMs --- > Load Recent Item 2", "Quillon > Piano Roll > Edit > Copy",
          "Quillon > File > Close ROM", "Quillon > Emulation > Pause"}) {
      ActionManager::ActionAddParams p;
      p.path = path;
      ASSERT_TRUE(ActionManager::add(p)) << path;
    }
  }
  void TearDown() override {
    ActionManager::remove("*");
    g_config = Config();
  }
};

std::vector<std::string> names_of(const OptionGroup& g) {
  std::vector<std::string> names;
  for (const auto& item : g.items) names.push_back(item.name);
  return names;
}

}  // namespace

TEST_F(OptionGroups, HotkeyGroupsFollowTheRegisteredActions) {
  const auto groups = ConfigDialog::get_option_groups();
  // Ten built-in groups plus four categories. A group's id has to equal its index, and the hotkey
  // items repeat it as group_id.
  ASSERT_EQ(groups.size(), 14u);
  for (size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].id, i);
  EXPECT_EQ(groups[9].name, "Debug");

  using Names = std::vector<std::string>;
  // Groups follow the order in which their category first appeared, not the alphabet. The dashes
  // of a path are dropped from the group's name but kept in the item's, and the item's name has no
  // spaces around its ">" signs.
  EXPECT_EQ(groups[10].name, "Quillon > File");
  EXPECT_EQ(names_of(groups[10]), (Names{"Quillon>File>Load ROM", "Quillon>File>Close ROM"}));
  EXPECT_EQ(groups[11].name, "Quillon > File > Recent ROMs");
  EXPECT_EQ(names_of(groups[11]), (Names{"Quillon>File>Recent ROMs --->Load Recent Item 1",
                                         "Quillon>File>Recent ROMs --->Load Recent Item 2"}));
  EXPECT_EQ(groups[12].name, "Quillon > Piano Roll > Edit");
  EXPECT_EQ(names_of(groups[12]), (Names{"Quillon>Piano Roll>Edit>Copy"}));
  EXPECT_EQ(groups[13].name, "Quillon > Emulation");
  EXPECT_EQ(names_of(groups[13]), (Names{"Quillon>Emulation>Pause"}));

  for (size_t i = 10; i < groups.size(); ++i) {
    for (const auto& item : groups[i].items) {
      EXPECT_EQ(item.type, OptionType::Hotkey);
      EXPECT_EQ(item.group_id, i);
      EXPECT_TRUE(item.tooltip.empty());
      EXPECT_TRUE(item.possible_values.empty());
      EXPECT_FALSE(item.get_readonly_reason());
    }
  }
  EXPECT_EQ(groups[11].items[0].get_name(), "Load Recent Item 1");
}

TEST_F(OptionGroups, HotkeyItemsReadAndWriteTheHotkeyMaps) {
  const std::string path = "Quillon>File>Load ROM";
  const Hotkey bound{HotkeyTrigger::keycode('o'), true, false, false};
  const Hotkey initial{HotkeyTrigger::keycode('l'), false, true, false};
  g_config.hotkeys[path] = bound;
  g_config.inital_hotkeys[path] = initial;
  auto groups = ConfigDialog::get_option_groups();
  const OptionItem item = groups[10].items[0];  // a copy keeps its own path
  // With the list gone, the copy's callbacks have to work alone; if they pointed back into the
  // list, the reads below would use freed memory.
  groups.clear();
  ASSERT_EQ(item.name, path);
  EXPECT_EQ(item.get(), OptionValue(bound));
  EXPECT_EQ(item.default_value(), OptionValue(initial));
  EXPECT_EQ(item.get_value_name(), Hotkey::to_string(bound));

  const Hotkey changed{HotkeyTrigger::mouse_button(3), false, false, true};
  item.set(changed);
  EXPECT_EQ(g_config.hotkeys.at(path), changed);
  // An int is the wrong alternative for a hotkey. The setter has to throw before it touches the
  // map, hence the second look at the entry.
  EXPECT_THROW(item.set(OptionValue(1)), std::bad_variant_access);
  EXPECT_EQ(g_config.hotkeys.at(path), changed);
  // The default comes from inital_hotkeys, so a reset copies that map's entry into hotkeys.
  item.reset_to_default();
  EXPECT_EQ(g_config.hotkeys.at(path), initial);

  // A missing entry (a restored snapshot older than the action): the getters read it as unassigned,
  // also when the list is built (its initial value), and the setter creates it.
  g_config.hotkeys.erase(path);
  g_config.inital_hotkeys.erase(path);
  EXPECT_EQ(item.get(), OptionValue(Hotkey{}));
  EXPECT_EQ(item.default_value(), OptionValue(Hotkey{}));
  const auto rebuilt = ConfigDialog::get_option_groups();
  EXPECT_EQ(rebuilt[10].items[0].initial_value(), OptionValue(Hotkey{}));
  item.set(changed);
  EXPECT_EQ(g_config.hotkeys.at(path), changed);
}

TEST_F(OptionGroups, InitialValuesAreTheValuesWhenBuilt) {
  g_config.theme = 1;
  g_config.core.cpu_cf = 0.75;
  const Hotkey before{HotkeyTrigger::keycode('p')};
  g_config.hotkeys["Quillon>Emulation>Pause"] = before;
  const auto groups = ConfigDialog::get_option_groups();
  const OptionItem& theme = groups[1].items[0];
  const OptionItem& cpu_cf = groups[6].items[5];
  const OptionItem& pause = groups[13].items[0];
  // The items above are picked by position, so their names are checked first; a reordered built-in
  // group stops the test here instead of changing some other option.
  ASSERT_EQ(theme.name, "Theme");
  ASSERT_EQ(cpu_cf.name, "CPU Counter Factor");

  // initial_value stays as it was when the list was built, while get follows g_config: theme was 1
  // and is set to 0, so the two then report 1 and 0.
  theme.set(0);
  cpu_cf.set(3.0);
  pause.set(Hotkey{HotkeyTrigger::keycode('q')});
  EXPECT_EQ(theme.initial_value(), OptionValue(1));
  EXPECT_EQ(cpu_cf.initial_value(), OptionValue(0.75));
  EXPECT_EQ(pause.initial_value(), OptionValue(before));
  EXPECT_EQ(theme.get(), OptionValue(0));

  // A later list sees the later values; the built-in groups are the cached ones.
  const auto again = ConfigDialog::get_option_groups();
  EXPECT_EQ(again[1].items[0].initial_value(), OptionValue(0));
  EXPECT_EQ(ConfigDialog::g_static_option_groups.size(), 10u);
  for (const auto& g : ConfigDialog::g_static_option_groups)
    for (const auto& item : g.items) EXPECT_TRUE(item.get) << item.name;
}

TEST_F(OptionGroups, AnActionRegisteredLaterJoinsTheNextList) {
  const size_t before = ConfigDialog::get_option_groups().size();
  ActionManager::ActionAddParams p;
  p.path = "Lua > Script > Stop";
  ASSERT_TRUE(ActionManager::add(p));
  // The hotkey groups are worked out again on this call, so the new category appears without any
  // refresh and stands last, behind the fixture's 14 groups.
  const auto groups = ConfigDialog::get_option_groups();
  ASSERT_EQ(groups.size(), before + 1);
  EXPECT_EQ(groups.back().name, "Lua > Script");
  EXPECT_EQ(names_of(groups.back()), std::vector<std::string>{"Lua>Script>Stop"});
}

TEST(SettingsDiscard, OnlyRealChangesCount) {
  struct Case {
    const char* what;
    void (*change)(Config&);
    bool counts;
  };
  const Case cases[] = {
      {"nothing", [](Config&) {}, false},
      {"only the page", [](Config& c) { c.settings_tab = 5; }, false},
      {"only the counters",
       [](Config& c) {
         c.core.total_rerecords = 77;
         c.core.total_frames = 123456;
       },
       false},
      {"page and counters",
       [](Config& c) {
         c.settings_tab = 3;
         c.core.total_frames = 1;
       },
       false},
      {"the main window moved and sized (a window manager's doing)",
       [](Config& c) {
         c.window_x = 120;
         c.window_y = 80;
         c.window_width = 700;
         c.window_height = 530;
       },
       false},
      {"one option", [](Config& c) { c.theme = 0; }, true},
      {"a double option", [](Config& c) { c.core.cpu_cf = 1.5; }, true},
      {"a hotkey", [](Config& c) { c.hotkeys["A>B"] = Hotkey{HotkeyTrigger::keycode(1)}; }, true},
      {"a plugin choice", [](Config& c) { c.selected_video_plugin = "v.dll"; }, true},
      {"option and counters",
       [](Config& c) {
         c.silent_mode = 1;
         c.core.total_rerecords = 9;
       },
       true},
  };
  const Config saved;
  for (const Case& c : cases) {
    Config live = saved;
    c.change(live);
    // Asked in both directions: the hotkey A>B exists on one side only, and a comparison that
    // walked just the first map would miss it when that map is the empty one.
    EXPECT_EQ(ConfigDialog::has_unsaved_changes(live, saved), c.counts) << c.what;
    EXPECT_EQ(ConfigDialog::has_unsaved_changes(saved, live), c.counts) << c.what;
  }
}

TEST(SettingsDiscard, RestoreKeepsTheCountersAndTheWindowsPlaceRecordedMeanwhile) {
  g_config = Config();
  g_config.theme = 0;
  g_config.settings_tab = 4;
  g_config.core.total_rerecords = 5;
  g_config.core.total_frames = 50;
  // The snapshot is stored directly, without opening the dialog. After the restore, options come
  // from it and the counters and window fields from the live configuration: theme goes back from 1
  // to 0, while total_rerecords stays at 8 and does not return to 5.
  ConfigDialog::g_saved_config = g_config;

  g_config.theme = 1;
  g_config.settings_tab = 2;
  g_config.hotkeys["A>B"] = Hotkey{HotkeyTrigger::keycode(2)};
  g_config.core.total_rerecords = 8;
  g_config.core.total_frames = 80;
  g_config.window_x = 33;
  g_config.window_height = 444;
  ConfigDialog::restore_saved_config();

  EXPECT_EQ(g_config.theme, 0);
  // has_unsaved_changes ignores the page, yet the restore puts it back, so the two do not treat
  // the same set of fields alike.
  EXPECT_EQ(g_config.settings_tab, 4);
  EXPECT_TRUE(g_config.hotkeys.empty());
  EXPECT_EQ(g_config.core.total_rerecords, 8u);
  EXPECT_EQ(g_config.core.total_frames, 80u);
  EXPECT_EQ(g_config.window_x, 33) << "where the window is now";
  EXPECT_EQ(g_config.window_height, 444);
  g_config = Config();
}

// n items give n - 1 separators whatever the items hold, so two empty strings still yield one "-",
// and a single item yields none.
TEST(StrUtils, Join) {
  using V = std::vector<std::string>;
  EXPECT_EQ(StrUtils::join(V{"a", "b", "c"}, " > "), "a > b > c");
  EXPECT_EQ(StrUtils::join(V{}, " > "), "");
  EXPECT_EQ(StrUtils::join(V{"only"}, ", "), "only");
  EXPECT_EQ(StrUtils::join(V{"", ""}, "-"), "-");
  EXPECT_EQ(StrUtils::join(V{"x", "y"}, ""), "xy");
}
