/*
 * Pins down how Messenger delivers messages: subscribe() adds a handler to a registry shared by
 * the whole process and returns a function that removes it, and broadcast() runs the handlers of
 * one message in turn before it returns. A payload travels as a std::any, and a handler whose
 * typed parameter does not fit it is passed over with an error in the log. The later tests change
 * the registry during a broadcast, from the same thread and from others.
 */
#include "frontend/messenger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/watchdog.h"
#include "tests/support/test_paths.h"

using Messenger::Message;

namespace {

// Unsubscribes at the end of a test so the process-wide registry starts each test clean.
struct Subs {
  std::vector<std::function<void()>> list;
  void add(std::function<void()> u) { list.push_back(std::move(u)); }
  // Also runs when a failed ASSERT leaves the test early, so no handler stays behind with
  // references to dead locals.
  ~Subs() {
    for (auto& u : list) u();
  }
};

// A payload that counts its copy constructions. Moves and assignments are left out, and the static
// counter has to be set to zero before a measurement.
struct CopyCounter {
  static inline int copies = 0;
  int value = 0;
  CopyCounter() = default;
  CopyCounter(const CopyCounter& o) : value(o.value) { ++copies; }
  CopyCounter(CopyCounter&& o) noexcept : value(o.value) {}
  CopyCounter& operator=(const CopyCounter&) = default;
};

}  // namespace

TEST(Messenger, CallsHandlersInSubscriptionOrderAfterARemoval) {
  std::vector<int> calls;
  auto u1 = Messenger::subscribe(Message::emu_paused_changed, [&](bool) { calls.push_back(1); });
  Subs s;
  s.add(Messenger::subscribe(Message::emu_paused_changed, [&](bool) { calls.push_back(2); }));
  // The template form has to share one list with the ordinary form, or the order of 2 and 3 would
  // not be kept.
  s.add(Messenger::subscribe<Message::emu_paused_changed>([&](bool) { calls.push_back(3); }));
  u1();
  Messenger::broadcast(Message::emu_paused_changed, true);
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

TEST(Messenger, NestedBroadcastFinishesBeforeTheOuterGoesOn) {
  std::vector<std::string> calls;
  Subs s;
  s.add(Messenger::subscribe(Message::emu_launched_changed, [&](bool) {
    calls.push_back("outer 1");
    // The type must match exactly: a std::any holding the int 2 would not fit the handler's
    // uint64_t.
    Messenger::broadcast(Message::slot_changed, uint64_t{2});
    Messenger::broadcast(Message::multi_frame_advance_count_changed);
    calls.push_back("outer 1 end");
  }));
  s.add(Messenger::subscribe(Message::emu_launched_changed, [&](bool) { calls.push_back("outer 2"); }));
  s.add(Messenger::subscribe(Message::slot_changed,
                             [&](uint64_t v) { calls.push_back("slot " + std::to_string(v)); }));
  s.add(Messenger::subscribe(Message::multi_frame_advance_count_changed, [&] { calls.push_back("count"); }));
  Messenger::broadcast(Message::emu_launched_changed, true);
  EXPECT_EQ(calls, (std::vector<std::string>{"outer 1", "slot 2", "count", "outer 1 end", "outer 2"}));
}

// The second ua() finds its subscription gone and must leave the list alone; removal by position
// would take out b's handler, which has moved to the front.
TEST(Messenger, UnsubscriberTwiceRemovesOnlyItsOwnSubscription) {
  int a = 0, b = 0;
  auto ua = Messenger::subscribe(Message::moved, [&] { ++a; });
  Subs s;
  s.add(Messenger::subscribe(Message::moved, [&] { ++b; }));
  ua();
  ua();
  Messenger::broadcast(Message::moved);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
}

TEST(Messenger, BroadcastWithoutSubscribersDoesNothing) {
  Messenger::broadcast(Message::reset_completed);
  Messenger::broadcast(Message::size_changed, std::string("unused"));
}

TEST(Messenger, HandlerForms) {
  Subs s;
  int no_param = 0;
  std::pair<int, int> size{};
  std::filesystem::path script;
  s.add(Messenger::subscribe(Message::size_changed, [&] { ++no_param; }));
  s.add(Messenger::subscribe(Message::size_changed, [&](const std::pair<int, int>& p) { size = p; }));
  s.add(
      Messenger::subscribe(Message::script_started, [&](std::filesystem::path p) { script = std::move(p); }));
  // Static because a lambda turned into a plain function pointer by the + can't capture a local.
  // The reset below matters when the tests are repeated in one process.
  static int plain_calls;
  plain_calls = 0;
  s.add(Messenger::subscribe(
      Message::size_changed, +[](std::pair<int, int>) { ++plain_calls; }));
  std::string raw_type;
  s.add(Messenger::subscribe(Message::size_changed, [&](const std::any& a) { raw_type = a.type().name(); }));
  Messenger::broadcast(Message::size_changed, std::pair<int, int>{640, 480});
  Messenger::broadcast(Message::script_started, std::filesystem::path("a/b.lua"));
  EXPECT_EQ(no_param, 1);
  EXPECT_EQ(size, (std::pair<int, int>{640, 480}));
  EXPECT_EQ(script, std::filesystem::path("a/b.lua"));
  EXPECT_EQ(plain_calls, 1);
  EXPECT_EQ(raw_type, typeid(std::pair<int, int>).name());
}

TEST(Messenger, EveryHandlerGetsItsOwnCopy) {
  Subs s;
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i)
    s.add(Messenger::subscribe(Message::rerecords_changed, [&](CopyCounter c) {
      seen.push_back(c.value);
      c.value = 99;  // must not reach the next handler
    }));
  std::any payload = CopyCounter{};
  std::any_cast<CopyCounter&>(payload).value = 7;
  // Reset only now, so that making the payload does not count. Moving the any hands over its
  // object without a copy, which leaves one copy for each of the three by-value handlers.
  CopyCounter::copies = 0;
  Messenger::broadcast(Message::rerecords_changed, std::move(payload));
  EXPECT_EQ(seen, (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(CopyCounter::copies, 3);
}

TEST(Messenger, ConfigReferenceHandlerChangesTheLiveRecordThatIsSaved) {
  const auto dir = test_paths::scratch_dir("messenger-config");
  ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
  // The payload is the record's address although the handler takes a reference: a std::any made
  // from the Config itself would hold a copy, and the change would miss g_config. save() runs the
  // hook before it writes, so presenter_type goes from 0 to 1 in memory and in the file.
  ConfigStore::set_hooks(
      {.sanitizing = [](Config& cfg) { Messenger::broadcast(Message::config_sanitize, &cfg); }});
  Subs s;
  s.add(Messenger::subscribe(Message::config_sanitize, [](Config& cfg) { cfg.presenter_type = 1; }));
  g_config.presenter_type = 0;
  ASSERT_TRUE(ConfigStore::save());
  EXPECT_EQ(g_config.presenter_type, 1);
  std::ifstream in(dir / "config.json");
  const auto saved = nlohmann::json::parse(in);
  EXPECT_EQ(saved.at("frontend").at("presenter_type"), 1);
  ConfigStore::set_hooks({});
  ConfigStore::override_paths({}, {});
}

TEST(Messenger, WrongPayloadIsLoggedAndTheBroadcastGoesOn) {
  shell_test::LogCapture log;
  Subs s;
  int typed = 0, later = 0;
  s.add(Messenger::subscribe(Message::size_changed, [&](const std::pair<int, int>&) { ++typed; }));
  s.add(Messenger::subscribe(Message::size_changed, [&](std::pair<int, int>) { ++typed; }));
  s.add(Messenger::subscribe(Message::size_changed, [&] { ++later; }));
  s.add(Messenger::subscribe(Message::config_sanitize, [&](Config&) { ++typed; }));
  Messenger::broadcast(Message::size_changed, 5);
  Messenger::broadcast(Message::size_changed);
  Messenger::broadcast(Message::config_sanitize, static_cast<Config*>(nullptr));
  Messenger::broadcast(Message::config_sanitize, g_config);  // the record itself, not its address
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(later, 2);
  int errors = 0;
  for (const auto& l : log.sink().lines())
    if (l.level == spdlog::level::err && l.text.starts_with("[Messenger] A handler of message ")) ++errors;
  // Two typed handlers fail on the int and again on the missing payload; the config handler fails
  // on the null pointer and on the record: 2 + 2 + 1 + 1. The handler without a parameter runs for
  // both size_changed broadcasts.
  EXPECT_EQ(errors, 6);
  EXPECT_TRUE(log.sink().contains(
      spdlog::level::err,
      std::string("[Messenger] A handler of message 7 threw: ") + std::bad_any_cast().what()));
  // Nothing is left held: a subscription right after returns at once.
  shell_test::Watchdog dog("subscribe after a failed broadcast", std::chrono::seconds(60));
  s.add(Messenger::subscribe(Message::size_changed, [] {}));
}

TEST(Messenger, AThrowingHandlerDoesNotStopTheOthers) {
  shell_test::LogCapture log;
  Subs s;
  std::vector<int> calls;
  s.add(Messenger::subscribe(Message::task_changed, [&] { calls.push_back(1); }));
  s.add(Messenger::subscribe(Message::task_changed, [&] { throw std::runtime_error("disk full"); }));
  // Not a std::exception, so there is no what() to log and the text becomes "unknown exception".
  s.add(Messenger::subscribe(Message::task_changed, [&] { throw 42; }));
  s.add(Messenger::subscribe(Message::task_changed, [&] { calls.push_back(4); }));
  EXPECT_NO_THROW(Messenger::broadcast(Message::task_changed));
  EXPECT_EQ(calls, (std::vector<int>{1, 4}));
  // The log gives the message by number, 11 for task_changed, so renumbering the messages changes
  // these texts.
  EXPECT_TRUE(
      log.sink().contains(spdlog::level::err, "[Messenger] A handler of message 11 threw: disk full"));
  EXPECT_TRUE(log.sink().contains(spdlog::level::err,
                                  "[Messenger] A handler of message 11 threw: unknown exception"));
}

TEST(Messenger, SubscriptionChangesInsideAHandlerTakeEffectFromTheNextBroadcast) {
  Subs s;
  std::vector<std::string> calls;
  std::function<void()> late_unsub;
  std::function<void()> victim_unsub;
  s.add(Messenger::subscribe(Message::seek_completed, [&] {
    calls.push_back("first");
    // Without this check each broadcast would add one more late handler.
    if (!late_unsub)
      late_unsub = Messenger::subscribe(Message::seek_completed, [&] { calls.push_back("late"); });
    if (victim_unsub) victim_unsub();  // removes a handler of this very broadcast: it is skipped
  }));
  victim_unsub = Messenger::subscribe(Message::seek_completed, [&] { calls.push_back("victim"); });
  Messenger::broadcast(Message::seek_completed);
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  Messenger::broadcast(Message::seek_completed);
  // In this second round victim_unsub() runs again to no effect, and the handler added during the
  // first round gets its first call.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
  late_unsub();
}

TEST(Messenger, AHandlerWhoseCapturesUnsubscribeOnDestructionCanBeRemoved) {
  shell_test::Watchdog dog("unsubscribe from a handler's destructor");
  int b_calls = 0;
  auto unsub_b = Messenger::subscribe(Message::moved, [&] { ++b_calls; });
  // A window's state that drops its other subscriptions when it goes, held only by its handler.
  struct State {
    std::function<void()> unsub_other;
    // Calls back into Messenger from wherever the handler is destroyed. Under a lock that can't be
    // taken twice, the thread would wait for itself.
    ~State() { unsub_other(); }
  };
  auto state = std::make_shared<State>(State{unsub_b});
  auto unsub_a = Messenger::subscribe(Message::moved, [state] {});
  state.reset();
  unsub_a();
  Messenger::broadcast(Message::moved);
  EXPECT_EQ(b_calls, 0);
}

// The program's own shape of the old deadlock: a worker's broadcast reaches a handler that waits for
// the GUI thread, while the GUI thread (a window opening) subscribes and unsubscribes.
TEST(Messenger, GuiThreadSubscribesWhileAWorkerBroadcastWaitsForIt) {
  shell_test::Watchdog dog("GUI subscribe during a worker broadcast");
  // The test thread plays the GUI thread: it runs the queued calls in the pump loop below, and
  // until then the worker stays inside invoke().
  auto channel = std::make_shared<QueueChannel>();
  Dispatcher dispatcher(channel);
  Subs s;
  std::atomic<bool> in_handler{false}, invoked{false}, finished{false};
  s.add(Messenger::subscribe(Message::current_sample_changed, [&](int) {
    // Set before invoke() blocks, so the test thread knows that the broadcast is in the middle of
    // a handler.
    in_handler = true;
    dispatcher.invoke([&] { invoked = true; });
  }));
  std::thread worker([&] {
    Messenger::broadcast(Message::current_sample_changed, 12);
    finished = true;
  });
  while (!in_handler) std::this_thread::yield();
  // The piano roll opening: subscribes and unsubscribes on the GUI thread before it pumps again.
  int seen = 0;
  // The worker is waiting for a pump that comes later. If its broadcast held the registry's lock
  // while running handlers, this call would block and neither thread could go on.
  auto unsub = Messenger::subscribe(Message::current_sample_changed, [&](int) { ++seen; });
  unsub();
  // The worker sets finished without queueing anything, so the pump runs in slices of 50 ms and
  // the flag is looked at between them.
  while (!finished)
    channel->pump_for([&](intptr_t l) { dispatcher.execute(l); }, std::chrono::milliseconds(50));
  worker.join();
  EXPECT_TRUE(invoked);
  EXPECT_EQ(seen, 0);
}

TEST(Messenger, StressAHandlerSubscribedAllAlongSeesEveryBroadcastOnce) {
  shell_test::Watchdog dog("messenger stress");
  Subs s;
  constexpr int k_threads = 4, k_each = 20000;
  std::atomic<int> steady{0};
  std::atomic<int> churned{0};
  s.add(Messenger::subscribe(Message::speed_modifier_changed, [&](int) { steady.fetch_add(1); }));
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    while (!stop) {
      auto u = Messenger::subscribe(Message::speed_modifier_changed, [&](int) { churned.fetch_add(1); });
      auto other = Messenger::subscribe(Message::moved, [] {});
      u();
      other();
    }
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < k_threads; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < k_each; ++i) Messenger::broadcast(Message::speed_modifier_changed, i);
    });
  for (auto& t : senders) t.join();
  // Set only after the senders are done, so the list can keep changing throughout their
  // broadcasts.
  stop = true;
  changer.join();
  // 4 x 20000 = 80000: a lost call lowers the number, a doubled one raises it. The changer keeps
  // at most one counting handler subscribed at a time, so a broadcast adds at most one to churned.
  EXPECT_EQ(steady.load(), k_threads * k_each);
  EXPECT_LE(churned.load(), k_threads * k_each);
}
