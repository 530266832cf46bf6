/*
 * Runs queued tasks on workers that sleep on a condition variable. submit appends a task and wakes
 * one worker; worker_loop takes the front task, runs it unlocked and returns to count itself idle.
 * drain_and_stop waits for an empty queue and a zero count, then raises the stop flags and joins.
 */
#include "frontend/thread_pool.h"

#include <exception>

#include "frontend/loggers.h"

namespace {
thread_local ThreadPool* t_pool = nullptr;
thread_local size_t t_index = 0;
}  // namespace

ThreadPool::ThreadPool(size_t thread_count, WorkerHook init, WorkerHook cleanup)
    : cleanup_(std::move(cleanup)), init_(std::move(init)) {
  if (thread_count == 0) {
    thread_count = std::thread::hardware_concurrency();
    if (thread_count == 0) thread_count = 1;
  }
  thread_count_ = thread_count;
  {
    // Each worker takes itself off this count at its first wait, so a drain also waits for every worker
    // to have started.
    std::lock_guard lock(queue_mutex_);
    running_ = thread_count;
  }
  workers_.reserve(thread_count);
  for (size_t i = 0; i < thread_count; ++i) workers_.emplace_back([this, i] { worker_loop(i); });
}

ThreadPool::~ThreadPool() {
  drain_and_stop();
}

bool ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(task));
  }
  task_available_.notify_one();
  return true;
}

void ThreadPool::drain_and_stop() {
  if (t_pool == this) {
    // It would wait for the very task that called it.
    Loggers::view_or_default()->error(
        "[ThreadPool] drain_and_stop called from one of its own tasks; ignored");
    return;
  }
  // A second caller blocks here until the first has joined the workers, then finds stopped_ set
  // and returns.
  std::lock_guard stop_lock(stop_mutex_);
  {
    std::unique_lock lock(queue_mutex_);
    if (stopped_) return;
    waiting_ = true;
    // The wait releases queue_mutex_, so running tasks can still submit. The flags are set under
    // the same hold that saw the pool idle, so no task slips in between.
    tasks_done_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    waiting_ = false;
    stopped_ = true;
    stopping_ = true;
  }
  task_available_.notify_all();
  for (auto& w : workers_) w.join();
  workers_.clear();
}

void ThreadPool::worker_loop(size_t index) {
  t_pool = this;
  t_index = index;
  if (init_) init_(index);
  for (;;) {
    // Local to one pass, so the task's captures are destroyed before the worker counts itself
    // idle.
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      --running_;
      if (waiting_ && running_ == 0 && queue_.empty()) tasks_done_.notify_all();
      task_available_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (stopping_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
      // Counted before the lock is released; otherwise a drain could see an empty queue while this
      // task is still to run.
      ++running_;
    }
    try {
      task();
    } catch (const std::exception& e) {
      Loggers::view_or_default()->critical("[ThreadPool] Unknown exception in task: {}", e.what());
    } catch (...) {
      Loggers::view_or_default()->critical("[ThreadPool] Unknown exception in task: unknown exception");
    }
  }
  if (cleanup_) cleanup_(index);
  t_pool = nullptr;
  t_index = 0;
}
