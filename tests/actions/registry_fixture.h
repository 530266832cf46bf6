/*
 * Setup marks the calling thread as the GUI thread, empties the registry and replaces g_config,
 * and only then subscribes, so the messages sent by that clean-up are not recorded. The four
 * subscriptions append to one events vector, which therefore keeps the order between different
 * kinds of message. Teardown unsubscribes before it empties the registry again, so that removal
 * adds no events and no callback holding this outlives the fixture.
 */
#pragma once
// Shared fixture of the registry tests: an empty registry and configuration, the "VIW" lines, and a
// spy on the registry's four bus messages in the order they arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/main.h"
#include "frontend/messenger.h"
#include "tests/shell/support/log_capture.h"

namespace actions_test {

using Paths = std::vector<std::string>;

struct BusEvent {
  int message;  // 32..35
  Paths paths;  // the payload of 33..35
  // Lets a test compare a whole sequence of events with one EXPECT_EQ.
  bool operator==(const BusEvent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails; message 33 with the
// path A>B prints as 33{A>B;}.
inline void PrintTo(const BusEvent& e, std::ostream* os) {
  *os << e.message << "{";
  for (const auto& p : e.paths) *os << p << ";";
  *os << "}";
}

// The path is stored as written, so normalising it is left to ActionManager::add.
inline ActionManager::ActionAddParams params_for(std::string path) {
  ActionManager::ActionAddParams p;
  p.path = std::move(path);
  return p;
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    Main::set_gui_thread();
    reset_registry();
    g_config = Config();
    using M = Messenger::Message;
    unsubscribers.push_back(Messenger::subscribe(M::action_registry_changed, [this] {
      events.push_back({32, {}});
    }));
    unsubscribers.push_back(Messenger::subscribe(M::action_display_names_changed, [this](const Paths& p) {
      events.push_back({33, p});
    }));
    unsubscribers.push_back(Messenger::subscribe(M::action_enabled_changed, [this](const Paths& p) {
      events.push_back({34, p});
    }));
    unsubscribers.push_back(Messenger::subscribe(M::action_active_changed, [this](const Paths& p) {
      events.push_back({35, p});
    }));
  }
  void TearDown() override {
    for (auto& u : unsubscribers) u();
    reset_registry();
  }
  // The registry outlives the fixture object, so a test that stopped inside a batch or with
  // hotkeys locked would pass that state on to the next one.
  static void reset_registry() {
    ActionManager::end_batch_work();
    ActionManager::remove("*");
    ActionManager::lock_hotkeys(false);
  }

  int count32() const {
    int n = 0;
    for (const auto& e : events) n += e.message == 32;
    return n;
  }
  bool logged(const std::string& text) { return log.sink().contains(spdlog::level::err, text); }
  std::vector<std::string> error_lines() {
    std::vector<std::string> out;
    for (const auto& l : log.sink().lines())
      if (l.level == spdlog::level::err) out.push_back(l.text);
    return out;
  }
  // Null unless the path resolves to exactly one action, so a test that dereferences the result
  // must have registered it.
  static ActionPtr find(std::string_view path) {
    return ActionManager::get_single_action_ptr_matching_filter(path);
  }

  shell_test::LogCapture log;
  std::vector<BusEvent> events;
  std::vector<std::function<void()>> unsubscribers;
};

}  // namespace actions_test
