#pragma once
// Carries function objects from any thread to the GUI thread, synchronously (invoke: the caller waits
// and receives the function's exception) or queued (post: the caller returns at once). One Dispatcher
// exists, created with the main window; its transport is a GuiChannel.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

#include "frontend/gui_channel.h"

// What invoke and post throw when the GUI thread's window is gone for good: the program is ending
// (its main window was closed, or could not be made and a fatal error reports it), so the function
// can never run. The what() and code are those of the failure it stands for.
class DispatcherGone : public std::system_error {
 public:
  using std::system_error::system_error;
};

class Dispatcher {
 public:
  explicit Dispatcher(std::shared_ptr<GuiChannel> channel);
#ifdef _WIN32
  // On the main window's message queue; throws std::system_error "Failed to get dispatcher window
  // thread" when the window has no thread.
  explicit Dispatcher(HWND__* hwnd);
#endif

  // Any thread. Runs `fn` on the GUI thread and returns when it has finished, rethrowing what it threw
  // (the same exception object). On the GUI thread it runs at once and sends nothing. Throws
  // std::system_error "Failed to invoke dispatcher callback" when the message cannot be delivered
  // (a DispatcherGone when the window is gone).
  void invoke(const std::function<void()>& fn);

  // Any thread. Queues a copy of `fn` to run later on the GUI thread, in posting order. Throws
  // std::system_error "Failed to post dispatcher message" (leaving the queue as it was) when the
  // message cannot be posted (a DispatcherGone when the window is gone).
  void post(const std::function<void()>& fn);

  // GUI thread only: the handling of message 0x412 with its lParam. Non-zero: a packet of invoke.
  // Zero: drains the posted queue, also what is posted while it drains; a posted function that throws
  // is logged on "VIW" and the drain goes on. Throws std::logic_error on another thread.
  void execute(intptr_t lparam);

 private:
  std::shared_ptr<GuiChannel> channel_;
  uint32_t gui_thread_;
  std::mutex mutex_;  // guards queue_; never held while a function runs
  std::deque<std::function<void()>> queue_;
};
