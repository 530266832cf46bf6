#include "core/r4300/r4300_requests.h"

#include <mutex>
#include <utility>
#include <vector>

std::atomic<uint32_t> r4300_requests_pending{0};

namespace {
// Recursive: a request run at once may itself make a request.
std::recursive_mutex requests_mutex;
std::vector<std::function<void()>> queued;
bool accepting = false;  // an engine runs: requests wait for its safe point
bool mid_instruction = false;  // emulation thread only
}  // namespace

void r4300_request(std::function<void()> request) {
  std::unique_lock lock(requests_mutex);
  if (accepting) {
    queued.push_back(std::move(request));
    r4300_requests_pending.store(1, std::memory_order_release);
    return;
  }
  // No engine runs, and none can start while the lock is held.
  request();
}

void r4300_service_requests() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(requests_mutex);
    batch.swap(queued);
    r4300_requests_pending.store(0, std::memory_order_relaxed);
  }
  for (auto& r : batch) r();
}

void r4300_service_requests_mid_instruction() {
  if (!r4300_requests_pending.load(std::memory_order_relaxed)) return;
  const bool outer = mid_instruction;
  mid_instruction = true;
  r4300_service_requests();
  mid_instruction = outer;
}

bool r4300_requests_mid_instruction() { return mid_instruction; }

void r4300_requests_open() {
  std::lock_guard lock(requests_mutex);
  accepting = true;
}

void r4300_requests_close() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(requests_mutex);
      if (queued.empty()) {
        accepting = false;
        r4300_requests_pending.store(0, std::memory_order_relaxed);
        return;
      }
      batch.swap(queued);
    }
    for (auto& r : batch) r();
  }
}
