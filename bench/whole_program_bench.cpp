// The whole program's cost of the picture: the triangle ROM (one graphics task a frame) through the
// headless host, the real core, Orvo RSP and the chosen plugins at fast-forward speed (no speed
// limit; frames drawn as the front end's timer asks for them), 3,000 VIs counted from the start
// (start-up included), best of three runs each: with No Video, with Orvo Video, and with Orvo Video
// and Orvo Audio. Prints seconds, VIs per second and each run's share of the No Video speed, and exits
// with status 1 when a run does not reach its VIs.
//
// Built for Windows, it then does the same with quillon.exe itself (under Wine: tools/wine-session.sh):
// the program starts with the ROM and a Lua script that switches to fast-forward and closes the program
// once the ROM has completed as many graphics tasks (one a frame) as VIs are asked for; the time is the
// whole program's, start-up and shutdown included, one run each, with No Video and with Orvo Video.
//   whole_program_bench [VIS] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif
#if QN_BENCH_HAVE_E2E
#include <fstream>

#include "config/config.h"
#include "tests/e2e/support/e2e_harness.h"
#endif

#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
  const char* name;
  const char* video;
  const char* audio;
};

double run_seconds(const Setup& setup, uint64_t vis, const fs::path& scratch, bool& reached) {
  headless::RunOptions o;
  o.rom = test_paths::data_dir() / "roms" / "video_triangle.z64";
  o.video_plugin = setup.video;
  o.audio_plugin = setup.audio;
  o.speed = CoreSpeedMode::FastForward;
  o.vis = vis;
  o.timeout_ms = 300'000;
  o.saves_dir = scratch / "saves";
  const auto start = std::chrono::steady_clock::now();
  const headless::RunResult r = headless::run(o);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reached = r.start_result == CoreResult::res_ok && r.reason == headless::StopReason::reached;
  if (!reached) std::printf("  %s: the run did not reach %llu VIs\n", setup.name, (unsigned long long)vis);
  return s;
}

#if QN_BENCH_HAVE_E2E
// Seconds of a quillon.exe run to `tasks` completed tasks; 0 when it did not end by itself in time.
double program_seconds(const char* name, const char* video, uint64_t tasks) {
  e2e::Case c;
  c.name = std::string("whole-program-") + name;
  const fs::path root = e2e::prepare(c);
  fs::copy_file(test_paths::data_dir() / "roms" / "video_triangle.z64", root / "video_triangle.z64",
                fs::copy_options::overwrite_existing);
  {
    std::ofstream script(root / "bench.lua", std::ios::binary);
    // Result 0 of the ROM counts its completed tasks; the interval callback runs on the program's 16 ms
    // timer, so it costs the emulation nothing.
    script << "local tasks = " << tasks << "\n"
           << "emu.set_speed_mode(1)\n"
              "emu.atinterval(function()\n"
              "  if memory.readdword(0x80100000) >= tasks then os.exit() end\n"
              "end)\n";
  }
  c.args = {"--rom", e2e::u8(root / "video_triangle.z64"), "--lua", e2e::u8(root / "bench.lua")};
  c.edit = [video](Config& cfg) { cfg.selected_video_plugin = video; };
  c.timeout_ms = 300'000;
  const auto start = std::chrono::steady_clock::now();
  const e2e::Outcome o = e2e::run(c);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!o.started || o.timed_out) {
    std::printf("  %s: quillon.exe did not end by itself (%s)\n", name, o.started ? "timed out" : "no start");
    return 0;
  }
  return s;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const uint64_t vis = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path scratch = test_paths::scratch_dir("whole_program_bench");
  fs::create_directories(scratch / "appdata");
  fs::create_directories(scratch / "saves");
#if defined(_WIN32)
  SetEnvironmentVariableW(L"LOCALAPPDATA", (scratch / "appdata").wstring().c_str());
#else
  setenv("LOCALAPPDATA", (scratch / "appdata").c_str(), 1);
#endif
  headless::init();
  const Setup setups[] = {{"No Video, No Audio", "<builtin>/NoVideo", "<builtin>/NoAudio"},
                          {"Orvo Video, No Audio", "", "<builtin>/NoAudio"},
                          {"Orvo Video, Orvo Audio", "", ""}};
  bool ok = true;
  double reference = 0;
  std::printf("triangle ROM, %llu VIs at fast-forward speed, best of %d:\n", (unsigned long long)vis, runs);
  for (const Setup& setup : setups) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
      bool reached = false;
      best = std::min(best, run_seconds(setup, vis, scratch, reached));
      ok = ok && reached;
    }
    const double rate = double(vis) / best;
    if (reference == 0) reference = rate;
    std::printf("  %-24s %6.2f s  %7.0f VI/s  %5.1f %% of No Video\n", setup.name, best, rate,
                100.0 * rate / reference);
  }
#if QN_BENCH_HAVE_E2E
  std::printf("quillon.exe, the triangle ROM to %llu tasks at fast-forward speed, start-up included:\n",
              (unsigned long long)vis);
  const double none = program_seconds("novideo", "<builtin>/NoVideo", vis);
  const double orvo = program_seconds("orvovideo", "", vis);
  ok = ok && none > 0 && orvo > 0;
  if (none > 0 && orvo > 0) {
    std::printf("  %-24s %6.2f s  %7.0f tasks/s  100.0 %% of No Video\n", "No Video", none,
                double(vis) / none);
    std::printf("  %-24s %6.2f s  %7.0f tasks/s  %5.1f %% of No Video\n", "Orvo Video", orvo,
                double(vis) / orvo, 100.0 * none / orvo);
  }
#endif
  return ok ? 0 : 1;
}
