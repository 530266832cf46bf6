// The desktop modules: the clipboard (the system's own under Windows, the desktop fake elsewhere),
// notifications' argument checks and os.exit.
#include <algorithm>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "frontend/lua/lua_desktop.h"
#include "tests/lua/support/fake_core.h"
#include "tests/support/capture_double.h"

namespace lua_test {
namespace {

using LuaDesktopModules = FakeCoreHost;

TEST_F(LuaDesktopModules, ClipboardRoundTripAndErrors) {
  // The number 42 is stored as the text '42', and that value must survive the refused set of a
  // table. The raw string hands \0 to Lua as an escape, so Lua makes the NUL: three bytes go in
  // and only 'a' is read back. After clear, both the text and the content type are nil.
  auto s = run(R"(
    raises(function() clipboard.get('bmp') end, 'Unknown clipboard type: bmp', 'get bmp')
    raises(function() clipboard.set('bmp', 'x') end, 'Unknown clipboard type: bmp', 'set bmp')
    check(clipboard.set('text', 42), true, 'set number')
    check(clipboard.get('text'), '42', 'get')
    check(clipboard.get_content_type(), 'text', 'type')
    -- A value that is no text raises before the clipboard is touched.
    raises(function() clipboard.set('text', {}) end, 'Expected a string at argument 2', 'set table')
    check(clipboard.get('text'), '42', 'kept')
    check(clipboard.set('text', 'a\0b'), true, 'set with NUL')
    check(clipboard.get('text'), 'a', 'up to the NUL')
    check(clipboard.clear(), true, 'clear')
    check(clipboard.get('text'), nil, 'empty')
    check(clipboard.get_content_type(), nil, 'empty type')
  )");
  expect_clean(s);
}

TEST_F(LuaDesktopModules, NotificationChecksTheToneFirst) {
  // In the first call all three arguments are bad, yet the error must name the third. With no tone
  // given, the checks go on to the content and then the title. Each call fails a check, so none
  // gets as far as a notification.
  auto s = run(R"(
    raises(function() dialogs.show_notification({}, {}, 'fatal') end, "#3", 'tone first')
    raises(function() dialogs.show_notification({}) end, "#1", 'content')
    raises(function() dialogs.show_notification('x', {}) end, "#2", 'title')
  )");
  expect_clean(s);
}

TEST_F(LuaDesktopModules, CaptureStartAndStopChecksWhetherOneRuns) {
  // Must be in place before the script starts its capture, and stay until the end of the test.
  CaptureDouble::Scope capture;
  auto s = run(R"(
    raises(function() avi.stopcapture() end, 'Tried to end AVI capture when none was in progress', 'stop none')
    avi.startcapture('a.avi')
  )");
  expect_clean(s);
  // The script asked for a.avi, but the encoder is given a.mp4.
  ASSERT_TRUE(CaptureDouble::wait_for("start a.mp4 0 16x8"));
  // The encoder hears the start before the manager counts the capture as running.
  for (int i = 0; i < 2000 && !CaptureManager::is_capturing(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above gives up after 2000 sleeps of at least 1 ms, so a capture that never starts
  // fails here instead of hanging the test.
  ASSERT_TRUE(CaptureManager::is_capturing());
  // Builds the call raises(chunk, message, label) by hand on the stack. luaL_loadstring only
  // compiles the second start; raises is what runs it.
  lua_getglobal(s.realm->state, "raises");
  luaL_loadstring(s.realm->state, "avi.startcapture('b.avi')");
  lua_pushstring(s.realm->state, "Tried to start AVI capture when one was already in progress");
  lua_pushstring(s.realm->state, "second start");
  ASSERT_EQ(lua_pcall(s.realm->state, 3, 0, 0), LUA_OK);
  // A mismatch is noted in the global `failures`, so the successful lua_pcall alone does not prove
  // that the right error came.
  EXPECT_EQ(global_string(s, "failures"), "");
}

#ifdef _WIN32
TEST_F(LuaDesktopModules, OsExitPostsCloseToTheMainWindowAndTheScriptGoesOn) {
  // A plain window that is never shown. It belongs to this thread, so a message posted to it waits
  // in this thread's queue.
  HWND main = CreateWindowExA(0, "STATIC", "main", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(main);
  HWND__* saved_hwnd = g_main_ctx.hwnd;
  // os.exit finds its target through this global, which is put back below before the window is
  // destroyed.
  g_main_ctx.hwnd = main;
  auto s = run("os.exit(3); after = 1");
  expect_clean(s);
  EXPECT_EQ(global_int(s, "after"), 1);
  MSG msg{};
  // Nothing pumps messages in between, so the posted WM_CLOSE is still queued. It is taken out
  // here and never reaches the window.
  EXPECT_TRUE(PeekMessageA(&msg, main, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  // The exit code 3 is not passed on with the message.
  EXPECT_EQ(msg.wParam, 0u);
  g_main_ctx.hwnd = saved_hwnd;
  DestroyWindow(main);
}
#else
TEST_F(LuaDesktopModules, HotkeyPromptGivesBothFormsOrNothing) {
  // No answer stands for a cancelled dialog, which gives nil for both forms.
  LuaDesktop::fake().hotkey_answer = std::nullopt;
  auto s = run(R"(
    local a, b = hotkey.prompt('Pick')
    check(a, nil, 'cancel legacy'); check(b, nil, 'cancel table')
    raises(function() hotkey.prompt({}) end, 'Expected a string at argument 1', 'caption')
  )");
  expect_clean(s);
  EXPECT_EQ(LuaDesktop::fake().hotkey_caption, "Pick");
  // Right arrow with ctrl, as the dialog would give it.
  LuaDesktop::fake().hotkey_answer = Hotkey{HotkeyTrigger::mouse_button(3), true, false, false};
  // The same button has two numbers: 3 in the trigger table, but 2 in the legacy key field, where
  // it is the Windows virtual key of the right button. The caption 5 is a number and is accepted
  // as text.
  auto t = run(R"(
    local a, b = hotkey.prompt(5)
    check(a.key, 2, 'legacy key of the right button'); check(a.ctrl, true, 'ctrl')
    check(b.trigger.type, 'mousebutton', 'type'); check(b.trigger.value, 3, 'value')
  )");
  expect_clean(t);
  // The fake outlives the test, so it goes back to the cancelled answer.
  LuaDesktop::fake().hotkey_answer = std::nullopt;
}

TEST_F(LuaDesktopModules, FileDialogArgumentErrorStillRestoresThePause) {
  paused = false;
  // The bad filter is noticed only after emulation has been paused, so the pause must be undone
  // while the Lua error unwinds.
  auto s = run(R"(
    raises(function() iohelper.filediag({}, 0) end, '#1', 'bad filter')
  )");
  expect_clean(s);
  // Paused for the dialog, resumed when the error unwound.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "pause"), calls.end());
  EXPECT_FALSE(paused);
  // Second round, with emulation paused beforehand: restoring must then leave it paused rather
  // than resume it.
  paused = true;
  auto t = run("raises(function() iohelper.filediag('*.lua', 'x') end, '#2', 'bad type')");
  expect_clean(t);
  EXPECT_TRUE(paused);
}
#endif

}  // namespace
}  // namespace lua_test
