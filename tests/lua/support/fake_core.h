#pragma once
// A module test's core: a CoreCtx over an RDRAM image whose operations record what scripts asked
// for, and a small assertion library for scripts:
//   check(got, want, what)   records a mismatch in the global `failures`
//   raises(f, text, what)    records it unless f raises an error containing text
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lua/support/lua_host.h"

namespace lua_test {

struct FakeCoreHost : Host {
  std::vector<uint32_t> ram = std::vector<uint32_t>(0x800000 / 4);
  std::vector<std::string> calls;  // operations in order ("pause", "resume", "timer_init"...)
  std::vector<uint32_t> recompiled;
  bool paused = false;
  CoreSpeedMode speed_mode = CoreSpeedMode::Normal;
  int32_t current_vi = -1;
  CoreCtx ctx;
  CoreCtx* saved = nullptr;

  void SetUp() override {
    Host::SetUp();
    ctx.rdram = ram.data();
    ctx.core_vr_recompile = [this](uint32_t a) { recompiled.push_back(a); };
    ctx.vr_pause_emu = [this] { calls.push_back("pause"), paused = true; };
    ctx.vr_resume_emu = [this] { calls.push_back("resume"), paused = false; };
    ctx.vr_get_paused = [this] { return paused; };
    ctx.vr_get_launched = [] { return true; };  // a ROM runs: the pause around a dialog is its own
    ctx.vr_get_speed_mode = [this] { return speed_mode; };
    ctx.vr_set_speed_mode = [this](CoreSpeedMode m) { speed_mode = m; };
    ctx.timer_init = [this] { calls.push_back("timer_init"); };
    ctx.vcr_get_current_vi = [this] { return current_vi; };
    ctx.vcr_get_seek_info = [] { return CoreVCRSeekInfo{12, 0, 0}; };
    saved = g_main_ctx.core;
    g_main_ctx.core = &ctx;
  }
  void TearDown() override {
    Host::TearDown();
    g_main_ctx.core = saved;
  }

  Script run(const std::string& body) {
    return start(
        "failures = ''\n"
        "function check(got, want, what)\n"
        "  if got ~= want then failures = failures .. what .. ': got ' .. tostring(got) .. ' want ' .. "
        "tostring(want) .. '\\n' end\n"
        "end\n"
        "function raises(f, text, what)\n"
        "  local ok, err = pcall(f)\n"
        "  if ok or not tostring(err):find(text, 1, true) then\n"
        "    failures = failures .. what .. ': ' .. tostring(ok) .. ' ' .. tostring(err) .. '\\n'\n"
        "  end\n"
        "end\n" +
        body);
  }
  void expect_clean(const Script& s) {
    ASSERT_FALSE(s.error) << *s.error;
    EXPECT_EQ(global_string(s, "failures"), "");
  }
};

}  // namespace lua_test
