// The command palette's rows over the program's registered actions and a script's: grouping, the
// option and ROM groups, the query filter, selection stepping, Enter's target and the placement.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/command_palette.h"
#include "tests/support/app_action_doubles.h"

namespace {

using action_doubles::Harness;

// An option row's backing with a fixed value. Writes are dropped, so no test here changes a
// setting through it. With readonly set, the reason is what makes the row unselectable later.
OptionItem option(std::string name, OptionType type = OptionType::Bool, bool readonly = false) {
  OptionItem i;
  i.type = type;
  i.name = std::move(name);
  i.get = [] { return OptionValue(std::int32_t{1}); };
  i.set = [](const OptionValue&) {};
  // The value's type must match the option's kind: taking a Hotkey out of a variant that holds an
  // int32 would throw.
  if (type == OptionType::Hotkey) i.get = [] { return OptionValue(Hotkey{}); };
  if (readonly) i.get_readonly_reason = [] { return OptionReadonlyReason("busy"); };
  return i;
}

RomBrowserEntry rom(std::string path) {
  RomBrowserEntry e;
  e.path = std::move(path);
  return e;
}

// Flattens rows into strings that can be compared in one go. The prefixes "# ", "o " and "r " mark
// headers, options and ROMs. Action rows get none, so a leading "> " on one is part of its own
// text. The rows are pointers, so the built items must stay alive while they are read.
std::vector<std::string> texts(const std::vector<const CommandPaletteItem*>& shown) {
  std::vector<std::string> out;
  for (const auto* i : shown) {
    switch (i->kind) {
      case CommandPaletteItem::Header: out.push_back("# " + i->text); break;
      case CommandPaletteItem::Action: out.push_back(i->text); break;
      case CommandPaletteItem::Option: out.push_back("o " + i->option->name); break;
      case CommandPaletteItem::Rom: out.push_back("r " + palette_rom_file_name(i->rom.path)); break;
    }
  }
  return out;
}

// Registers the program's actions first and the script's after them, since the groups are expected
// in registration order. Rows refer to their options by pointer, so the option groups are a member
// that lasts as long as the test.
class PaletteRows : public ::testing::Test {
 protected:
  void SetUp() override {
    AppActions::add();
    ActionManager::ActionAddParams p;
    // One action directly under Tools and one a level deeper, so that Tools and Deep each need a
    // header of their own.
    p.path = "Script > Tools --- > Do It";
    ActionManager::add(p);
    p.path = "Script > Tools --- > Deep > Hidden";
    ActionManager::add(p);
    // Three cases: a group with a read-only option, which is still listed; a group of hotkeys
    // only, which vanishes with its header; and a mixed group, which loses just its hotkey.
    groups = {{0, "Interface", {option("Pause when unfocused"), option("Locked", OptionType::Bool, true)}},
              {1, "Hotkeys only", {option("Quillon>File>Exit", OptionType::Hotkey)}},
              {2, "Core", {option("Fast reset"), option("Quillon>File>Exit", OptionType::Hotkey)}}};
  }
  std::vector<CommandPaletteItem> build(const std::vector<RomBrowserEntry>& roms = {}) {
    return CommandPalette::build_items(ActionManager::get_actions_matching_filter("*"), groups, roms);
  }
  Harness h;
  std::vector<OptionGroup> groups;
};

TEST_F(PaletteRows, GroupsInRegistrationOrderWithOptionsAndRoms) {
  const auto items = build({rom("C:\\roms\\Alpha.z64"), rom("/home/u/beta.n64")});
  const auto shown = texts(CommandPalette::filter_items(items, ""));
  std::vector<std::string> headers;
  for (const auto& t : shown)
    if (t.starts_with("# ")) headers.push_back(t);
  // The checks below count back from the end, and with fewer than three headers the unsigned index
  // would wrap.
  ASSERT_GE(headers.size(), 6u);
  EXPECT_EQ(headers[0], "# Quillon > File");
  // Position of a header in the list; one that is not found gets headers.size(), past every real
  // index.
  const auto at = [&](const std::string& h) { return std::find(headers.begin(), headers.end(), h) - headers.begin(); };
  EXPECT_LT(at("# Quillon > File"), at("# Quillon > Emulation"));
  EXPECT_LT(at("# Quillon > Emulation"), at("# Quillon > Emulation > Save State"));
  // Markers dropped from headers; a group holds its direct children only.
  EXPECT_NE(std::find(headers.begin(), headers.end(), "# Script > Tools"), headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(), "# Script > Tools > Deep"), headers.end());
  EXPECT_EQ(headers[headers.size() - 3], "# Interface");
  EXPECT_EQ(headers[headers.size() - 2], "# Core");  // the hotkey-only group is gone
  EXPECT_EQ(headers.back(), "# ROMs");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "o Quillon>File>Exit"), 0);
  // The last eight rows are the three closing headers with their two, one and two entries.
  // Comparing them as a block also fixes the order inside each group.
  const std::vector<std::string> tail(shown.end() - 8, shown.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"# Interface", "o Pause when unfocused", "o Locked", "# Core",
                                            "o Fast reset", "# ROMs", "r Alpha.z64", "r beta.n64"}));
  // The '#' twin is listed with "> ".
  EXPECT_NE(std::find(shown.begin(), shown.end(), "> Multi-Frame Advance..."), shown.end());
  const auto tools = std::find(shown.begin(), shown.end(), "# Script > Tools");
  ASSERT_NE(tools + 1, shown.end());
  EXPECT_EQ(*(tools + 1), "Do It");
  EXPECT_EQ(*(tools + 2), "# Script > Tools > Deep");

  // Without ROMs there is no ROM header.
  std::vector<OptionGroup> none;
  const auto bare = CommandPalette::build_items(ActionManager::get_actions_matching_filter("*"), none, {});
  for (const auto& t : texts(CommandPalette::filter_items(bare, ""))) EXPECT_NE(t, "# ROMs");
}

TEST_F(PaletteRows, QueryMatching) {
  const auto items = build({rom("C:\\roms\\Alpha.z64")});
  // Spaces around the query and letter case are ignored, and a matching row brings its group's
  // header along.
  EXPECT_EQ(texts(CommandPalette::filter_items(items, " sPeEd ")),
            (std::vector<std::string>{"# Quillon > Emulation", "Speed Down", "Speed Up", "Reset Speed"}));
  // "Emulation" only in the header: the group's rows must match themselves.
  EXPECT_TRUE(CommandPalette::filter_items(items, "Script > Tools").empty());
  // A query may name group and action together when the separator is written without spaces, as in
  // a row's path. This one leaves a single row of the three that "speed" finds.
  EXPECT_EQ(texts(CommandPalette::filter_items(items, "Emulation>Speed Up")),
            (std::vector<std::string>{"# Quillon > Emulation", "Speed Up"}));
  EXPECT_EQ(texts(CommandPalette::filter_items(items, "alpha")), (std::vector<std::string>{"# ROMs", "r Alpha.z64"}));
  // The folder part of a ROM path is not searched.
  EXPECT_TRUE(CommandPalette::filter_items(items, "roms\\").empty());
  EXPECT_EQ(texts(CommandPalette::filter_items(items, "unfocused")),
            (std::vector<std::string>{"# Interface", "o Pause when unfocused"}));
}

TEST_F(PaletteRows, HotkeyTextsOnActionRows) {
  // Rows carry the normalized path, as the search by i.path below shows, so the constant is
  // normalized before it serves as key and as search value.
  const std::string exit = ActionManager::normalize_path(AppActionPaths::exit);
  g_config.hotkeys[exit] = Hotkey{HotkeyTrigger::keycode(0), false, false, false};
  const auto items = build();
  const auto row = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.path == exit; });
  ASSERT_NE(row, items.end());
  EXPECT_EQ(row->hotkey_text, "");  // a cleared binding shows nothing
  // The same key code 0 with a modifier held is no longer a cleared binding, so the text depends
  // on the modifiers as well as the trigger.
  g_config.hotkeys[exit] = Hotkey{HotkeyTrigger::keycode(0), true, false, false};
  // The hotkey text is a string stored in the row, so a changed binding needs the rows built
  // again.
  const auto again = build();
  const auto row2 = std::find_if(again.begin(), again.end(), [&](const auto& i) { return i.path == exit; });
  EXPECT_FALSE(row2->hotkey_text.empty());
}

TEST(PaletteSelection, StepsWrapAndSkipUnselectableRows) {
  OptionItem ro = option("ro", OptionType::Bool, true), rw = option("rw");
  // Fields left alone matter here: header relies on the default kind and off on the default
  // enabled. An option's selectability comes from its read-only reason, so opt_rw is selectable
  // without enabled being set.
  CommandPaletteItem header, on, off, opt_ro, opt_rw;
  on.kind = off.kind = CommandPaletteItem::Action;
  on.enabled = true;
  opt_ro.kind = opt_rw.kind = CommandPaletteItem::Option;
  opt_ro.option = &ro;
  opt_rw.option = &rw;
  // 0 header, 1 on, 2 off, 3 header, 4 read-only, 5 rw, 6 off
  const std::vector<const CommandPaletteItem*> shown = {&header, &on, &off, &header, &opt_ro, &opt_rw, &off};
  EXPECT_EQ(CommandPalette::first_selectable(shown), 1);
  struct Case {
    int from, delta, to;
  };
  // From 1 a step down passes 2, 3 and 4 and lands on 5. From 5 it passes 6, wraps to 0 and lands
  // on 1. With nothing selected (-1), a step down begins at the top and finds 1, and a step up
  // begins at the bottom, passes 6 and finds 5.
  for (const Case c : {Case{1, -1, 5}, Case{5, 1, 1}, Case{1, 1, 5}, Case{5, -1, 1}, Case{-1, 1, 1}, Case{-1, -1, 5}}) {
    EXPECT_EQ(CommandPalette::step_selection(shown, c.from, c.delta), c.to) << c.from << " " << c.delta;
  }
  const std::vector<const CommandPaletteItem*> dead = {&header, &off, &opt_ro};
  EXPECT_EQ(CommandPalette::first_selectable(dead), -1);
  // With nothing selectable the search must end after one round and give back the position it
  // started from, here 2 and then -1.
  EXPECT_EQ(CommandPalette::step_selection(dead, 2, 1), 2);
  EXPECT_EQ(CommandPalette::step_selection(dead, -1, 1), -1);
  // A click may leave a read-only option or a disabled action selected: Enter ignores it.
  EXPECT_EQ(CommandPalette::enter_target(dead, 2), nullptr);
  EXPECT_EQ(CommandPalette::enter_target(dead, 1), nullptr);
  // No selection is passed as -1, which must be caught before it is used as an index.
  EXPECT_EQ(CommandPalette::enter_target(dead, -1), nullptr);
  EXPECT_EQ(CommandPalette::enter_target(shown, 5), &opt_rw);
}

TEST(PaletteSelection, SecondaryTextIsCutAtThirtyCharacters) {
  CommandPaletteItem a;
  a.kind = CommandPaletteItem::Action;
  a.hotkey_text = std::string(30, 'x');
  EXPECT_EQ(CommandPalette::secondary_text(a), std::string(30, 'x'));
  // One character over the limit: 27 are kept and the three dots bring the text back to exactly
  // 30.
  a.hotkey_text = std::string(31, 'x');
  EXPECT_EQ(CommandPalette::secondary_text(a), std::string(27, 'x') + "...");
}

TEST(PaletteRect, Placement) {
  struct Case {
    int cw, ch;
    std::optional<int> height;
    PaletteRect want;
  };
  // The palette is centred and starts 10 px from the top: at 1920 wide, 640 less 10 is 630, so
  // left is (1920 - 630) / 2 = 645 and right is 1275. The bottom is three quarters of the client
  // height, 360 for 480 and 810 for 1080, unless that falls below 310, as 225 and 300 do. A given
  // height replaces this rule, so 160 ends at 10 + 160 = 170.
  const Case cases[] = {
      {640, 480, std::nullopt, {120, 10, 520, 360}},   // narrow: 410 wide less 10 = 400 px
      {640, 300, std::nullopt, {120, 10, 520, 310}},   // short: at least 310
      {1920, 1080, std::nullopt, {645, 10, 1275, 810}},  // a third of the width
      {1920, 1080, 160, {645, 10, 1275, 170}},
      {1230, 400, std::nullopt, {415, 10, 815, 310}},  // 1230 / 3 = 410 still counts as narrow
  };
  for (const auto& c : cases) EXPECT_EQ(get_palette_rect_for(c.cw, c.ch, c.height), c.want) << c.cw << "x" << c.ch;
}

}  // namespace
