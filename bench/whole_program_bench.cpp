// The whole program's cost of the picture: the triangle ROM (one graphics task a frame) through the
// headless host, the real core, Orvo RSP and the chosen plugins at fast-forward speed (no speed
// limit; frames drawn as the front end's timer asks for them), 3,000 VIs counted from the start
// (start-up included), best of three runs each: with No Video, with Orvo Video, and with Orvo Video
// and Orvo Audio. Prints seconds, VIs per second and each run's share of the No Video speed, and exits
// with status 1 when a run does not reach its VIs.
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
  return ok ? 0 : 1;
}
