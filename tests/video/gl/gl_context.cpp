// The frame buffer read back from a real OpenGL context made through SDL: ES 3.0 where the system
// has it, else the desktop fallback, in one process.
#include <cstring>
#include <vector>

#include "plugins/video/gl_api.h"
#include "plugins/video/video_context.h"
#include "tests/video/support/sdl_gl_services.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;

const std::string FALLBACK = "OpenGL ES 3.0 context unavailable; falling back to desktop OpenGL.";
const std::string DESKTOP = "OrvoVideo: running on a desktop OpenGL compatibility context.";
const std::string ES = "OrvoVideo: running on an OpenGL ES 2.0 context.";

class GlContext : public VideoTest {
 protected:
  const VireoGLServices* gl_services() override { return sdl_gl_services::services(); }

  std::vector<uint8_t> read_back() {
    int32_t w = 0, h = 0;
    VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
    std::vector<uint8_t> buffer(size_t(w) * h * 4, 0xCD);
    VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
    return buffer;
  }

  static bool rows_are(const std::vector<uint8_t>& buffer, uint32_t first, uint32_t last, const char* bgra) {
    for (size_t i = size_t(first) * fb_width; i < size_t(last) * fb_width; ++i)
      if (std::memcmp(&buffer[4 * i], bgra, 4) != 0) return false;
    return true;
  }
};

TEST_F(GlContext, ClearedFrameAndTopHalfRed) {
  send(VireoSpec::event_rom_open);
  ASSERT_TRUE(vid_render_thread_running());
  const auto info = fvh::lines("info");
#ifdef _WIN32
  // Wine's OpenGL has no ES contexts: the failed attempt, then the fallback, in one process.
  EXPECT_EQ(info, (std::vector<std::string>{FALLBACK, DESKTOP}));
#else
  EXPECT_EQ(info, std::vector<std::string>{ES});
#endif
  EXPECT_TRUE(fvh::lines("error").empty());

  send(VireoSpec::event_rom_closed);
  std::vector<uint8_t> frame = read_back();
  ASSERT_EQ(frame.size(), 640u * 480 * 4);
  EXPECT_TRUE(rows_are(frame, 0, 480, "\x00\x00\x00\xFF")) << "every pixel black and opaque";

  // The top half of the picture cleared red, on the render thread in place of a display list.
  video_testing::set_dlist_override([] {
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(0, 240, 640, 240);
    gl.ClearColor(1, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
  });
  VireoBuiltinOrvoVideoProcessDList();
  frame = read_back();
  // Bottom row first; red is bytes 00 00 FF in B, G, R order.
  EXPECT_TRUE(rows_are(frame, 0, 240, "\x00\x00\x00\xFF"));
  EXPECT_TRUE(rows_are(frame, 240, 480, "\x00\x00\xFF\xFF"));
  send(VireoSpec::event_close);
  EXPECT_FALSE(vid_render_thread_running());
}

class GlWithoutEs : public GlContext {
 protected:
  const VireoGLServices* gl_services() override { return sdl_gl_services::services_without_es(); }
};

TEST_F(GlWithoutEs, TheDesktopFallbackDraws) {
  send(VireoSpec::event_rom_open);
  ASSERT_TRUE(vid_render_thread_running());
  EXPECT_EQ(fvh::lines("info"), (std::vector<std::string>{FALLBACK, DESKTOP}));
  EXPECT_FALSE(vid_is_gles());
  video_testing::set_dlist_override([] {
    gl.ClearColor(0, 1, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
  });
  VireoBuiltinOrvoVideoProcessDList();
  const std::vector<uint8_t> frame = read_back();
  EXPECT_TRUE(rows_are(frame, 0, 480, "\x00\xFF\x00\xFF"));
}

}  // namespace
