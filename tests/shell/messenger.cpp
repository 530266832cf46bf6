#include "frontend/messenger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shell/support/log_capture.h"

using Messenger::Message;

TEST(Messenger, CallsHandlersInSubscriptionOrderAfterARemoval) {
  std::vector<int> calls;
  auto u1 = Messenger::subscribe(Message::emu_paused_changed, [&](bool) { calls.push_back(1); });
  auto u2 = Messenger::subscribe(Message::emu_paused_changed, [&](bool) { calls.push_back(2); });
  auto u3 = Messenger::subscribe<Message::emu_paused_changed>([&](bool) { calls.push_back(3); });
  u1();
  Messenger::broadcast(Message::emu_paused_changed, true);
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
  u2();
  u3();
}
