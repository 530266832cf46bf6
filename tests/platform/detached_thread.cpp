// Threads nobody joins: every job runs once on a thread of its own, and each thread's exit cleanup
// (its thread-specific data destructors) runs once, on that thread. Short jobs back to back are what
// broke std::thread::detach on the Windows target (the race itself is too narrow to force here).
#include "platform/detached_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The system's number of the calling thread (the thread library's ids name records it reuses).
uint64_t os_thread_id() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  return uint64_t(gettid());
#endif
}

constexpr uint32_t kIntact = 0x5AFE600D;

std::atomic<int> g_key_cleanups{0}, g_bad_key_cleanups{0};

struct ExitProbe {
  uint64_t owner = os_thread_id();
  uint32_t mark = kIntact;
  bool intact() const { return mark == kIntact && owner == os_thread_id(); }
};

// Thread-specific data: a value per thread whose destructor runs at that thread's exit.
void key_exit(void* value) {
  std::unique_ptr<ExitProbe> probe(static_cast<ExitProbe*>(value));
  if (!probe->intact()) ++g_bad_key_cleanups;
  ++g_key_cleanups;
}

void wait_until(const std::atomic<int>& counter, int value) {
  for (int i = 0; i < 4000 && counter.load() < value; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(PlatformDetachedThread, ShortJobsBackToBackEachRunOnceAndCleanUpOnTheirOwnThread) {
  pthread_key_t key;
  ASSERT_EQ(pthread_key_create(&key, key_exit), 0);
  constexpr int kJobs = 1000;
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
  for (int i = 0; i < kJobs; ++i) {
    platform::start_detached_thread([&] {
      pthread_setspecific(key, new ExitProbe);
      std::lock_guard lock(mutex);
      ++done;
      cv.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(120), [&] { return done == kJobs; }));
  }
  // The last threads may still be on their way out.
  wait_until(g_key_cleanups, kJobs);
  EXPECT_EQ(g_key_cleanups.load(), kJobs);
  EXPECT_EQ(g_bad_key_cleanups.load(), 0);
}

TEST(PlatformDetachedThread, TheJobOwnsWhatItCaptures) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  std::promise<int> seen;
  platform::start_detached_thread([token = std::move(token), &seen] { seen.set_value(*token); });
  EXPECT_EQ(seen.get_future().get(), 7);
  for (int i = 0; i < 2000 && !watch.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(watch.expired());  // released with the job when the thread ended
}

}  // namespace
