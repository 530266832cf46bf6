#include "frontend/dispatcher.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "frontend/loggers.h"
#include "frontend/main.h"

namespace {

// ERROR_GEN_FAILURE: what a failed delivery reports when the system gives no code of its own.
constexpr int k_gen_failure = 31;

struct InvokePacket {
  const std::function<void()>* fn;
  std::exception_ptr error;
  bool done;
};

int error_or_gen_failure(uint32_t code) {
  return code != 0 ? static_cast<int>(code) : k_gen_failure;
}

// The failure of a delivery: a DispatcherGone once the GUI thread's end is gone for good.
[[noreturn]] void throw_failure(const GuiChannel& channel, uint32_t code, const char* what) {
  if (channel.closed()) throw DispatcherGone(error_or_gen_failure(code), std::system_category(), what);
  throw std::system_error(error_or_gen_failure(code), std::system_category(), what);
}

void log_post_failure(const char* what) {
  Loggers::view_or_default()->error("[Dispatcher] A posted function threw: {}", what);
}

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<GuiChannel> channel)
    : channel_(std::move(channel)), gui_thread_(channel_->gui_thread_id()) {}

#ifdef _WIN32
Dispatcher::Dispatcher(HWND__* hwnd) : Dispatcher(make_window_channel(hwnd)) {}
#endif

void Dispatcher::invoke(const std::function<void()>& fn) {
  if (Main::current_thread_id() == gui_thread_) {
    fn();
    return;
  }
  InvokePacket packet{&fn, nullptr, false};
  const uint32_t error = channel_->send(reinterpret_cast<intptr_t>(&packet));
  if (packet.done) {
    if (packet.error) std::rethrow_exception(packet.error);
    return;
  }
  throw_failure(*channel_, error, "Failed to invoke dispatcher callback");
}

void Dispatcher::post(const std::function<void()>& fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(fn);
  const GuiChannel::PostResult r = channel_->post();
  if (!r.ok) {
    queue_.pop_back();
    throw_failure(*channel_, r.error, "Failed to post dispatcher message");
  }
}

void Dispatcher::execute(intptr_t lparam) {
  if (Main::current_thread_id() != gui_thread_)
    throw std::logic_error("Dispatcher::execute() called from incorrect thread");
  if (lparam != 0) {
    auto* packet = reinterpret_cast<InvokePacket*>(lparam);
    try {
      (*packet->fn)();
    } catch (...) {
      packet->error = std::current_exception();
    }
    packet->done = true;
    return;
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Nothing above this catches: on Windows an exception leaving the window procedure is lost or
    // ends the program, and the rest of the queue would wait for the next message.
    try {
      fn();
    } catch (const std::exception& e) {
      log_post_failure(e.what());
    } catch (...) {
      log_post_failure("unknown exception");
    }
  }
}
