#pragma once
// A test hold on the savestate worker (file saves and movie flushes written behind).
#include <chrono>
#include <future>

#include "core/vcr/savestates_worker.h"

// Holds the savestate worker until released, so that a file save stays in flight for as long as the
// test needs. The hold gives up after a bound, so a test that forgets to release cannot hang.
class WorkerHold {
 public:
  WorkerHold() {
    st_worker_submit([f = release_.get_future().share()] { f.wait_for(std::chrono::seconds(30)); });
  }
  ~WorkerHold() { release(); }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};
