#pragma once
// What the compositor's window tests share: a main window procedure that serves the dispatcher's
// message, a message pump, and a run of code on a thread of its own, as the emulation thread would
// run it, while the test's thread handles the window messages that code sends.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

namespace shell_test {

inline LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_dispatcher_message) {
    if (g_main_ctx.dispatcher) g_main_ctx.dispatcher->execute(lparam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

inline void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

inline void on_emulation_thread(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  while (!done) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  t.join();
  pump();
}

}  // namespace shell_test
