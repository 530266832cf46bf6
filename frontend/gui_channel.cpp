#include "frontend/gui_channel.h"

#include "frontend/main.h"

QueueChannel::QueueChannel() : gui_thread_(Main::current_thread_id()) {}

QueueChannel::~QueueChannel() {
  close();
}

uint32_t QueueChannel::send(intptr_t lparam) {
  SyncCondition::Lock lock(mutex_);
  if (closed_) return k_closed_error;
  Item item{lparam, true, false, false};
  items_.push_back(&item);
  arrived_.notify_all();
  handled_.wait(lock, [&] { return item.handled || (closed_ && !item.taken); });
  if (item.handled) return 0;
  // Closed before anyone handled it: close took it out of the queue.
  return k_closed_error;
}

GuiChannel::PostResult QueueChannel::post() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return {false, k_closed_error};
    items_.push_back(&post_item_);
  }
  // Outside the lock: the woken thread would otherwise wait for it once more.
  arrived_.notify_all();
  return {true, 0};
}

size_t QueueChannel::pump(const std::function<void(intptr_t)>& handle) {
  size_t n = 0;
  for (;;) {
    Item* front;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) return n;
      front = items_.front();
      items_.pop_front();
      if (front->sent) front->taken = true;
    }
    ++n;
    if (!front->sent) {
      handle(0);
      continue;
    }
    // The sender waits until this returns, exception or not, as a sent message's sender does.
    struct Release {
      QueueChannel* ch;
      Item* item;
      ~Release() {
        {
          std::lock_guard lock(ch->mutex_);
          item->handled = true;  // its sender may return from here on
        }
        ch->handled_.notify_all();
      }
    } release{this, front};
    handle(front->lparam);
  }
}

size_t QueueChannel::pump_for(const std::function<void(intptr_t)>& handle,
                              std::chrono::milliseconds timeout) {
  {
    SyncCondition::Lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return !items_.empty(); });
  }
  return pump(handle);
}

bool QueueChannel::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void QueueChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
  handled_.notify_all();
}

size_t QueueChannel::pending() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

#ifndef _WIN32
void gui_serve_sent_messages() {}
#endif
