// The Lua instances window for real: its size, the placeholder, the rows' texts, the context menu, the
// pane's buttons after a script stops itself, and closing and reopening while scripts run. Scripts run
// in real realms; the pop-up menus are read and answered through the window's menu seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/lua/lua_instances_window.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/string_conv.h"
#include "frontend/views/file_picker.h"
#include "frontend/views/resize_anchor.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

namespace fs = std::filesystem;
namespace W = LuaInstancesWindow;
using LuaInstances::InstancePtr;

std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring row_text(int row) {
  wchar_t buffer[1024]{};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = buffer;
  item.cchTextMax = 1024;
  SendMessageW(LuaInstances::window_handles().list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return buffer;
}

int row_count() {
  return static_cast<int>(SendMessageW(LuaInstances::window_handles().list, LVM_GETITEMCOUNT, 0, 0));
}

// One pop-up menu's items as the user would see them: the text, with " (greyed)" or " (checked)".
struct MenuSeen {
  std::vector<std::wstring> items;
};

MenuSeen read_menu(HMENU menu) {
  MenuSeen seen;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t buffer[128]{};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
    info.dwTypeData = buffer;
    info.cch = 128;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      seen.items.push_back(L"-");
      continue;
    }
    std::wstring item = buffer;
    if (info.fState & MFS_GRAYED) item += L" (greyed)";
    if (info.fState & MFS_CHECKED) item += L" (checked)";
    seen.items.push_back(item);
  }
  return seen;
}

struct InstancesWindow : ::testing::Test {
  fs::path dir;
  W::MenuTracker previous_tracker;
  std::vector<MenuSeen> menus;
  UINT choice = 0;

  void SetUp() override {
    view_host::init();
    dir = test_paths::scratch_dir("luawin");
    g_config.lua_paths.clear();
    g_config.trusted_lua_paths.clear();
    previous_tracker = W::set_menu_tracker([this](HMENU menu, HWND, POINT) {
      menus.push_back(read_menu(menu));
      return choice;
    });
  }
  void TearDown() override {
    if (HWND w = get_lua_instances_hwnd()) DestroyWindow(w);
    LuaInstances::reset();
    W::set_menu_tracker(previous_tracker);
    view_host::pump();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  static HWND window() { return get_lua_instances_hwnd(); }
  static HWND pane() { return LuaInstances::window_handles().pane; }

  void context_menu() {
    menus.clear();
    RECT r{};
    GetWindowRect(LuaInstances::window_handles().list, &r);
    SendMessageW(window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(LuaInstances::window_handles().list),
                 MAKELPARAM(r.left + 5, r.top + 5));
  }
};

// What the file picker's seam answers next (empty: the user cancels), and the patterns it was asked for.
std::wstring g_pick;
std::vector<std::string> g_pick_patterns;

FilePicker::SystemSeam pick_seam() {
  return FilePicker::SystemSeam{
      [] { return std::wstring(L"C:\\"); },
      [](const std::wstring&) { return true; },
      [](FilePicker::DialogKind, HWND__*, const std::string& patterns, const std::wstring&) {
        g_pick_patterns.push_back(patterns);
        return g_pick;
      },
  };
}

TEST_F(InstancesWindow, NewWindowIsOnePaneWiderAndShowsThePlaceholder) {
  show_lua_instances();
  ASSERT_TRUE(IsWindow(window()));
  EXPECT_TRUE(IsWindowVisible(window()));
  EXPECT_EQ(text_of(window()), L"Lua Instances");

  // The client area: the template's width (where the pane goes) plus one pane.
  RECT template_client{0, 0, 112, 217};
  MapDialogRect(window(), &template_client);
  RECT pane_size{0, 0, W::pane_width_du, W::pane_height_du};
  MapDialogRect(window(), &pane_size);
  RECT client{};
  GetClientRect(window(), &client);
  EXPECT_EQ(LuaInstances::window_handles().pane_origin_x, template_client.right);
  EXPECT_EQ(client.right, template_client.right + pane_size.right);
  EXPECT_EQ(client.bottom, template_client.bottom);

  HWND placeholder = LuaInstances::window_handles().placeholder;
  ASSERT_TRUE(IsWindow(placeholder));
  EXPECT_EQ(text_of(GetDlgItem(placeholder, W::placeholder_text_id)), L"Select a Lua Instance for more details.");
  RECT at{};
  GetWindowRect(placeholder, &at);
  MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&at), 2);
  EXPECT_EQ(at.left, template_client.right);
  EXPECT_EQ(at.top, 0);

  // A second request brings up the same window.
  show_lua_instances();
  EXPECT_EQ(get_lua_instances_hwnd(), window());
}

TEST_F(InstancesWindow, RowsMenusAndRemove) {
  const fs::path stopped = write("stopped.lua", "\n");
  const fs::path runs = write("runs.lua", "print('hello')\n");
  LuaInstances::make_instance_context(stopped);
  g_config.trusted_lua_paths[runs.string()] = "";
  start_script_by_path(runs);
  ASSERT_TRUE(IsWindow(window()));
  ASSERT_EQ(row_count(), 2);
  EXPECT_EQ(row_text(0), L"* " + runs.wstring() + L" (trusted)");
  EXPECT_EQ(row_text(1), stopped.wstring());

  // start_script_by_path selected the new row: its pane shows the path and the console.
  ASSERT_TRUE(IsWindow(pane()));
  view_host::pump();
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::path_id)), runs.wstring());
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::console_id)), L"hello\r\n");
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::start_id)), L"Restart");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(pane(), W::stop_id)));

  // The stopped row offers "Start" and a greyed "Stop".
  set_list_view_selection(LuaInstances::window_handles().list, {1});
  context_menu();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].items, (std::vector<std::wstring>{L"Start", L"Stop (greyed)", L"Remove", L"-", L"Stop All",
                                                      L"Add Recent Scripts"}));

  // "Remove" on the running row stops it and rewrites the saved list.
  set_list_view_selection(LuaInstances::window_handles().list, {0});
  const std::shared_ptr<LuaRealm> realm = LuaInstances::instances()[0]->realm;
  choice = 3;
  context_menu();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].items[0], L"Restart");
  EXPECT_EQ(menus[0].items[1], L"Stop");
  EXPECT_TRUE(realm->is_stopped());
  ASSERT_EQ(LuaInstances::instances().size(), 1u);
  EXPECT_EQ(g_config.lua_paths, std::vector<std::string>{stopped.string()});
  view_host::pump();
  ASSERT_EQ(row_count(), 1);
  EXPECT_EQ(row_text(0), stopped.wstring());

  // An empty list shows no menu.
  close_all_instances();
  EXPECT_EQ(row_count(), 0);
  context_menu();
  EXPECT_TRUE(menus.empty());
}

TEST_F(InstancesWindow, PaneFollowsAScriptThatStopsItselfAndTrustToggles) {
  const fs::path p = write("self_stop.lua", "emu.atvi(function() error('enough') end)\n");
  start_script_by_path(p);
  ASSERT_TRUE(IsWindow(pane()));
  view_host::pump();
  HWND stop = GetDlgItem(pane(), W::stop_id);
  ASSERT_TRUE(IsWindowEnabled(stop));
  SetFocus(stop);

  LuaRealmManager::get_instance().call_vi();
  view_host::pump();
  EXPECT_FALSE(LuaInstances::instances()[0]->realm);
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::start_id)), L"Start");
  EXPECT_FALSE(IsWindowEnabled(stop));
  EXPECT_NE(GetFocus(), stop);
  EXPECT_NE(text_of(GetDlgItem(pane(), W::console_id)).find(L"enough"), std::wstring::npos);
  EXPECT_EQ(row_text(0), p.wstring());

  // The split button's drop-down: "Trusted Mode", checked once chosen; the row shows it.
  choice = 1;
  NMHDR header{GetDlgItem(pane(), W::start_id), static_cast<UINT_PTR>(W::start_id), BCN_DROPDOWN};
  NMBCDROPDOWN drop{};
  drop.hdr = header;
  SendMessageW(pane(), WM_NOTIFY, W::start_id, reinterpret_cast<LPARAM>(&drop));
  view_host::pump();
  EXPECT_EQ(row_text(0), p.wstring() + L" (trusted)");
  choice = 0;
  SendMessageW(pane(), WM_NOTIFY, W::start_id, reinterpret_cast<LPARAM>(&drop));
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].items, std::vector<std::wstring>{L"Trusted Mode"});
  EXPECT_EQ(menus[1].items, std::vector<std::wstring>{L"Trusted Mode (checked)"});

  // The "Start" button starts it again.
  SendMessageW(pane(), WM_COMMAND, MAKEWPARAM(W::start_id, BN_CLICKED), 0);
  view_host::pump();
  EXPECT_TRUE(LuaInstances::instances()[0]->realm);
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::start_id)), L"Restart");
}

TEST_F(InstancesWindow, ClosingTheWindowKeepsScriptsRunning) {
  const fs::path p = write("long.lua", "emu.atvi(function() end)\n");
  start_script_by_path(p);
  ASSERT_TRUE(IsWindow(window()));
  SendMessageW(window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(get_lua_instances_hwnd(), nullptr);
  EXPECT_EQ(LuaInstances::window_handles().pane, nullptr);
  EXPECT_EQ(LuaInstances::instances()[0]->hwnd, nullptr);
  ASSERT_TRUE(LuaInstances::instances()[0]->realm);

  // Printing while no pane shows the instance goes to its stored console only.
  LuaInstances::append_console(LuaInstances::instances()[0], "later\r\n");

  show_lua_instances();
  ASSERT_EQ(row_count(), 1);
  EXPECT_EQ(row_text(0), L"* " + p.wstring());
  EXPECT_EQ(LuaInstances::window_handles().pane, nullptr);
  set_list_view_selection(LuaInstances::window_handles().list, {0});
  ASSERT_TRUE(IsWindow(pane()));
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::console_id)), L"later\r\n");
  // Deselecting shows the placeholder again.
  set_list_view_selection(LuaInstances::window_handles().list, {});
  EXPECT_EQ(pane(), nullptr);
  EXPECT_TRUE(IsWindow(LuaInstances::window_handles().placeholder));
}

// A printed byte that is not UTF-8 (game text, a script saved in an ANSI code page) shows as U+FFFD:
// the text reaches the pane that is open, and a pane made later still shows the whole console.
TEST_F(InstancesWindow, TextThatIsNotUtf8ShowsWithReplacementCharacters) {
  const fs::path p = write("ansi.lua", "print('ok\\255ok')\nprint('after')\n");
  start_script_by_path(p);
  ASSERT_TRUE(IsWindow(pane()));
  const std::wstring want = L"ok\xFFFDok\r\nafter\r\n";
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::console_id)), want);
  SendMessageW(window(), WM_CLOSE, 0, 0);
  show_lua_instances();
  set_list_view_selection(LuaInstances::window_handles().list, {0});
  ASSERT_TRUE(IsWindow(pane()));
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::console_id)), want);
}

// A NUL byte printed with emu.console (game text read from RDRAM is padded with them) is left out:
// the window's text would end at it, and every pane made later would show the console only up to
// there.
TEST_F(InstancesWindow, ANulBytePrintedCutsOffNothing) {
  const fs::path p = write("padded.lua", "emu.console('ab\\0cd')\nemu.console('after')\n");
  start_script_by_path(p);
  ASSERT_TRUE(IsWindow(pane()));
  const std::wstring want = L"abcd\r\nafter\r\n";
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::console_id)), want);
  SendMessageW(window(), WM_CLOSE, 0, 0);
  show_lua_instances();
  set_list_view_selection(LuaInstances::window_handles().list, {0});
  ASSERT_TRUE(IsWindow(pane()));
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::console_id)), want);
}

TEST_F(InstancesWindow, AddInstanceAndBrowseChooseFiles) {
  const FilePicker::SystemSeam previous = FilePicker::set_system_seam(pick_seam());
  const fs::path first = write("first.lua", "\n");
  const fs::path second = write("second.lua", "\n");
  LuaInstances::make_instance_context(first);
  show_lua_instances();
  HWND add = GetDlgItem(window(), W::add_id);

  // Cancelled: nothing is added.
  g_pick.clear();
  SendMessageW(window(), WM_COMMAND, MAKEWPARAM(W::add_id, BN_CLICKED), reinterpret_cast<LPARAM>(add));
  EXPECT_EQ(LuaInstances::instances().size(), 1u);

  // Chosen: a stopped instance at the top, selected, its pane showing it.
  g_pick = second.wstring();
  SendMessageW(window(), WM_COMMAND, MAKEWPARAM(W::add_id, BN_CLICKED), reinterpret_cast<LPARAM>(add));
  ASSERT_EQ(LuaInstances::instances().size(), 2u);
  EXPECT_EQ(LuaInstances::instances()[0]->path, second);
  EXPECT_FALSE(LuaInstances::instances()[0]->realm);
  EXPECT_EQ(SendMessageW(LuaInstances::window_handles().list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  ASSERT_TRUE(IsWindow(pane()));
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::path_id)), second.wstring());
  EXPECT_EQ(g_config.lua_paths, (std::vector<std::string>{first.string(), second.string()}));

  // "Browse..." changes the instance's path and its row, and starts nothing.
  g_pick = first.wstring();
  SendMessageW(pane(), WM_COMMAND, MAKEWPARAM(W::browse_id, BN_CLICKED), 0);
  EXPECT_EQ(LuaInstances::instances()[0]->path, first);
  EXPECT_EQ(text_of(GetDlgItem(pane(), W::path_id)), first.wstring());
  EXPECT_EQ(row_text(0), first.wstring());
  EXPECT_FALSE(LuaInstances::instances()[0]->realm);
  EXPECT_EQ(g_pick_patterns, (std::vector<std::string>{"*.lua", "*.lua", "*.lua"}));

  // The rebuild after "Browse..." dropped the selection; a double click on the row selected again starts
  // its script.
  set_list_view_selection(LuaInstances::window_handles().list, {0});
  NMITEMACTIVATE click{};
  click.hdr = {LuaInstances::window_handles().list, static_cast<UINT_PTR>(W::list_id), static_cast<UINT>(NM_DBLCLK)};
  click.iItem = 0;
  SendMessageW(window(), WM_NOTIFY, W::list_id, reinterpret_cast<LPARAM>(&click));
  EXPECT_TRUE(LuaInstances::instances()[0]->realm);
  EXPECT_EQ(row_text(0), L"* " + first.wstring());
  EXPECT_TRUE(g_config.persistent_folder_paths.contains("o_lua_instance"));
  EXPECT_TRUE(g_config.persistent_folder_paths.contains("o_lua"));
  FilePicker::set_system_seam(previous);
}

TEST_F(InstancesWindow, ConsoleControlDropsItsFirstHalfPastItsLimit) {
  const fs::path p = write("quiet.lua", "\n");
  LuaInstances::make_instance_context(p);
  show_lua_instances();
  set_list_view_selection(LuaInstances::window_handles().list, {0});
  ASSERT_TRUE(IsWindow(pane()));
  HWND console = GetDlgItem(pane(), W::console_id);
  const InstancePtr instance = LuaInstances::instances()[0];
  // 28671 characters are kept whole; 28672 lose the first half before the text is added.
  for (const auto& [held, after] : std::vector<std::pair<int, int>>{{28671, 28672}, {28672, 14337}}) {
    // In lines, as a console holds them: one line this long takes Wine's edit control half a minute.
    std::wstring text;
    while (text.size() + 66 <= static_cast<size_t>(held)) text += std::wstring(64, L'a') + L"\r\n";
    text.append(static_cast<size_t>(held) - text.size(), L'a');
    SetWindowTextW(console, text.c_str());
    LuaInstances::append_console(instance, "b");
    EXPECT_EQ(GetWindowTextLengthW(console), after) << held;
  }
  EXPECT_EQ(text_of(console).back(), L'b');
}

}  // namespace
