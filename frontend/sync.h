#pragma once
// A mutex and a condition variable that stay cheap on every target. Natively they are the standard
// ones. On Windows they are the system's slim reader/writer lock and condition variable: the MinGW
// runtime builds the standard ones over kernel objects, and under Wine every wait and wake on a kernel
// object is a round trip to the Wine server, several times the cost of the whole hop they serve.
#include <chrono>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

class SyncMutex {
 public:
  SyncMutex() = default;
  SyncMutex(const SyncMutex&) = delete;
  SyncMutex& operator=(const SyncMutex&) = delete;

#ifdef _WIN32
  void lock();
  void unlock();
  bool try_lock();
#else
  void lock() {
    mutex_.lock();
  }
  void unlock() {
    mutex_.unlock();
  }
  bool try_lock() {
    return mutex_.try_lock();
  }
#endif

 private:
  friend class SyncCondition;
#ifdef _WIN32
  void* lock_ = nullptr;  // an SRWLOCK, whose initial state is all zero
#else
  std::mutex mutex_;
#endif
};

class SyncCondition {
 public:
  using Lock = std::unique_lock<SyncMutex>;

  SyncCondition() = default;
  SyncCondition(const SyncCondition&) = delete;
  SyncCondition& operator=(const SyncCondition&) = delete;

  void notify_one();
  void notify_all();
  // Releases the locked `lock` until notified (or woken spuriously), then takes it again.
  void wait(Lock& lock);
  // The same, but for `timeout` at most; false when the time ran out.
  bool wait_for(Lock& lock, std::chrono::milliseconds timeout);

  template <typename Pred>
  void wait(Lock& lock, Pred done) {
    while (!done()) wait(lock);
  }
  // Whether `done` held before `timeout` had passed.
  template <typename Pred>
  bool wait_for(Lock& lock, std::chrono::milliseconds timeout, Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return done();
      wait_for(lock, left);
    }
    return true;
  }

 private:
#ifdef _WIN32
  void* condition_ = nullptr;  // a CONDITION_VARIABLE, whose initial state is all zero
#else
  std::condition_variable condition_;
#endif
};

#ifndef _WIN32
inline void SyncCondition::notify_one() {
  condition_.notify_one();
}
inline void SyncCondition::notify_all() {
  condition_.notify_all();
}
inline void SyncCondition::wait(Lock& lock) {
  std::unique_lock<std::mutex> inner(lock.mutex()->mutex_, std::adopt_lock);
  condition_.wait(inner);
  inner.release();
}
inline bool SyncCondition::wait_for(Lock& lock, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> inner(lock.mutex()->mutex_, std::adopt_lock);
  const bool notified = condition_.wait_for(inner, timeout) == std::cv_status::no_timeout;
  inner.release();
  return notified;
}
#endif
