#include "core/vcr/savestates_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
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
// again at once. Once nothing takes them (the movie stopped), st_image_pool_trim lets them go.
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

// The size of the last image taken: buffers made ahead are made this large.
std::atomic<size_t> last_image_size{0};
bool refill_queued = false;  // under pool_mutex

// On the worker: a buffer of the last image's size, its pages touched, put in the pool, so that the
// next image taken on the emulation thread costs one copy and no page faults.
void refill_pool() {
  const size_t size = last_image_size.load();
  std::vector<uint8_t> b(size + size / 16);
  b.resize(size);
  std::lock_guard lock(pool_mutex);
  refill_queued = false;
  if (pool.size() < POOL_READY) pool.push_back(std::move(b));
}

}  // namespace

std::vector<uint8_t> st_image_acquire() {
  std::vector<uint8_t> b;
  bool refill = false;
  {
    std::lock_guard lock(pool_mutex);
    if (!pool.empty()) {
      b = std::move(pool.back());
      pool.pop_back();
    }
    // Keep one ready for the next image (seek savestates come every few samples).
    if (pool.empty() && !refill_queued && last_image_size.load() != 0) refill = refill_queued = true;
  }
  if (refill) st_worker_submit(refill_pool);
  return b;
}

void st_image_taken(size_t size) { last_image_size.store(size); }

void st_image_pool_trim(size_t keep) {
  std::vector<std::vector<uint8_t>> dropped;
  std::lock_guard lock(pool_mutex);
  while (pool.size() > keep) {
    dropped.push_back(std::move(pool.back()));
    pool.pop_back();
  }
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
