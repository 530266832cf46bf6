// The dispatcher over the portable channel the test pumps (the Windows window is in
// dispatcher_window.cpp).
#include "frontend/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/gui_channel.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/watchdog.h"

namespace {

// The test thread builds the channel and the dispatcher and plays the GUI thread, while workers
// come from std::async. The channel is shared so that a test can pump, count and close the same
// queue the dispatcher sends through, and it is declared first because the dispatcher's
// initialiser uses it.
struct Fixture : ::testing::Test {
  std::shared_ptr<QueueChannel> channel = std::make_shared<QueueChannel>();
  Dispatcher dispatcher{channel};
  shell_test::Watchdog dog{"dispatcher test"};

  void handle(intptr_t lparam) { dispatcher.execute(lparam); }
  // Pumps on this (the GUI) thread until `f` is ready.
  template <typename T>
  T pump_until(std::future<T>& f) {
    // A worker inside invoke waits for this thread, so a plain get() here would leave both
    // waiting. The zero wait only polls, and the 20 ms limit on each pump brings the loop back to
    // look at the future again. The future must come from std::launch::async, since a deferred one
    // never becomes ready.
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      channel->pump_for([&](intptr_t l) { handle(l); }, std::chrono::milliseconds(20));
    // An exception that escaped the worker is rethrown here, on the test's thread.
    return f.get();
  }
};

// A transport that never delivers and reports the given code, as a system that gives none would.
struct DeadChannel final : GuiChannel {
  uint32_t code;
  explicit DeadChannel(uint32_t c) : code(c) {}
  // Because the id does not match the caller, invoke goes through send() instead of running
  // inline, which is how the code reaches the test.
  uint32_t gui_thread_id() const override { return 0xFFFFFFFFu; }  // no thread of ours
  uint32_t send(intptr_t) override { return code; }
  PostResult post() override { return {false, code}; }
};

}  // namespace

using DispatcherTest = Fixture;

TEST_F(DispatcherTest, InvokeOnTheGuiThreadRunsInlineAndSendsNothing) {
  std::vector<int> order;
  dispatcher.invoke([&] {
    order.push_back(1);
    // Were the inner call queued instead of run at once, 2 could not land between 1 and 3.
    dispatcher.invoke([&] { order.push_back(2); });  // from inside a dispatched function too
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(channel->pending(), 0u);
  // An empty function throws on the inline path just as it does for a worker further down.
  EXPECT_THROW(dispatcher.invoke(std::function<void()>{}), std::bad_function_call);
}

TEST_F(DispatcherTest, InvokeFromAWorkerRunsOnTheGuiThreadAndCarriesItsException) {
  const auto gui = std::this_thread::get_id();
  auto ran_on = std::async(std::launch::async, [&] {
    std::thread::id where;
    // Capturing a local by reference works because invoke returns only after the function has run.
    dispatcher.invoke([&] { where = std::this_thread::get_id(); });
    return where;
  });
  EXPECT_EQ(pump_until(ran_on), gui);

  // The very exception object thrown on the GUI thread reaches the worker.
  const std::exception_ptr thrown = std::make_exception_ptr(std::runtime_error("x"));
  // The address is only compared later, never read through.
  const std::runtime_error* original = nullptr;
  try {
    std::rethrow_exception(thrown);
  } catch (const std::runtime_error& e) {
    original = &e;
  }
  auto caught = std::async(std::launch::async, [&]() -> std::pair<std::string, const void*> {
    try {
      dispatcher.invoke([&] { std::rethrow_exception(thrown); });
    } catch (const std::runtime_error& e) {
      // The text is copied into the pair, since the reference ends with the handler.
      return {e.what(), &e};
    }
    return {"nothing thrown", nullptr};
  });
  const auto [what, address] = pump_until(caught);
  EXPECT_EQ(what, "x");
  EXPECT_EQ(address, original);

  auto empty = std::async(std::launch::async, [&] {
    try {
      dispatcher.invoke(std::function<void()>{});
    } catch (const std::bad_function_call&) {
      return true;
    }
    return false;
  });
  EXPECT_TRUE(pump_until(empty));
}

TEST_F(DispatcherTest, PostsRunInOrderInOneDrainIncludingPostsMadeWhileDraining) {
  std::vector<std::string> order;
  dispatcher.post([&] { order.push_back("a"); });
  dispatcher.post([&] {
    order.push_back("b");
    // Runs during the drain and queues behind "c", which was posted before it, so "d" comes last.
    dispatcher.post([&] { order.push_back("d"); });
  });
  dispatcher.post([&] { order.push_back("c"); });
  dispatcher.execute(0);  // one message's worth
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  // The later messages find the queue empty.
  EXPECT_EQ(channel->pump([&](intptr_t l) { handle(l); }), 4u);
  EXPECT_EQ(order.size(), 4u);
}

TEST_F(DispatcherTest, APostedFunctionThatThrowsIsLoggedAndTheDrainGoesOn) {
  shell_test::LogCapture log;
  std::vector<int> order;
  dispatcher.post([&] { order.push_back(1); });
  dispatcher.post([] { throw std::runtime_error("bad handle"); });
  // An int is no std::exception, so it has no text to log and is reported as "unknown exception".
  dispatcher.post([] { throw 7; });
  dispatcher.post([&] { order.push_back(4); });
  EXPECT_NO_THROW(dispatcher.execute(0));
  EXPECT_EQ(order, (std::vector<int>{1, 4}));
  EXPECT_TRUE(log.sink().contains(spdlog::level::err, "[Dispatcher] A posted function threw: bad handle"));
  EXPECT_TRUE(
      log.sink().contains(spdlog::level::err, "[Dispatcher] A posted function threw: unknown exception"));
}

TEST_F(DispatcherTest, ExecuteOnAnotherThreadIsRefused) {
  auto r = std::async(std::launch::async, [&]() -> std::string {
    try {
      dispatcher.execute(0);
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "nothing thrown";
  });
  // Needs no pumping, because execute throws on the worker itself.
  EXPECT_EQ(r.get(), "Dispatcher::execute() called from incorrect thread");
}

TEST_F(DispatcherTest, AfterTheWindowIsGonePostAndInvokeFailAndNothingIsQueued) {
  // A worker already waiting in invoke when the window goes.
  std::atomic<bool> ran{false};
  auto waiting = std::async(std::launch::async, [&]() -> int {
    try {
      dispatcher.invoke([&] { ran = true; });
    } catch (const std::system_error& e) {
      return e.code().value();
    }
    return 0;
  });
  while (channel->pending() == 0) std::this_thread::yield();
  // The worker's message is still undelivered at this point, so closing has to release its wait;
  // the get() below would otherwise block.
  channel->close();
  EXPECT_EQ(waiting.get(), static_cast<int>(QueueChannel::k_closed_error));
  // Told apart from other failures: the window is gone for good.
  EXPECT_THROW(dispatcher.post([] {}), DispatcherGone);
  // Asked from a worker because invoke on the GUI thread runs inline and would not notice the
  // closed channel.
  auto gone = std::async(std::launch::async, [&] { dispatcher.invoke([] {}); });
  EXPECT_THROW(gone.get(), DispatcherGone);

  try {
    dispatcher.post([&] { ran = true; });
    ADD_FAILURE() << "post after close did not throw";
  } catch (const std::system_error& e) {
    // Only the start is compared, as std::system_error appends the system's own text for the code.
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to post dispatcher message")) << e.what();
  }
  dispatcher.execute(0);  // the failed post left nothing behind
  // Covers both the abandoned invoke and the failed post, as both would have set the same flag.
  EXPECT_FALSE(ran);

  auto later = std::async(std::launch::async, [&]() -> std::string {
    try {
      dispatcher.invoke([] {});
    } catch (const std::system_error& e) {
      return e.what();
    }
    return "nothing thrown";
  });
  EXPECT_TRUE(later.get().starts_with("Failed to invoke dispatcher callback"));
}

TEST(Dispatcher, AFailureWithoutASystemCodeReportsGeneralFailure) {
  struct Case {
    uint32_t system_code;
    int reported;
  };
  // A zero code would read as success in a std::error_code, so 0 is reported as 31, while 1400 and
  // 5 pass through unchanged.
  for (const Case& c : {Case{0, 31}, Case{1400, 1400}, Case{5, 5}}) {
    Dispatcher d(std::make_shared<DeadChannel>(c.system_code));
    try {
      d.invoke([] {});
      ADD_FAILURE() << "invoke did not throw";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.reported);
      EXPECT_EQ(e.code().category(), std::system_category());
      EXPECT_TRUE(std::string(e.what()).starts_with("Failed to invoke dispatcher callback"));
      // A channel that fails while its end lives is no gone window.
      EXPECT_EQ(dynamic_cast<const DispatcherGone*>(&e), nullptr);
    }
    try {
      d.post([] {});
      ADD_FAILURE() << "post did not throw";
    } catch (const std::system_error& e) {
      // Posting maps the codes the same way as invoking, so a zero from the channel gives 31 here
      // too.
      EXPECT_EQ(e.code().value(), c.reported);
      EXPECT_TRUE(std::string(e.what()).starts_with("Failed to post dispatcher message"));
    }
  }
}
