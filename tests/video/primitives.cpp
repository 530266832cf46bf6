// Triangles, the near-plane split, the batch flush rule and the DKR triangle list, then the S2DEX 2D
// objects, over the do-nothing GL and records the tests write into RDRAM.
#include <vector>

#include "plugins/video/dl_flow.h"
#include "plugins/video/draw.h"
#include "plugins/video/gbi.h"
#include "plugins/video/objects.h"
#include "plugins/video/primitives.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_context.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;
using video_testing::RecordedDraw;

constexpr uint32_t kRecord = 0x300000;

class Primitives : public RdpTest {
 protected:
  void SetUp() override {
    RdpTest::SetUp();
    gl_vertex_count = gl_triangle_count = 0;
    record = MicrocodeRecord{};
    record.type = UCODE_F3DEX2;
    gbi_select_microcode(&record);
    for (uint32_t i = 0; i < 8; ++i) place(i, 0, 0, 0, 1);
    dl_next_command_byte = 0;
  }
  void TearDown() override {
    vid_flush_triangles();
    gbi_init();
    RdpTest::TearDown();
  }
  // Vertex i at clip-space (x, y, z, w) with clip codes as the transform gives them.
  static void place(uint32_t i, float x, float y, float z, float w) {
    Vertex& v = geom.vertices[i];
    v = Vertex{};
    v.x = x, v.y = y, v.z = z, v.w = w;
    v.clip_x = x < -w ? -1.0f : x > w ? 1.0f : 0.0f;
    v.clip_y = y < -w ? -1.0f : y > w ? 1.0f : 0.0f;
    v.clip_z = w <= 0 ? -1.0f : (z < -w ? -0.1f : (z > w ? 1.0f : 0.0f));
  }
  // GL calls by name, in order, among the given ones.
  static std::vector<std::string> sequence(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const auto& c : fake_gl::calls())
      for (const char* n : names)
        if (c.name == n) {
          std::string s = c.name;
          if (c.name == "glDrawArrays") s += " " + std::to_string(int(c.args[2]));
          if (c.name == "glEnable" || c.name == "glDisable") {
            if (c.args[0] != GL_POLYGON_OFFSET_FILL) continue;
            s += " offset";
          }
          out.push_back(s);
        }
    return out;
  }
  static bool enabled_cull() {
    bool on = false;
    for (const auto& c : fake_gl::calls())
      if ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == GL_CULL_FACE) on = c.name == "glEnable";
    return on;
  }
  static void poke16(uint32_t a, uint16_t v) { poke(a, {uint8_t(v >> 8), uint8_t(v)}); }
  static void poke32(uint32_t a, uint32_t v) { poke(a, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
  MicrocodeRecord record;
};

TEST_F(Primitives, TrivialRejectionKeepsTheDepthMark) {
  rdp_set_depth_image(0x200000);
  ASSERT_EQ(depth_current->cleared, 1u);
  struct Case {
    float x[3], y[3], z[3], w[3];
    bool drawn;
  } cases[] = {
      {{-2, -3, -5}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, false},       // wholly left
      {{2, 3, 5}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, false},          // wholly right
      {{0, 0, 0}, {-2, -2, -2}, {0, 0, 0}, {1, 1, 1}, false},       // below
      {{0, 0, 0}, {0, 0, 0}, {2, 2, 2}, {1, 1, 1}, false},          // beyond the far plane
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, false},       // all behind the eye
      {{-2, 0.5f, -5}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true},      // straddles the left side
      {{0, 0, 0}, {0, 0, 0}, {-2, -2, -2}, {1, 1, 1}, true},        // all in front of the near plane
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 3; ++i) place(i, c.x[i], c.y[i], c.z[i], c.w[i]);
    prim_triangle(0, 1, 2);
    EXPECT_EQ(gl_vertex_count, c.drawn ? 3 : 0) << c.x[0] << " " << c.y[0] << " " << c.z[0] << " " << c.w[0];
    EXPECT_EQ(depth_current->cleared, c.drawn ? 0u : 1u);
    depth_current->cleared = 1;
    vid_flush_triangles();
  }
  // An index past the buffer draws nothing but marks the image all the same.
  prim_triangle(0, 1, 80);
  EXPECT_EQ(gl_vertex_count, 0);
  EXPECT_EQ(depth_current->cleared, 0u);
}

TEST_F(Primitives, NearPlaneSplitUnderNoNearClip) {
  place(0, 0, 0, 0.5f, 1);
  place(1, 0.5f, 0, 0.5f, 1);
  place(2, 0, 0.5f, -3, -1);  // behind the camera
  geom.vertices[2].r = 1;

  prim_triangle(0, 1, 2);  // near clipping on: whole
  EXPECT_EQ(gl_vertex_count, 3);
  EXPECT_FLOAT_EQ(gl_vertices[2].position[2], -3);
  vid_flush_triangles();

  record.no_near_clip = 1;
  rdp.other_mode_low = 0xC00;  // decal: the offset goes back on after the back part
  rdp.dirty = 0;
  geom.dirty = 0;
  fake_gl::reset();
  video_gl_load(fake_gl::services()->get_proc_address);
  prim_triangle(0, 1, 2);
  // Front: 0, 1 and the two crossings (a quad, 6 vertices), drawn before the offset is switched off;
  // back: the crossings and vertex 2 flattened onto the near plane, drawn before it goes on again.
  EXPECT_EQ(sequence({"glDrawArrays", "glEnable", "glDisable"}),
            (std::vector<std::string>{"glDrawArrays 6", "glDisable offset", "glDrawArrays 3", "glEnable offset"}));
  EXPECT_EQ(gl_vertex_count, 0);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(gl_vertices[i].position[2], -gl_vertices[i].position[3]) << i;
  EXPECT_FLOAT_EQ(gl_vertices[1].color[0], 1);  // vertex 2 itself, between the two crossings

  // All three just in front of the near plane: the back polygon alone.
  for (uint32_t i = 0; i < 3; ++i) place(i, float(i) * 0.1f, 0, -1.5f, 1);
  fake_gl::reset();
  video_gl_load(fake_gl::services()->get_proc_address);
  rdp.other_mode_low = 0;
  prim_triangle(0, 1, 2);
  EXPECT_EQ(sequence({"glDrawArrays", "glEnable", "glDisable"}),
            (std::vector<std::string>{"glDisable offset", "glDrawArrays 3", "glDisable offset"}));
  EXPECT_FLOAT_EQ(gl_vertices[0].position[2], -1);
}

TEST_F(Primitives, ConsecutiveTriangleCommandsShareOneFlush) {
  place(0, -0.5f, -0.5f, 0, 1);
  place(1, 0.5f, -0.5f, 0, 1);
  place(2, 0, 0.5f, 0, 1);
  db::write_microcode("RSP Gfx ucode F3DEX         2.02", 4);
  const uint32_t tri = 0x05000000 | 0u << 17 | 1u << 9 | 2u << 1;
  db::List list;
  list.cmd(tri).cmd(0x06000000 | 0u << 17 | 1u << 9 | 2u << 1, 0u << 17 | 2u << 9 | 1u << 1).cmd(0xE7000000).cmd(tri).cmd(0xDF000000);
  vid_process_dlist();
  const auto draws = fake_gl::calls("glDrawArrays");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].args, (std::vector<double>{GL_TRIANGLES, 0, 9}));  // both commands, then the sync
  EXPECT_EQ(draws[1].args, (std::vector<double>{GL_TRIANGLES, 0, 3}));  // before the end
}

TEST_F(Primitives, DkrTriangleList) {
  record.type = UCODE_DKR;
  gbi_init();
  gbi_select_microcode(&record);
  place(0, -0.5f, -0.5f, 0, 1);
  place(1, 0.5f, -0.5f, 0, 1);
  place(2, 0, 0.5f, 0, 1);
  geom.viewport.scale[0] = 160;
  // Record 0: both sides; record 1: culled; record 2 names vertex 200.
  const uint8_t flags[3] = {0x40, 0x00, 0x00};
  const uint8_t third[3] = {2, 2, 200};
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t r = kRecord + 16 * k;
    poke(r, {flags[k], 0, 1, third[k]});
    for (uint32_t i = 0; i < 6; ++i) poke16(r + 4 + 2 * i, uint16_t(32 * (10 * k + i + 1)));
  }
  geom.vertices[2].s = -7;
  geom.vertices[0].s = -7;
  prim_dkr_triangles(kRecord, 1);
  EXPECT_FALSE(enabled_cull());
  EXPECT_FLOAT_EQ(geom.vertices[1].s, 3);
  EXPECT_FLOAT_EQ(geom.vertices[2].t, 6);
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 1u);  // the next command is no triangle: drawn

  geom.vertices[0].s = -7;
  prim_dkr_triangles(kRecord + 32, 1);  // a bad index: nothing written, nothing drawn
  EXPECT_FLOAT_EQ(geom.vertices[0].s, -7);
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 1u);

  prim_dkr_triangles(kRecord + 16, 1);
  EXPECT_TRUE(enabled_cull());
  EXPECT_EQ(fake_gl::calls("glCullFace").back().args[0], double(GL_BACK));
  EXPECT_FLOAT_EQ(geom.vertices[0].s, 11);

  // Two records whose culling differs are drawn apart, each with its own.
  fake_gl::reset();
  video_gl_load(fake_gl::services()->get_proc_address);
  prim_dkr_triangles(kRecord, 2);
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 2u);

  // A block past RDRAM's end does nothing at all.
  geom.vertices[0].s = -7;
  prim_dkr_triangles(VID_RDRAM_SIZE - 16, 2);
  EXPECT_FLOAT_EQ(geom.vertices[0].s, -7);

  // In a skipped frame the records still set texture coordinates and the cull mode, and nothing draws.
  fake_gl::reset();
  video_gl_load(fake_gl::services()->get_proc_address);
  geom.vertices[0].s = -7;
  geom.geometry_mode &= ~gbi_profile.cull_both_mask;
  vid_frame_skipped = true;
  prim_dkr_triangles(kRecord + 16, 1);
  vid_frame_skipped = false;
  EXPECT_FLOAT_EQ(geom.vertices[0].s, 11);
  EXPECT_TRUE(geom.geometry_mode & gbi_profile.cull_back_bit);
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 0u);
  EXPECT_EQ(int(gl_triangle_count), 0) << "nothing left in the batch for the next frame";
}

TEST_F(Primitives, LinesDrawTheirTwoVerticesAtOnce) {
  pixel_mapping.pixel_scale_x = 2;
  place(3, -0.5f, 0.25f, 0.1f, 1);
  place(4, 0.5f, -0.25f, 0.2f, 1);
  geom.vertices[4].g = 1;
  prim_line(4, 3, 2.5f);
  EXPECT_EQ(fake_gl::calls("glLineWidth").back().args, (std::vector<double>{5}));
  EXPECT_EQ(fake_gl::calls("glDrawArrays").back().args, (std::vector<double>{GL_LINES, 0, 2}));
  EXPECT_FLOAT_EQ(gl_vertices[0].position[0], 0.5f);
  EXPECT_FLOAT_EQ(gl_vertices[0].color[1], 1);
  EXPECT_FLOAT_EQ(gl_vertices[1].position[2], 0.1f);
  prim_line(3, 80, 1.5f);  // past the buffer: nothing
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 1u);
  pixel_mapping = PixelMapping{};
}

TEST_F(Primitives, BackgroundRectangles) {
  auto background = [&](uint16_t image_x, uint16_t image_w, int16_t frame_x, uint16_t frame_w, uint16_t image_h,
                        uint16_t frame_h, uint16_t scale) {
    poke16(kRecord, image_x);
    poke16(kRecord + 2, image_w);
    poke16(kRecord + 4, uint16_t(frame_x));
    poke16(kRecord + 6, frame_w);
    poke16(kRecord + 8, 0);
    poke16(kRecord + 10, image_h);
    poke16(kRecord + 12, 0);
    poke16(kRecord + 14, frame_h);
    poke32(kRecord + 16, 0x00400000);
    poke(kRecord + 22, {0x0A, 0x0E});  // format and size go through the masks: 2 and 2
    poke16(kRecord + 28, scale);
    poke16(kRecord + 30, scale);
  };
  struct Rect {
    float x0, x1, s0;
  };
  struct Case {
    const char* name;
    uint16_t image_x, image_w, frame_w;
    std::vector<Rect> parts;
  } cases[] = {
      // A 320-texel image shown from texel 64 in a 256-pixel frame: exactly the rest of the image.
      {"exact", 64 * 32, 320 * 4, 256 * 4, {{0, 255, 64}}},
      // A 300-pixel frame: 44 more pixels wrap around to texel 0.
      {"wider", 64 * 32, 320 * 4, 300 * 4, {{0, 255, 64}, {256, 299, 0}}},
  };
  for (const Case& c : cases) {
    background(c.image_x, c.image_w, 0, c.frame_w, 240 * 4, 240 * 4, 1024);
    obj_background_scaled(kRecord);
    const auto draws = video_testing::take_draws();
    ASSERT_EQ(draws.size(), c.parts.size()) << c.name;
    for (size_t i = 0; i < draws.size(); ++i) {
      EXPECT_FLOAT_EQ(draws[i].x0, c.parts[i].x0) << c.name << i;
      EXPECT_FLOAT_EQ(draws[i].x1, c.parts[i].x1) << c.name << i;
      EXPECT_FLOAT_EQ(draws[i].s0, c.parts[i].s0) << c.name << i;
    }
  }
  EXPECT_EQ(bg_image.address, 0x400000u);
  EXPECT_EQ(bg_image.width, 320u);
  EXPECT_EQ(bg_image.format, 2u);
  EXPECT_EQ(bg_image.size, 2u);
  EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_BACKGROUND));
  EXPECT_EQ(rdp_cycle_type(), uint32_t(CYCLE_ONE));

  // A 160 x 120 frame at (40, 20) in copy mode covers that frame alone.
  rdp.other_mode_high = CYCLE_COPY << 20;
  background(0, 160 * 4, 40 * 4, 160 * 4, 120 * 4, 120 * 4, 1024);
  poke16(kRecord + 12, 20 * 4);
  obj_background_copy(kRecord);
  auto draws = video_testing::take_draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FLOAT_EQ(draws[0].x0, 40);
  EXPECT_FLOAT_EQ(draws[0].y0, 20);
  EXPECT_FLOAT_EQ(draws[0].x1, 200);  // lower right exclusive after the copy-mode step
  EXPECT_FLOAT_EQ(draws[0].y1, 140);

  // A zero scale, or a record past RDRAM's end, draws nothing.
  background(0, 160 * 4, 0, 160 * 4, 120 * 4, 120 * 4, 0);
  obj_background_scaled(kRecord);
  obj_background_copy(VID_RDRAM_SIZE - 16);
  obj_background_scaled(VID_RDRAM_SIZE - 16);
  EXPECT_TRUE(video_testing::take_draws().empty());
}

TEST_F(Primitives, ObjectLoadTextureStatus) {
  auto load = [&](uint32_t type, uint16_t id, uint32_t flag, uint32_t mask, uint32_t image) {
    poke32(kRecord, type);
    poke32(kRecord + 4, image);
    poke16(kRecord + 8, 0);     // tmem
    poke16(kRecord + 10, 3);    // 32 bytes
    poke16(kRecord + 12, 0x800);
    poke16(kRecord + 14, id);
    poke32(kRecord + 16, flag);
    poke32(kRecord + 20, mask);
    obj_load_texture(kRecord);
  };
  for (uint32_t i = 0; i < 32; ++i) poke(0x380000 + i, {uint8_t(i + 1)});
  load(0x00001033, 4, 0x5, 0xF, 0x380000);
  EXPECT_EQ(rdp.texture_image.address, 0x380000u);
  EXPECT_EQ(geom.s2dex_status[1], 0x5u);
  EXPECT_NE(rdp.tmem[0] | rdp.tmem[1] | rdp.tmem[2] | rdp.tmem[3], 0);
  // The same id, flag and mask: already loaded.
  load(0x00001033, 4, 0x5, 0xF, 0x390000);
  EXPECT_EQ(rdp.texture_image.address, 0x380000u);
  // An unlisted type: the status word alone.
  load(0x12345678, 8, 0x30, 0xF0, 0x390000);
  EXPECT_EQ(rdp.texture_image.address, 0x380000u);
  EXPECT_EQ(geom.s2dex_status[2], 0x30u);
  // Id 16 names no status word: nothing at all.
  load(0x00001033, 16, 0x1, 0x1, 0x390000);
  EXPECT_EQ(rdp.texture_image.address, 0x380000u);
  EXPECT_EQ(geom.s2dex_status[0], 0u);
  EXPECT_EQ(geom.s2dex_status[3], 0u);
}

TEST_F(Primitives, SpriteThroughTheMatrixLeavesItsCorners) {
  // The matrix: identity with a translation of (10, 5).
  poke32(kRecord, 0x10000);
  poke32(kRecord + 4, 0);
  poke32(kRecord + 8, 0);
  poke32(kRecord + 12, 0x10000);
  poke16(kRecord + 16, 40);
  poke16(kRecord + 18, 20);
  obj_set_matrix(kRecord);
  // A 16 x 8 sprite at (4, 2), scale 2 across.
  const uint32_t s = kRecord + 32;
  poke16(s, 16);
  poke16(s + 2, 2048);
  poke16(s + 4, 16 << 5);
  poke16(s + 8, 8);
  poke16(s + 10, 1024);
  poke16(s + 12, 8 << 5);
  poke16(s + 16, 4);
  poke16(s + 18, 0);
  poke(s + 20, {0, 2, 0});
  vi_width = 320, vi_height = 240;
  obj_sprite(s);
  const float want[4][4] = {{14, 7, 0, 0}, {14 + 7, 7, 15, 0}, {14 + 7, 7 + 7, 15, 7}, {14, 7 + 7, 0, 7}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(geom.vertices[i].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(geom.vertices[i].y, want[i][1]) << i;
    EXPECT_FLOAT_EQ(geom.vertices[i].s, want[i][2]) << i;
    EXPECT_FLOAT_EQ(geom.vertices[i].t, want[i][3]) << i;
  }
  EXPECT_EQ(rdp.tiles[0].size, 2u);
  EXPECT_EQ(rdp.tiles[0].line, 4u);
  EXPECT_EQ(fake_gl::calls("glDrawArrays").back().args, (std::vector<double>{GL_TRIANGLES, 0, 6}));
  EXPECT_EQ(gl_vertex_count, 0);
  // A zero scale or a record past RDRAM's end: nothing.
  fake_gl::reset();
  video_gl_load(fake_gl::services()->get_proc_address);
  poke16(s + 2, 0);
  obj_sprite(s);
  obj_sprite(VID_RDRAM_SIZE - 8);
  obj_set_matrix(VID_RDRAM_SIZE - 8);
  EXPECT_EQ(fake_gl::count("glDrawArrays"), 0u);
  EXPECT_FLOAT_EQ(geom.object_matrix.x, 10);
  vi_width = vi_height = 0;
}

TEST_F(Primitives, SkippedFrameSpritesKeepTheirSetUpAndDrawNothing) {
  // The sprite and the load-texture-and-sprite commands of both S2DEX microcodes, as a skipped
  // frame's table runs them: the tile and texture set-up stays, nothing is drawn.
  struct Case {
    uint32_t type, sprite, load_and_sprite;
  } cases[] = {{UCODE_S2DEX, 0x04, 0xC2}, {UCODE_S2DEX2, 0x02, 0x06}};
  // A palette load (status word 1), then a 16 x 8 sprite with a line of 4 at TMEM 0x40.
  const uint32_t load = kRecord, sprite = kRecord + 24;
  poke32(load, 0x00000030);
  poke32(load + 4, 0x380000);
  poke16(load + 8, 0x100);
  poke16(load + 10, 15);
  poke16(load + 14, 4);
  poke32(load + 16, 0x1);
  poke32(load + 20, 0x1);
  poke16(sprite, 16);
  poke16(sprite + 2, 1024);
  poke16(sprite + 4, 16 << 5);
  poke16(sprite + 8, 8);
  poke16(sprite + 10, 1024);
  poke16(sprite + 12, 8 << 5);
  poke16(sprite + 16, 4);
  poke16(sprite + 18, 0x40);
  poke(sprite + 20, {0, 2, 0});
  vi_width = 320, vi_height = 240;
  MicrocodeRecord records[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(gbi_microcode_name(c.type));
    records[i].type = c.type;
    gbi_select_microcode(&records[i]);
    vid_frame_skipped = true;
    for (uint32_t byte : {c.sprite, c.load_and_sprite}) {
      rdp.tiles[0] = RdpTile{};
      geom.s2dex_status[1] = 0;
      fake_gl::reset();
      video_gl_load(fake_gl::services()->get_proc_address);
      video_testing::take_draws();
      gbi_skip_table[byte](byte << 24, byte == c.sprite ? sprite : load, 0, byte);
      EXPECT_EQ(rdp.tiles[0].line, 4u) << byte;
      EXPECT_EQ(rdp.tiles[0].tmem, 0x40u) << byte;
      EXPECT_EQ(geom.s2dex_status[1], byte == c.sprite ? 0u : 0x1u) << byte;
      EXPECT_EQ(fake_gl::count("glDrawArrays"), 0u) << byte;
      EXPECT_TRUE(video_testing::take_draws().empty()) << byte;
    }
    vid_frame_skipped = false;
  }
  vi_width = vi_height = 0;
}

}  // namespace
