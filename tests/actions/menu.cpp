// The generated menus' tree from the program's registered actions: what each menu holds, in which
// order, with which texts and separators; the filters of the piano roll; script roots; the command
// ids of a build and which WM_COMMAND messages are menu clicks.
#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/menu_tree.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/app_action_doubles.h"

namespace {

using Lines = std::vector<std::string>;
namespace AM = ActionManager;

// The menus as the bar would show them: one line per entry, two blanks per level, "---" for a
// separator, "[+]" after a submenu's title.
void render(const MenuItem& item, int depth, Lines& out) {
  out.push_back(std::string(depth * 2, ' ') + MenuTree::item_text(item) + (item.children.empty() ? "" : " [+]"));
  if (item.separator_after) out.push_back(std::string(depth * 2, ' ') + "---");
  for (const auto& c : item.children) render(c, depth + 1, out);
}
Lines render(MenuItem& root, bool has_prefix) {
  Lines out;
  for (MenuItem* e : MenuTree::bar_entries(root, has_prefix)) render(*e, 0, out);
  return out;
}
// The lines of one top-level menu (its title line first).
Lines menu(const Lines& all, const std::string& title) {
  Lines out;
  bool in = false;
  for (const auto& l : all) {
    if (!l.starts_with(' ') && l != "---") in = l == title + " [+]";
    if (in) out.push_back(l);
  }
  return out;
}
Lines titles(const Lines& all) {
  Lines out;
  for (const auto& l : all)
    if (!l.starts_with(' ') && l != "---") out.push_back(l);
  return out;
}

const MenuTree::Filters k_main{std::nullopt, std::string("Quillon > Piano Roll > *"), std::nullopt};

class Menus : public ::testing::Test {
 protected:
  void SetUp() override { AppActions::add(); }
  MenuItem tree(const MenuTree::Filters& f = k_main) {
    return MenuTree::build_tree(AM::get_actions_matching_filter("*"), f);
  }
  action_doubles::Harness h;
};

TEST_F(Menus, TheMainWindowsMenusFromTheProgramsActions) {
  MenuItem root = tree();
  const Lines all = render(root, false);
  EXPECT_EQ(titles(all), (Lines{"File [+]", "Emulation [+]", "Options [+]", "Movie [+]", "Utilities [+]",
                                "Help [+]", "Lua Script [+]"}));
  // "# Load ROM..." is absent; the "---" segments end in separators, the submenu's too; the recent
  // items of an empty list show their override.
  EXPECT_EQ(menu(all, "File"),
            (Lines{"File [+]", "  Load ROM...\tCtrl O", "  Close ROM\tCtrl W", "  Reset ROM\tCtrl R",
                   "  Refresh ROM List\tCtrl F5", "  ---", "  Recent ROMs [+]", "  ---",
                   "    Reset", "    Freeze", "    ---", "    (nothing)\tCtrl Shift O", "    (nothing)",
                   "    (nothing)", "    (nothing)", "    (nothing)", "  Exit\tAlt F4"}));
  const Lines options = menu(all, "Options");
  ASSERT_GE(options.size(), 4u);
  EXPECT_EQ(options[1], "  Plugin Settings [+]");
  EXPECT_EQ(options[2], "  ---");
  EXPECT_EQ(options[3].substr(0, 18), "    Video Settings");
  for (const auto& l : all) EXPECT_EQ(l.find('#'), std::string::npos) << l;
}

TEST_F(Menus, ScriptActionsJoinTheBarAfterTheProgramsMenus) {
  AM::ActionAddParams a;
  a.path = "Tools of a Script > Do It";
  ASSERT_TRUE(AM::add(a));
  a.path = "Quillon > Lua Script > x";
  ASSERT_TRUE(AM::add(a));
  MenuItem root = tree();
  const Lines all = render(root, false);
  EXPECT_EQ(titles(all).back(), "Tools of a Script [+]");
  EXPECT_EQ(menu(all, "Tools of a Script"), (Lines{"Tools of a Script [+]", "  Do It\t"}));
  EXPECT_EQ(menu(all, "Lua Script").back(), "  x\t");
}

TEST_F(Menus, ThePianoRollsFilterAndPrefix) {
  for (const char* p : {"Quillon > Piano Roll > Edit > Copy", "Quillon > Piano Roll > Edit > Paste ---",
                        "Quillon > Piano Roll > Edit > # Hidden", "Quillon > Piano Roll > Edit > Undo"}) {
    AM::ActionAddParams a;
    a.path = p;
    ASSERT_TRUE(AM::add(a));
  }
  const MenuTree::Filters roll{std::string("Quillon > Piano Roll > *"), std::nullopt,
                               std::string("Quillon > Piano Roll > ")};
  MenuItem roll_root = tree(roll);
  EXPECT_EQ(render(roll_root, true), (Lines{"Edit [+]", "  Copy\t", "  Paste\t", "  ---", "  Undo\t"}));
  MenuItem main_root = tree();
  for (const auto& l : render(main_root, false)) EXPECT_EQ(l.find("Copy"), std::string::npos) << l;
  // A prefix with a last segment "*" means the same.
  MenuItem star_root = tree({roll.include, std::nullopt, std::string("Quillon > Piano Roll > *")});
  EXPECT_EQ(render(star_root, true).size(), 5u);
}

TEST_F(Menus, ItemTextsAndOverrides) {
  AM::ActionAddParams a;
  a.path = "Quillon > Help > Named";
  a.get_display_name = [] { return std::string("Override"); };
  ASSERT_TRUE(AM::add(a));
  MenuItem root = tree();
  // A cleared binding has no tab, a never-bound one a bare tab, an override replaces the name.
  const auto text = [&](const std::string& path) {
    return MenuTree::item_text(*MenuTree::find_by_path(root, AM::normalize_path(path)));
  };
  EXPECT_EQ(text("Quillon > Emulation > Save State > Save as File... ---"), "Save as File...");
  EXPECT_EQ(text("Quillon > Help > Named"), "Override\t");
  g_config.hotkeys["Quillon>Help>Named"] = {HotkeyTrigger::mouse_button(4), true};
  EXPECT_EQ(text("Quillon > Help > Named"), "Override\tCtrl MX1");
  g_config.hotkeys.erase("Quillon>Help>Named");
  EXPECT_EQ(text("Quillon > Help > Named"), "Override");
}

TEST_F(Menus, CommandIdsInAppendOrder) {
  MenuItem root = tree();
  auto entries = MenuTree::bar_entries(root, false);
  const size_t n = MenuTree::assign_ids(entries);
  EXPECT_EQ(entries[0]->id, MenuTree::first_command_id + 1);               // File
  EXPECT_EQ(entries[0]->children[0].id, MenuTree::first_command_id + 2);  // Load ROM...
  // Every node has its own id; only action nodes answer a click.
  MenuItem* load = MenuTree::find_action_by_id(root, MenuTree::first_command_id + 2);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->action_path, "Quillon>File>Load ROM...");
  EXPECT_EQ(MenuTree::find_action_by_id(root, MenuTree::first_command_id + 1), nullptr);
  EXPECT_EQ(MenuTree::find_action_by_id(root, MenuTree::first_command_id + n + 1), nullptr);
  EXPECT_EQ(MenuTree::find_action_by_id(root, 2), nullptr);  // IDCANCEL
  EXPECT_EQ(MenuTree::find_action_by_id(root, 0), nullptr);
  EXPECT_GT(n, 100u);
}

TEST(MenuTree, MoreItemsThanIdsAreLeftOutAndLoggedOnce) {
  shell_test::LogCapture log;
  MenuItem top;
  top.key = "Big";
  top.children.resize(MenuTree::max_items + 5);
  std::vector<MenuItem*> entries{&top};
  EXPECT_EQ(MenuTree::assign_ids(entries), MenuTree::max_items);
  EXPECT_EQ(top.children[MenuTree::max_items - 2].id, MenuTree::first_command_id + MenuTree::max_items);
  EXPECT_EQ(top.children[MenuTree::max_items - 1].id, 0);
  EXPECT_EQ(top.children.back().id, 0);
  int errors = 0;
  for (const auto& l : log.sink().lines()) errors += l.level == spdlog::level::err;
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(log.sink().contains(spdlog::level::err, "Menu ID counter overflow: 10000 (max 9999)"));
}

TEST(MenuTree, OnlyMenuClicksAreCommands) {
  EXPECT_TRUE(MenuTree::is_menu_command(40002, 0));
  EXPECT_FALSE(MenuTree::is_menu_command(2, 0x1234));            // IDCANCEL from a dialog's button
  EXPECT_FALSE(MenuTree::is_menu_command((1u << 16) | 40002, 0));  // an accelerator
  EXPECT_FALSE(MenuTree::is_menu_command((0x300u << 16) | 10, 0x1234));
}

TEST(MenuTree, AnEmptyRegistryGivesNoEntries) {
  MenuItem root = MenuTree::build_tree({}, {});
  EXPECT_EQ(root.key, "Root");
  EXPECT_TRUE(MenuTree::bar_entries(root, false).empty());
}

}  // namespace
