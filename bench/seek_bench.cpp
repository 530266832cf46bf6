// Seek and warp modify timing on the demo ROM (no plugins, fastest speed mode), the memory the seek
// savestates hold, what one seek savestate costs the emulation thread, and recording with and without
// seek savestates. The engine is chosen on the command line (default 2, the pure interpreter;
// 1 is the recompiler most users run).
//
//   seek_bench [engine] [frames back] [interval] [max count] [repeats]
//
// The warp modify and the recordings run `repeats` times (default 5); each run is printed and the
// median follows.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "core/run_control.h"
#include "core/vcr/movie_file.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex mutex;
int32_t pause_point = -1;

// The emulation pauses once the movie has reached `sample` (the poll hook reads it).
void pause_at(int32_t sample) {
  std::lock_guard lock(mutex);
  pause_point = sample;
}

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t engine = argc > 1 ? std::atoi(argv[1]) : 2;
  const int32_t back = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int32_t interval = argc > 3 ? std::atoi(argv[3]) : 10;
  const int32_t max_count = argc > 4 ? std::atoi(argv[4]) : 20;
  const int32_t repeats = std::max(argc > 5 ? std::atoi(argv[5]) : 5, 1);
  const int32_t length = back + 100;
  if (back < 500) return fmt::print(stderr, "frames back must be at least 500 (the warp modify edits 500 back)\n"), 2;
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

  pause_at(length);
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

  // The same warp modify several times (each edit flips the sample back and forth, so each replays
  // as far): the figure is noisy on a shared machine, the median less so.
  const int32_t edit = length - 500;
  std::vector<double> warp_runs;
  for (int32_t run = 0; run < repeats; ++run) {
    std::vector<CoreButtons> inputs = ctx.vcr_get_inputs();
    inputs[size_t(edit)].value ^= 0x80000000u;
    t = Clock::now();
    const CoreResult r = ctx.vcr_begin_warp_modify(inputs);
    // The seek savestate is loaded once the current sample has gone back before the edit.
    double loaded_s = -1;
    while (r == CoreResult::res_ok && seconds_since(t) < 600) {
      if (vcr_current_sample.load() <= edit) {
        loaded_s = seconds_since(t);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (r != CoreResult::res_ok || !wait_paused_at(length))
      return fmt::print(stderr, "warp modify failed\n"), 1;
    warp_runs.push_back(seconds_since(t));
    fmt::print("warp modify of sample {} at {} (500 back): {:.3f} s (seek savestate loaded after {:.3f} s)\n",
               edit, length, warp_runs.back(), loaded_s);
  }
  fmt::print("warp modify 500 back, median of {}: {:.3f} s\n", repeats, median(warp_runs));

  ctx.vcr_stop_all();

  // A long movie: the recording extended to 500,000 samples and played back from its start savestate,
  // 1000 samples with seek savestates every `interval` samples and 1000 without; the difference over
  // the savestates taken is the time of one, the copy of the whole movie into it included. Then a
  // backward seek in it, which loads one.
  {
    constexpr uint32_t long_length = 500'000;
    constexpr int32_t played = 1000;
    CoreVCRMovieHeader header;
    std::vector<CoreButtons> samples;
    if (vcr_parse_header(dir / "bench.qmv", &header) != CoreResult::res_ok ||
        vcr_read_inputs(dir / "bench.qmv", samples) != CoreResult::res_ok) {
      return fmt::print(stderr, "cannot read the recording\n"), 1;
    }
    for (uint32_t k = uint32_t(samples.size()); k < long_length; ++k)
      samples.push_back({uint32_t(k * 2654435761u)});
    header.length_samples = long_length;
    std::error_code ec;
    std::filesystem::copy_file(dir / "bench.st", dir / "long.st",
                               std::filesystem::copy_options::overwrite_existing, ec);
    t = Clock::now();
    if (ec || !write_movie_impl(header, samples, dir / "long.qmv", true))
      return fmt::print(stderr, "cannot write the long movie\n"), 1;
    fmt::print("long movie: {} samples written in {:.3f} s\n", long_length, seconds_since(t));
    double per_run[2] = {};
    for (const int32_t each : {0, std::max(interval, 1)}) {
      c.seek_savestate_interval = each;
      c.vcr_readonly = 1;
      pause_at(played);
      const SavestateSaveTime before = savestates_save_time();
      t = Clock::now();
      if (ctx.vcr_start_playback(dir / "long.qmv") != CoreResult::res_ok)
        return fmt::print(stderr, "long playback failed\n"), 1;
      ctx.vr_resume_emu();
      if (!wait_paused_at(played)) return fmt::print(stderr, "long playback did not reach {}\n", played), 1;
      per_run[each ? 1 : 0] = seconds_since(t);
      if (each) {
        // One at every interval-th sample (the oldest are purged beyond the max count).
        const double n = double(played / each);
        fmt::print(
            "long movie, {} samples played: {:.3f} s without seek savestates, {:.3f} s with {:.0f} made "
            "(interval {})\n",
            played, per_run[0], per_run[1], n, each);
        fmt::print("  time per seek savestate: {:.2f} ms\n", (per_run[1] - per_run[0]) * 1e3 / n);
        const SavestateSaveTime after = savestates_save_time();
        const uint64_t saves = after.saves - before.saves;
        fmt::print("  emulation thread per seek savestate: {:.2f} ms ({} saves)\n",
                   saves ? (after.nanoseconds - before.nanoseconds) / 1e6 / double(saves) : 0.0, saves);
        t = Clock::now();
        ctx.vcr_begin_seek(std::to_string(played / 2), true);
        if (!wait_paused_at(played / 2)) return fmt::print(stderr, "long backward seek did not end\n"), 1;
        fmt::print("  backward seek {} -> {} in the long movie: {:.3f} s\n", played, played / 2,
                   seconds_since(t));
      }
      ctx.vcr_stop_all();
    }
  }

  // Recording with and without seek savestates: what taking them costs a user who records. The two
  // alternate, so that a change of the machine's load falls on both alike; the ratio is the median's.
  {
    constexpr int32_t recorded = 1000;
    const int32_t each = std::max(interval, 1);
    std::vector<double> without_runs, with_runs, ratios, per_save_ms;
    for (int32_t run = 0; run < repeats; ++run) {
      double per_run[2] = {};
      for (const int32_t every : {0, each}) {
        c.seek_savestate_interval = every;
        c.vcr_readonly = 0;
        pause_at(recorded);
        const SavestateSaveTime before = savestates_save_time();
        t = Clock::now();
        ctx.vcr_start_record(dir / "rec.qmv", 1, "bench", "");
        ctx.vr_resume_emu();
        if (!wait_paused_at(recorded)) return fmt::print(stderr, "recording did not reach {}\n", recorded), 1;
        per_run[every ? 1 : 0] = seconds_since(t);
        const SavestateSaveTime after = savestates_save_time();
        ctx.vcr_stop_all();
        if (every) {
          const uint64_t saves = after.saves - before.saves;
          per_save_ms.push_back(saves ? (after.nanoseconds - before.nanoseconds) / 1e6 / double(saves) : 0.0);
        }
      }
      without_runs.push_back(per_run[0]);
      with_runs.push_back(per_run[1]);
      ratios.push_back(100.0 * per_run[0] / per_run[1]);
      fmt::print(
          "record {} samples: {:.3f} s without seek savestates, {:.3f} s with one every {} ({:.0f} % of the "
          "speed without)\n",
          recorded, per_run[0], per_run[1], each, ratios.back());
      fmt::print("  emulation thread per seek savestate while recording: {:.2f} ms\n", per_save_ms.back());
    }
    fmt::print(
        "record {} samples, median of {}: {:.3f} s without, {:.3f} s with seek savestates, {:.0f} % of the speed "
        "without; emulation thread {:.2f} ms per seek savestate\n",
        recorded, repeats, median(without_runs), median(with_runs), median(ratios), median(per_save_ms));
  }

  ctx.vr_resume_emu();
  ctx.vr_close_rom(true);
  return 0;
}
