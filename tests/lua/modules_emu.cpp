// The emu module over a recording core: pause's inverted argument, the version, the counters, the
// speed limit and its refusal of values below 1, addresses, hints, preferences and the console.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "config/config.h"
#include "frontend/lua/lua_desktop.h"
#include "tests/lua/support/fake_core.h"

using namespace lua_test;

namespace {

// These tests change global state, the speed limit in g_config and the desktop fake; the fixture
// puts both back so that a later test does not inherit them.
struct LuaEmuTest : FakeCoreHost {
  int32_t saved_speed = 100;
  void SetUp() override {
    FakeCoreHost::SetUp();
    // Read before the test body runs, since a body may overwrite the limit in its first statement.
    saved_speed = g_config.core.fps_modifier;
  }
  void TearDown() override {
    g_config.core.fps_modifier = saved_speed;
    // fake() hands out shared state, so a caret time, accent or last sound left by a test is
    // dropped here by assigning a default value.
    LuaDesktop::fake() = {};
    FakeCoreHost::TearDown();
  }
};

// pause takes its argument inverted: a missing argument or false pauses and true resumes.
// getversion(0.9) yields the same full string as no argument, while 1 drops the name. The refused
// speeds 0 and -5 come after 250, so reading 250 again shows that a refused value is not stored.
TEST_F(LuaEmuTest, PauseVersionCountersAndSpeed) {
  // A known start, so that the limits read back do not depend on the configuration in memory.
  g_config.core.fps_modifier = 100;
  auto s = run(
      "emu.pause()\n"
      "check(emu.getpause(), true, 'paused')\n"
      "emu.pause(true)\n"
      "check(emu.getpause(), false, 'resumed')\n"
      "emu.pause(false)\n"
      "check(emu.getversion(0.9), 'Quillon 1.5.0-8', 'version 0.9')\n"
      "check(emu.getversion(), 'Quillon 1.5.0-8', 'version')\n"
      "check(emu.getversion(1), '1.5.0-8', 'version 1')\n"
      "raises(function() emu.getversion('x') end, 'bad argument #1', 'version type')\n"
      "check(emu.framecount(), -1, 'framecount without a movie')\n"
      "check(emu.samplecount(), 12, 'samplecount')\n"
      "check(math.type(emu.inputcount()), 'integer', 'inputcount')\n"
      "emu.speedmode('maximum')\n"
      "check(emu.getspeed(), 10000, 'speedmode maximum')\n"
      "emu.speedmode('normal')\n"
      "check(emu.getspeed(), 100, 'speedmode normal')\n"
      "emu.speed(250)\n"
      "check(emu.getspeed(), 250, 'speed')\n"
      "raises(function() emu.speed(0) end, 'speed must be at least 1', 'speed 0')\n"
      "raises(function() emu.speed(-5) end, 'speed must be at least 1', 'speed -5')\n"
      "check(emu.getspeed(), 250, 'refused speed kept the limit')\n"
      "emu.set_speed_mode(Quillon.CoreSpeedMode.FastForward)\n"
      "check(emu.get_speed_mode(), 1, 'speed mode')\n");
  expect_clean(s);
  // speedmode only stores; speed recomputes the interval once, and the refused values never reach it.
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume", "pause", "timer_init"}));
  // The script passes the named Lua constant and reads back 1; comparing with the C++ enumerator
  // shows that both sides agree on the mode.
  EXPECT_EQ(speed_mode, CoreSpeedMode::FastForward);
}

TEST_F(LuaEmuTest, AddressesHintsPreferencesAndTheConsole) {
  uint32_t dmem[4] = {};
  // The script asks for this one in lower case, so names match without regard to case. The test
  // sets no SP_IMEM and expects that name to be refused with the same error as a missing one.
  ctx.SP_DMEM = dmem;
  // An absent caret time reaches the script as false, not as nil.
  LuaDesktop::fake().caret_blink_time = std::nullopt;
  // Channels are bytes here but fractions of 1 in Lua: 255 / 255 = 1.0, 0 / 255 = 0.0 and 51 / 255
  // = 0.2.
  LuaDesktop::fake().accent = {255, 0, 51};
#ifdef _WIN32
  // The real desktop answers: only their shapes are known.
  const std::string desktop =
      "local t = emu.get_pref('caret_blink_time')\n"
      "check(t == false or math.type(t) == 'integer', true, 'caret')\n"
      "local c = emu.get_pref('accent_color')\n"
      "check(c.r >= 0 and c.r <= 1 and c.g >= 0 and c.b <= 1, true, 'accent') check(c.a, 1.0, 'a')\n"
      "check(type(emu.get_pref('high_contrast')), 'boolean', 'high contrast')\n"
      "raises(function() emu.get_pref('font') end, \"Unknown preference 'font'\", 'unknown pref')\n"
      "check(type(emu.ismainwindowinforeground()), 'boolean', 'foreground')\n";
#else
  // The fake answers here, so exact values can be checked. play_sound is called only in this
  // branch, because its effect is read from the fake afterwards.
  const std::string desktop =
      "check(emu.get_pref('caret_blink_time'), false, 'caret off')\n"
      "local c = emu.get_pref('accent_color')\n"
      "check(c.r, 1.0, 'r') check(c.g, 0.0, 'g') check(c.b, 0.2, 'b') check(c.a, 1.0, 'a')\n"
      "check(emu.get_pref('high_contrast'), false, 'high contrast')\n"
      "raises(function() emu.get_pref('font') end, \"Unknown preference 'font'\", 'unknown pref')\n"
      "emu.play_sound('ding.wav')\n"
      "check(emu.ismainwindowinforeground(), true, 'foreground')\n";
#endif
  // rd and dm are globals because the C++ side reads them after the run. Hint values are strings:
  // the default is '1', '7' is refused, and '0' is stored and read back.
  auto s = run(
      "rd = emu.getaddress('RDRAM')\n"
      "dm = emu.getaddress('sp_dmem')\n"
      "raises(function() emu.getaddress('SP_IMEM') end, 'Invalid variable name. (SP_IMEM)', 'no imem')\n"
      "raises(function() emu.getaddress() end, 'Invalid variable name. ()', 'missing name')\n"
      "check(emu.get_hint('restart_with_emu'), '1', 'hint default')\n"
      "raises(function() emu.get_hint('nope') end, \"Unknown hint 'nope'\", 'unknown hint')\n"
      "raises(function() emu.set_hint('restart_with_emu', '7') end, '', 'bad hint value')\n"
      "emu.set_hint('restart_with_emu', '0')\n"
      "check(emu.get_hint('restart_with_emu'), '0', 'hint set')\n"
      "check(emu.get_pref('lang'), 'en_US', 'lang')\n"
      + desktop +
      "emu.console(5)\n"
      "emu.console('hi')\n"
      "raises(function() emu.console({}) end, 'bad argument #1', 'console table')\n");
  expect_clean(s);
  // RDRAM yields the address of the rdram member of ctx itself, while sp_dmem yields the pointer
  // stored in SP_DMEM, so the & belongs in this comparison and not in the next.
  EXPECT_EQ(global_int(s, "rd"), static_cast<lua_Integer>(reinterpret_cast<uintptr_t>(&ctx.rdram)));
  EXPECT_EQ(global_int(s, "dm"), static_cast<lua_Integer>(reinterpret_cast<uintptr_t>(dmem)));
#ifndef _WIN32
  EXPECT_EQ(LuaDesktop::fake().last_sound, "ding.wav");
#endif
  // Each accepted call ends its text with \r\n, the integer 5 prints without a decimal point, and
  // the refused table adds nothing.
  EXPECT_EQ(s.rec->printed(), "5\r\nhi\r\n");
}

TEST_F(LuaEmuTest, AtFunctionsRegisterAndUnregister) {
  // Unregistering needs the same function value that was registered, so f is kept in a local. The
  // second removal raises because the first already took f out.
  auto s = run(
      "local f = function() end\n"
      "emu.atvi(f)\n"
      "emu.atinput(f)\n"
      "emu.atinput(f, true)\n"
      "raises(function() emu.atinput(f, true) end, 'unregister_function(8): not found function', 'twice')\n");
  expect_clean(s);
  // Removing f from atinput leaves its atvi registration in place, as the two keys are counted
  // apart.
  EXPECT_EQ(s.realm->get_registered_count(Key::atvi), 1);
  EXPECT_EQ(s.realm->get_registered_count(Key::atinput), 0);
}

}  // namespace
