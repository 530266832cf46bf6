// One synthetic F3DEX2 frame through the video plugin: 2,000 textured, shaded, depth-tested triangles
// (64 vertex commands of 32 vertices, 1,000 two-triangle commands, four 32 x 32 RGBA16 textures,
// covering the 640 x 480 frame about twice). Prints frames per second drawn and read back on a real
// OpenGL ES context and on a desktop one, and the time of interpreting the same list over an OpenGL
// table that does nothing. A figure is only worth printing for a frame that was drawn: any OpenGL
// error, logged error or warning, or a missing picture fails the bench (exit status 1).
// With --check (as CI runs it) each frame is drawn a few times and nothing is timed: the exit status
// is the result.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/orvo_video.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/render_queue.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_context.h"
#include "tests/support/fake_video_host.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/gfx_words.h"
#if QN_BENCH_HAVE_GL
#include "tests/video/support/noop_gl.h"
#include "tests/video/support/sdl_gl_services.h"
#endif

namespace {

namespace db = dlist_builder;

// --check: a few frames, no timing.
bool g_check = false;
namespace frh = fake_rsp_host;

constexpr uint32_t kProjection = 0x300000, kModelview = 0x300100, kViewport = 0x300200;
constexpr uint32_t kVertices = 0x310000, kTextures = 0x340000;

void send(uint8_t type, const void* payload = nullptr) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = const_cast<void*>(payload);
  VireoBuiltinOrvoVideoProcessEvent(e);
}

void write_frame() {
  db::write_microcode("RSP Gfx ucode F3DEX         2.02", 9);
  db::write_task({});
  gfx::write_pixel_projection(kProjection);
  gfx::write_identity(kModelview);
  gfx::write_viewport(kViewport);
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t i = 0; i < 32 * 32; ++i)
      frh::rdram_w16(kTextures + 2048 * k + 2 * i, int16_t(uint16_t((i * 2654435761u >> (k * 3)) | 1)));
  gfx::Writer w(db::kList);
  w << gfx::color_image(0x400000) << gfx::scissor(0, 0, 320, 240) << gfx::geometry_mode(1)
    << gfx::matrix(kProjection, true) << gfx::matrix(kModelview, false) << gfx::viewport(kViewport)
    << gfx::depth_image(0x480000) << gfx::other_modes(0x2000, 0x30) << gfx::combine_texel0()
    << gfx::texture(1, 1, 0, true);
  uint32_t commands = 0;
  for (uint32_t block = 0; block < 64; ++block) {
    if (block % 16 == 0) {
      const uint32_t texture = kTextures + 2048 * (block / 16);
      w << gfx::pipe_sync() << gfx::set_texture_image(0, 2, 1, texture) << gfx::set_tile(7, 0, 2, 0, 0)
        << gfx::load_block(7, 1024, 256) << gfx::pipe_sync() << gfx::set_tile(0, 0, 2, 8, 0)
        << gfx::tile_size(0, 32, 32);
    }
    // An 8 x 4 grid of 12-pixel cells; its origin walks over the picture.
    const int16_t ox = int16_t((block % 4) * 80), oy = int16_t((block / 4) % 7 * 34);
    const uint32_t base = kVertices + 512 * block;
    for (uint32_t i = 0; i < 32; ++i) {
      const int16_t gx = int16_t(i % 8), gy = int16_t(i / 8);
      gfx::write_vertex(base + 16 * i,
                        {int16_t(ox + 12 * gx), int16_t(oy + 12 * gy), int16_t(block * 10 - 320),
                         int16_t(gx * 4), int16_t(gy * 8), 0xFFFFFFFF - i * 0x04030200});
    }
    w << gfx::vertices(base, 0, 32);
    const uint32_t quads = block < 40 ? 16 : 15;
    for (uint32_t q = 0; q < quads; ++q) {
      const uint32_t cx = q % 7, cy = (q / 7) % 3;
      const uint32_t a = cy * 8 + cx, b = a + 1, c = a + 8, d = a + 9;
      w << gfx::triangles(a, b, d, a, d, c);
      ++commands;
    }
  }
  w << gfx::end();
  if (commands != 1000) std::printf("(the frame holds %u two-triangle commands)\n", commands);
}

template <class F>
double best_seconds_per_call(F f, double sample_seconds) {
  if (g_check) {
    f();
    return 0;
  }
  double best = 1e30;
  for (int sample = 0; sample < 5; ++sample) {
    long count = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    do {
      f();
      ++count;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < sample_seconds);
    best = std::min(best, seconds / double(count));
  }
  return best;
}

void interpret_without_gl() {
  noop_gl::load(true);
  gbi_init();
  geom_reset();
  rdp_reset();
  vid_reset_task_state();
  depth_list_init();
  texcache_init();
  combiner_init();
  rdp_mark_all_dirty();
  geom_mark_all_dirty();
  vid_process_dlist();
  const double s = best_seconds_per_call([] { vid_process_dlist(); }, 0.2);
  if (!g_check) std::printf("video frame interpreted over a do-nothing OpenGL: %.3f ms\n", s * 1e3);
  combiner_destroy();
  texcache_destroy();
  depth_list_init();
  gbi_init();
  video_gl_unload();
}

// Error and warning lines the plugin logged since `from`; each is printed.
size_t print_problems(size_t from) {
  const auto logs = fake_video_host::logs();
  size_t problems = 0;
  for (size_t i = from; i < logs.size(); ++i)
    if (logs[i].level == "error" || logs[i].level == "warn") {
      std::printf("  [%s] %s\n", logs[i].level.c_str(), logs[i].text.c_str());
      ++problems;
    }
  return problems;
}

#if QN_BENCH_HAVE_GL
// The frame drawn and read back on a real context; false when OpenGL reported an error, the plugin
// logged one, or the picture is not there (the first block's triangles cover console (0..84, 0..24)
// with textures whose texels are almost never black).
bool frame_on_context(const VireoGLServices* services, const char* wanted) {
  const size_t log_start = fake_video_host::logs().size();
  send(VireoSpec::event_gl_services, services);
  vid_config_store(VideoSettings{});
  send(VireoSpec::event_rom_open);
  int32_t w = 0, h = 0;
  VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
  std::vector<uint8_t> buffer(size_t(w) * size_t(h) * 4);
  // Every task checks the OpenGL error state on the render thread once the list is drawn.
  GLenum first_error = GL_NO_ERROR;
  video_testing::set_dlist_override([&first_error] {
    vid_process_dlist();
    const GLenum e = gl.GetError ? gl.GetError() : GL_NO_ERROR;
    if (first_error == GL_NO_ERROR) first_error = e;
  });
  auto frame = [&] {
    VireoBuiltinOrvoVideoProcessDList();
    VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
  };
  for (int i = 0; i < 5; ++i) frame();
  const double s = best_seconds_per_call(frame, 0.5);
  const bool gles = vid_is_gles();
  video_testing::set_dlist_override(nullptr);
  size_t lit = 0, looked = 0;
  for (uint32_t y = 2 * uint32_t(h) / 240; y < 22 * uint32_t(h) / 240; y += 3)
    for (uint32_t x = 4 * uint32_t(w) / 320; x < 80 * uint32_t(w) / 320; x += 3, ++looked) {
      const uint8_t* p = &buffer[(size_t(uint32_t(h) - 1 - y) * uint32_t(w) + x) * 4];
      if (p[0] | p[1] | p[2]) ++lit;
    }
  send(VireoSpec::event_rom_closed);
  send(VireoSpec::event_close);
  send(VireoSpec::event_attach, fake_video_host::services());
  bool ok = true;
  if (first_error != GL_NO_ERROR) {
    std::printf("  OpenGL error 0x%04X after a frame\n", unsigned(first_error));
    ok = false;
  }
  if (looked == 0 || lit * 10 < looked * 9) {
    std::printf("  the drawn frame is missing: %zu of %zu pixels under the triangles are lit\n", lit, looked);
    ok = false;
  }
  if (print_problems(log_start) != 0) ok = false;
  if (g_check)
    std::printf("video frame %dx%d drawn and read back, %s: %s\n", w, h, gles ? "OpenGL ES" : "desktop OpenGL",
                ok ? "ok" : "FAILED");
  else
    std::printf("video frame %dx%d drawn and read back, %s: %.0f frames per second%s\n", w, h,
                gles ? "OpenGL ES" : "desktop OpenGL", 1 / s, ok ? "" : " (FAILED)");
  if (std::string(wanted) != (gles ? "es" : "desktop")) {
    std::printf("  asked for %s, got the other\n", wanted);
    ok = false;
  }
  return ok;
}
#endif

}  // namespace

// Exit status 1 when any frame failed (an OpenGL error, a logged error or warning, no picture).
int main(int argc, char** argv) {
  g_check = argc > 1 && std::string(argv[1]) == "--check";
  fake_video_host::set_data_folder({});
  send(VireoSpec::event_attach, fake_video_host::services());
  write_frame();
  const size_t before = fake_video_host::logs().size();
  interpret_without_gl();
  bool ok = true;
  if (print_problems(before) != 0) ok = false;
#if QN_BENCH_HAVE_GL
  ok = frame_on_context(sdl_gl_services::services(), "es") && ok;
  ok = frame_on_context(sdl_gl_services::services_without_es(), "desktop") && ok;
#else
  std::printf("video frame on OpenGL: no OpenGL context services in this build (SDL is not part of it)\n");
#endif
  return ok ? 0 : 1;
}
