#include "core/vcr/savestates_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <memory>
#include <thread>

namespace {

// One thread, started at the first job: jobs of one kind (two writes of one slot, two flushes of the
// movie) must land in the order they were handed over, which a pool would not keep.
class Worker {
 public:
  ~Worker() {
    // The end of the program: every file handed over is written before the process goes.
    {
      std::unique_lock lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++submitted_;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    const uint64_t mine = submitted_;
    done_cv_.wait(lock, [&] { return finished_ >= mine; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, nothing left
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      ++finished_;
      done_cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_cv_;
  std::deque<std::function<void()>> jobs_;
  uint64_t submitted_ = 0, finished_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

// Declared before the worker so that it outlives the worker's last job at the end of the program.
std::mutex pool_mutex;
std::vector<std::vector<uint8_t>> pool;
// Free buffers kept: enough for the seek savestates a backward seek erases, which its replay takes
// again at once, and for those of a stopped movie, which the next one takes again. Once no ROM runs,
// st_image_pool_trim lets them go.
constexpr size_t POOL_KEEP = 32;
// What the pool refills itself to: one image being written behind while the next is taken.
constexpr size_t POOL_READY = 2;

std::mutex completions_mutex;
std::vector<std::function<void()>> completions;
std::atomic<size_t> completions_pending{0};

Worker worker;

}  // namespace

void st_worker_submit(std::function<void()> job) { worker.submit(std::move(job)); }

void st_worker_wait() { worker.wait(); }

namespace {

// The largest image taken while the ROM runs: buffers made ahead are made this large, and a pooled
// buffer with less room is of a movie that has since grown and would be reallocated by the writer.
// The largest rather than the last: hash-only images (no movie block) come between seek savestates.
std::atomic<size_t> image_size{0};
bool refill_queued = false;  // under pool_mutex

// On the worker: buffers for the largest image, their pages touched, put in the pool until it
// holds POOL_READY, so that the next images taken on the emulation thread cost one copy and no page
// faults. It fills the pool up rather than adding one: while a movie's seek savestates accumulate
// every image taken keeps its buffer, and a refill that added one per request fell behind them.
void refill_pool() {
  for (;;) {
    const size_t size = image_size.load();
    {
      std::lock_guard lock(pool_mutex);
      if (size == 0 || pool.size() >= POOL_READY) {
        refill_queued = false;
        return;
      }
    }
    std::vector<uint8_t> b(st_image_room(size));
    b.resize(size);
    std::lock_guard lock(pool_mutex);
    pool.push_back(std::move(b));
  }
}

}  // namespace

std::vector<uint8_t> st_image_acquire() {
  std::vector<uint8_t> b;
  std::vector<std::vector<uint8_t>> outgrown;
  bool refill = false;
  {
    std::lock_guard lock(pool_mutex);
    const size_t size = image_size.load();
    while (!pool.empty() && pool.back().capacity() < size) {
      outgrown.push_back(std::move(pool.back()));
      pool.pop_back();
    }
    if (!pool.empty()) {
      b = std::move(pool.back());
      pool.pop_back();
    }
    // Keep some ready for the next images (seek savestates come every few samples).
    if (pool.size() < POOL_READY && !refill_queued && size != 0) refill = refill_queued = true;
  }
  // Freed on the worker: giving megabytes back to the system is not free.
  if (!outgrown.empty()) st_worker_submit([dropped = std::make_shared<decltype(outgrown)>(std::move(outgrown))] {});
  if (refill) st_worker_submit(refill_pool);
  return b;
}

size_t st_image_room(size_t size) { return size + size / 16; }

void st_image_taken(size_t size) {
  size_t seen = image_size.load();
  while (size > seen && !image_size.compare_exchange_weak(seen, size)) {
  }
}

void st_image_pool_trim(size_t keep) {
  std::vector<std::vector<uint8_t>> dropped;
  std::lock_guard lock(pool_mutex);
  while (pool.size() > keep) {
    dropped.push_back(std::move(pool.back()));
    pool.pop_back();
  }
  // No ROM runs: the next one's images may be smaller.
  if (keep == 0) image_size.store(0);
}

void st_image_release(std::vector<uint8_t>&& buffer) {
  if (buffer.capacity() == 0) return;
  std::vector<uint8_t> dropped;
  {
    std::lock_guard lock(pool_mutex);
    if (pool.size() < POOL_KEEP) {
      pool.push_back(std::move(buffer));
      return;
    }
    dropped = std::move(buffer);
  }
  // Freed outside the lock: giving back megabytes to the system is not free.
}

void st_completion_queue(std::function<void()> completion) {
  std::lock_guard lock(completions_mutex);
  completions.push_back(std::move(completion));
  completions_pending.store(completions.size(), std::memory_order_release);
}

void st_completions_run() {
  if (completions_pending.load(std::memory_order_acquire) == 0) return;
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(completions_mutex);
    ready.swap(completions);
    completions_pending.store(0, std::memory_order_release);
  }
  // Outside the lock: a completion may request a further savestate.
  for (auto& c : ready) c();
}

void savestates_finish_writes() {
  st_worker_wait();
  st_completions_run();
}
