// Callback dispatch: the entry points with and without functions, errors in one realm among others,
// registration and unregistration (also from callbacks and coroutines), the hop from a worker to the
// GUI thread, nested broadcasts, and the exactness of the counters.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <stdexcept>

#include "tests/lua/support/lua_host.h"

using namespace lua_test;

namespace {

// Reads the manager's total for the event, not the share of one realm, so most tests take it
// before a script starts and compare against that number.
int64_t count(Key k) { return manager().get_callback_count(static_cast<int>(k)); }

// The key itself is the index, hence the size of k_last_key + 1. Slots below k_first_key stay
// zero, so two snapshots can be compared with one ==.
std::array<int64_t, LuaRealmManager::k_last_key + 1> all_counts() {
  std::array<int64_t, LuaRealmManager::k_last_key + 1> c{};
  for (int k = LuaRealmManager::k_first_key; k <= LuaRealmManager::k_last_key; ++k)
    c[k] = manager().get_callback_count(k);
  return c;
}

}  // namespace

using LuaDispatchTest = Host;

TEST_F(LuaDispatchTest, WithoutRealmsEveryEntryPointReturnsAtOnce) {
  ASSERT_TRUE(manager().get_realms().empty());
  const uint64_t inputs = manager().get_input_count();
  // This override is set while no realm exists to use it. It has to survive the worker's
  // call_input for port 1 below, which must leave b at 7.
  manager().set_joypad_override(1, 0x1234);
  CoreButtons b{};
  b.value = 7;
  on_worker([&] {
    manager().call_vi();
    manager().call_interval();
    manager().call_input(&b, 1);
    manager().call_reset();
    manager().call_atkey({});
    manager().call_atmouse({});
    manager().call_window_message(nullptr, 0x20A, 1, 2);
  });
  EXPECT_EQ(b.value, 7u);
  EXPECT_EQ(manager().get_input_count(), inputs);
  EXPECT_TRUE(manager().is_joypad_override_pending(1));
  // None of the worker's seven calls may leave a job in the channel, where it would run later
  // against realms that start afterwards.
  EXPECT_EQ(channel->pending(), 0u);
  // The next realm with an atinput function takes it at its first poll of the port.
  auto s = start("test.at(8, function() end)");
  // Now a function for key 8 exists, so this poll goes the full way: b changes from 7 to 0x1234,
  // the same value is published as the last input of port 1, and the pending flag drops.
  manager().call_input(&b, 1);
  EXPECT_EQ(b.value, 0x1234u);
  EXPECT_EQ(g_last_input[1].load(), 0x1234u);
  EXPECT_FALSE(manager().is_joypad_override_pending(1));
}

TEST_F(LuaDispatchTest, TheFirstOfTwoRealmsFailsAndTheSecondStillRuns) {
  auto a = start("test.at(7, function() error('first fails') end)", false, "a.lua");
  auto b = start("n = 0; test.at(7, function() n = n + 1; realms_seen = test.realm_count() end)", false, "b.lua");
  ASSERT_FALSE(a.error);
  ASSERT_FALSE(b.error);
  // One broadcast covers both realms in start order. The error ends only the part of a.lua; b.lua
  // is still called and counts to 1.
  on_worker([] { manager().call_vi(); });
  EXPECT_EQ(a.rec->printed(), (dir / "a.lua").string() + ":1: first fails\r\n");
  EXPECT_EQ(a.rec->stops, 1);
  EXPECT_FALSE(in_manager(a));
  EXPECT_EQ(global_int(b, "n"), 1);
  EXPECT_EQ(global_int(b, "realms_seen"), 2);  // the failed realm is stopped after the broadcast
  EXPECT_EQ(b.rec->stops, 0);
  // The second broadcast runs directly on the test's own thread. Only b.lua is left to be called,
  // so n goes from 1 to 2.
  manager().call_vi();
  EXPECT_EQ(global_int(b, "n"), 2);
}

TEST_F(LuaDispatchTest, AFailingFunctionSkipsTheRestOfItsList) {
  auto s = start(
      "seen = ''\n"
      "test.at(14, function() seen = seen .. '1' end)\n"
      "test.at(14, function() error(setmetatable({}, {})) end)\n"
      "test.at(14, function() seen = seen .. '3' end)\n");
  // The first function appends '1', the second raises a table that has no text form, and the third
  // is skipped. So seen stays '1', and a fixed message takes the place of the error text.
  manager().call_interval();
  EXPECT_EQ(global_string(s, "seen"), "1");
  EXPECT_EQ(s.rec->printed(), "Lua callback failed with a non-string error object\r\n");
  EXPECT_FALSE(in_manager(s));
}

TEST_F(LuaDispatchTest, RegistrationAndUnregistration) {
  // Baseline for key 7, taken before the script registers anything.
  const int64_t vi = count(Key::atvi);
  auto s = start(
      "n = 0\n"
      "local function f() n = n + 1 end\n"
      "test.at(7, f); test.at(7, f); test.at(7, f, true)\n"
      "ok, err = pcall(test.at, 7, function() end, true)\n"
      // The usual one-shot: a function that unregisters itself keeps the others and the script.
      "once = 0\n"
      "local function one_shot() once = once + 1; test.at(7, one_shot, true) end\n"
      "test.at(7, one_shot)\n");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(global_string(s, "err"), "unregister_function(7): not found function");
  // Each registration is an entry of its own: f goes in twice, the call with true takes out one of
  // the two, the unknown function under pcall changes nothing, and one_shot adds one. That is 2 -
  // 1 + 1 = 2 above the baseline.
  EXPECT_EQ(count(Key::atvi), vi + 2);
  // In the first broadcast f and one_shot both run and one_shot takes itself off the list while
  // that list is being walked. The second finds f alone, which gives n = 2, once = 1 and one entry
  // above the baseline.
  manager().call_vi();
  manager().call_vi();
  EXPECT_EQ(global_int(s, "n"), 2);
  EXPECT_EQ(global_int(s, "once"), 1);
  EXPECT_EQ(count(Key::atvi), vi + 1);
  EXPECT_TRUE(in_manager(s));
  EXPECT_EQ(s.rec->printed(), "");
}

TEST_F(LuaDispatchTest, AWorkerWaitsForTheGuiThreadAndGetsItsException) {
  auto s = start("n = 0; test.at(7, function() n = n + 1 end)");
  std::atomic<bool> returned{false};
  // A bare thread instead of on_worker, because the test must see the state in between: the call
  // made, but its job not yet executed.
  std::thread worker([&] {
    manager().call_vi();
    returned = true;
  });
  // The pause gives the worker time to reach its wait. This thread does not pump the channel
  // meanwhile, so the callback cannot have run, and reading n from the Lua state does not collide
  // with it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(global_int(s, "n"), 0);
  while (!returned) channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(5));
  // Joining is only possible after the pump loop has seen returned. Joining earlier would block
  // this thread while the worker waits for the job that this thread has to execute.
  worker.join();
  EXPECT_EQ(global_int(s, "n"), 1);

  // What escapes the job on the GUI thread is thrown in the worker.
  auto t = start("test.at(7, function() error('x') end)", false, "throws.lua");
  // The callback's error is reported through print_sink, and the sink itself throws. That
  // exception is no Lua error, so it leaves the job, crosses to the worker and comes out of
  // on_worker.
  t.realm->print_sink = [](const LuaRealm*, const std::string&) { throw std::runtime_error("sink broke"); };
  EXPECT_THROW(on_worker([] { manager().call_vi(); }), std::runtime_error);
}

TEST_F(LuaDispatchTest, NestedBroadcastsAndCallbacksThatStopEveryRealm) {
  // a: its atvi raises an interval from inside (a modal loop would), then fails itself;
  // b: fails in the nested interval broadcast; c: stops every realm from its atvi; d: never runs.
  auto a = start("test.at(7, function() test.call_interval(); error('a fails') end)", false, "a.lua");
  auto b = start("test.at(14, function() error('b fails') end)", false, "b.lua");
  auto c = start("test.at(7, function() test.stop_all() end); test.at(7, function() c_second = true end)", false,
                 "c.lua");
  auto d = start("d_ran = false; test.at(7, function() d_ran = true end)", false, "d.lua");
  // The order of events is: a.lua enters its function and raises the interval, b.lua fails inside
  // that, a.lua fails after the nested call returns, and c.lua stops everything. The second
  // function of c.lua and the one of d.lua are still ahead at that point and must not run.
  on_worker([] { manager().call_vi(); });
  EXPECT_EQ(b.rec->printed(), (dir / "b.lua").string() + ":1: b fails\r\n");
  EXPECT_EQ(a.rec->printed(), (dir / "a.lua").string() + ":1: a fails\r\n");
  for (const auto* s : {&a, &b, &c, &d}) {
    // However a realm ends, by its own error or by stop_all in the middle of a broadcast, its stop
    // is reported exactly once.
    EXPECT_EQ(s->rec->stops, 1);
    EXPECT_FALSE(in_manager(*s));
  }
  // The Lua state can still be read after the stop. c_second was never assigned and is nil, while
  // d_ran keeps the false that the main chunk gave it.
  lua_getglobal(c.realm->state, "c_second");
  EXPECT_TRUE(lua_isnil(c.realm->state, -1));
  lua_pop(c.realm->state, 1);
  lua_getglobal(d.realm->state, "d_ran");
  EXPECT_FALSE(lua_toboolean(d.realm->state, -1));
  lua_pop(d.realm->state, 1);
  // No baseline is needed here: every realm has been stopped, so each counter has to be exactly
  // zero.
  for (int k = LuaRealmManager::k_first_key; k <= LuaRealmManager::k_last_key; ++k)
    EXPECT_EQ(manager().get_callback_count(k), 0) << k;
}

TEST_F(LuaDispatchTest, CountersStayExact) {
  const auto before = all_counts();
  auto s = start(
      "for _, k in ipairs({7, 7, 8, 9, 13, 14, 15, 21, 22, 23}) do test.at(k, function() end) end\n");
  ASSERT_FALSE(s.error) << *s.error;
  // Key 7 appears twice in the script's list and key 23 once, so the totals rise by 2 and 1.
  EXPECT_EQ(count(Key::atvi), before[7] + 2);
  EXPECT_EQ(count(Key::atmouse), before[23] + 1);
  s.realm->stop();
  EXPECT_EQ(all_counts(), before);

  // A script that empties its lists behind the host's back, and puts foreign values into the
  // registry's integer keys, leaves nothing behind either; the events it no longer has cost nothing.
  auto t = start(
      "for i = 1, 3 do test.at(7, function() end) end\n"
      "test.at(8, function() end)\n"
      "local reg = debug.getregistry()\n"
      "for k, v in pairs(reg) do\n"
      "  if type(k) == 'userdata' and type(v) == 'table' then for kk in pairs(v) do v[kk] = nil end end\n"
      "end\n"
      "for k = 5, 23 do reg[k] = {} end\n");
  ASSERT_FALSE(t.error) << *t.error;
  CoreButtons b{};
  // The script has emptied its own lists, so these two calls find no function of it. They must
  // neither raise an error nor stop the realm, which is still in the manager afterwards.
  manager().call_vi();
  manager().call_input(&b, 2);
  EXPECT_TRUE(in_manager(t));
  // The stop has to take back what was counted at registration, although the lists in the Lua
  // registry no longer show it. Counting the remaining entries instead would leave the totals too
  // high.
  t.realm->stop();
  EXPECT_EQ(all_counts(), before);
}

TEST_F(LuaDispatchTest, ARegistrationFromACoroutine) {
  auto s = start(
      "n = 0\n"
      "coroutine.wrap(function() test.at(7, function() n = n + 1 end) end)()\n"
      "local co = coroutine.create(function() coroutine.yield(); test.at(7, function() n = n + 10 end) end)\n"
      "coroutine.resume(co); coroutine.resume(co)\n");
  ASSERT_FALSE(s.error) << *s.error;
  // Inside a coroutine test.at receives the coroutine's lua_State, not the main one, and must
  // still find the same realm. One coroutine registers at once, the other after a yield; both
  // functions then run from the main state and give 1 + 10 = 11.
  EXPECT_EQ(s.realm->get_registered_count(Key::atvi), 2);
  manager().call_vi();
  EXPECT_EQ(global_int(s, "n"), 11);
}

TEST_F(LuaDispatchTest, InputPollsCountAndTakeTheOverrideOfThatPoll) {
  auto s = start(
      "ports = ''\n"
      "test.at(8, function(port) ports = ports .. port; if port == 2 then test.joypad_set(2, 0x00FF0010) end end)\n");
  const uint64_t inputs = manager().get_input_count();
  std::array<CoreButtons, 4> samples{};
  on_worker([&] {
    // Each port has its own sample. The function sets the override for port 2 while port 2 is
    // being polled, and that same poll must already deliver it; port 1 keeps its zero.
    for (int32_t p = 0; p < 4; ++p) manager().call_input(&samples[p], p);
  });
  EXPECT_EQ(global_string(s, "ports"), "0123");
  EXPECT_EQ(manager().get_input_count(), inputs + 4);
  EXPECT_EQ(samples[2].value, 0x00FF0010u);
  EXPECT_EQ(g_last_input[2].load(), 0x00FF0010u);
  EXPECT_EQ(samples[1].value, 0u);
  EXPECT_FALSE(manager().is_joypad_override_pending(2));
}

TEST_F(LuaDispatchTest, EventArguments) {
  // pairs has no fixed order, so the script sorts the 'name=value' strings before joining them.
  // That is why keycode2 comes before keycode in the expected text: '2' sorts before '='.
  auto s = start(
      "got = ''\n"
      "local function fields(t)\n"
      "  local names = {}\n"
      "  for k, v in pairs(t) do names[#names + 1] = k .. '=' .. tostring(v) end\n"
      "  table.sort(names)\n"
      "  return table.concat(names, ',')\n"
      "end\n"
      "test.at(22, function(e) got = got .. 'key{' .. fields(e) .. '}' end)\n"
      "test.at(23, function(e) got = got .. 'mouse{' .. fields(e) .. '}' end)\n"
      "test.at(13, function(h, m, w, l) got = got .. 'msg{' .. h .. ',' .. m .. ',' .. w .. ',' .. l .. '}' end)\n");
  LuaKeyEventArgs key;
  key.keycode = 0x41;
  key.keycode2 = 0x61;
  key.pressed = true;
  key.shift = true;
  // An event that carries text only. The expected table has no keycode, keycode2 or pressed field
  // at all, rather than fields with zero or false.
  LuaKeyEventArgs chr;
  chr.text = "a";
  chr.repeat = true;
  LuaMouseEventArgs mouse;
  mouse.x = 3;
  mouse.y = -4;
  mouse.y_wheel = -120;
  manager().call_atkey(key);
  manager().call_atkey(chr);
  manager().call_atmouse(mouse);
  // The third argument must arrive unsigned and the fourth signed: 0xFF880000 is 4287102976, which
  // a signed 32-bit value would turn negative, while -2 stays -2. The window handle 0x10 arrives
  // as the number 16.
  manager().call_window_message(reinterpret_cast<HWND__*>(0x10), 0x20A, 0xFF880000ull, -2);
  EXPECT_EQ(global_string(s, "got"),
            "key{alt=false,ctrl=false,keycode2=97,keycode=65,meta=false,pressed=true,repeat=false,shift=true}"
            "key{alt=false,ctrl=false,meta=false,repeat=true,shift=false,text=a}"
            "mouse{alt=false,ctrl=false,meta=false,shift=false,x=3,y=-4,y_wheel=-120}"
            "msg{16,522,4287102976,-2}");
}
