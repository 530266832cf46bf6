#pragma once
// The picture tests' fixture: the plugin on a real OpenGL context, display lists written by the tests
// into the fake host's RDRAM, one task run through the render thread and the frame read back, checked
// by properties with a few levels' tolerance for the rasteriser.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/video/gl_api.h"
#include "plugins/video/video_context.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/gfx_words.h"
#include "tests/video/support/sdl_gl_services.h"
#include "tests/video/video_fixture.h"

namespace draw_picture {

using namespace video_test;
using gfx::Writer;
namespace db = dlist_builder;
namespace frh = fake_rsp_host;

constexpr uint32_t kProjection = 0x300000, kModelview = 0x300100, kViewport = 0x300200;
constexpr uint32_t kVertices = 0x310000, kTexture = 0x320000, kPalette = 0x321000, kRecord = 0x330000;
constexpr uint32_t kColour = 0x400000, kDepth = 0x480000;

struct Rgb {
  int r, g, b;
};

class Frame {
 public:
  Frame(std::vector<uint8_t> bgra, uint32_t w, uint32_t h) : bgra_(std::move(bgra)), w_(w), h_(h) {}
  // The frame-buffer pixel at (x, y) from the top.
  Rgb at_fb(uint32_t x, uint32_t y) const {
    const uint8_t* p = &bgra_[(size_t(h_ - 1 - y) * w_ + x) * 4];
    return {p[2], p[1], p[0]};
  }
  // The centre of console pixel (x, y) of a 320 x 240 picture spread over the whole frame buffer.
  Rgb at(float x, float y) const {
    return at_fb(uint32_t((x + 0.5f) * float(w_) / 320), uint32_t((y + 0.5f) * float(h_) / 240));
  }
  uint32_t width() const { return w_; }
  uint32_t height() const { return h_; }

 private:
  std::vector<uint8_t> bgra_;
  uint32_t w_, h_;
};

inline ::testing::AssertionResult near_colour(const Rgb& got, const Rgb& want, int tolerance = 6) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                       << want.r << ", " << want.g << ", " << want.b << ")";
}

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

class DrawContext : public VideoTest {
 protected:
  const VireoGLServices* gl_services() override { return sdl_gl_services::services(); }

  void start(const VideoSettings& settings = {}) {
    vid_config_store(settings);
    send(VireoSpec::event_rom_open);
    ASSERT_TRUE(vid_render_thread_running());
    gfx::write_pixel_projection(kProjection);
    gfx::write_identity(kModelview);
    gfx::write_viewport(kViewport);
    use_microcode("RSP Gfx ucode F3DEX         2.02");
  }
  static void use_microcode(const std::string& id) {
    db::write_microcode(id, 7);
    db::write_task({});
  }
  // The frame's set-up: colour image, full scissor, matrices, viewport, then a black fill.
  static Writer begin() {
    Writer w(db::kList);
    w << gfx::color_image(kColour) << gfx::scissor(0, 0, 320, 240) << gfx::geometry_mode(0)
      << gfx::matrix(kProjection, true) << gfx::matrix(kModelview, false) << gfx::viewport(kViewport)
      << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(0x0001) << gfx::fill_rect(0, 0, 319, 239)
      << gfx::other_modes(0, 0) << gfx::combine_shade();
    return w;
  }
  Frame draw(Writer& w) {
    w << gfx::end();
    VireoBuiltinOrvoVideoProcessDList();
    int32_t width = 0, height = 0;
    VireoBuiltinOrvoVideoReadVideo(nullptr, &width, &height);
    std::vector<uint8_t> buffer(size_t(width) * size_t(height) * 4, 0xCD);
    VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
    EXPECT_TRUE(fvh::lines("error").empty());
    return Frame(std::move(buffer), uint32_t(width), uint32_t(height));
  }
  // Vertices first .. first + n - 1 from kVertices + 16 x first.
  static void vertices(Writer& w, uint32_t first, std::initializer_list<gfx::Vtx> vs) {
    uint32_t i = first;
    for (const gfx::Vtx& v : vs) gfx::write_vertex(kVertices + 16 * i++, v);
    w << gfx::vertices(kVertices + 16 * first, first, uint32_t(vs.size()));
  }
  // A 16 x 16 RGBA16 checker of 4-texel cells: a at even cells, b at odd ones.
  static void write_checker(uint16_t a, uint16_t b) {
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        frh::rdram_w16(kTexture + 2 * (16 * y + x), int16_t((((x / 4) + (y / 4)) & 1) ? b : a));
  }
  static void load_checker(Writer& w) {
    w << gfx::set_texture_image(0, 2, 1, kTexture) << gfx::set_tile(7, 0, 2, 0, 0)
      << gfx::load_block(7, 256, 512) << gfx::pipe_sync() << gfx::set_tile(0, 0, 2, 4, 0)
      << gfx::tile_size(0, 16, 16);
  }
  static constexpr uint32_t CYCLE3 = 3u << 20, COPY = 2u << 20;
  static constexpr uint16_t RED16 = 0xF801, WHITE16 = 0xFFFF, GREEN16 = 0x07C1, BLUE16 = 0x003F;
};

}  // namespace draw_picture
