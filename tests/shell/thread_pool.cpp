#include "frontend/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "frontend/async_executor.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/shell/support/watchdog.h"

using namespace std::chrono_literals;

namespace {

// Waits (generously) until `pred` holds; false when it never did.
template <typename P>
bool eventually(P pred, std::chrono::seconds limit = 60s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

size_t count_lines(shell_test::CaptureSink& sink, spdlog::level::level_enum level, const std::string& text) {
  size_t n = 0;
  for (const auto& l : sink.lines())
    if (l.level == level && l.text == text) ++n;
  return n;
}

}  // namespace

TEST(AsyncExecutor, AKeyedJobIsDroppedWhileItsKeyRunsAndQueuedAgainAfter) {
  shell_test::Watchdog dog("keyed jobs");
  shell_test::LogCapture log;
  const std::string skipped = "[AsyncExecutor] Function with key 1 already queued, skipping.";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> first{0}, second{0};
  std::atomic<bool> first_running{false}, first_done{false};
  AsyncExecutor::invoke_async(
      [&, released] {
        first_running = true;
        released.wait();
        ++first;
        first_done = true;
      },
      1);
  ASSERT_TRUE(eventually([&] { return first_running.load(); }));
  AsyncExecutor::invoke_async([&] { ++second; }, 1);  // the first close is still running
  EXPECT_EQ(count_lines(log.sink(), spdlog::level::trace, skipped), 1u);
  release.set_value();
  ASSERT_TRUE(eventually([&] { return first_done.load(); }));
  // The key goes right after the job returns; a request from then on runs.
  ASSERT_TRUE(eventually([&] {
    if (second == 0) AsyncExecutor::invoke_async([&] { ++second; }, 1);
    return second.load() > 0;
  }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

// A plain job that stops because the main window is gone (the program is ending: its close, or a
// start-up whose window could not be made) is no crash: a warning, its key freed, the workers go on.
TEST(AsyncExecutor, APlainJobThatFindsTheMainWindowGoneStopsWithAWarning) {
  shell_test::Watchdog dog("window gone");
  shell_test::LogCapture log;
  auto channel = std::make_shared<QueueChannel>();
  Dispatcher dispatcher(channel);
  channel->close();
  std::atomic<bool> reached{false};
  AsyncExecutor::invoke_async(
      [&] {
        dispatcher.invoke([] {});
        reached = true;
      },
      1);
  const std::string warning =
      "[AsyncExecutor] A job stopped: the main window is gone (Failed to invoke dispatcher callback: ";
  ASSERT_TRUE(eventually([&] {
    for (const auto& l : log.sink().lines())
      if (l.level == spdlog::level::warn && l.text.starts_with(warning)) return true;
    return false;
  }));
  EXPECT_FALSE(reached);
  std::atomic<bool> next{false};
  ASSERT_TRUE(eventually([&] {
    if (!next) AsyncExecutor::invoke_async([&] { next = true; }, 1);
    return next.load();
  }));
  for (const auto& l : log.sink().lines()) EXPECT_NE(l.level, spdlog::level::critical) << l.text;
}

TEST(AsyncExecutor, KeyZeroNeverSkips) {
  shell_test::Watchdog dog("key 0 jobs");
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 10; ++i)
    AsyncExecutor::invoke_async([&, released] {
      released.wait();
      ++runs;
    });
  release.set_value();
  ASSERT_TRUE(eventually([&] { return runs.load() == 10; }));
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runs, 10);
}

// A recoverable job that throws: the log line, a dialog that names the job, its key free again, and
// the workers go on.
TEST(AsyncExecutor, AThrowingRecoverableJobIsReportedFreesItsKeyAndTheWorkersGoOn) {
  shell_test::Watchdog dog("throwing jobs");
  shell_test::LogCapture log;
  shell_test::PresenterRecorder rec;
  const std::string line = "[ThreadPool] Unknown exception in task: disk full";
  // More failures than workers: every worker survives its own.
  for (int i = 0; i < 8; ++i)
    AsyncExecutor::invoke_async_recoverable(
        "the test's request", [] { throw std::runtime_error("disk full"); }, 3);
  AsyncExecutor::invoke_async_recoverable("the other request", [] { throw 1; });
  ASSERT_TRUE(eventually([&] {
    return count_lines(log.sink(), spdlog::level::critical,
                       "[ThreadPool] Unknown exception in task: unknown exception") == 1;
  }));
  // Each of the eight was either skipped (its key still held) or has thrown and been logged.
  const std::string skipped = "[AsyncExecutor] Function with key 3 already queued, skipping.";
  ASSERT_TRUE(eventually([&] {
    return count_lines(log.sink(), spdlog::level::critical, line) +
               count_lines(log.sink(), spdlog::level::trace, skipped) ==
           8;
  }));
  const size_t thrown = count_lines(log.sink(), spdlog::level::critical, line);
  EXPECT_GE(thrown, 1u);
  ASSERT_TRUE(eventually([&] { return rec.boxes().size() == thrown + 1; }))
      << "waited for one dialog per failure";
  size_t named = 0;
  for (const auto& box : rec.boxes()) {
    EXPECT_EQ(box.title, "Background job");
    EXPECT_EQ(box.tone, CoreMessageTone::Error);
    if (box.text ==
        "A background job failed: the test's request.\n\ndisk full\n\nIts work was not done; "
        "everything else goes on.")
      ++named;
  }
  EXPECT_EQ(named, thrown);
  // The key is free again and a new reset runs.
  std::atomic<bool> ran{false};
  ASSERT_TRUE(eventually([&] {
    if (!ran) AsyncExecutor::invoke_async([&] { ran = true; }, 3);
    return ran.load();
  }));
  std::atomic<int> runs{0};
  for (int i = 0; i < 10; ++i) AsyncExecutor::invoke_async([&] { ++runs; });
  ASSERT_TRUE(eventually([&] { return runs.load() == 10; }));
}

#ifndef _WIN32
// A plain job (a ROM start, a close...) that throws leaves its work half done: the process takes the
// crash path, after the log line. (On Windows the crash handler's test runs it in a child program.)
TEST(AsyncExecutorDeathTest, AThrowingPlainJobEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        AsyncExecutor::invoke_async([] { throw std::runtime_error("half a ROM start"); });
        std::this_thread::sleep_for(30s);
      },
      "");
}
#endif

TEST(ThreadPool, DrainAndStopRunsEveryQueuedJobThenStops) {
  shell_test::Watchdog dog("pool drain");
  std::mutex m;
  std::multiset<size_t> started, ended;
  std::atomic<int> runs{0};
  {
    ThreadPool pool(
        2,
        [&](size_t i) {
          std::lock_guard l(m);
          started.insert(i);
        },
        [&](size_t i) {
          std::lock_guard l(m);
          ended.insert(i);
        });
    EXPECT_EQ(pool.thread_count(), 2u);
    for (int i = 0; i < 40; ++i)
      ASSERT_TRUE(pool.submit([&] {
        std::this_thread::sleep_for(1ms);
        ++runs;
      }));
    // A job that queues another while the drain waits: that one runs too.
    ASSERT_TRUE(pool.submit([&] {
      std::this_thread::sleep_for(5ms);
      pool.submit([&] { ++runs; });
      ++runs;
    }));
    // From inside one of its own tasks it would wait for itself: refused.
    ASSERT_TRUE(pool.submit([&] { pool.drain_and_stop(); }));
    pool.drain_and_stop();
    EXPECT_EQ(runs, 42);
    EXPECT_FALSE(pool.submit([&] { ++runs; }));
    pool.drain_and_stop();  // again: nothing
  }
  EXPECT_EQ(runs, 42);
  EXPECT_EQ(started, (std::multiset<size_t>{0, 1}));
  EXPECT_EQ(ended, (std::multiset<size_t>{0, 1}));
}

TEST(ThreadPool, DestructionWaitsForQueuedJobsAndZeroThreadsMeansTheMachinesCount) {
  std::atomic<int> runs{0};
  {
    ThreadPool pool(0);
    EXPECT_GE(pool.thread_count(), 1u);
    for (int i = 0; i < 20; ++i)
      pool.submit([&] {
        std::this_thread::sleep_for(1ms);
        ++runs;
      });
  }
  EXPECT_EQ(runs, 20);
}

// The global executor's stop runs in a child process: the rest of this program still needs the pool.
TEST(AsyncExecutorDeathTest, DrainAndStopRunsWhatIsQueuedAndDropsLaterJobs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::atomic<int> runs{0};
        for (int i = 0; i < 20; ++i)
          AsyncExecutor::invoke_async([] {
            std::this_thread::sleep_for(2ms);
            ++runs;
          });
        AsyncExecutor::invoke_async(
            [] {
              std::this_thread::sleep_for(10ms);
              AsyncExecutor::invoke_async([] { ++runs; });
              ++runs;
            },
            1);
        AsyncExecutor::drain_and_stop();
        const int drained = runs.load();
        AsyncExecutor::invoke_async([] { ++runs; });
        std::this_thread::sleep_for(20ms);
        std::_Exit(drained == 22 && runs.load() == 22 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
