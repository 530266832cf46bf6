#pragma once
// A fixed set of worker threads taking tasks from one queue, first in, first out. Tasks may run at the
// same time on different workers and finish in any order. A task that throws is the submitter's
// business (AsyncExecutor catches inside its tasks); the pool lets no exception end a worker.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
 public:
  using WorkerHook = std::function<void(size_t index)>;

  // Starts `thread_count` workers at once (0: one per hardware thread, at least 1). Each calls `init`
  // with its index as it starts and `cleanup` as it ends.
  explicit ThreadPool(size_t thread_count, WorkerHook init = {}, WorkerHook cleanup = {});
  // drain_and_stop.
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread. Appends a task and wakes one worker; false (the task dropped) once the pool stopped.
  bool submit(std::function<void()> task);

  // Waits until every queued and running task has finished (also tasks they submit meanwhile), then
  // stops and joins the workers. Later submissions are refused. Idempotent. Called from one of the
  // pool's own tasks it would wait for itself: it logs an error and does nothing.
  void drain_and_stop();

  size_t thread_count() const { return thread_count_; }

 private:
  void worker_loop(size_t index);

  WorkerHook cleanup_;
  WorkerHook init_;
  // A plain condition and a flag under the queue mutex: the stop-token wait of condition_variable_any
  // lost its wake-up now and then on Windows, leaving a join hanging.
  std::condition_variable task_available_;
  std::condition_variable tasks_done_;
  std::deque<std::function<void()>> queue_;
  std::mutex
      queue_mutex_;  // guards queue_, running_, waiting_, stopped_, stopping_; never held while a task runs
  size_t running_ = 0;  // running tasks, plus workers that have not reached their first wait
  size_t thread_count_;
  std::vector<std::thread> workers_;
  bool waiting_ = false;
  bool stopped_ = false;   // no more submissions
  bool stopping_ = false;  // workers end at their next wait
  std::mutex stop_mutex_;  // serialises drain_and_stop
};
