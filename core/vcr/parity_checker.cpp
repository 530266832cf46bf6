// The parity checker: every `interval` samples a hash-only savestate is taken and its hash folded into
// one running value, so two replays of a movie can be compared by their final hash.
//
// start/stop/is_running come from front-end threads, on_sample and the hash arrivals run on the
// emulation thread: `running` and `interval` are atomic (the poll takes no lock), the hash and the
// checkpoints sit under a small lock, never held while the savestate queue is asked (the queue lock
// comes first in the lock order).
#include <atomic>
#include <mutex>

#include "core/core_state.h"
#include "core/vcr/parity_checker.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"

namespace {

constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;

std::atomic<bool> running{false};
std::atomic<int32_t> interval{1};
std::mutex state_mutex;
uint64_t hash = FNV_OFFSET_BASIS;
std::vector<ParityChecker::Checkpoint> checkpoints;

void on_hash(int32_t sample, uint64_t h) {
  {
    std::lock_guard lock(state_mutex);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(h >> (8 * i));
    hash = savestates_fnv1a(bytes, hash);
    checkpoints.push_back({sample, h});
  }
  core_log_info("[ParityChecker] sample {} -> {:016x}", sample, h);
}

}  // namespace

void ParityChecker::start(int32_t new_interval) {
  std::unique_lock lock(state_mutex);
  if (running.load()) return;
  const int32_t shown = new_interval < 1 ? 1 : new_interval;
  interval.store(shown);
  hash = FNV_OFFSET_BASIS;
  checkpoints.clear();
  running.store(true);
  lock.unlock();
  core_log_info("[ParityChecker] Started (interval={} samples)", shown);
}

void ParityChecker::stop() {
  std::unique_lock lock(state_mutex);
  if (!running.exchange(false)) return;
  const uint64_t final_hash = hash;
  const size_t count = checkpoints.size();
  lock.unlock();
  core_log_info("[ParityChecker] Final hash: {:016x} ({} checkpoints)", final_hash, count);
}

bool ParityChecker::is_running() { return running.load(); }

void ParityChecker::on_sample(int32_t sample) {
  if (!running.load()) return;
  if (sample % interval.load() != 0) return;
  if (!st_sync_hash([sample](uint64_t h) { on_hash(sample, h); })) {
    core_log_error("[ParityChecker] Failed to save savestate");
  }
}

uint64_t ParityChecker::final_hash() {
  std::lock_guard lock(state_mutex);
  return hash;
}

std::vector<ParityChecker::Checkpoint> ParityChecker::get_checkpoints() {
  std::lock_guard lock(state_mutex);
  return checkpoints;
}
