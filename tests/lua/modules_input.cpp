// The input and joypad modules: key and mouse state through the desktop fake, input.diff, prompt and
// key names; joypad samples and overrides through the manager's input event, including the override
// of a script that stopped before any poll.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "frontend/lua/lua_desktop.h"
#include "tests/lua/support/fake_core.h"

using namespace lua_test;

namespace {

struct LuaInputTest : FakeCoreHost {
  void TearDown() override {
    LuaDesktop::fake() = {};
    g_main_ctx.last_wheel_delta = 0;
    for (auto& v : g_last_input) v.store(0);
    FakeCoreHost::TearDown();
  }
  // One poll of `port` (0-based) raised from the emulation thread's place; the sample it ends with.
  uint32_t poll(int port, uint32_t value) {
    CoreButtons sample{};
    sample.value = value;
    on_worker([&] { manager().call_input(&sample, port); });
    return sample.value;
  }
};

#ifdef _WIN32
// The real desktop: nothing held under the test's display, and a modal prompt would wait for a user.
TEST_F(LuaInputTest, KeysMouseDiffAndKeyNames) {
  auto s = run(
      "local t = input.get()\n"
      "check(math.type(t.xmouse), 'integer', 'x') check(math.type(t.ymouse), 'integer', 'y')\n"
      "check(t.ywmouse, 0, 'wheel')\n"
      "local d = input.diff({A = true, B = true}, {B = true})\n"
      "check(d.A, true, 'diff A') check(d.B, nil, 'diff B')\n"
      "check(type(input.get_key_name_text(0x41)), 'string', 'key name')\n");
  expect_clean(s);
}
#else
TEST_F(LuaInputTest, KeysMouseDiffPromptAndKeyNames) {
  auto& f = LuaDesktop::fake();
  f.toggled = {0x14};
  f.down = {0x41, 0x70, 0x14, 0x07};  // A, F1, caps lock held (not counted: lock keys report toggles), unnamed 7
  f.cursor = {-5, 300};
  f.key_names = {{0x41, "A"}};
  f.prompt_answer = "one\r\ntwo\rthree";
  g_main_ctx.last_wheel_delta = -120;
  auto s = run(
      "local t = input.get()\n"
      "local n = 0 for _ in pairs(t) do n = n + 1 end\n"
      "check(n, 6, 'fields')\n"
      "check(t.capslock, true, 'caps') check(t.A, true, 'A') check(t.F1, true, 'F1')\n"
      "check(t.xmouse, -5, 'x') check(t.ymouse, 300, 'y') check(t.ywmouse, -1, 'wheel')\n"
      "local d = input.diff({A = true, B = true}, {B = true})\n"
      "check(d.A, true, 'diff A') check(d.B, nil, 'diff B')\n"
      "check(next(input.diff(nil, {B = true})), nil, 'diff nil')\n"
      "raises(function() input.diff({}, 5) end, 'bad argument #2', 'diff t2')\n"
      "raises(function() input.diff(5, {}) end, 'bad argument #1', 'diff t1')\n"
      "check(input.prompt('Name', 'x'), 'one\\ntwo\\rthree', 'prompt')\n"
      "raises(function() input.prompt({}) end, 'Expected a string at argument 1', 'prompt title')\n"
      "check(input.get_key_name_text(0x41), 'A', 'key name')\n"
      "check(input.get_key_name_text(0x42), nil, 'no key name')\n");
  expect_clean(s);
  EXPECT_EQ(f.prompt_caption, "Name");
  EXPECT_EQ(f.prompt_text, "x");
}
#endif

TEST_F(LuaInputTest, OverridesReachOnlyPollsWithAnAtinput) {
  auto s = run(
      "check(joypad.get().right, false, 'before')\n"
      "raises(function() joypad.get(0) end, 'port: 1-4', 'get 0')\n"
      "raises(function() joypad.get(5) end, 'port: 1-4', 'get 5')\n"
      "raises(function() joypad.set(0, {}) end, 'control: 1-4', 'set 0')\n"
      "raises(function() joypad.set(5, {}) end, 'control: 1-4', 'set 5')\n"
      "local t = {A = true}\n"
      "check(joypad.set(t), t, 'set returns its table')\n");
  expect_clean(s);
  // Without an atinput the override waits and the sample is unchanged.
  EXPECT_EQ(poll(0, 0x0100), 0x0100u);
  EXPECT_TRUE(manager().is_joypad_override_pending(0));
  const auto count_before = manager().get_input_count();

  ASSERT_EQ(luaL_dostring(s.realm->state,
                          "ports = {}\n"
                          "emu.atinput(function(port) ports[#ports + 1] = port; joypad.set{right = true, Y = -1} end)\n"
                          "joypad.set(2, {X = 200, B = 1})"),
            LUA_OK);
  // Inside the atinput the override replaces the whole sample of this very poll (the earlier {A} too).
  EXPECT_EQ(poll(0, 0x0080), 0xFF000001u);
  EXPECT_EQ(g_last_input[0].load(), 0xFF000001u);
  EXPECT_EQ(poll(1, 0), 0x00C80040u);
  EXPECT_FALSE(manager().is_joypad_override_pending(1));
  EXPECT_EQ(manager().get_input_count(), count_before + 2);
  ASSERT_EQ(luaL_dostring(s.realm->state,
                          "local j = joypad.get(1)\n"
                          "check(j.right, true, 'right after poll') check(j.Y, -1, 'Y') check(j.A, false, 'A')\n"
                          "check(joypad.get(2).X, -56, 'X of 200')\n"
                          "check(joypad.count(), emu.inputcount(), 'count')\n"
                          "check(ports[1], 0, 'port 0-based') check(ports[2], 1, 'second port')\n"),
            LUA_OK);
  EXPECT_EQ(global_string(s, "failures"), "");
}

TEST_F(LuaInputTest, TheOverrideOfAStoppedScriptIsNeverApplied) {
  auto listener = run("emu.atinput(function() end)\n");
  ASSERT_FALSE(listener.error);
  auto setter = run("joypad.set(3, {start = true})\n");
  ASSERT_FALSE(setter.error);
  EXPECT_TRUE(manager().is_joypad_override_pending(2));
  setter.realm->stop();
  EXPECT_FALSE(manager().is_joypad_override_pending(2));
  EXPECT_EQ(poll(2, 0x0008), 0x0008u);
  // Another script's override of the same port stays when an unrelated script stops.
  auto other = run("joypad.set(3, {Z = true})\n");
  auto bystander = run("x = 1\n");
  bystander.realm->stop();
  EXPECT_EQ(poll(2, 0), 0x0020u);
}

}  // namespace
