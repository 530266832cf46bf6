// The hotkey tracker on a real top-level window with the program's actions registered: key messages
// with the thread's keyboard state, list-view key notifications, and the mouse buttons pressed with
// SendInput and read back through GetAsyncKeyState at WM_SETCURSOR.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/actions/hotkey_tracker.h"
#include "tests/support/app_action_doubles.h"

namespace {

namespace AM = ActionManager;
using Lines = std::vector<std::string>;

std::vector<UINT> g_seen;  // messages that reached the window's own procedure

LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_NOTIFY || msg == WM_SETCURSOR)
    g_seen.push_back(msg);
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

void hold(std::initializer_list<int> keys) {
  BYTE state[256] = {};
  for (int k : keys) state[k] = 0x80;
  SetKeyboardState(state);
}

Hotkey key(uint32_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
  return {*hotkey_trigger_from_vk(vk), ctrl, shift, alt};
}

class TrackerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &recording_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillonTrackerTest";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "QuillonTrackerTest", "Tracker", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                           nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    AppActions::add();
    ASSERT_TRUE(HotkeyTracker::attach(hwnd));
    g_seen.clear();
  }
  void TearDown() override {
    hold({});
    DestroyWindow(hwnd);
  }
  void spy(const std::string& path, const Hotkey& hotkey) {
    AM::ActionAddParams p;
    p.path = path;
    p.on_press = [this, path](const ActionArgumentMap&) { log.push_back("+" + path); };
    p.on_release = [this, path] { log.push_back("-" + path); };
    ASSERT_TRUE(AM::add(p));
    AM::associate_hotkey(path, hotkey, true);
  }
  LRESULT send(UINT msg, WPARAM wparam, LPARAM lparam) { return SendMessageA(hwnd, msg, wparam, lparam); }

  action_doubles::Harness h;
  HWND hwnd = nullptr;
  Lines log;
};

TEST_F(TrackerWindow, CtrlOFiresItsBindingOnceAndNeverReachesTheWindow) {
  g_config.hotkeys.at(AM::normalize_path("Quillon > File > Load ROM...")) = {HotkeyTrigger::keycode(0)};
  spy("Quillon > Test > Spy", key('O', true));
  hold({VK_CONTROL});
  EXPECT_EQ(send(WM_KEYDOWN, 'O', 0x00180001), 0);
  EXPECT_EQ(send(WM_KEYUP, 'O', 0xC0180001), 0);
  EXPECT_EQ(log, (Lines{"+Quillon > Test > Spy", "-Quillon > Test > Spy"}));
  EXPECT_TRUE(g_seen.empty());
  // O alone, and a key without a key code, go on to the window.
  hold({});
  send(WM_KEYDOWN, 'O', 0x00180001);
  send(WM_KEYDOWN, 0xDF, 0x00010001);  // VK_OEM_8
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN}));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(TrackerWindow, TheProgramsBindingsRunTheirActions) {
  // Alt F4 is Exit's; a held Shift 1 saves slot 1 once however long the key repeats.
  hold({VK_MENU});
  EXPECT_EQ(send(WM_SYSKEYDOWN, VK_F4, 0x203E0001), 0);
  EXPECT_EQ(h.close_requests, 1);
  hold({VK_SHIFT});
  const size_t queued = h.executor.held();  // the update check of the registration
  send(WM_KEYDOWN, '1', 0x00020001);
  send(WM_KEYDOWN, '1', 0x40020001);
  send(WM_KEYDOWN, '1', 0x40020001);
  EXPECT_EQ(h.core.wait_counter(), 1);  // one save queued, not one per repeat
  EXPECT_EQ(h.executor.held(), queued + 1);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(TrackerWindow, ListViewKeysFireBindingsOrGoOn) {
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 100, 100, hwnd, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(list, nullptr);
  NMLVKEYDOWN kd{};
  kd.hdr.hwndFrom = list;
  kd.hdr.idFrom = 1;
  kd.hdr.code = LVN_KEYDOWN;
  kd.wVKey = VK_RETURN;
  EXPECT_EQ(send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&kd)), 0);
  EXPECT_EQ(g_seen, std::vector<UINT>{WM_NOTIFY});  // no binding uses Enter: the ROM list opens the ROM
  spy("Quillon > Test > Enter", key(VK_RETURN));
  g_seen.clear();
  EXPECT_EQ(send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&kd)), 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(log, Lines{"+Quillon > Test > Enter"});
}

// A held toggle in the ROM list: the list view's key-down notification carries no repeat flag, so the
// tracker takes it from the list view's own key message. Shift+R (Read-Only) toggles once for a press
// and its autorepeat, and again at the next press after the release.
TEST_F(TrackerWindow, AHeldToggleInAListViewTogglesOnce) {
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 100, 100, hwnd,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(list, nullptr);
  g_config.core.vcr_readonly = 0;
  hold({VK_SHIFT});
  const auto key_to_list = [&](UINT msg, LPARAM lparam) { SendMessageA(list, msg, 'R', lparam); };
  key_to_list(WM_KEYDOWN, 0x00130001);
  EXPECT_EQ(g_config.core.vcr_readonly, 1) << "the press";
  key_to_list(WM_KEYDOWN, 0x40130001);
  EXPECT_EQ(g_config.core.vcr_readonly, 1) << "the autorepeat toggled Read-Only";
  key_to_list(WM_KEYUP, 0xC0130001);
  key_to_list(WM_KEYDOWN, 0x00130001);
  EXPECT_EQ(g_config.core.vcr_readonly, 0) << "the next press";
  DestroyWindow(list);
}

// Presses or releases X1 as the system's input and waits until the asynchronous state shows it.
bool send_x1(bool down) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
  in.mi.mouseData = XBUTTON1;
  if (SendInput(1, &in, sizeof in) != 1) return false;
  for (int i = 0; i < 200; ++i) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (((GetAsyncKeyState(VK_XBUTTON1) & 0x8000) != 0) == down) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(TrackerWindow, TheSideButtonGivesOnePressAndOneRelease) {
  spy("Quillon > Test > Side", {HotkeyTrigger::mouse_button(4)});
  const LPARAM hit = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
  ASSERT_TRUE(send_x1(true));
  g_seen.clear();
  EXPECT_EQ(send(WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), hit), 0);
  send(WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), hit);  // still held: passed on
  ASSERT_TRUE(send_x1(false));
  EXPECT_EQ(send(WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), hit), 0);
  EXPECT_EQ(log, (Lines{"+Quillon > Test > Side", "-Quillon > Test > Side"}));
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), static_cast<UINT>(WM_SETCURSOR)), 1);
}

}  // namespace
