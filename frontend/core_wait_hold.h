#pragma once
// The core's wait counter held for one job handed to a worker. It is raised when the hold is made, on
// the submitting thread, so the emulation thread parks from the command on, and lowered exactly once:
// by release() inside the job, or else when the last copy of the job is destroyed. A job the executor
// drops (a duplicate key, a stopped pool), a queue thrown away and a job that throws before its
// release thus lower it too; a counter left raised would park the emulation for good.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class CoreWaitHold {
 public:
  using Ptr = std::shared_ptr<CoreWaitHold>;

  // Raises the counter now; `lower` runs once, later. Both empty: a hold that does nothing.
  static Ptr raise(const std::function<void()>& increment, std::function<void()> lower) {
    if (!increment || !lower) return std::make_shared<CoreWaitHold>(std::function<void()>());
    increment();
    return std::make_shared<CoreWaitHold>(std::move(lower));
  }

  // Any core context with the two counter functions (`vr_wait_increment`, `vr_wait_decrement`).
  template <typename Ctx>
  static Ptr raise(const Ctx& core) {
    return raise(core.vr_wait_increment, core.vr_wait_decrement);
  }

  explicit CoreWaitHold(std::function<void()> lower) : lower_(std::move(lower)) {}
  CoreWaitHold(const CoreWaitHold&) = delete;
  CoreWaitHold& operator=(const CoreWaitHold&) = delete;
  ~CoreWaitHold() { release(); }

  void release() {
    if (lower_ && !released_.exchange(true)) lower_();
  }

 private:
  std::function<void()> lower_;
  std::atomic<bool> released_{false};
};
