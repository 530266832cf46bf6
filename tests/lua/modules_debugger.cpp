// The debugger module over a core that records hooks: a hit reaches the function on the GUI thread
// with {address, opcode}, hooks at one address run in order, errors are ignored, a script removes
// only its own ids and a stopped script's queued hit does nothing.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>

#include "tests/lua/support/fake_core.h"

using namespace lua_test;

namespace {

struct LuaDebuggerTest : FakeCoreHost {
  std::map<uint64_t, std::pair<uint64_t, std::function<void(const CoreDbgCPUState&)>>> hooks;
  uint64_t next_id = 0;

  void SetUp() override {
    FakeCoreHost::SetUp();
    ctx.core_dbg_add_breakpoint = [this](uint64_t address, const std::function<void(const CoreDbgCPUState&)>& f) {
      hooks[next_id] = {address, f};
      return next_id++;
    };
    ctx.core_dbg_remove_breakpoint = [this](const uint64_t& id) { hooks.erase(id); };
    ctx.core_dbg_disassemble = [](const CoreDbgCPUState& s) {
      return s.opcode == 0x24020001 ? std::string("addiu v0, zero, 0x1") : std::string("?");
    };
  }
  void TearDown() override {
    FakeCoreHost::TearDown();
    EXPECT_TRUE(hooks.empty()) << "a stopped script left hooks in the core";
  }
  // The core reaching `address`: every hook for it, in the order of adding, from the emulation side.
  void hit(uint64_t address, uint32_t opcode) {
    std::vector<std::function<void(const CoreDbgCPUState&)>> due;
    for (const auto& [id, h] : hooks)
      if (h.first == address) due.push_back(h.second);
    on_worker([&] {
      for (const auto& f : due) f(CoreDbgCPUState{address, opcode});
    });
  }
};

TEST_F(LuaDebuggerTest, HitsRunInOrderWithTheirState) {
  auto s = run(
      "log = ''\n"
      "a = debugger.add_breakpoint(0x80000400, function(st) log = log .. string.format('a%X:%X ', st.address, st.opcode) end)\n"
      "b = debugger.add_breakpoint(0x80000400, function(st) log = log .. 'b ' error('ignored') end)\n"
      "c = debugger.add_breakpoint(0x80000404, 5)\n"
      "check(debugger.disassemble({address = 0x80000400, opcode = 0x24020001}), 'addiu v0, zero, 0x1', 'disasm')\n"
      "raises(function() debugger.disassemble({address = 1}) end, 'bad argument #1', 'no opcode')\n"
      "raises(function() debugger.add_breakpoint('x', print) end, 'bad argument #1', 'address')\n"
      "debugger.remove_breakpoint(12345)\n");
  expect_clean(s);
  EXPECT_EQ(hooks.size(), 3u);
  hit(0x80000400, 0x24020001);
  hit(0x80000404, 0);  // a breakpoint without a function does nothing
  hit(0x80000400, 7);
  EXPECT_EQ(global_string(s, "log"), "a80000400:24020001 b a80000400:7 b ");
  EXPECT_FALSE(s.realm->is_stopped());
  ASSERT_EQ(luaL_dostring(s.realm->state, "debugger.remove_breakpoint(a)"), LUA_OK);
  EXPECT_EQ(hooks.size(), 2u);
  EXPECT_EQ(s.realm->breakpoints.size(), 2u);
}

TEST_F(LuaDebuggerTest, AScriptRemovesOnlyItsOwnAndAStoppedScriptHearsNothing) {
  auto owner = run("hits = 0 id = debugger.add_breakpoint(0x80001000, function() hits = hits + 1 end)\n");
  ASSERT_FALSE(owner.error);
  auto other = run("debugger.remove_breakpoint(" + std::to_string(global_int(owner, "id")) + ")\n");
  ASSERT_FALSE(other.error);
  EXPECT_EQ(hooks.size(), 1u) << "another script removed the hook";
  hit(0x80001000, 0);
  EXPECT_EQ(global_int(owner, "hits"), 1);

  // A hit already handed over when the script stops.
  auto queued = hooks.begin()->second.second;
  owner.realm->stop();
  EXPECT_TRUE(hooks.empty());
  auto next = run("hits = 0\n");
  on_worker([&] { queued(CoreDbgCPUState{0x80001000, 0}); });
  EXPECT_EQ(global_int(next, "hits"), 0);
}

// A breakpoint placed from a coroutine calls its function like any other, and stopping releases the
// reference from the script's own state.
TEST_F(LuaDebuggerTest, ABreakpointPlacedFromACoroutineRuns) {
  auto s =
      run("hits = 0\n"
          "coroutine.wrap(function() debugger.add_breakpoint(0x80002000, function() hits = hits + 1 end) "
          "end)()\n");
  expect_clean(s);
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(LuaCore::function_ref_count(s.realm->state), 1u);
  hit(0x80002000, 0);
  hit(0x80002000, 0);
  EXPECT_EQ(global_int(s, "hits"), 2);
  s.realm->stop();
  EXPECT_EQ(LuaCore::function_ref_count(s.realm->state), 0u);
}

}  // namespace
