// The generated menu bar on a real window with the program's actions registered: what the Win32
// menus hold, rebuilding on registry changes, states and names applied at WM_INITMENU, and which
// WM_COMMAND messages run actions.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/action_menu.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/palettes.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/views/dark_mode.h"
#include "tests/support/app_action_doubles.h"

namespace {

namespace AM = ActionManager;
using Lines = std::vector<std::string>;

std::vector<WPARAM> g_commands;  // WM_COMMAND messages that reached the window's own procedure

LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND) g_commands.push_back(wparam);
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// The entries of a menu: their texts without the hotkey, "---" for a separator.
Lines entries(HMENU menu) {
  Lines out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text - 1;
    GetMenuItemInfoA(menu, i, TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      out.push_back("---");
      continue;
    }
    std::string t = text;
    out.push_back(t.substr(0, t.find('\t')));
  }
  return out;
}
std::string full_text(HMENU menu, int position) {
  char text[256] = {};
  GetMenuStringA(menu, position, text, sizeof text, MF_BYPOSITION);
  return text;
}
int position_of(HMENU menu, const std::string& name) {
  const Lines e = entries(menu);
  return static_cast<int>(std::find(e.begin(), e.end(), name) - e.begin());
}

class MenuWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool initialised = [] {
      ActionMenu::init();
      return true;
    }();
    (void)initialised;
    WNDCLASSA wc{};
    wc.lpfnWndProc = &recording_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillonMenuTest";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "QuillonMenuTest", "Menus", WS_OVERLAPPEDWINDOW, 0, 0, 640, 240, nullptr, nullptr,
                           wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(ActionMenu::attach(hwnd, std::nullopt, std::string("Quillon > Piano Roll > *"), std::nullopt));
    AppActions::add();
    g_commands.clear();
  }
  void TearDown() override {
    if (hwnd) DestroyWindow(hwnd);
  }
  HMENU bar() { return GetMenu(hwnd); }
  HMENU menu(const std::string& title) { return GetSubMenu(bar(), position_of(bar(), title)); }
  void add(const std::string& path, std::function<bool()> enabled = {}, std::function<bool()> active = {},
           std::function<std::string()> name = {}) {
    AM::ActionAddParams p;
    p.path = path;
    p.on_press = [this, path](const ActionArgumentMap&) { log.push_back(path); };
    p.get_enabled = std::move(enabled);
    p.get_active = std::move(active);
    p.get_display_name = std::move(name);
    ASSERT_TRUE(AM::add(p));
  }

  action_doubles::Harness h;
  HWND hwnd = nullptr;
  Lines log;
};

TEST_F(MenuWindow, TheBarReadsTheRegistry) {
  EXPECT_EQ(entries(bar()), (Lines{"File", "Emulation", "Options", "Movie", "Utilities", "Help", "Lua Script"}));
  EXPECT_EQ(entries(menu("File")), (Lines{"Load ROM...", "Close ROM", "Reset ROM", "Refresh ROM List", "---",
                                          "Recent ROMs", "---", "Exit"}));
  EXPECT_EQ(full_text(menu("File"), 0), "Load ROM...\tCtrl O");
  EXPECT_NE(GetSubMenu(menu("File"), 5), nullptr);  // Recent ROMs
  // Building the bar leaves a window that was not shown yet hidden.
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // A registry change rebuilds the bar: a script's root becomes a menu of its own.
  add("Script Menu > Item");
  EXPECT_EQ(entries(bar()).back(), "Script Menu");
  EXPECT_EQ(entries(menu("Script Menu")), Lines{"Item"});
}

// Wine draws the shortcut column a few pixels after the widest label (the File menu's "Refresh ROM
// List" then read "Refresh ROM List Ctrl F5"): under Wine each label ends in a gap before its shortcut.
TEST_F(MenuWindow, UnderWineTheLabelsEndInAGapBeforeTheShortcutColumn) {
  const bool was_wine = g_main_ctx.is_wine;
  g_main_ctx.is_wine = true;
  Messenger::broadcast(Messenger::Message::action_registry_changed);
  HMENU file = GetSubMenu(bar(), 0);
  EXPECT_EQ(full_text(file, 3), "Refresh ROM List   \tCtrl F5");
  EXPECT_EQ(full_text(file, 0), "Load ROM...   \tCtrl O");
  // An item without a hotkey keeps its bare tab.
  add("Quillon > Help > Unbound");
  EXPECT_EQ(full_text(menu("Help"), GetMenuItemCount(menu("Help")) - 1), "Unbound\t");
  g_main_ctx.is_wine = was_wine;
  Messenger::broadcast(Messenger::Message::action_registry_changed);
  EXPECT_EQ(full_text(GetSubMenu(bar(), 0), 3), "Refresh ROM List\tCtrl F5");
}

TEST_F(MenuWindow, StatesAndNamesWaitForTheMenuToOpen) {
  bool enabled = true, active = false;
  std::string name = "Before";
  add("Quillon > Help > Spy", [&] { return enabled; }, [&] { return active; }, [&] { return name; });
  HMENU help = menu("Help");
  const int pos = position_of(help, "Before");
  ASSERT_LT(pos, GetMenuItemCount(help));
  const UINT id = GetMenuItemID(help, pos);
  EXPECT_EQ(GetMenuState(help, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), 0u);
  enabled = false, active = true, name = "After";
  AM::notify_enabled_changed("Quillon > Help > Spy");
  AM::notify_active_changed("Quillon > Help > Spy");
  AM::notify_display_name_changed("Quillon > Help > Spy");
  EXPECT_EQ(GetMenuState(help, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), 0u);
  EXPECT_EQ(entries(help)[pos], "Before");
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar()), 0);
  EXPECT_EQ(GetMenuState(help, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), UINT{MF_GRAYED | MF_CHECKED});
  EXPECT_EQ(full_text(help, pos), "After\t");
}

// The built-in RSP plugin has no configuration dialog: its settings item is greyed, as the plugins
// page's Config button is, until a plugin is chosen that may have one.
TEST_F(MenuWindow, TheBuiltInRspPluginsSettingsItemIsGreyed) {
  const std::string kept = g_config.selected_rsp_plugin;
  g_config.selected_rsp_plugin = "";
  AM::notify_enabled_changed("*");
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar()), 0);
  HMENU options = menu("Options");
  HMENU plugins = GetSubMenu(options, position_of(options, "Plugin Settings"));
  ASSERT_NE(plugins, nullptr);
  const auto greyed = [&](const char* name) {
    return (GetMenuState(plugins, position_of(plugins, name), MF_BYPOSITION) & MF_GRAYED) != 0;
  };
  EXPECT_TRUE(greyed("RSP Settings"));
  EXPECT_FALSE(greyed("Video Settings"));
  // Another plugin chosen in the settings: the bus says so, and the item follows at the next opening.
  g_config.selected_rsp_plugin = "plugins/rsp.dll";
  for (const auto& b : AppActions::bridges())
    if (b.message == Messenger::Message::config_changed) b.handler({});
  h.drain_gui();
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar()), 0);
  EXPECT_FALSE(greyed("RSP Settings"));
  g_config.selected_rsp_plugin = kept;
}

TEST_F(MenuWindow, OnlyMenuClicksOnActionItemsRunActions) {
  add("Quillon > Help > Spy");
  HMENU help = menu("Help");
  const UINT id = GetMenuItemID(help, position_of(help, "Spy"));
  EXPECT_EQ(SendMessageA(hwnd, WM_COMMAND, id, 0), 0);
  EXPECT_EQ(log, Lines{"Quillon > Help > Spy"});
  EXPECT_TRUE(g_commands.empty());
  // An unknown id, a submenu's id, a dialog button's IDCANCEL and the same id from a control all go on.
  HWND button = CreateWindowExA(0, "BUTTON", "x", WS_CHILD, 0, 0, 10, 10, hwnd, reinterpret_cast<HMENU>(2),
                                GetModuleHandleA(nullptr), nullptr);
  const UINT submenu_id = GetMenuItemID(menu("File"), 5);
  SendMessageA(hwnd, WM_COMMAND, 12345, 0);
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  SendMessageA(hwnd, WM_COMMAND, submenu_id, 0);
  EXPECT_EQ(g_commands.size(), 4u);
  EXPECT_EQ(log.size(), 1u);
  // An action with parameters opens the parameter palette instead.
  AM::ActionAddParams p;
  p.path = "Quillon > Help > With Parameter";
  p.params.push_back({"n", "N"});
  p.on_press = [this](const ActionArgumentMap&) { log.push_back("invoked"); };
  ASSERT_TRUE(AM::add(p));
  HMENU rebuilt = menu("Help");
  WinDarkMode::init();  // the parameter palette's window is themed
  SendMessageA(hwnd, WM_COMMAND, GetMenuItemID(rebuilt, position_of(rebuilt, "> With Parameter")), 0);
  ASSERT_NE(ParameterPalette::get_hwnd(), nullptr);
  DestroyWindow(ParameterPalette::get_hwnd());
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(MenuWindow, ARegistryChangeDuringABuildIsBuiltAfterIt) {
  // A display-name function that registers an action the first time it is asked.
  bool added = false;
  add("Quillon > Help > Registers", {}, {}, [&] {
    if (!added) {
      added = true;
      AM::ActionAddParams p;
      p.path = "Quillon > Help > Registered While Building";
      AM::add(p);
    }
    return std::string("Registers");
  });
  const Lines help = entries(menu("Help"));
  EXPECT_TRUE(added);
  EXPECT_EQ(std::count(help.begin(), help.end(), "Registered While Building"), 1);
  EXPECT_EQ(std::count(help.begin(), help.end(), "Registers"), 1);
}

TEST_F(MenuWindow, ADestroyedWindowIsDetached) {
  DestroyWindow(hwnd);
  hwnd = nullptr;
  add("Quillon > Help > After Destroy");  // rebuilds the remaining contexts only
  SUCCEED();
}

}  // namespace
