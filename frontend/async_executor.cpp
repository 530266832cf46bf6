#include "frontend/async_executor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "frontend/async_executor_internal.h"
#include "frontend/dispatcher.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/thread_pool.h"

namespace AsyncExecutor {
namespace {

struct State {
  std::mutex key_mutex;  // guards keys; never held together with the pool's queue mutex
  std::unordered_set<uint64_t> keys;
  // Declared last: destroyed first, so a job still draining at exit finds the key set alive.
  ThreadPool pool{4};
};

State& state() {
  static State s;
  return s;
}

void release_key(State& s, size_t key) {
  std::lock_guard lock(s.key_mutex);
  s.keys.erase(key);
}

// What a throwing job leads to (see the header).
void on_failure(const std::optional<std::string>& recoverable_name, const std::string& what) {
  Loggers::view_or_default()->critical("[ThreadPool] Unknown exception in task: {}", what);
  if (!recoverable_name) {
    Loggers::view_or_default()->flush();
    detail::crash_for_failed_job();
  }
  FrontendService::show_dialog(
      fmt::format("A background job failed: {}.\n\n{}\n\nIts work was not done; everything else goes on.",
                  *recoverable_name, what),
      "Background job", CoreMessageTone::Error, nullptr);
}

void submit(const std::optional<std::string>& recoverable_name, const std::function<void()>& job,
            size_t key) {
  State& s = state();
  if (key != 0) {
    std::lock_guard lock(s.key_mutex);
    if (!s.keys.insert(key).second) {
      Loggers::view_or_default()->trace("[AsyncExecutor] Function with key {} already queued, skipping.",
                                        key);
      return;
    }
  }
  // The key goes when the job has ended, returned or thrown: a key kept by a failed job would block
  // every later close or reset for the rest of the session.
  auto task = [job, key, recoverable_name, &s] {
    struct KeyRelease {
      State& s;
      size_t key;
      ~KeyRelease() {
        if (key != 0) release_key(s, key);
      }
    } release{s, key};
    try {
      job();
    } catch (const DispatcherGone& e) {
      // The main window is gone: the program is ending, its close or its failed start-up (which a
      // fatal error reports, once) ends the process; the job can never finish and is no crash.
      Loggers::view_or_default()->warn("[AsyncExecutor] A job stopped: the main window is gone ({})", e.what());
    } catch (const std::exception& e) {
      on_failure(recoverable_name, e.what());
    } catch (...) {
      on_failure(recoverable_name, "unknown exception");
    }
  };
  if (!s.pool.submit(std::move(task))) {
    if (key != 0) release_key(s, key);
    Loggers::view_or_default()->warn("[AsyncExecutor] The executor has stopped; a function was dropped.");
  }
}

}  // namespace

void invoke_async(const std::function<void()>& job, size_t key) {
  submit(std::nullopt, job, key);
}

void invoke_async_recoverable(std::string name, const std::function<void()>& job, size_t key) {
  submit(std::move(name), job, key);
}

void drain_and_stop() {
  state().pool.drain_and_stop();
}

}  // namespace AsyncExecutor
