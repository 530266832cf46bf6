// The controller windows as real dialogs under Wine: made once at the first ROM open and shown by the
// configuration, buttons and typed positions reaching the samples, a real right click turning on
// autofire, More and Less, the configuration saved on hiding, and a pushed sample shown at the next
// timer step. Writes a picture of controller window 1 (testdata/input_controller_window.png).
#ifdef _WIN32

#include "tests/input/input_window_fixture.h"

#include <commctrl.h>

#include "plugins/input/controller_dialog.h"
#include "plugins/input/joystick_control.h"
#include "resources/input_resource.h"

namespace {

using namespace input_win;

constexpr uint32_t A = 1u << 7, B = 1u << 6;

uint32_t keys_of(int controller) {
  CoreButtons k{};
  VireoBuiltinOrvoInputGetKeys(controller, &k);
  uint32_t word;
  std::memcpy(&word, &k, 4);
  return word;
}

class ControllerWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_host("input_win_window");
    input_config() = InputConfig{};
    input_config_save();
    rom_open();
  }
  void SetUp() override {
    ASSERT_TRUE(IsWindow(controller(0)));
    ControllerWindow& w = input_window(0);
    {
      std::lock_guard lock(w.state_mutex);
      w.held = 0;
      w.autofire[0] = w.autofire[1] = 0;
    }
    input_update_display(w, 0, true);
  }
  HWND item(int id) { return GetDlgItem(controller(0), id); }
};

TEST_F(ControllerWindows, MadeOnceAndShownByTheConfiguration) {
  HWND made[4];
  for (int i = 0; i < 4; ++i) {
    made[i] = controller(i);
    ASSERT_TRUE(IsWindow(made[i])) << i;
    EXPECT_EQ(text_of(made[i]), "OrvoInput - Controller " + std::to_string(i + 1));
    EXPECT_EQ(GetWindow(made[i], GW_OWNER), reinterpret_cast<HWND>(services().main_window));
  }
  EXPECT_TRUE(IsWindowVisible(made[0]));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(IsWindowVisible(made[i])) << i;

  VireoWindowEntry entries[4];
  std::memset(entries, 0x33, sizeof entries);
  VireoGetWindows(entries, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i].window, reinterpret_cast<uint64_t>(made[i])) << i;

  // Controller 1 off and 2 on, then the next ROM: the same windows, hidden once the run has ended
  // and shown anew.
  rom_closed();
  run_ended();
  for (HWND h : made) EXPECT_FALSE(IsWindowVisible(h));
  input_config().controller_active[0] = 0;
  input_config().controller_active[1] = 1;
  input_config_save();
  rom_open();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(controller(i), made[i]) << i;
  EXPECT_FALSE(IsWindowVisible(made[0]));
  EXPECT_TRUE(IsWindowVisible(made[1]));

  rom_closed();
  run_ended();
  input_config().controller_active[0] = 1;
  input_config().controller_active[1] = 0;
  input_config_save();
  rom_open();
  EXPECT_TRUE(IsWindowVisible(made[0]));
  EXPECT_FALSE(IsWindowVisible(made[1]));
}

// A restart (a reset, a movie from power-on) closes the ROM and opens it again at once: the window
// stays up throughout, neither hidden nor shown anew (under Wine without a window manager each hide
// waited two seconds, and held the restart up by as much). A run that ends puts it away, unless a
// ROM was opened again before the GUI thread got to it.
TEST_F(ControllerWindows, ARestartKeepsTheWindowUpAndTheEndOfARunHidesIt) {
  int hides = 0;
  const HWND window = controller(0);
  static int* counter = nullptr;
  counter = &hides;
  HHOOK hook = SetWindowsHookExW(
      WH_CALLWNDPROC,
      [](int code, WPARAM wparam, LPARAM lparam) -> LRESULT {
        const auto* m = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && m->hwnd == controller(0) && m->message == WM_SHOWWINDOW && !m->wParam)
          ++*counter;
        return CallNextHookEx(nullptr, code, wparam, lparam);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  ASSERT_TRUE(IsWindowVisible(window));

  rom_closed();
  EXPECT_TRUE(IsWindowVisible(window)) << "between the close and the open of a restart";
  rom_open();
  pump_until([] { return false; }, 100);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(hides, 0) << "hidden during the restart";

  // The end of a run reaches the GUI thread after a new ROM opened: nothing to put away.
  rom_closed();
  orvo_input_run_ended();
  rom_open();
  pump_until([] { return false; }, 100);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(hides, 0);

  rom_closed();
  orvo_input_run_ended();  // posted, as from the emulation thread
  EXPECT_TRUE(pump_until([&] { return !IsWindowVisible(window); })) << "hidden once the run has ended";
  EXPECT_EQ(hides, 1);
  UnhookWindowsHookEx(hook);
  rom_open();
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(ControllerWindows, AClickOnAHoldsItForTheNextPoll) {
  SendMessageW(item(IDC_INPUT_A), BM_CLICK, 0, 0);
  EXPECT_EQ(held(0), A);
  EXPECT_EQ(IsDlgButtonChecked(controller(0), IDC_INPUT_A), BST_CHECKED);
  EXPECT_EQ(keys_of(0) & A, A);
  SendMessageW(item(IDC_INPUT_A), BM_CLICK, 0, 0);
  EXPECT_EQ(held(0), 0u);
  EXPECT_EQ(IsDlgButtonChecked(controller(0), IDC_INPUT_A), BST_UNCHECKED);
}

TEST_F(ControllerWindows, ATypedPositionMovesHeldAndTheStick) {
  SendMessageW(item(IDC_INPUT_X), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"300"));
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 16), 44);
  JoystickControlState* js = joystick_state(static_cast<HWND>(input_window(0).joystick));
  ASSERT_NE(js, nullptr);
  EXPECT_EQ(js->x, 44);
  EXPECT_EQ(text_of(item(IDC_INPUT_X)), "44");  // the edit has no focus: it shows the value
  SendMessageW(item(IDC_INPUT_Y), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"abc"));
  EXPECT_EQ(held(0) >> 24, 0u);
  // Nudge up and the centre button.
  SendMessageW(item(IDC_INPUT_NUDGE_UP), BM_CLICK, 0, 0);
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 24), 1);
  EXPECT_EQ(text_of(item(IDC_INPUT_Y)), "1");
  SendMessageW(item(IDC_INPUT_CENTRE), BM_CLICK, 0, 0);
  EXPECT_EQ(held(0), 0u);
  EXPECT_EQ(js->x, 0);
}

TEST_F(ControllerWindows, ARealRightClickOverBTogglesItsAutofire) {
  HWND dialog = controller(0);
  SetForegroundWindow(dialog);
  const POINT over_b = centre_of(item(IDC_INPUT_B));
  mouse_at(over_b);
  pump_until([] { return false; }, 100);
  mouse_at(over_b, MOUSEEVENTF_RIGHTDOWN);
  auto autofire_b = [] {
    ControllerWindow& w = input_window(0);
    std::lock_guard lock(w.state_mutex);
    return ((w.autofire[0] | w.autofire[1]) & B) != 0;
  };
  EXPECT_TRUE(pump_until(autofire_b));
  mouse_at(over_b, MOUSEEVENTF_RIGHTUP);
  pump_until([] { return false; }, 100);
  EXPECT_EQ(held(0) & B, 0u);
  // A poll on each parity: B on exactly one of them.
  const uint32_t first = keys_of(0) & B;
  VireoBuiltinOrvoInputReadController(-1, nullptr);
  const uint32_t second = keys_of(0) & B;
  EXPECT_NE(first, second);
  // The second press turns it off again.
  mouse_at(over_b, MOUSEEVENTF_RIGHTDOWN);
  EXPECT_TRUE(pump_until([&] { return !autofire_b(); }));
  mouse_at(over_b, MOUSEEVENTF_RIGHTUP);
  pump_until([] { return false; }, 100);
}

TEST_F(ControllerWindows, AClickInTheWindowGivesTheForegroundBackToTheEmulator) {
  HWND main = reinterpret_cast<HWND>(services().main_window);
  ShowWindow(main, SW_SHOWNOACTIVATE);
  SetWindowPos(main, nullptr, 400, 400, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  HWND dialog = controller(0);
  SetForegroundWindow(dialog);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == dialog; }));
  const POINT over_z = centre_of(item(IDC_INPUT_Z));
  mouse_at(over_z);
  mouse_at(over_z, MOUSEEVENTF_LEFTDOWN);
  pump_until([] { return false; }, 100);
  mouse_at(over_z, MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(pump_until([] { return (held(0) & (1u << 5)) != 0; }));
  // The next move over the window tells it the button is up again.
  mouse_at({over_z.x + 2, over_z.y});
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == main; }));
  ShowWindow(main, SW_HIDE);
}

// The keyboard reaches the game only while the main window is in front: a ROM start (a movie from
// power-on restarts the ROM) shows the window beside the game without taking the front from it.
TEST_F(ControllerWindows, AROMStartShowsTheWindowAndLeavesTheMainWindowInFront) {
  HWND main = reinterpret_cast<HWND>(services().main_window);
  ShowWindow(main, SW_SHOW);
  SetWindowPos(main, nullptr, 400, 400, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  SetForegroundWindow(main);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == main; })) << "the main window in front";
  rom_closed();
  rom_open();
  pump_until([] { return false; }, 200);
  EXPECT_TRUE(IsWindowVisible(controller(0)));
  EXPECT_EQ(GetForegroundWindow(), main) << "in front: " << text_of(GetForegroundWindow());
  EXPECT_EQ(GetActiveWindow(), main) << "active: " << text_of(GetActiveWindow());
  ShowWindow(main, SW_HIDE);
}

TEST_F(ControllerWindows, MoreAndLessResizeTheWindow) {
  HWND dialog = controller(0);
  RECT before{};
  GetWindowRect(dialog, &before);
  EXPECT_EQ(text_of(item(IDC_INPUT_MORE)), "More");
  SendMessageW(item(IDC_INPUT_MORE), BM_CLICK, 0, 0);
  HWND panel = static_cast<HWND>(input_window(0).combo_panel);
  ASSERT_NE(panel, nullptr);
  RECT panel_client{}, expanded{};
  GetClientRect(panel, &panel_client);
  GetWindowRect(dialog, &expanded);
  EXPECT_GT(panel_client.bottom, 0);
  EXPECT_EQ(expanded.bottom - expanded.top, before.bottom - before.top + panel_client.bottom);
  EXPECT_EQ(expanded.right - expanded.left, before.right - before.left);
  EXPECT_EQ(expanded.left, before.left);
  EXPECT_EQ(text_of(item(IDC_INPUT_MORE)), "Less");
  EXPECT_EQ(input_config().dialog_expanded[0], 1);

  SendMessageW(item(IDC_INPUT_MORE), BM_CLICK, 0, 0);
  RECT after{};
  GetWindowRect(dialog, &after);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(input_window(0).combo_panel, nullptr);
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(text_of(item(IDC_INPUT_MORE)), "More");
}

TEST_F(ControllerWindows, WithoutATitleBarTheWindowIsTheClientAreaPlusEightByFive) {
  ControllerWindow& w = input_window(0);
  input_config().titlebar = 0;
  input_apply_layout(w);
  RECT r{};
  GetWindowRect(controller(0), &r);
  EXPECT_EQ(r.right - r.left, w.client_rect.right - w.client_rect.left + 8);
  EXPECT_EQ(r.bottom - r.top, w.client_rect.bottom - w.client_rect.top + 5);
  EXPECT_EQ(GetWindowLongPtrW(controller(0), GWL_STYLE) & WS_CAPTION, 0);
  input_config().titlebar = 1;
  input_apply_layout(w);
  EXPECT_NE(GetWindowLongPtrW(controller(0), GWL_STYLE) & WS_CAPTION, 0);
  GetWindowRect(controller(0), &r);
  EXPECT_EQ(r.right - r.left, w.window_rect.right - w.window_rect.left);
  EXPECT_EQ(r.bottom - r.top, w.window_rect.bottom - w.window_rect.top);
}

TEST_F(ControllerWindows, HidingWritesTheConfiguration) {
  const std::filesystem::path file = input_config_path();
  std::filesystem::remove(file);
  ASSERT_FALSE(std::filesystem::exists(file));
  ShowWindow(controller(0), SW_HIDE);
  EXPECT_TRUE(std::filesystem::exists(file));
  ShowWindow(controller(0), SW_SHOW);
}

TEST_F(ControllerWindows, APushedSampleIsShownAtTheNextTimerStep) {
  uint32_t word = A | (static_cast<uint32_t>(static_cast<uint8_t>(-30)) << 16) | (20u << 24);
  CoreButtons keys;
  std::memcpy(&keys, &word, 4);
  VireoBuiltinOrvoInputSetKeys(0, keys);
  EXPECT_TRUE(pump_until([&] { return text_of(item(IDC_INPUT_X)) == "-30"; }));
  EXPECT_EQ(text_of(item(IDC_INPUT_Y)), "20");
  EXPECT_EQ(IsDlgButtonChecked(controller(0), IDC_INPUT_A), BST_CHECKED);
  JoystickControlState* js = joystick_state(static_cast<HWND>(input_window(0).joystick));
  ASSERT_NE(js, nullptr);
  EXPECT_EQ(js->x, -30);
  EXPECT_EQ(js->y, 20);
  EXPECT_EQ(held(0), word);
}

TEST_F(ControllerWindows, SlidersFollowAndSetTheSensitivity) {
  HWND x = item(IDC_INPUT_X_SCALE);
  EXPECT_EQ(SendMessageW(x, TBM_GETRANGEMIN, 0, 0), 10);
  EXPECT_EQ(SendMessageW(x, TBM_GETRANGEMAX, 0, 0), 2010);
  EXPECT_EQ(SendMessageW(x, TBM_GETPOS, 0, 0), 2010);  // scale 1
  SendMessageW(x, TBM_SETPOS, TRUE, 1010);
  NMHDR header{x, static_cast<UINT_PTR>(IDC_INPUT_X_SCALE), NM_RELEASEDCAPTURE};
  SendMessageW(controller(0), WM_NOTIFY, IDC_INPUT_X_SCALE, reinterpret_cast<LPARAM>(&header));
  EXPECT_FLOAT_EQ(input_config().controller_config[0].x_scale, 0.5f);
  SendMessageW(x, TBM_SETPOS, TRUE, 2010);
  SendMessageW(controller(0), WM_NOTIFY, IDC_INPUT_X_SCALE, reinterpret_cast<LPARAM>(&header));
  EXPECT_FLOAT_EQ(input_config().controller_config[0].x_scale, 1.0f);
}

// Keys for the open popup menu, posted from a timer that runs inside the menu's loop.
std::vector<WORD> g_menu_keys;
void CALLBACK press_menu_keys(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND menu = FindWindowW(L"#32768", nullptr);
  for (WORD vk : g_menu_keys) {
    PostMessageW(menu, WM_KEYDOWN, vk, 0);
    PostMessageW(menu, WM_KEYUP, vk, 0xC0000000);
  }
}
void choose_from_menu(HWND dialog, std::vector<WORD> keys) {
  g_menu_keys = std::move(keys);
  SetCursorPos(5, 5);  // away from the stick, which keeps the secondary button for itself
  SetTimer(nullptr, 0, 100, &press_menu_keys);
  RECT r{};
  GetWindowRect(dialog, &r);
  SendMessageW(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog), MAKELPARAM(r.left + 20, r.top + 40));
}

TEST_F(ControllerWindows, TheOptionsMenuTogglesItsItems) {
  HWND dialog = controller(0);
  input_config().relative_mode = 0;
  input_config().approach_mode = 1;
  choose_from_menu(dialog, {VK_DOWN, VK_RETURN});  // "Relative"
  EXPECT_EQ(input_config().relative_mode, 1);
  EXPECT_EQ(input_config().approach_mode, 0);
  // "Always on top", past the separator: the window joins the topmost band.
  choose_from_menu(dialog, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
  EXPECT_EQ(input_config().always_on_top, 1);
  EXPECT_NE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  // A dismissed menu changes nothing.
  choose_from_menu(dialog, {VK_ESCAPE});
  EXPECT_EQ(input_config().always_on_top, 1);
  EXPECT_EQ(input_config().relative_mode, 1);
  choose_from_menu(dialog, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
  // (Wine keeps an owned window's topmost style after HWND_NOTOPMOST, so only the option is checked.)
  EXPECT_EQ(input_config().always_on_top, 0);
  input_config().relative_mode = 0;
}

TEST_F(ControllerWindows, PictureOfControllerOne) {
  SendMessageW(item(IDC_INPUT_A), BM_CLICK, 0, 0);
  SendMessageW(item(IDC_INPUT_X), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"64"));
  SendMessageW(item(IDC_INPUT_Y), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"-40"));
  {
    ControllerWindow& w = input_window(0);
    std::lock_guard lock(w.state_mutex);
    w.autofire[0] = w.autofire[1] = B;
  }
  input_update_display(input_window(0), held(0), true);
  EXPECT_EQ(IsDlgButtonChecked(controller(0), IDC_INPUT_A), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(controller(0), IDC_INPUT_B), BST_INDETERMINATE);
  pump_until([] { return false; }, 200);
  const Picture pic = picture_of(controller(0), true);
  ASSERT_GT(pic.width, 0);
  EXPECT_TRUE(save_picture(pic, "input_controller_window.png"));
}

}  // namespace

#endif
