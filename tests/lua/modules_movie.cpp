// The movie module over a recording movie engine: play's read-only switch and deferred start, file
// name, seeks and the crossed stick bytes of warp modify.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "tests/lua/support/fake_core.h"
#include "tests/shell/support/log_capture.h"

using namespace lua_test;

namespace {

struct LuaMovieTest : FakeCoreHost {
  int32_t saved_readonly = 0;
  std::atomic<int> starts{0};
  std::atomic<int> waits{0};
  int waits_at_start = -1;
  std::string started;
  std::vector<uint32_t> warp;
  CoreVCRTask task = CoreVCRTask::task_idle;

  void SetUp() override {
    FakeCoreHost::SetUp();
    saved_readonly = g_config.core.vcr_readonly;
    ctx.vcr_start_playback = [this](std::filesystem::path p) {
      started = p.filename().string();
      waits_at_start = waits.load();
      ++starts;
      // A failed start would be reported by a dialog on the worker that nothing in this test
      // answers under Windows, which holds the pool at exit.
      return CoreResult::res_ok;
    };
    ctx.vcr_get_task = [this] { return task; };
    ctx.vr_wait_increment = [this] { ++waits; };
    ctx.vr_wait_decrement = [this] { --waits; };
    ctx.vcr_get_path = [] { return std::filesystem::path("run.m64"); };
    ctx.vcr_stop_all = [] { return CoreResult::vcr_idle; };
    ctx.vcr_begin_seek = [](std::string s, bool pause) {
      return s == "-10" && pause ? CoreResult::res_ok : CoreResult::vcr_seek_string_malformed;
    };
    ctx.vcr_is_seeking = [] { return false; };
    ctx.vcr_get_seek_info = [] { return CoreVCRSeekInfo{42, -1, -1}; };
    ctx.vcr_begin_warp_modify = [this](const std::vector<CoreButtons>& b) {
      if (b.empty()) return CoreResult::vcr_warp_modify_empty_input_buffer;
      for (const auto& s : b) warp.push_back(s.value);
      return CoreResult::res_ok;
    };
  }
  void TearDown() override {
    // The start's worker lowers the wait counter as it finishes: the fake core must outlive that.
    for (int i = 0; i < 2000 && waits.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_config.core.vcr_readonly = saved_readonly;
    FakeCoreHost::TearDown();
  }
};

TEST_F(LuaMovieTest, PlayStopFilenameReadonlyAndSeeks) {
  shell_test::LogCapture log;
  g_config.core.vcr_readonly = 0;
  auto s = run(
      "check(movie.play(nil), 3, 'play nil')\n"
      "check(movie.get_readonly(), false, 'nil left read-only alone')\n"
      "check(movie.play('dir/run.m64'), 0, 'play')\n"
      "check(movie.get_readonly(), true, 'play turned read-only on')\n"
      "movie.set_readonly(false)\n"
      "check(movie.get_readonly(), false, 'set_readonly false')\n"
      "raises(movie.get_filename, 'No movie is currently playing', 'no movie')\n"
      "check(movie.stop(), 9, 'stop idle')\n"
      "check(movie.begin_seek('-10', true), 0, 'seek')\n"
      "check(movie.begin_seek('x', false), 20, 'malformed seek')\n"
      "check(movie.is_seeking(), false, 'is_seeking')\n"
      "local c = movie.get_seek_completion()\n"
      "check(c[1], 42, 'current') check(c[2], -1, 'no target')\n");
  expect_clean(s);
  for (int i = 0; i < 400 && starts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(started, "run.m64");
  // The started playback is reported as it ends, and a success is no error.
  const std::string report = "CoreUtils::show_error_dialog_for_result(0, 0x0)";
  for (int i = 0; i < 400 && !log.sink().contains(spdlog::level::debug, report); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(log.sink().contains(spdlog::level::debug, report)) << "waited for the playback's report";
  for (const auto& line : log.sink().lines()) EXPECT_LT(line.level, spdlog::level::warn) << line.text;
  task = CoreVCRTask::task_playback;
  ASSERT_EQ(luaL_dostring(s.realm->state, "name = movie.get_filename()"), LUA_OK);
  EXPECT_EQ(global_string(s, "name"), "run.m64");
}

// The emulation is parked from the call until the playback's start is in, so no poll read from the
// live input reaches the script between the two with the movie already active.
TEST_F(LuaMovieTest, PlayParksTheEmulationUntilThePlaybackHasStarted) {
  auto s = run("check(movie.play('dir/run.m64'), 0, 'play')\n");
  expect_clean(s);
  for (int i = 0; i < 400 && starts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(starts, 1) << "waited for the playback's start";
  EXPECT_EQ(waits_at_start, 1) << "the emulation ran on while the playback started";
  for (int i = 0; i < 400 && waits != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(waits, 0) << "waited for the start to let the emulation go on";
}

// A path that is not UTF-8 names no file: it is refused on the script's thread with an error the
// script can catch, before read-only is switched on or anything reaches a worker (whose conversion
// of it threw and took the program down).
TEST_F(LuaMovieTest, PlayRefusesAPathThatIsNotUtf8) {
  g_config.core.vcr_readonly = 0;
  auto s = run(
      "raises(function() movie.play('dir/\\255\\254run.m64') end, 'not valid UTF-8', 'a bad path')\n"
      "check(movie.get_readonly(), false, 'a refused path left read-only alone')\n");
  expect_clean(s);
  EXPECT_EQ(waits, 0) << "the emulation was held for a start that cannot happen";
}

TEST_F(LuaMovieTest, WarpModifyCrossesTheStickBytes) {
  auto s = run(
      "check(movie.begin_warp_modify({}), 17, 'empty')\n"
      "check(movie.begin_warp_modify({{X = 5, Y = -3}, {A = true, x = 5, R = false, Cup = 1}, {Y = '2', X = 0}}), 0,"
      " 'accepted')\n"
      "raises(function() movie.begin_warp_modify({1}) end, 'bad argument #1', 'non-table element')\n"
      "raises(function() movie.begin_warp_modify(5) end, 'bad argument #1', 'non-table')\n");
  expect_clean(s);
  EXPECT_EQ(warp, (std::vector<uint32_t>{0x05FD0000u, 0x00000880u, 0x00020000u}));
}

}  // namespace
