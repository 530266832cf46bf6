#pragma once
// The transport of the Dispatcher: one private message to the GUI thread. On Windows it is the main
// window's message queue (message 0x412, WM_USER + 18); natively, and in tests, a queue that the GUI
// thread pumps.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "frontend/sync.h"

struct HWND__;  // the Windows window handle type, without windows.h

// The dispatcher's window message.
inline constexpr uint32_t k_dispatcher_message = 0x412;

class GuiChannel {
 public:
  struct PostResult {
    bool ok;
    uint32_t error;  // the system's error code when !ok (may be 0 when it gives none)
  };

  virtual ~GuiChannel() = default;
  // The thread that handles this channel's messages, numbered as Main::current_thread_id.
  virtual uint32_t gui_thread_id() const = 0;
  // Delivers the message with `lparam` to the GUI thread and returns once it has been handled, or at
  // once when it cannot be delivered. The result is the system's last error code after the attempt.
  virtual uint32_t send(intptr_t lparam) = 0;
  // Queues the message with lparam 0 and returns at once.
  virtual PostResult post() = 0;
  // The GUI thread's end is gone for good (the window was destroyed): nothing can be delivered again.
  virtual bool closed() const { return false; }
};

// A channel whose GUI thread is the thread that constructed it and which handles messages when that
// thread calls pump. Any thread may send and post.
class QueueChannel final : public GuiChannel {
 public:
  // What close leaves send and post reporting: Windows' "invalid window handle".
  static constexpr uint32_t k_closed_error = 1400;

  QueueChannel();
  ~QueueChannel() override;

  uint32_t gui_thread_id() const override { return gui_thread_; }
  uint32_t send(intptr_t lparam) override;
  PostResult post() override;
  bool closed() const override;

  // GUI thread: handles queued messages with `handle` until none is left (also those queued while
  // handling); the result is how many were handled.
  size_t pump(const std::function<void(intptr_t)>& handle);
  // GUI thread: waits until a message is queued or `timeout` has passed, then pumps.
  size_t pump_for(const std::function<void(intptr_t)>& handle, std::chrono::milliseconds timeout);
  // As destroying the window: waiting and later sends fail, posts fail, queued posts are dropped.
  void close();
  // Messages waiting (tests).
  size_t pending() const;

 private:
  struct Item {
    intptr_t lparam;
    bool sent;     // a waiting send, not a post
    bool taken;    // the GUI thread is handling it: its sender waits for the end, closed or not
    bool handled;  // the send has been handled; its sender may return
  };
  uint32_t gui_thread_;
  mutable SyncMutex mutex_;
  SyncCondition arrived_;    // a message was queued
  SyncCondition handled_;    // a send was handled or the channel closed
  std::deque<Item*> items_;  // sends live on their sender's stack; every post is post_item_
  // Posts carry nothing of their own, so they share one item (never written) and cost no allocation.
  static inline Item post_item_{0, false, false, false};
  bool closed_ = false;
};

// GUI thread, while it waits for another thread: handles the messages that other threads are sending
// to this thread's windows meanwhile (the Dispatcher's invokes among them) and leaves posted ones
// queued. Natively, where nothing is sent that way, it does nothing.
void gui_serve_sent_messages();

#ifdef _WIN32
// The main window's message queue. Throws std::system_error "Failed to get dispatcher window thread"
// when the window has no thread (it does not exist).
std::shared_ptr<GuiChannel> make_window_channel(HWND__* hwnd);
#endif
