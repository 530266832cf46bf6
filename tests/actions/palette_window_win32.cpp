// Both palettes as real windows over a top-level stand-in for the main window, with the program's
// actions registered and the core double reporting a running ROM: typing filters the list, Enter runs
// the selected row, F2 binds a hotkey through the real binding dialog, real clicks on rows move the
// selection as the arrows would, the parameter palette collects a value and invokes its action,
// follows the main window and replaces itself, and opening either palette again is clean.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/command_palette.h"
#include "frontend/actions/hotkey_binding.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/actions/palettes.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/views/dark_mode.h"
#include "resources/resource.h"
#include "tests/actions/binding_dialog_win32.h"
#include "tests/support/app_action_doubles.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string text_of(HWND hwnd) {
  char buf[512] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}

template <typename F>
bool wait_for(F&& done, bool pumping = false) {
  for (int i = 0; i < 500; ++i) {
    if (pumping) pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Real mouse input: a left click at a screen point.
void click_at(POINT screen) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    // The system maps dx to the pixel dx * width / 65536 (rounded down): the smallest dx of that pixel.
    i.mi.dx = static_cast<LONG>((static_cast<int64_t>(screen.x) * 65536 + w - 1) / w);
    i.mi.dy = static_cast<LONG>((static_cast<int64_t>(screen.y) * 65536 + h - 1) / h);
    i.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(3, in, sizeof(INPUT)), 3u) << GetLastError();
}

// Runs F2 on the palette's edit while a second thread answers the "Bind a Hotkey" dialog with
// `answer`; `during` sees the palette while the dialog is up.
struct BindingRun {
  bool dialog_seen = false;
  bool palette_enabled_during = true;
  std::string caption;
};
BindingRun press_f2(HWND edit, const std::function<void(HWND dialog, HWND capture)>& answer) {
  BindingRun r;
  HWND palette = GetParent(edit);
  std::thread driver([&] {
    HWND dialog = nullptr;
    if (!wait_for([&] { return (dialog = binding_dialog_test::shown_dialog()) != nullptr; })) return;
    r.dialog_seen = true;
    r.palette_enabled_during = IsWindowEnabled(palette) != FALSE;
    r.caption = text_of(GetDlgItem(dialog, IDC_HOTKEY_CAPTION));
    answer(dialog, GetDlgItem(dialog, IDC_HOTKEY_CAPTURE));
    if (!wait_for([&] { return !IsWindow(dialog); })) PostMessageA(dialog, WM_CLOSE, 0, 0);
  });
  SendMessageA(edit, WM_KEYDOWN, VK_F2, 0);
  driver.join();
  return r;
}

class PaletteWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { WinDarkMode::init(); }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qn_palette_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillonPaletteTest";
    RegisterClassA(&wc);
    main = CreateWindowExA(0, "QuillonPaletteTest", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 900,
                           600, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(main, nullptr);
    g_main_ctx.hwnd = main;
    AppActions::add();
    h.core.launched = true;
    ActionManager::notify_enabled_changed("*");
  }
  void TearDown() override {
    if (clicks_hook) UnhookWindowsHookEx(clicks_hook);
    if (CommandPalette::get_hwnd()) DestroyWindow(CommandPalette::get_hwnd());
    if (ParameterPalette::get_hwnd()) DestroyWindow(ParameterPalette::get_hwnd());
    DestroyWindow(main);
    g_main_ctx.hwnd = nullptr;
    ConfigStore::override_paths({}, {});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  HWND palette() { return CommandPalette::get_hwnd(); }
  HWND list() { return GetDlgItem(palette(), IDC_PALETTE_LIST); }
  HWND edit() { return GetDlgItem(palette(), IDC_PALETTE_EDIT); }
  void type(const char* text) { SendMessageA(edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }
  void key(HWND target, WPARAM vk) { SendMessageA(target, WM_KEYDOWN, vk, 0); }
  const CommandPaletteItem* row(int i) {
    return reinterpret_cast<const CommandPaletteItem*>(SendMessageA(list(), LB_GETITEMDATA, i, 0));
  }
  Lines rows() {
    Lines out;
    const int n = static_cast<int>(SendMessageA(list(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      const auto* r = row(i);
      if (r->kind == CommandPaletteItem::Option)
        out.push_back(r->option->get_name());
      else
        out.push_back(r->text);
    }
    return out;
  }
  int selection() { return static_cast<int>(SendMessageA(list(), LB_GETCURSEL, 0, 0)); }
  // A real click on the middle of shown row `i`; true once the list has taken it (the selection
  // differs from -2, a value it never has, once the click's LBN_SELCHANGE has been handled).
  void click_row(int i) {
    RECT rc{};
    ASSERT_NE(SendMessageA(list(), LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&rc)), LB_ERR);
    POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(list(), &p);
    ASSERT_EQ(WindowFromPoint(p), list()) << "row " << i << " is covered";
    clicks = 0;
    click_at(p);
    ASSERT_TRUE(wait_for([&] { return clicks > 0; }, true)) << "the click on row " << i << " did not arrive";
  }
  void count_clicks() {
    clicks_hook = SetWindowsHookExA(
        WH_CALLWNDPROCRET,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
          const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(l);
          if (code == HC_ACTION && m->message == WM_COMMAND && HIWORD(m->wParam) == LBN_SELCHANGE) ++clicks;
          return CallNextHookEx(nullptr, code, w, l);
        },
        nullptr, GetCurrentThreadId());
  }
  static inline int clicks = 0;
  HHOOK clicks_hook = nullptr;

  action_doubles::Harness h;
  HWND main = nullptr;
  fs::path dir;
};

TEST_F(PaletteWindow, TypingFiltersAndEnterInvokesTheSelectedAction) {
  CommandPalette::show();
  ASSERT_NE(palette(), nullptr);
  EXPECT_GT(SendMessageA(list(), LB_GETCOUNT, 0, 0), 100);
  type("speed");
  EXPECT_EQ(rows(), (Lines{"Quillon > Emulation", "Speed Down", "Speed Up", "Reset Speed"}));
  EXPECT_EQ(selection(), 1);
  UpdateWindow(list());  // draws the owner-drawn rows
  const int before = g_config.core.fps_modifier;
  key(edit(), VK_DOWN);
  EXPECT_EQ(selection(), 2);
  key(edit(), VK_UP);
  key(edit(), VK_UP);  // wraps past the header to the last row
  EXPECT_EQ(selection(), 3);
  key(edit(), VK_UP);
  key(edit(), VK_RETURN);
  EXPECT_EQ(g_config.core.fps_modifier, before + 5);
  EXPECT_EQ(palette(), nullptr);
}

TEST_F(PaletteWindow, EnterOnABooleanOptionTogglesItBroadcastsAndCloses) {
  int changes = 0;
  auto unsub = Messenger::subscribe(Messenger::Message::config_changed, [&] { ++changes; });
  const auto groups = ConfigDialog::get_option_groups();
  std::string name;
  for (const auto& g : groups)
    for (const auto& i : g.items)
      if (name.empty() && i.type == OptionType::Bool && !i.get_readonly_reason()) name = i.name;
  ASSERT_FALSE(name.empty());
  CommandPalette::show();
  type(name.c_str());
  const int sel = selection();
  ASSERT_GE(sel, 0);
  const CommandPaletteItem* r = row(sel);
  ASSERT_EQ(r->kind, CommandPaletteItem::Option);
  const auto value = std::get<std::int32_t>(r->option->get());
  key(edit(), VK_RETURN);
  EXPECT_EQ(std::get<std::int32_t>(r->option->get()) != 0, value == 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(palette(), nullptr);
  unsub();
}

TEST_F(PaletteWindow, EnterDoesNothingWhenNoShownRowIsSelectable) {
  h.core.launched = false;
  ActionManager::notify_enabled_changed("*");
  CommandPalette::show();
  type("Speed Up");
  ASSERT_EQ(rows(), (Lines{"Quillon > Emulation", "Speed Up"}));
  EXPECT_EQ(selection(), -1);
  SendMessageA(list(), LB_SETCURSEL, 1, 0);  // as a click leaves it
  const int before = g_config.core.fps_modifier;
  key(edit(), VK_RETURN);
  EXPECT_EQ(g_config.core.fps_modifier, before);
  EXPECT_NE(palette(), nullptr);
}

TEST_F(PaletteWindow, F2BindsAHotkeyAndTheSelectionRestsOnTheRowBelow) {
  const std::string path = ActionManager::normalize_path(AppActionPaths::speed_up);
  // No entry at all, as after a settings snapshot older than the action was restored: the palette
  // still opens (its option rows read the hotkey maps).
  g_config.hotkeys.erase(path);
  CommandPalette::show();
  type("speed");
  key(edit(), VK_DOWN);
  ASSERT_EQ(row(selection())->path, path);
  const BindingRun r = press_f2(edit(), [](HWND, HWND capture) {
    PostMessageA(capture, WM_KEYDOWN, VK_CONTROL, 1);
    PostMessageA(capture, WM_KEYDOWN, VK_SHIFT, 1);
    PostMessageA(capture, WM_KEYDOWN, 'J', 1);
  });
  ASSERT_TRUE(r.dialog_seen);
  EXPECT_EQ(r.caption, "Choose a hotkey for Speed Up");
  EXPECT_FALSE(r.palette_enabled_during);
  pump();
  // The dialog took the activation; the palette stays open, enabled, with its rows rebuilt.
  ASSERT_NE(palette(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(palette()));
  EXPECT_EQ(GetFocus(), edit());
  const Hotkey bound{*hotkey_trigger_from_vk('J'), true, true, false};
  EXPECT_EQ(g_config.hotkeys[path], bound);
  EXPECT_EQ(rows(), (Lines{"Quillon > Emulation", "Speed Down", "Speed Up", "Reset Speed"}));
  EXPECT_EQ(row(2)->hotkey_text, Hotkey::to_string(bound));
  EXPECT_EQ(selection(), 3);

  // Cancelled: the hotkey stays, and the selection moves on again (wrapping is not F2's: the last
  // row keeps it).
  key(edit(), VK_UP);
  ASSERT_EQ(selection(), 2);
  const BindingRun cancelled =
      press_f2(edit(), [](HWND dialog, HWND) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
  ASSERT_TRUE(cancelled.dialog_seen);
  pump();
  ASSERT_NE(palette(), nullptr);
  EXPECT_EQ(g_config.hotkeys[path], bound);
  EXPECT_EQ(selection(), 3);
  g_config.hotkeys.erase(path);
}

TEST_F(PaletteWindow, F2OnAHeaderOpensNoDialog) {
  CommandPalette::show();
  type("speed");
  SendMessageA(list(), LB_SETCURSEL, 0, 0);
  SendMessageA(edit(), WM_KEYDOWN, VK_F2, 0);
  EXPECT_EQ(FindWindowA("#32770", "Bind a Hotkey"), nullptr);
  ASSERT_NE(palette(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(palette()));
  EXPECT_EQ(selection(), 0);
}

TEST_F(PaletteWindow, ClicksOnRowsSelectLikeTheArrows) {
  // A group of the test's own: an enabled, a disabled and an enabled action.
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    ActionManager::ActionAddParams p;
    p.path = std::string("Palette Clicks > ") + name;
    p.on_press = [](const ActionArgumentMap&) {};
    if (std::string(name) == "Beta") p.get_enabled = [] { return false; };
    ActionManager::add(p);
  }
  count_clicks();
  CommandPalette::show();
  type("Palette Clicks>");
  ASSERT_EQ(rows(), (Lines{"Palette Clicks", "Alpha", "Beta", "Gamma"}));
  pump();
  click_row(3);
  EXPECT_EQ(selection(), 3) << "a selectable row keeps the click";
  click_row(0);
  EXPECT_EQ(selection(), 1) << "a header passes it to the next selectable row";
  click_row(2);
  EXPECT_EQ(selection(), 3) << "a disabled row passes it to the next selectable row";
  ASSERT_NE(palette(), nullptr) << "a click inside the palette keeps it open";

  // Nothing selectable shown: the clicked row stays selected, and Enter does nothing with it.
  type("Beta");
  ASSERT_EQ(rows(), (Lines{"Palette Clicks", "Beta"}));
  EXPECT_EQ(selection(), -1);
  click_row(1);
  EXPECT_EQ(selection(), 1);
  key(edit(), VK_RETURN);
  EXPECT_NE(palette(), nullptr);
  ActionManager::remove("Palette Clicks > *");
}

TEST_F(PaletteWindow, OpeningTwiceDestroysTheFirstPalette) {
  CommandPalette::show();
  HWND first = palette();
  type("speed");
  CommandPalette::show();
  HWND second = palette();
  EXPECT_FALSE(IsWindow(first));
  ASSERT_TRUE(IsWindow(second));
  type("speed");
  InvalidateRect(list(), nullptr, TRUE);
  UpdateWindow(list());
  pump();
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(PaletteWindow, TheParameterPaletteCollectsAValueAndInvokes) {
  CommandPalette::show();
  type("Multi-Frame Advance...");
  ASSERT_EQ(rows(), (Lines{"Quillon > Emulation", "> Multi-Frame Advance..."}));
  key(edit(), VK_RETURN);
  EXPECT_EQ(palette(), nullptr);
  HWND params = ParameterPalette::get_hwnd();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(text_of(GetDlgItem(params, IDC_PARAMS_STEP)), "Step 1/1");
  EXPECT_EQ(text_of(GetDlgItem(params, IDC_PARAMS_NEXT)), "Finish");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(params, IDC_PARAMS_BACK)));

  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  GetComboBoxInfo(GetDlgItem(params, IDC_PARAMS_VALUE), &info);
  HWND value = info.hwndItem;
  const auto retype = [&](const char* text) {
    SendMessageA(value, EM_SETSEL, 0, -1);
    for (const char* c = text; *c; ++c) SendMessageA(value, WM_CHAR, static_cast<WPARAM>(*c), 1);
  };
  retype("abc");
  EXPECT_EQ(text_of(GetDlgItem(params, IDC_PARAMS_MESSAGE)), "⚠️ Value must be an integer.");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(params, IDC_PARAMS_NEXT)));
  key(value, VK_RETURN);
  EXPECT_NE(ParameterPalette::get_hwnd(), nullptr);
  retype("5");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(params, IDC_PARAMS_NEXT)));
  h.core.clear();
  key(value, VK_RETURN);
  EXPECT_EQ(ParameterPalette::get_hwnd(), nullptr);
  EXPECT_EQ(h.core.calls_of("vr_frame_advance"), (Lines{"vr_frame_advance 5"}));
}

TEST_F(PaletteWindow, TheParameterPaletteFollowsTheMainWindowAndReplacesItself) {
  const std::string path = AppActionPaths::multi_frame_advance_direct;
  ParameterPalette::show(path);
  HWND first = ParameterPalette::get_hwnd();
  ASSERT_NE(first, nullptr);
  RECT a{}, b{};
  GetWindowRect(first, &a);
  EXPECT_EQ(a.bottom - a.top, 160);
  SetWindowPos(main, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Messenger::broadcast(Messenger::Message::moved);
  GetWindowRect(first, &b);
  EXPECT_EQ(b.left - a.left, 70);
  EXPECT_EQ(b.top - a.top, 40);

  ParameterPalette::show(path);
  EXPECT_FALSE(IsWindow(first));
  ASSERT_NE(ParameterPalette::get_hwnd(), nullptr);

  // Another thread broadcasting on the bus while the palette opens and closes never holds it up.
  std::atomic<bool> stop{false};
  std::thread noisy([&] {
    while (!stop) Messenger::broadcast(Messenger::Message::moved);
  });
  for (int i = 0; i < 20; ++i) {
    ParameterPalette::show(path);
    SendMessageA(ParameterPalette::get_hwnd(), WM_CLOSE, 0, 0);
  }
  stop = true;
  noisy.join();
  EXPECT_EQ(ParameterPalette::get_hwnd(), nullptr);
}

}  // namespace
