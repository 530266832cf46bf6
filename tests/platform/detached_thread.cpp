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
// tlhelp32.h needs windows.h before it
#include <tlhelp32.h>
#else
#include <unistd.h>

#include <filesystem>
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

// The threads of this process that exist now.
int thread_count() {
#ifdef _WIN32
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int n = 0;
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL more = Thread32First(snapshot, &e); more; more = Thread32Next(snapshot, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snapshot);
  return n;
#else
  int n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
#endif
}

// Waits until the threads the test started have gone: one still on its way out when the process
// ends can bring the process down with it under Wine.
bool threads_back_to(int count) {
  for (int i = 0; i < 6000; ++i) {
    if (thread_count() <= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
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
  // A thread sanitizer's runtime starts a thread of its own, for good, with the process's first
  // thread: let it start before the count.
  std::thread([] {}).join();
  const int threads_before = thread_count();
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
  EXPECT_TRUE(threads_back_to(threads_before));
}

TEST(PlatformDetachedThread, TheJobOwnsWhatItCaptures) {
  const int threads_before = thread_count();
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  std::promise<int> seen;
  platform::start_detached_thread([token = std::move(token), &seen] { seen.set_value(*token); });
  EXPECT_EQ(seen.get_future().get(), 7);
  for (int i = 0; i < 2000 && !watch.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(watch.expired());  // released with the job when the thread ended
  EXPECT_TRUE(threads_back_to(threads_before));
}

}  // namespace
