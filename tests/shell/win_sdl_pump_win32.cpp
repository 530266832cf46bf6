// The GUI thread's SDL pump (the main window's timer) under real SDL: it dispatches what it takes off
// the queue, but a WM_QUIT it meets stays for the message loop, whether the quit was waiting already
// or was posted by a message the pump itself dispatched (a close whose WM_DESTROY posts it).
#include <windows.h>

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "frontend/app.h"
#include "frontend/main_context.h"

namespace {

constexpr UINT k_quit_request = WM_APP + 5;
int g_handled = 0;

LRESULT CALLBACK quit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_quit_request) {
    ++g_handled;
    PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND make_window() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &quit_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonSdlPumpTest";
  RegisterClassW(&wc);
  return CreateWindowW(wc.lpszClassName, L"pump", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                       wc.hInstance, nullptr);
}

// Takes the queue's WM_QUIT, if there is one, with its code.
bool take_quit(WPARAM* code) {
  MSG msg{};
  if (!PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
  *code = msg.wParam;
  return true;
}

TEST(SdlPump, LeavesTheQuitForTheMessageLoop) {
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  Main::init_sdl();
  ASSERT_TRUE(Main::is_sdl_initialized());
  HWND hwnd = make_window();
  ASSERT_NE(hwnd, nullptr);

  struct Row {
    const char* what;
    bool posted_by_dispatched_message;
    int code;
  };
  for (const Row& row : {Row{"posted while pumping", true, 7}, Row{"waiting before the pump", false, 3}}) {
    SCOPED_TRACE(row.what);
    g_handled = 0;
    if (row.posted_by_dispatched_message) {
      ASSERT_TRUE(PostMessageW(hwnd, k_quit_request, static_cast<WPARAM>(row.code), 0));
    } else {
      PostQuitMessage(row.code);
    }
    Main::sdl_pump_timer_proc(hwnd, WM_TIMER, 1, 0);
    EXPECT_EQ(g_handled, row.posted_by_dispatched_message ? 1 : 0);
    WPARAM code = 0;
    ASSERT_TRUE(take_quit(&code)) << "the pump swallowed WM_QUIT";
    EXPECT_EQ(code, static_cast<WPARAM>(row.code));
    // Posted once only: the pump does not leave a second quit behind.
    EXPECT_FALSE(take_quit(&code));
  }
  DestroyWindow(hwnd);
}

}  // namespace
