// Execution hooks: order, removal (also from inside a callback), ids, a throwing callback, and that the
// pure interpreter calls them for the instructions its loop fetches but not for delay slots.
#include "core/r4300/hooks.h"

#include <stdexcept>

#include "cpu_fixture.h"

using namespace asm_;

namespace {

class Hooks : public CpuMachine {
 protected:
  std::vector<uint64_t> ids;
  void TearDown() override {
    for (uint64_t id : ids) core_dbg_remove_breakpoint(id);
    CpuMachine::TearDown();
  }
  uint64_t add(uint64_t address, const CoreDbgCallback& cb) {
    ids.push_back(core_dbg_add_breakpoint(address, cb));
    return ids.back();
  }
};

TEST_F(Hooks, OrderRemovalAndIds) {
  std::string calls;
  const uint64_t first = add(0x80000100, [&](const CoreDbgCPUState&) { calls += "a"; });
  const uint64_t second = add(0x80000100, [&](const CoreDbgCPUState&) { calls += "b"; });
  EXPECT_EQ(second, first + 1);
  core_dbg_dispatch({0x80000100, 0});
  EXPECT_EQ(calls, "ab");
  core_dbg_remove_breakpoint(first);
  core_dbg_remove_breakpoint(first);  // not registered any more: nothing
  core_dbg_dispatch({0x80000100, 0});
  EXPECT_EQ(calls, "abb");
  core_dbg_dispatch({0x80000104, 0});
  EXPECT_EQ(calls, "abb");
  const uint64_t third = add(0x80000100, [](const CoreDbgCPUState&) {});
  EXPECT_EQ(third, second + 1);  // ids are never reused
}

TEST_F(Hooks, CallbackRemovingItselfFinishesTheDispatch) {
  int a = 0, b = 0;
  uint64_t self = 0;
  self = add(0x80000200, [&](const CoreDbgCPUState&) {
    a++;
    core_dbg_remove_breakpoint(self);
  });
  add(0x80000200, [&](const CoreDbgCPUState&) { b++; });
  core_dbg_dispatch({0x80000200, 0});
  core_dbg_dispatch({0x80000200, 0});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(Hooks, ThrowingCallbackIsLoggedAndTheOthersRun) {
  std::vector<std::string> errors;
  params.log_error = [&](std::string_view s) { errors.emplace_back(s); };
  int after = 0;
  add(0x80000300, [](const CoreDbgCPUState&) { throw std::runtime_error("script error"); });
  add(0x80000300, [&](const CoreDbgCPUState&) { after++; });
  EXPECT_NO_THROW(core_dbg_dispatch({0x80000300, 0}));
  EXPECT_EQ(after, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("script error"), std::string::npos);
}

TEST_F(Hooks, PureInterpreterDispatchesFetchedInstructionsNotDelaySlots) {
  quiet_events();
  std::vector<std::pair<uint64_t, uint32_t>> seen;
  for (uint64_t a = 0xA4000040; a < 0xA4000060; a += 4)
    add(a, [&](const CoreDbgCPUState& s) { seen.emplace_back(s.address, s.opcode); });
  run({addiu(1, 0, 1), beq(0, 0, 2), addiu(2, 0, 2), NOP, BREAK});
  // 0x40 addiu, 0x44 beq (its slot 0x48 not dispatched), 0x50 break.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<uint64_t, uint32_t>{0xA4000040, addiu(1, 0, 1)}));
  EXPECT_EQ(seen[1].first, 0xA4000044u);
  EXPECT_EQ(seen[2].first, 0xA4000050u);
}

}  // namespace
