// Seek and warp modify timing on the demo ROM (no plugins, fastest speed mode), and the memory the
// seek savestates hold. The engine is chosen on the command line (default 2, the pure interpreter;
// 1 is the recompiler most users run).
//
//   seek_bench [engine] [frames back] [interval] [max count]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "config/config.h"
#include "core/run_control.h"
#include "core/vcr/services.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex mutex;
int32_t pause_point = -1;

bool wait_paused_at(int32_t sample, double limit_s = 600) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(limit_s);
  while (Clock::now() < deadline) {
    if (vr_get_paused() && vcr_current_sample.load() == sample && !headless::ctx().vcr_is_seeking())
      return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t engine = argc > 1 ? std::atoi(argv[1]) : 2;
  const int32_t back = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int32_t interval = argc > 3 ? std::atoi(argv[3]) : 10;
  const int32_t max_count = argc > 4 ? std::atoi(argv[4]) : 20;
  const int32_t length = back + 100;
  const std::filesystem::path rom = test_paths::data_dir() / "roms" / "demo.z64";

  headless::init();
  CoreParams& p = headless::params();
  uint64_t polls = 0;
  p.get_keys = [&](int32_t channel, CoreButtons* s) {
    s->value = channel == 0 ? uint32_t(polls++ * 2654435761u) : 0;
  };
  p.callbacks.input = [](CoreButtons*, int32_t) {
    bool pause;
    {
      std::lock_guard lock(mutex);
      pause = pause_point >= 0 && vcr_current_sample.load() + 1 == pause_point;
      if (pause) pause_point = -1;
    }
    if (pause) vr_pause_emu();
  };
  CoreCfg& c = headless::config().core;
  c.core_type = engine;
  c.is_frame_skip_enabled = 1;
  c.vcr_backups = 0;
  c.seek_savestate_interval = interval;
  c.seek_savestate_max_count = max_count;
  const auto dir = test_paths::scratch_dir("seek-bench");
  headless::set_saves_folder(dir);
  headless::set_rom_folder(rom.parent_path());
  headless::ctx().vr_set_speed_mode(CoreSpeedMode::UltraFastForward);
  if (headless::ctx().vr_start_rom(rom) != CoreResult::res_ok) {
    fmt::print(stderr, "cannot start {}\n", rom.string());
    return 1;
  }
  CoreCtx& ctx = headless::ctx();

  {
    std::lock_guard lock(mutex);
    pause_point = length;
  }
  auto t = Clock::now();
  ctx.vcr_start_record(dir / "bench.qmv", 1, "bench", "");
  ctx.vr_resume_emu();
  if (!wait_paused_at(length)) return fmt::print(stderr, "recording did not reach {}\n", length), 1;
  const double record_s = seconds_since(t);

  std::unordered_map<uint64_t, bool> frames;
  ctx.vcr_get_seek_savestate_frames(frames);
  std::vector<uint8_t> image;
  {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    ctx.st_do_memory(
        {}, CoreSTJob::Save,
        [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& i) {
          std::lock_guard lock(m);
          image = i;
          done = true;
          cv.notify_all();
        },
        true);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }

  fmt::print("engine {}, demo ROM, no plugins, interval {}, max count {}\n", engine,
             interval, max_count);
  fmt::print("record {} samples: {:.3f} s ({:.0f} samples/s)\n", length, record_s, length / record_s);
  fmt::print("seek savestates held: {} x {:.2f} MB = {:.1f} MB (bound {} x image)\n", frames.size(),
             image.size() / 1e6, frames.size() * image.size() / 1e6, max_count + 1);

  t = Clock::now();
  ctx.vcr_begin_seek(std::to_string(length - back), true);
  if (!wait_paused_at(length - back)) return fmt::print(stderr, "seek did not end\n"), 1;
  fmt::print("backward seek {} -> {} ({} frames): {:.3f} s\n", length, length - back, back, seconds_since(t));

  t = Clock::now();
  ctx.vcr_begin_seek(std::to_string(length), true);
  if (!wait_paused_at(length)) return fmt::print(stderr, "forward seek did not end\n"), 1;
  fmt::print("forward seek {} -> {}: {:.3f} s\n", length - back, length, seconds_since(t));

  std::vector<CoreButtons> inputs = ctx.vcr_get_inputs();
  const int32_t edit = length - 500;
  inputs[size_t(edit)].value ^= 0x80000000u;
  t = Clock::now();
  const CoreResult r = ctx.vcr_begin_warp_modify(inputs);
  if (r != CoreResult::res_ok || !wait_paused_at(length))
    return fmt::print(stderr, "warp modify failed\n"), 1;
  fmt::print("warp modify of sample {} at {} (500 back): {:.3f} s\n", edit, length, seconds_since(t));

  ctx.vcr_stop_all();
  ctx.vr_resume_emu();
  ctx.vr_close_rom(true);
  return 0;
}
