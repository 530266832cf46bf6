// Frame read-backs per second through the plugin's export (render-thread round trip, glFinish,
// glReadPixels and the red/blue swap) at 640 x 480 and 1920 x 1080, on a real OpenGL context.
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#if QN_BENCH_HAVE_GL
#include "plugins/video/orvo_video.h"
#include "plugins/video/render_queue.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_context.h"
#include "tests/support/fake_video_host.h"
#include "tests/video/support/sdl_gl_services.h"

namespace {

void send(uint8_t type, const void* payload = nullptr) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = const_cast<void*>(payload);
  VireoBuiltinOrvoVideoProcessEvent(e);
}

double readbacks_per_second(uint32_t width, uint32_t height) {
  VideoSettings s;
  s.windowed_width = width;
  s.windowed_height = height;
  vid_config_store(s);
  send(VireoSpec::event_rom_open);
  int32_t w = 0, h = 0;
  VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
  std::vector<uint8_t> buffer(size_t(w) * h * 4);
  for (int i = 0; i < 10; ++i) VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
  // The best of five samples of at least half a second each.
  double best = 0;
  for (int sample = 0; sample < 5; ++sample) {
    int count = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
      VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
      ++count;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 0.5);
    if (count / seconds > best) best = count / seconds;
  }
  send(VireoSpec::event_close);
  return best;
}

}  // namespace

int main() {
  // No data folder: the settings stay as the bench stores them.
  fake_video_host::set_data_folder({});
  send(VireoSpec::event_attach, fake_video_host::services());
  send(VireoSpec::event_gl_services, sdl_gl_services::services());
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{640, 480}, {1920, 1080}}) {
    const double rate = readbacks_per_second(w, h);
    std::printf("video read-back %ux%u: %.0f per second (%s)\n", w, h, rate,
                vid_is_gles() ? "OpenGL ES" : "desktop OpenGL");
    send(VireoSpec::event_attach, fake_video_host::services());
  }
  for (const auto& line : fake_video_host::logs())
    std::printf("  [%s] %s\n", line.level.c_str(), line.text.c_str());
  return 0;
}
#else
int main() {
  std::printf("video read-back: no OpenGL context services in this build (SDL is not part of it)\n");
  return 0;
}
#endif
