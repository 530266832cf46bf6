// The Lua modules on the real core: the headless host runs the demo ROM with its core events chained
// to the script manager as the shell's core wiring chains them, this thread pumps the dispatcher as
// the GUI thread, and scripts from tests/lua/scripts/ check what they see through check() and fail(),
// setting `done` when their run is over.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <sstream>

#include "config/config.h"
#include "core/run_control.h"
#include "tests/lua/support/lua_host.h"
#include "tools/headless/headless_host.h"

using namespace lua_test;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

const char* const k_prelude =
    "failures = ''\n"
    "function fail(what) failures = failures .. what .. '\\n' end\n"
    "function check(got, want, what)\n"
    "  if got ~= want then fail(what .. ': got ' .. tostring(got) .. ' want ' .. tostring(want)) end\n"
    "end\n";

struct LuaCoreTest : Host {
  CoreCtx* saved = nullptr;
  CoreCallbacks saved_callbacks;
  std::function<void(int32_t, CoreButtons*)> saved_keys;
  // A test's own sample source and poll hook while the ROM runs: the emulation thread reads the
  // host's entries at every poll, so they are set once, before a run, and reach these under the lock.
  std::mutex hook_mutex;
  std::function<void(int32_t, CoreButtons*)> keys_hook;
  std::function<void(CoreButtons*, int32_t)> input_hook;

  template <class F>
  F hook(const F& f) {
    std::lock_guard lock(hook_mutex);
    return f;
  }
  // Waits until the host's worker has run the jobs the core gave it (a reset job may outlive the run).
  void drain_core_jobs() {
    auto done = std::make_shared<std::promise<void>>();
    headless::params().submit_task([done] { done->set_value(); });
    ASSERT_EQ(done->get_future().wait_for(60s), std::future_status::ready) << "the core's jobs did not end";
  }

  void SetUp() override {
    Host::SetUp();
    headless::init();
    saved = g_main_ctx.core;
    g_main_ctx.core = &headless::ctx();
    CoreCallbacks& cb = headless::params().callbacks;
    saved_callbacks = cb;
    CoreParams& p = headless::params();
    saved_keys = p.get_keys;
    p.get_keys = [this, keys = p.get_keys](int32_t channel, CoreButtons* sample) {
      if (const auto f = hook(keys_hook)) return f(channel, sample);
      keys(channel, sample);
    };
    auto& m = manager();
    cb.vi = [&m](bool) {
      m.call_interval();
      m.call_vi();
    };
    cb.input = [this, &m](CoreButtons* sample, int32_t controller) {
      if (sample && controller >= 0 && controller < static_cast<int32_t>(g_last_input.size()))
        g_last_input[controller].store(sample->value);
      m.call_input(sample, controller);
      if (const auto f = hook(input_hook)) f(sample, controller);
    };
    cb.interval = [&m] { m.call_interval(); };
    cb.play_movie = [&m] { m.call_play_movie(); };
    cb.stop_movie = [&m] { m.call_stop_movie(); };
    cb.save_state = [&m] { m.call_save_state(); };
    cb.load_state = [&m] { m.call_load_state(); };
    cb.reset = [&m] { m.call_reset(); };
    // The shell reaches scripts through one subscriber of the seek-completed message: once.
    cb.seek_completed = [&m] { m.call_seek_completed(); };
    CoreCfg& c = headless::config().core;
    c.core_type = 2;
    c.vcr_backups = 0;
    c.vcr_readonly = 0;
    c.seek_savestate_interval = 10;
    c.seek_savestate_max_count = 20;
    headless::set_saves_folder(dir);
    headless::ctx().vr_set_speed_mode(CoreSpeedMode::UltraFastForward);
  }
  void TearDown() override {
    const auto realms = manager().get_realms();
    for (const auto& r : realms) r->stop();
    close_rom();
    drain_core_jobs();
    headless::params().callbacks = saved_callbacks;
    headless::params().get_keys = saved_keys;
    g_main_ctx.core = saved;
    for (auto& v : g_last_input) v.store(0);
    Host::TearDown();
  }

  CoreCtx& core() { return headless::ctx(); }

  void start_rom() {
    const fs::path rom = test_paths::data_dir() / "roms" / "demo.z64";
    headless::set_rom_folder(rom.parent_path());
    CoreResult r = CoreResult::res_cancelled;
    on_worker([&] { r = core().vr_start_rom(rom); });
    ASSERT_EQ(r, CoreResult::res_ok);
  }
  void close_rom() {
    if (!core().vr_get_launched()) return;
    on_worker([&] {
      core().vr_resume_emu();
      core().vr_close_rom(true);
    });
  }

  // Starts tests/lua/scripts/<name> behind the check functions and `globals` (Lua text).
  Script run_script(const std::string& name, const std::string& globals = {}) {
    std::ifstream in(test_paths::source_dir() / "lua" / "scripts" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return start(k_prelude + globals + text.str(), false, name);
  }

  // Pumps the dispatcher until the script sets `done` (or stops, or the limit passes).
  // The limit allows for the thread sanitizer, under which the core runs many times slower.
  bool pump_until_done(const Script& s, std::chrono::seconds limit = 180s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!in_manager(s)) return false;
      lua_getglobal(s.realm->state, "done");
      const bool done = lua_toboolean(s.realm->state, -1);
      lua_pop(s.realm->state, 1);
      if (done) return true;
      channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, 5ms);
    }
    return false;
  }

  // Records 120 samples from power-on with scripted d-pad input (left a third of the time, else
  // right), paused and stopped at the 120th; gives the Lua globals `movie_path`, `recorded` (each
  // sample's {right, left}) and `last_x` (the square's x at the last sample's poll), the emulator running.
  std::string record_120() {
    struct Seen {
      uint32_t sample, x;
    };
    std::mutex mutex;
    std::vector<Seen> recorded;
    uint32_t polls = 0;
    {
      std::lock_guard lock(hook_mutex);
      keys_hook = [&polls](int32_t channel, CoreButtons* s) {
        const uint32_t n = polls++;
        s->value = channel != 0 ? 0 : (n / 8) % 3 == 2 ? 0x0002u : 0x0001u;  // left a third of the time, else right
      };
      input_hook = [&](CoreButtons* sample, int32_t controller) {
        if (controller != 0 || core().vcr_get_task() != CoreVCRTask::task_recording) return;
        std::lock_guard lock(mutex);
        if (recorded.size() >= 120) return;
        recorded.push_back({sample->value, headless::rdram_word(0x00100008)});
        if (recorded.size() == 120) vr_pause_emu();
      };
    }
    const fs::path movie = dir / "replay.qmv";
    CoreResult r = CoreResult::res_cancelled;
    on_worker([&] { r = core().vcr_start_record(movie, 2, "lua", "replay"); });
    EXPECT_EQ(r, CoreResult::res_ok);
    const auto deadline = std::chrono::steady_clock::now() + 240s;  // slow under the sanitizers
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex);
        if (recorded.size() == 120 && vr_get_paused()) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    on_worker([&] { r = core().vcr_stop_all(); });
    {
      // Paused: no poll is under way.
      std::lock_guard lock(hook_mutex);
      keys_hook = nullptr;
      input_hook = nullptr;
    }
    EXPECT_EQ(recorded.size(), 120u);
    std::string globals = "movie_path = [[" + movie.string() + "]]\nrecorded = {";
    for (const auto& s : recorded)
      globals += std::string("{") + ((s.sample & 1) ? "true" : "false") + "," + ((s.sample & 2) ? "true" : "false") + "},";
    globals += "}\nlast_x = " + std::to_string(recorded.back().x) + "\n";
    on_worker([&] { core().vr_resume_emu(); });
    return globals;
  }

  void expect_done_and_clean(const Script& s) {
    ASSERT_FALSE(s.error) << *s.error;
    EXPECT_TRUE(pump_until_done(s)) << s.rec->printed() << global_string(s, "failures");
    EXPECT_EQ(global_string(s, "failures"), "");
  }
};

TEST_F(LuaCoreTest, FrameNumbersRiseAndTheSquareMovesFourPixelsWhileRightIsHeld) {
  auto s = run_script("frames_and_square.lua");
  start_rom();
  expect_done_and_clean(s);
}

// A state saved to memory and loaded again restores the frame and the square; slots 1 and 10 are the
// files ".st0" and ".st9" in the saves folder.
TEST_F(LuaCoreTest, AStateSavedToMemoryRestoresTheFrameAndTheSquare) {
  const std::string saves = g_config.saves_directory;
  g_config.saves_directory = dir.string();  // slot files go to the program's saves folder
  auto s = run_script("savestate_restore.lua");
  start_rom();
  expect_done_and_clean(s);
  std::vector<std::string> extensions;
  for (const auto& e : fs::directory_iterator(dir)) extensions.push_back(e.path().extension().string());
  EXPECT_NE(std::find(extensions.begin(), extensions.end(), ".st0"), extensions.end());
  EXPECT_NE(std::find(extensions.begin(), extensions.end(), ".st9"), extensions.end())
      << ::testing::PrintToString(extensions);
  g_config.saves_directory = saves;
}

// A recording of 120 samples from power-on replayed by a script.
TEST_F(LuaCoreTest, AScriptReplaysARecordingSampleBySample) {
  start_rom();
  const std::string globals = record_120();
  auto s = run_script("movie_replay.lua", globals);
  expect_done_and_clean(s);
}

// A seek back during a script's playback completes once for the script.
TEST_F(LuaCoreTest, ASeekBackCompletesOnce) {
  start_rom();
  const std::string globals = record_120();
  auto s = run_script("seek_once.lua", globals);
  expect_done_and_clean(s);
  // Events still on their way would arrive now.
  const auto until = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < until)
    channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, 5ms);
  EXPECT_EQ(global_int(s, "seeks"), 1);
}

// Breakpoints on the demo's frame loop: raised under the pure interpreter only.
struct LuaCoreEngineTest : LuaCoreTest, ::testing::WithParamInterface<int32_t> {};

TEST_P(LuaCoreEngineTest, ABreakpointOnTheFrameLoopFiresUnderThePureInterpreterOnly) {
  headless::config().core.core_type = GetParam();
  // main_loop of tests/roms/demo/demo.s (its link map: _start at 0x80000400, then 10 instructions).
  auto s = run_script("breakpoint.lua", std::string("loop = 0x80000428\nfires = ") +
                                            (GetParam() == 2 ? "true" : "false") + "\n");
  start_rom();
  expect_done_and_clean(s);
}

INSTANTIATE_TEST_SUITE_P(Engines, LuaCoreEngineTest, ::testing::Values(2, 1),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                           return std::string(i.param == 2 ? "Pure" : "Recompiler");
                         });

}  // namespace
