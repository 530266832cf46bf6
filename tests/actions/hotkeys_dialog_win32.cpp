// The "Bind a Hotkey" dialog for real: a second thread finds it by its caption and presses keys and
// buttons into it while the test's thread runs it modally.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "frontend/actions/hotkey_binding.h"
#include "frontend/actions/hotkey_dialog.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "resources/resource.h"
#include "tests/actions/binding_dialog_win32.h"

namespace {

using namespace std::chrono_literals;

template <typename F>
bool wait_for(F&& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::string text_of(HWND w) {
  char text[128] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Runs the dialog with `drive` on a second thread, which gets the dialog and its capture control.
struct DialogRun {
  bool result = false;
  Hotkey hotkey{HotkeyTrigger::keycode('q'), false, false, true};  // the caller's, before
  std::vector<std::string> texts;  // the capture control's texts the driver saw
  std::string caption;
};
DialogRun run(const std::function<void(HWND dialog, HWND capture, DialogRun& r)>& drive) {
  DialogRun r;
  std::thread driver([&] {
    HWND dialog = nullptr;
    if (!wait_for([&] { return (dialog = binding_dialog_test::shown_dialog()) != nullptr; })) return;
    r.caption = text_of(GetDlgItem(dialog, IDC_HOTKEY_CAPTION));
    drive(dialog, GetDlgItem(dialog, IDC_HOTKEY_CAPTURE), r);
    // Whatever the driver did, the dialog must not outlive the test.
    if (!wait_for([&] { return !IsWindow(dialog); })) PostMessageA(dialog, WM_CLOSE, 0, 0);
  });
  r.result = show_hotkey_dialog(nullptr, "Choose a hotkey for Spy", r.hotkey);
  driver.join();
  return r;
}

void key(HWND capture, UINT vk) {
  PostMessageA(capture, vk == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1);
}
// Posts a key and waits until the control shows `expected`.
bool key_shows(HWND capture, UINT vk, const std::string& expected, DialogRun& r) {
  key(capture, vk);
  const bool ok = wait_for([&] { return text_of(capture) == expected; });
  r.texts.push_back(text_of(capture));
  return ok;
}

TEST(HotkeyDialog, ModifiersShowAsTheyArePressedThenTheKeyBinds) {
  const DialogRun r = run([](HWND, HWND capture, DialogRun& r) {
    r.texts.push_back(text_of(capture));
    key_shows(capture, VK_CONTROL, "Ctrl ", r);
    key_shows(capture, VK_SHIFT, "Ctrl Shift ", r);
    key(capture, 'K');
  });
  EXPECT_EQ(r.caption, "Choose a hotkey for Spy");
  EXPECT_EQ(r.texts, (std::vector<std::string>{"(awaiting key or mouse press...)", "Ctrl ", "Ctrl Shift "}));
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.hotkey, (Hotkey{*hotkey_trigger_from_vk('K'), true, true, false}));
}

TEST(HotkeyDialog, EscapeAndKeysWithoutACode) {
  // VK_OEM_8 changes nothing; the dialog keeps waiting and Escape, a key like others, binds.
  const DialogRun r = run([](HWND, HWND capture, DialogRun& r) {
    key(capture, 0xDF);
    key_shows(capture, VK_MENU, "Alt ", r);
    key(capture, VK_ESCAPE);
  });
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.texts, std::vector<std::string>{"Alt "});
  EXPECT_EQ(r.hotkey, (Hotkey{HotkeyTrigger::keycode(0x1B), false, false, true}));
}

TEST(HotkeyDialog, MouseButtonsClearAndClose) {
  DialogRun middle =
      run([](HWND dialog, HWND, DialogRun&) { PostMessageA(dialog, WM_MBUTTONDOWN, MK_MBUTTON, 0); });
  EXPECT_TRUE(middle.result);
  EXPECT_EQ(middle.hotkey, Hotkey{HotkeyTrigger::mouse_button(2)});
  DialogRun x2 = run([](HWND dialog, HWND, DialogRun&) {
    PostMessageA(dialog, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 0);
  });
  EXPECT_TRUE(x2.result);
  EXPECT_EQ(x2.hotkey, Hotkey{HotkeyTrigger::mouse_button(5)});
  DialogRun cleared = run([](HWND dialog, HWND, DialogRun&) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_HOTKEY_CLEAR, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_HOTKEY_CLEAR)));
  });
  EXPECT_TRUE(cleared.result);
  EXPECT_EQ(cleared.hotkey, HotkeyBinding::explicit_empty());
  // The close box: false, and the caller's hotkey as it was.
  DialogRun closed = run([](HWND dialog, HWND capture, DialogRun& r) {
    key_shows(capture, VK_CONTROL, "Ctrl ", r);
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  EXPECT_FALSE(closed.result);
  EXPECT_EQ(closed.hotkey, (Hotkey{HotkeyTrigger::keycode('q'), false, false, true}));
}

}  // namespace
