// Speed of the capture manager's whole path at 640 x 480 and 60 fps: per frame one VI, one poll
// (the Plugin read copies the picture source's frame and places it) and one AI buffer of 533 or 534
// sample frames from RDRAM, into the ffmpeg encoder with the project's ffmpeg reading "-c copy -f
// null". Beside it, the encoder alone with the same frames and sound (the encoder's own figure): the
// manager's share is the difference. Under Windows also the Hybrid read alone (the picture drawn into
// a bitmap of a real window's DC and read back), in milliseconds per frame. Rounds alternate; the
// median and best are printed.
//
// Usage: capture_bench [frames] [rounds]   (default 600 frames, 3 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "config/config.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/capture/ffmpeg_encoder.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

namespace {

constexpr int k_width = 640, k_height = 480, k_fps = 60, k_rate = 32000;
constexpr char k_options[] = "-v error -c copy -f null";
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> g_picture(static_cast<size_t>(k_width) * k_height * 4);
std::vector<uint32_t> g_rdram(0x800000 / 4);
uint32_t g_ai[10];
CoreCtx g_core;
CoreROMHeader g_header{};

size_t audio_frames_for(int i) {
  return static_cast<size_t>(k_rate) * (i + 1) / k_fps - static_cast<size_t>(k_rate) * i / k_fps;
}

std::filesystem::path out_path() {
  return std::filesystem::temp_directory_path() / "quillon-capture-bench.nut";
}

double run_encoder(int frames) {
  WinFFmpegEncoder enc;
  if (auto error = enc.start({out_path(), k_width, k_height, k_fps, k_rate, false})) {
    std::fprintf(stderr, "start failed: %s\n", error->c_str());
    std::exit(1);
  }
  const auto* audio = reinterpret_cast<const uint8_t*>(g_rdram.data()) + 0x280000;
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (!enc.append_audio(audio, audio_frames_for(i) * 4, 16) || !enc.append_video(g_picture.data())) {
      std::fprintf(stderr, "append failed at frame %d\n", i);
      std::exit(1);
    }
  }
  enc.stop();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double run_manager(int frames) {
  g_config.capture_mode = 0;
  if (!CaptureManager::start_capture_impl(out_path(), Config::FFmpeg, false)) {
    std::fprintf(stderr, "manager start failed\n");
    std::exit(1);
  }
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    g_ai[0] = 0x280000;
    g_ai[1] = static_cast<uint32_t>(audio_frames_for(i) * 4);
    CaptureManager::write_audio();
    CaptureManager::on_vi();
    CaptureManager::write_video();
  }
  CaptureManager::stop_capture_impl();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

#ifdef _WIN32
// Takes every frame and writes nothing: the Hybrid figure is the read alone.
class NullEncoder final : public Encoder {
 public:
  std::optional<std::string> start(Params) override { return std::nullopt; }
  bool stop() override { return true; }
  bool append_video(const uint8_t*) override { return true; }
  bool append_audio(const uint8_t*, size_t, uint8_t) override { return true; }
  std::string get_extension() const override { return ".mp4"; }
};

// Milliseconds per Hybrid read of a 640 x 480 picture in a real window.
double run_hybrid(int frames) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonCaptureBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                              nullptr, nullptr, wc.hInstance, nullptr);
  CaptureManager::set_main_window(hwnd);
  g_config.capture_mode = 3;
  CaptureManager::Hooks h = CaptureManager::set_hooks({});
  CaptureManager::Hooks null_encoder = h;
  null_encoder.make_encoder = [](int32_t) -> std::unique_ptr<Encoder> { return std::make_unique<NullEncoder>(); };
  CaptureManager::set_hooks(null_encoder);
  CaptureManager::start_capture_impl(out_path(), Config::FFmpeg, false);
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) CaptureManager::readscreen();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  CaptureManager::stop_capture_impl();
  CaptureManager::set_hooks(h);
  CaptureManager::set_main_window(nullptr);
  DestroyWindow(hwnd);
  return s * 1000.0 / frames;
}
#endif

void summary(const char* name, std::vector<double> fps) {
  std::sort(fps.begin(), fps.end());
  std::printf("%-34s median %8.1f frames/s  best %8.1f frames/s  (%5.2fx real time)\n", name, fps[fps.size() / 2],
              fps.back(), fps[fps.size() / 2] / k_fps);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  g_config.ffmpeg_path = std::filesystem::path(CAPTURE_FFMPEG).make_preferred().string();
  g_config.ffmpeg_options = k_options;
  // No synchronisation: both write every frame whatever the rate the sound arrives at.
  g_config.synchronization_mode = 0;
  Main::set_gui_thread();
  for (size_t i = 0; i < g_picture.size(); ++i) g_picture[i] = static_cast<uint8_t>(i * 13);
  for (size_t i = 0; i < g_rdram.size(); ++i) g_rdram[i] = static_cast<uint32_t>(i * 2654435761u);
  g_header.country_code = 'E';
  g_core.rdram = g_rdram.data();
  g_core.ai_register = g_ai;
  g_core.vr_get_rom_header = [] { return &g_header; };
  g_core.vr_get_vis_per_second = [](uint16_t) { return 60u; };
  g_ai[5] = 15;
  g_main_ctx.core = &g_core;
  CaptureManager::Hooks h;
  h.qve_available = [] { return true; };
  h.picture_size = [](int32_t* w, int32_t* hh) { *w = k_width, *hh = k_height; };
  h.picture_copy = [](void* d, int32_t, int32_t) {
    std::memcpy(d, g_picture.data(), g_picture.size());
    return true;
  };
  h.window_info = [] { return Main::WindowInfo{k_width, k_height, 0}; };
  h.overlay_repaint = [] {};
  h.overlay_blit = [](void*) {};
  CaptureManager::set_hooks(h);

  std::vector<double> encoder, manager;
  for (int r = 0; r < rounds; ++r) {
    encoder.push_back(frames / run_encoder(frames));
    manager.push_back(frames / run_manager(frames));
  }
  std::printf("%d frames of %d x %d, %d rounds\n", frames, k_width, k_height, rounds);
  summary("encoder alone", encoder);
  summary("manager (Plugin read) + encoder", manager);
  std::sort(encoder.begin(), encoder.end());
  std::sort(manager.begin(), manager.end());
  std::printf("manager's share of a frame: %+.1f%% (median against median)\n",
              (encoder[encoder.size() / 2] / manager[manager.size() / 2] - 1.0) * 100.0);
#ifdef _WIN32
  std::printf("Hybrid read alone: %.2f ms per frame\n", run_hybrid(std::min(frames, 120)));
#endif
  std::error_code ec;
  std::filesystem::remove(out_path(), ec);
  return 0;
}
