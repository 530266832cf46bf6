#include <windows.h>

#include <system_error>

#include "frontend/gui_channel.h"

namespace {

class WindowChannel final : public GuiChannel {
 public:
  explicit WindowChannel(HWND hwnd) : hwnd_(hwnd) {
    thread_ = GetWindowThreadProcessId(hwnd, nullptr);
    if (thread_ == 0)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                              "Failed to get dispatcher window thread");
  }

  uint32_t gui_thread_id() const override { return thread_; }

  uint32_t send(intptr_t lparam) override {
    SetLastError(0);
    SendMessageA(hwnd_, k_dispatcher_message, 0, static_cast<LPARAM>(lparam));
    return GetLastError();
  }

  PostResult post() override {
    if (PostMessageA(hwnd_, k_dispatcher_message, 0, 0)) return {true, 0};
    return {false, GetLastError()};
  }

  bool closed() const override { return !IsWindow(hwnd_); }

 private:
  HWND hwnd_;
  DWORD thread_;
};

}  // namespace

std::shared_ptr<GuiChannel> make_window_channel(HWND__* hwnd) {
  return std::make_shared<WindowChannel>(hwnd);
}

void gui_serve_sent_messages() {
  // A peek, even one that finds nothing to take, runs the handlers of the messages sent to the
  // thread's windows from other threads.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
}
