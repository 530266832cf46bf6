// The OpenGL draw path over the do-nothing GL: the triangle batch, the state push (blending, alpha
// test, scissor and viewport), the widescreen squeeze of rectangles and the depth-image list.
#include <vector>

#include "plugins/video/draw.h"
#include "plugins/video/glsl.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_context.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;

class Draw : public RdpTest {
 protected:
  void SetUp() override {
    RdpTest::SetUp();
    gl_vertex_count = gl_triangle_count = 0;
    vi_width = 320;
    vi_height = 240;
    pixel_mapping = PixelMapping{};
    pixel_mapping.pixel_scale_x = pixel_mapping.pixel_scale_y = 2;
    for (uint32_t i = 0; i < 3; ++i) {
      geom.vertices[i] = Vertex{};
      geom.vertices[i].x = float(i);
      geom.vertices[i].w = 1;
    }
  }
  void TearDown() override {
    vid_flush_triangles();
    vi_width = vi_height = 0;
    pixel_mapping = PixelMapping{};
    video_config.dithered_alpha_testing = 0;
    RdpTest::TearDown();
  }
  static std::vector<double> last(const char* name) {
    const auto calls = fake_gl::calls(name);
    return calls.empty() ? std::vector<double>{} : calls.back().args;
  }
  // Whether the last Enable / Disable of `cap` was an Enable.
  static bool enabled(GLenum cap) {
    bool on = false;
    for (const auto& c : fake_gl::calls())
      if ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == cap) on = c.name == "glEnable";
    return on;
  }
};

TEST_F(Draw, TheEightyFifthTriangleDrawsTheBatch) {
  for (int i = 0; i < 84; ++i) vid_add_triangle(geom.vertices, 0, 1, 2);
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 0u);
  EXPECT_EQ(gl_vertex_count, 252);
  vid_add_triangle(geom.vertices, 0, 1, 2);
  EXPECT_EQ(last("glDrawArrays"), (std::vector<double>{GL_TRIANGLES, 0, 255}));
  EXPECT_EQ(gl_vertex_count, 0);
  EXPECT_EQ(gl_triangle_count, 0);
  geom.vertices[2].x = 7;
  vid_add_triangle(geom.vertices, 2, 1, 0);
  EXPECT_EQ(gl_vertex_count, 3);
  EXPECT_EQ(gl_triangle_count, 1);
  EXPECT_FLOAT_EQ(gl_vertices[0].position[0], 7);  // the 86th starts at entry 0
  vid_flush_triangles();
  EXPECT_EQ(last("glDrawArrays"), (std::vector<double>{GL_TRIANGLES, 0, 3}));
  vid_flush_triangles();  // empty: nothing
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 2u);
}

TEST_F(Draw, BlendTable) {
  struct Case {
    uint32_t low, cycle;
    bool blend;
    GLenum source, destination;
  } cases[] = {
      {0x0C080000 | 0x4000, CYCLE_ONE, true, GL_ONE, GL_ZERO},
      {0x0F0A0000 | 0x4000, CYCLE_TWO, true, GL_ONE, GL_ZERO},
      {0x04480000 | 0x4000, CYCLE_ONE, true, GL_ONE, GL_ONE},
      {0x50550000 | 0x4000, CYCLE_ONE, true, GL_ZERO, GL_ONE},
      {0x12340000 | 0x4000, CYCLE_ONE, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {0x0C080000 | 0x4000 | 0x2000, CYCLE_ONE, false, 0, 0},  // alpha from coverage
      {0x0C080000, CYCLE_ONE, false, 0, 0},                   // no force blend
      {0x0C080000 | 0x4000, CYCLE_COPY, false, 0, 0},
      {0x0C080000, CYCLE_FILL, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.low << " cycle " << c.cycle);
    fake_gl::reset();
    video_gl_load(fake_gl::services()->get_proc_address);
    rdp.other_mode_low = c.low;
    rdp.other_mode_high = c.cycle << 20;
    rdp.dirty = RDP_DIRTY_RENDER_MODE | RDP_DIRTY_CYCLE_TYPE;
    vid_update_states();
    EXPECT_EQ(enabled(GL_BLEND), c.blend);
    if (c.blend) {
      EXPECT_EQ(last("glBlendFunc"), (std::vector<double>{double(c.source), double(c.destination)}));
    }
    EXPECT_EQ(rdp.dirty & ~uint32_t(RDP_DIRTY_TMEM | RDP_DIRTY_TILE), 0u);
  }
}

TEST_F(Draw, AlphaTestChoice) {
  struct Case {
    uint32_t low;
    uint8_t blend_alpha;
    int32_t dithered_setting;
    int mode;
    float reference;
  } cases[] = {
      {0x0001, 0, 0, 2, 0},        // threshold at 0: only fully transparent goes
      {0x0001, 128, 0, 1, 128 / 255.0f},
      {0x1000, 0, 0, 1, 0.5f},     // coverage times alpha
      {0x0003, 0, 1, 3, 0},        // dithered, with the setting
      {0x0003, 0, 0, 0, 0},        // dithered without it: no test
      {0x1003, 0, 0, 1, 0.5f},
      {0x2001, 0, 0, 0, 0},        // alpha from coverage: not the threshold
      {0x0000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.low << " alpha " << int(c.blend_alpha));
    video_config.dithered_alpha_testing = c.dithered_setting;
    rdp_set_blend_color(0, 0, 0, c.blend_alpha);
    rdp.other_mode_low = c.low;
    rdp.dirty = RDP_DIRTY_ALPHA_COMPARE;
    vid_update_states();
    EXPECT_EQ(glsl_alpha_test, c.mode);
    EXPECT_FLOAT_EQ(glsl_alpha_ref, c.reference);
  }
}

TEST_F(Draw, ScissorAndViewportUnderPillarbox) {
  // A 4:3 picture on a 1280 x 720 frame buffer: a 960-pixel band from x 160.
  fb_width = 1280;
  fb_height = 720;
  pixel_mapping = vid_compute_pixel_mapping(1280, 720, 320, 240, ASPECT_PILLARBOX);
  ASSERT_TRUE(pixel_mapping.pillarbox);
  rdp_set_scissor(0, 10.5f, 20, 110.25f, 220);
  geom.viewport.x = 8, geom.viewport.y = 4, geom.viewport.width = 160.5f, geom.viewport.height = 120;
  geom.dirty |= GEOM_DIRTY_VIEWPORT;
  vid_update_states();
  // x = 10.5 x 3 + 160 = 191.5; y = (240 - 220) x 3; w = 99.75 x 3 = 299.25; h = 200 x 3.
  EXPECT_EQ(last("glScissor"), (std::vector<double>{191, 60, 299, 600}));
  // x = 8 x 3 + 160; y = (240 - 124) x 3; w = 481.5; h = 360.
  EXPECT_EQ(last("glViewport"), (std::vector<double>{184, 348, 481, 360}));
  EXPECT_EQ(last("glDepthRange"), (std::vector<double>{0, 1}));  // the desktop form: no ES context here
  // A rectangle maps the whole band and puts the geometry's viewport back after.
  const float white[4] = {1, 1, 1, 1};
  vid_draw_fill_rect(0, 0, 320, 240, white);
  const auto viewports = fake_gl::calls("glViewport");
  ASSERT_GE(viewports.size(), 3u);
  EXPECT_EQ(viewports[viewports.size() - 2].args, (std::vector<double>{160, 0, 960, 720}));
  EXPECT_EQ(viewports.back().args, (std::vector<double>{184, 348, 481, 360}));
  fb_width = fb_height = 0;
}

TEST_F(Draw, WidescreenSqueezesNarrowRectangles) {
  pixel_mapping.widescreen_factor = 0.75f;
  const float red[4] = {1, 0, 0, 1};
  vid_draw_fill_rect(0, 10, 100, 20, red);
  EXPECT_FLOAT_EQ(gl_vertices[0].position[0], 40);
  EXPECT_FLOAT_EQ(gl_vertices[1].position[0], 115);
  EXPECT_FLOAT_EQ(gl_vertices[0].position[1], 10);
  EXPECT_FLOAT_EQ(gl_vertices[4].position[1], 20);
  EXPECT_FLOAT_EQ(gl_vertices[4].color[0], 1);
  vid_draw_fill_rect(0, 0, 320, 240, red);  // full width: kept
  EXPECT_FLOAT_EQ(gl_vertices[0].position[0], 0);
  EXPECT_FLOAT_EQ(gl_vertices[1].position[0], 320);
  vid_draw_texture_rect(0, 0, 99, 10, 0, 0, 31, 31, false);
  EXPECT_FLOAT_EQ(gl_vertices[0].position[0], 40);
  EXPECT_FLOAT_EQ(gl_vertices[1].position[0], 99 * 0.75f + 40);
  // The fill rectangle drew with the scissor test off and turned it on again.
  EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
  EXPECT_EQ(last("glDrawArrays"), (std::vector<double>{GL_TRIANGLE_STRIP, 0, 4}));
}

TEST_F(Draw, TextureRectangleClampsWhatStaysInsideItsTexture) {
  // A 32 x 16 texture on unit 0, repeated by its mask across.
  CachedTexture t;
  t.width = 32, t.height = 16, t.mask_s = 5;
  t.shift_scale_s = t.shift_scale_t = 1;
  t.scale_s = 1 / 32.0f, t.scale_t = 1 / 16.0f;
  texcache_current[0] = &t;
  glsl_uses_tex[0] = 1;
  struct Case {
    float s0, s1;
    bool clamp_s;
    float a0, a1;
  } cases[] = {
      {0, 31, true, 0, 1},            // texels 0 .. 31 of 32: clamped
      {0, 32, false, 0, 33 / 32.0f},  // one past: repeats
      {32, 63, true, 0, 1},           // the second repeat starts again at 0
      {8, 23, true, 0.25f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s0 << " .. " << c.s1);
    fake_gl::reset();
    video_gl_load(fake_gl::services()->get_proc_address);
    rdp.dirty = 0;
    geom.dirty = 0;
    vid_draw_texture_rect(0, 0, 10, 10, c.s0, 0, c.s1, 15, false);
    bool clamped_s = false, clamped_t = false;
    for (const auto& call : fake_gl::calls("glTexParameteri")) {
      if (call.args[1] == GL_TEXTURE_WRAP_S && call.args[2] == GL_CLAMP_TO_EDGE) clamped_s = true;
      if (call.args[1] == GL_TEXTURE_WRAP_T && call.args[2] == GL_CLAMP_TO_EDGE) clamped_t = true;
    }
    EXPECT_EQ(clamped_s, c.clamp_s);
    EXPECT_TRUE(clamped_t);
    EXPECT_FLOAT_EQ(gl_vertices[0].texcoord0[0], c.a0);
    EXPECT_FLOAT_EQ(gl_vertices[1].texcoord0[0], c.a1);
    EXPECT_FLOAT_EQ(gl_vertices[3].texcoord0[1], 1);
  }
  texcache_current[0] = nullptr;
  glsl_uses_tex[0] = 0;
}

TEST_F(Draw, SameDepthImageTwiceClearsTwice) {
  run({{0xFE000000, 0x00100000}, {0xFE000000, 0x00100000}});
  EXPECT_EQ(video_testing::take_draws().size(), 2u);
  size_t depth_clears = 0;
  for (const auto& c : fake_gl::calls("glClear"))
    if (c.args[0] == GL_DEPTH_BUFFER_BIT) ++depth_clears;
  EXPECT_EQ(depth_clears, 2u);
  // A triangle in between marks it drawn into: the next selection keeps the buffer.
  ASSERT_NE(depth_current, nullptr);
  depth_current->cleared = 0;
  run({{0xFE000000, 0x00100000}});
  EXPECT_TRUE(video_testing::take_draws().empty());
  // Records move to the front and keep their marks.
  run({{0xFE000000, 0x00200000}, {0xFE000000, 0x00100000}});
  EXPECT_EQ(depth_current->address, 0x100000u);
  EXPECT_EQ(depth_list_find(0x200000)->cleared, 1u);
  EXPECT_EQ(depth_list_find(0x100000)->cleared, 0u);
}

}  // namespace
