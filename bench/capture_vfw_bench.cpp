// Speed of the AVI capture: the resampler's throughput (32 kHz stereo to 44.1 kHz, in the runs the
// game gives, as a factor over real time), and, where Video for Windows exists, uncompressed 640 x 480
// frames a second through WinVFWEncoder with its audio beside bare AVIStreamWrite calls of the same
// frames into a file of the same layout (the figure to stay within 10% of). The writers take turns
// for several rounds; the median and best of each are printed.
//
// Usage: capture_vfw_bench [frames] [rounds]   (default 600 frames, 3 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "config/config.h"
#include "frontend/capture/avi_file.h"
#include "frontend/capture/resampler.h"
#include "frontend/capture/vfw_encoder.h"

namespace {

constexpr int k_width = 640, k_height = 480, k_fps = 60, k_rate = 32000;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The processor time this process has used, in seconds: on a loaded machine the wall clock mostly
// measures the other processes.
double cpu_seconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto s = [](const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
  return s(kernel) + s(user);
#else
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
#endif
}

size_t audio_frames_for(int i) {
  return static_cast<size_t>(k_rate) * (i + 1) / k_fps - static_cast<size_t>(k_rate) * i / k_fps;
}

std::vector<uint8_t> make_audio() {
  std::vector<uint8_t> a(534 * 4);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 3);
  return a;
}

#ifdef _WIN32
std::vector<std::vector<uint8_t>> make_frames() {
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> frame(static_cast<size_t>(k_width) * k_height * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13 + f * 71);
    frames.push_back(std::move(frame));
  }
  return frames;
}

#endif

struct Factor {
  double wall, cpu;
};

// Two minutes of game sound through the resampler in runs of one frame each: real time over the
// time taken, by the wall clock and by the processor time used.
Factor resampler_factor() {
  const auto audio = make_audio();
  const int runs = 60 * 60 * 2;
  rsmp_reset();
  const uint8_t* out = nullptr;
  size_t produced = 0;
  const auto t0 = Clock::now();
  const double c0 = cpu_seconds();
  for (int i = 0; i < runs; ++i) {
    const int n = rsmp_resample(&out, 44100, audio.data(), k_rate, 16, static_cast<int>(audio_frames_for(i) * 4));
    produced += static_cast<size_t>(std::max(n, 0));
  }
  const double s = seconds_since(t0), c = cpu_seconds() - c0;
  if (produced == 0) std::exit(1);
  const double sound = runs / static_cast<double>(k_fps);
  return {sound / s, sound / c};
}

#ifdef _WIN32
double run_encoder(const std::vector<std::vector<uint8_t>>& frames, const std::vector<uint8_t>& audio, int count,
                   const std::filesystem::path& out) {
  g_config.synchronization_mode = 1;
  WinVFWEncoder enc;
  if (auto error = enc.start({out, k_width, k_height, k_fps, k_rate, false})) {
    std::fprintf(stderr, "start failed: %s\n", error->c_str());
    std::exit(1);
  }
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!enc.append_audio(audio.data(), audio_frames_for(i) * 4, 16) ||
        !enc.append_video(frames[i % frames.size()].data())) {
      std::fprintf(stderr, "append failed at frame %d\n", i);
      std::exit(1);
    }
  }
  enc.stop();
  return seconds_since(t0);
}

// The library's calls alone: the same streams and formats, one AVIStreamWrite a frame, no sound.
double run_bare(const std::vector<std::vector<uint8_t>>& frames, int count, const std::filesystem::path& out,
                const AviCompressOptions& options) {
  const AviFile::Api api = AviFile::system_api();
  std::filesystem::remove(out);
  api.init();
  AviFile::File file = api.open(out);
  AviFile::StreamInfo info;
  info.type = AviPreset::fourcc("vids");
  info.scale = 1;
  info.rate = k_fps;
  AviFile::Stream video = file ? api.create_stream(file, info) : nullptr;
  AviFile::Stream compressed = video ? api.make_compressed(video, options) : nullptr;
  uint8_t format[40] = {40};
  const uint32_t w = k_width, h = k_height, size = k_width * k_height * 4;
  std::memcpy(format + 4, &w, 4);
  std::memcpy(format + 8, &h, 4);
  format[12] = 1;
  format[14] = 32;
  std::memcpy(format + 20, &size, 4);
  if (!compressed || !api.set_format(compressed, format, sizeof(format))) {
    std::fprintf(stderr, "bare writer: the file could not be made\n");
    std::exit(1);
  }
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!api.write(compressed, i, 1, frames[i % frames.size()].data(), size, AviFile::k_keyframe)) std::exit(1);
  api.release_stream(compressed);
  api.release_stream(video);
  api.release_file(file);
  api.exit();
  return seconds_since(t0);
}

double report(const char* name, int frames, double seconds) {
  const double fps = frames / seconds;
  std::printf("%-40s %8.1f frames/s  %6.2fx real time\n", name, fps, fps / k_fps);
  return fps;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  [[maybe_unused]] const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  std::vector<double> wall, cpu;
  for (int r = 0; r < rounds; ++r) {
    const Factor f = resampler_factor();
    wall.push_back(f.wall);
    cpu.push_back(f.cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("resampler, 32000 -> 44100 Hz stereo (goal: 50x real time)\n");
  std::printf("  by the wall clock:      median %6.1fx, best %6.1fx real time\n", wall[wall.size() / 2], wall.back());
  std::printf("  by the processor time:  median %6.1fx, best %6.1fx real time\n", cpu[cpu.size() / 2], cpu.back());

#ifdef _WIN32
  const auto dir = std::filesystem::temp_directory_path() / "quillon-vfw-bench";
  std::filesystem::create_directories(dir);
  AviCompressOptions options;
  options.fcc_type = AviPreset::fourcc("vids");
  AviPreset::set_path_for_tests(dir / "avi.cfg");
  AviPreset::save(dir / "avi.cfg", options);
  const auto media = make_frames();
  const auto audio = make_audio();
  std::printf("%d uncompressed frames of %d x %d at %d fps, %d Hz audio\n", frames, k_width, k_height, k_fps, k_rate);
  const char* names[2] = {"WinVFWEncoder, with sound", "bare AVIStreamWrite, frames only"};
  std::vector<double> fps[2];
  for (int r = 0; r < rounds; ++r) {
    fps[0].push_back(report(names[0], frames, run_encoder(media, audio, frames, dir / "encoder.avi")));
    fps[1].push_back(report(names[1], frames, run_bare(media, frames, dir / "bare.avi", options)));
  }
  std::printf("median and best of %d rounds:\n", rounds);
  for (int i = 0; i < 2; ++i) {
    std::sort(fps[i].begin(), fps[i].end());
    std::printf("%-40s %8.1f frames/s  %8.1f frames/s\n", names[i], fps[i][fps[i].size() / 2], fps[i].back());
  }
  std::printf("encoder / bare (median): %.1f%%\n", 100.0 * fps[0][fps[0].size() / 2] / fps[1][fps[1].size() / 2]);
  std::filesystem::remove_all(dir);
#else
  std::printf("AVI writing: Video for Windows exists on Windows only\n");
#endif
  return 0;
}
