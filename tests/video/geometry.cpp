// The geometry state: matrices, the model-view stack, vertex loading and the transform, clip codes,
// lighting and texture generation, on data the tests write into the fake host's RDRAM.
#include <cmath>
#include <initializer_list>

#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_context.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;
namespace frh = fake_rsp_host;

constexpr uint32_t kMatrix = 0x300000, kVertices = 0x310000, kLight = 0x320000;

// A console matrix whose element k is ints[k] + fracs[k] / 65536.
void write_matrix(uint32_t address, const float (&values)[16]) {
  for (int k = 0; k < 16; ++k) {
    const auto fixed = int32_t(std::lround(values[k] * 65536.0));
    frh::rdram_w16(address + 2 * k, int16_t(fixed >> 16));
    frh::rdram_w16(address + 32 + 2 * k, int16_t(fixed & 0xFFFF));
  }
}

void write_diagonal(uint32_t address, float a, float b, float c, float d) {
  const float m[16] = {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d};
  write_matrix(address, m);
}

struct V16 {
  int16_t x, y, z;
  uint16_t flag;
  int16_t s, t;
  uint8_t r, g, b, a;
};
void write_vertex(uint32_t address, const V16& v) {
  frh::rdram_w16(address, v.x);
  frh::rdram_w16(address + 2, v.y);
  frh::rdram_w16(address + 4, v.z);
  frh::rdram_w16(address + 6, int16_t(v.flag));
  frh::rdram_w16(address + 8, v.s);
  frh::rdram_w16(address + 10, v.t);
  for (uint32_t i = 0; i < 4; ++i) frh::rdram_w8(address + 12 + i, (&v.r)[i]);
}

class Geometry : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    gbi_init();
    geom_reset();
    rdp_reset();
    gbi_profile = GbiProfile{};  // the Fast3D layout's matrix bits
    geom.modelview_depth = 4;
    geom.modelview[0] = mat_identity();
    geom.projection = mat_identity();
    geom.dirty |= GEOM_DIRTY_COMBINED;
    geom.geometry_mode = GEOM_ZBUFFER;
    vid_frame_skipped = false;
    pixel_mapping.widescreen_factor = 1;
  }
  void TearDown() override {
    pixel_mapping = PixelMapping{};
    VideoTest::TearDown();
  }
  // Loads one vertex at `index` from (x, y, z) with the colour bytes r, g, b.
  const Vertex& load(int16_t x, int16_t y, int16_t z, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
                     uint32_t index = 0) {
    write_vertex(kVertices, {x, y, z, 0, 0, 0, r, g, b, 255});
    geom_load_vertices(kVertices, 1, index);
    return geom.vertices[index];
  }
};

TEST_F(Geometry, MatrixDecodeAndLoads) {
  // Element 0: integer 1, fraction 0x8000; element 5: integer -2, fraction 0x4000.
  for (uint32_t k = 0; k < 64; k += 2) frh::rdram_w16(kMatrix + k, 0);
  frh::rdram_w16(kMatrix, 1);
  frh::rdram_w16(kMatrix + 32, int16_t(0x8000));
  frh::rdram_w16(kMatrix + 10, -2);
  frh::rdram_w16(kMatrix + 42, 0x4000);
  Mat4 m;
  vid_load_matrix(m, kMatrix);
  EXPECT_FLOAT_EQ(m[0][0], 1.5f);
  EXPECT_FLOAT_EQ(m[1][1], -1.75f);

  // Projection load then multiply: diag(2) × diag(3).
  write_diagonal(kMatrix, 2, 2, 2, 2);
  geom_load_matrix(kMatrix, 1 | 2);
  write_diagonal(kMatrix, 3, 3, 3, 3);
  geom_load_matrix(kMatrix, 1);
  EXPECT_FLOAT_EQ(geom.projection[1][1], 6.0f);
  EXPECT_EQ(geom.modelview_index, 0u);
  // Push and load; a full stack does not push, the top is replaced.
  geom.modelview_depth = 2;
  geom_load_matrix(kMatrix, 4 | 2);
  EXPECT_EQ(geom.modelview_index, 1u);
  EXPECT_FLOAT_EQ(geom.modelview[1][0][0], 3.0f);
  write_diagonal(kMatrix, 5, 5, 5, 5);
  geom_load_matrix(kMatrix, 4 | 2);
  EXPECT_EQ(geom.modelview_index, 1u);
  EXPECT_FLOAT_EQ(geom.modelview[1][0][0], 5.0f);
  EXPECT_FLOAT_EQ(geom.modelview[0][0][0], 1.0f);
  // combined = modelview × projection, brought up to date lazily.
  geom_update_combined();
  EXPECT_FLOAT_EQ(geom.combined[0][0], 30.0f);
  // A matrix past RDRAM's end changes nothing.
  geom_load_matrix(0x7FFFF0, 2);
  EXPECT_FLOAT_EQ(geom.modelview[1][0][0], 5.0f);
  // Pops: one, none below 0; several only when the stack holds them.
  geom_pop_matrices(2);
  EXPECT_EQ(geom.modelview_index, 1u);
  geom_pop_matrices(0);
  EXPECT_EQ(geom.modelview_index, 1u);
  geom_pop_matrix();
  geom_pop_matrix();
  EXPECT_EQ(geom.modelview_index, 0u);
}

TEST_F(Geometry, ForcedMatrixAndInsertedElement) {
  write_diagonal(kMatrix, 2, 1, 1, 1);
  geom_force_matrix(kMatrix);
  EXPECT_FLOAT_EQ(load(10, 0, 0).x, 20.0f);  // the forced matrix, not modelview × projection
  // The integer half of offset 0 sets elements 0 and 1, keeping their fractions' magnitudes.
  geom.combined[0][0] = 2.25f;
  geom.combined[0][1] = -0.5f;
  geom_insert_matrix_element(0, (3u << 16) | 0xFFFF);
  EXPECT_FLOAT_EQ(geom.combined[0][0], 3.25f);
  EXPECT_FLOAT_EQ(geom.combined[0][1], -0.5f);  // -1 + |-0.5|
  // The fraction half: an element with no integer part keeps its sign.
  geom.combined[0][1] = -0.5f;
  geom_insert_matrix_element(32, (0x8000u << 16) | 0x4000);
  EXPECT_FLOAT_EQ(geom.combined[0][0], 3.5f);
  EXPECT_FLOAT_EQ(geom.combined[0][1], -0.25f);
  geom_insert_matrix_element(2, 0x00070007);   // not a multiple of 4
  geom_insert_matrix_element(64, 0x00070007);  // past the matrix
  EXPECT_FLOAT_EQ(geom.combined[0][0], 3.5f);
  EXPECT_FLOAT_EQ(load(1, 0, 0).x, 3.5f);
  // The next matrix change recomputes combined and the insertion is gone.
  geom_pop_matrix();  // at index 0: no change, the insertion stays
  EXPECT_FLOAT_EQ(load(1, 0, 0).x, 3.5f);
  write_diagonal(kMatrix, 1, 1, 1, 1);
  geom_load_matrix(kMatrix, 2);
  EXPECT_FLOAT_EQ(load(1, 0, 0).x, 1.0f);
}

TEST_F(Geometry, VertexRanges) {
  struct Case {
    uint32_t first, count, address;
    bool loads;
  } cases[] = {
      {0, 0, kVertices, false},          {79, 1, kVertices, false}, {78, 1, kVertices, true},
      {0, 79, kVertices, true},          {0, 80, kVertices, false}, {0xFFFFFFFB, 10, kVertices, false},
      {5, 0xFFFFFFFE, kVertices, false}, {0, 1, 0x7FFFF0, true},    {0, 2, 0x7FFFF0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.count << " " << std::hex << c.address);
    for (auto& v : geom.vertices) v.x = -1;
    for (uint32_t i = 0; i < 80; ++i)
      if (uint64_t(c.address) + 16 * i + 16 <= 0x800000)
        write_vertex(c.address + 16 * i, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    geom_load_vertices(c.address, c.count, c.first);
    int changed = 0;
    for (const auto& v : geom.vertices) changed += v.x != -1;
    EXPECT_EQ(changed, c.loads ? int(c.count) : 0);
  }
}

TEST_F(Geometry, LoadedFieldsAndClipCodes) {
  write_vertex(kVertices, {1, -2, 0, 0xABCD, 64, -32, 255, 0, 51, 102});
  geom_load_vertices(kVertices, 1, 3);
  const Vertex& v = geom.vertices[3];
  EXPECT_EQ(v.flag, 0xABCD);
  EXPECT_FLOAT_EQ(v.s, 2.0f);
  EXPECT_FLOAT_EQ(v.t, -1.0f);
  EXPECT_FLOAT_EQ(v.r, 1.0f);
  EXPECT_FLOAT_EQ(v.b, 0.2f);
  EXPECT_FLOAT_EQ(v.a, 0.4f);
  EXPECT_FLOAT_EQ(v.w, 1.0f);
  // Exactly on x = W is inside; past it, outside.
  EXPECT_EQ(v.clip_x, 0.0f);
  EXPECT_EQ(v.clip_y, -1.0f);
  struct Case {
    int16_t x, z;
    float w;  // the projection's [3][3]
    float clip_x, clip_z;
  } cases[] = {{2, 0, 1, 1, 0}, {0, -2, 1, 0, -0.1f}, {0, 2, 1, 0, 1}, {0, 0, 0, 0, -1}, {0, -5, 0, 0, -1}};
  for (const auto& c : cases) {
    geom.projection[3][3] = c.w;
    geom.dirty |= GEOM_DIRTY_COMBINED;
    const Vertex& u = load(c.x, 0, c.z);
    EXPECT_EQ(u.clip_x, c.clip_x) << c.x;
    EXPECT_FLOAT_EQ(u.clip_z, c.clip_z) << c.z << " " << c.w;
  }
  // Without the depth-buffer bit z is -w.
  geom.projection[3][3] = 1;
  geom.dirty |= GEOM_DIRTY_COMBINED;
  geom.geometry_mode = 0;
  const Vertex& u = load(0, 0, 7);
  EXPECT_FLOAT_EQ(u.z, -1.0f);
  EXPECT_FLOAT_EQ(u.clip_z, 0.0f);
  // The wide-screen factor stretches x.
  pixel_mapping.widescreen_factor = 2;
  EXPECT_FLOAT_EQ(load(3, 0, 0).x, 6.0f);
}

TEST_F(Geometry, Lighting) {
  geom.geometry_mode = GEOM_ZBUFFER | GEOM_LIGHTING;
  // Light 1 along +z, red-ish; light 2 is the ambient of one light.
  for (uint32_t k = 0; k < 12; ++k) frh::rdram_w8(kLight + k, 0);
  frh::rdram_w8(kLight, 255);
  frh::rdram_w8(kLight + 1, 51);
  frh::rdram_w8(kLight + 10, 100);
  geom_set_light(kLight, 1);
  EXPECT_FLOAT_EQ(geom.lights[0].dz, 1.0f);
  geom_set_light_colour(2, 0x40404000);
  geom_set_num_lights(1);
  geom.vertices[0].r = 0.75f;  // the colour bytes are the normal now; the colour fields are lit
  const Vertex& v = load(0, 0, 0, 0, 0, 127);
  EXPECT_NEAR(v.nz, 1.0f, 1e-6);
  EXPECT_NEAR(v.r, 1.0f + 64 / 255.0f, 1e-6);  // no clamping
  EXPECT_NEAR(v.g, 0.2f + 64 / 255.0f, 1e-6);
  // A normal facing away takes the ambient only.
  EXPECT_NEAR(load(0, 0, 0, 0, 0, uint8_t(-127)).r, 64 / 255.0f, 1e-6);
  // Counts: -1 and 9 are ignored, 8 has a black ambient.
  geom_set_num_lights(-1);
  geom_set_num_lights(9);
  EXPECT_EQ(geom.num_lights, 1);
  geom_set_num_lights(8);
  for (int k = 1; k < 8; ++k) geom.lights[k] = Light{};
  EXPECT_NEAR(load(0, 0, 0, 0, 0, uint8_t(-127)).r, 0.0f, 1e-6);
  // Lights 0 and 9 do not exist.
  geom_set_light(kLight, 0);
  geom_set_light(kLight, 9);
  geom_set_light_colour(9, 0xFFFFFFFF);
  // A skipped frame transforms but does not light.
  vid_frame_skipped = true;
  geom.vertices[0].r = 0.5f;
  EXPECT_FLOAT_EQ(load(0, 0, 0, 0, 0, 127).r, 0.5f);
}

TEST_F(Geometry, TextureGeneration) {
  geom.geometry_mode = GEOM_ZBUFFER | GEOM_LIGHTING | GEOM_TEXGEN;
  const Vertex& v = load(0, 0, 0, 127, 0, 0);
  EXPECT_NEAR(v.s, 1024.0f, 1e-3);
  EXPECT_NEAR(v.t, 512.0f, 1e-3);
  geom.geometry_mode |= GEOM_TEXGEN_LINEAR;
  const Vertex& u = load(0, 0, 0, 127, 0, 0);
  EXPECT_NEAR(u.s, 0.0f, 1e-3);
  EXPECT_NEAR(u.t, 512.0f, 1e-2);  // acos(0) × 1024 / π
}

TEST_F(Geometry, OtherLoaders) {
  // Perfect Dark: 12-byte vertices whose byte 7 picks a colour word.
  constexpr uint32_t kColours = 0x330000;
  geom.segments[3] = 0x330000 - 0x100;
  geom_set_pd_colour_base(0x03000100);
  EXPECT_EQ(geom.pd_colour_base, kColours);
  frh::rdram_w32(kColours + 8, 0xFF800040);
  frh::rdram_w16(kVertices, 5);
  frh::rdram_w8(kVertices + 7, 8);
  frh::rdram_w16(kVertices + 8, 32);
  geom.vertices[0].flag = 9;
  geom_load_vertices_pd(kVertices, 1, 0);
  EXPECT_FLOAT_EQ(geom.vertices[0].x, 5.0f);
  EXPECT_FLOAT_EQ(geom.vertices[0].g, 128 / 255.0f);
  EXPECT_FLOAT_EQ(geom.vertices[0].a, 64 / 255.0f);
  EXPECT_FLOAT_EQ(geom.vertices[0].s, 1.0f);
  EXPECT_EQ(geom.vertices[0].flag, 0);
  // A colour word past RDRAM's end refuses the load.
  geom.pd_colour_base = 0x7FFFFC;
  frh::rdram_w16(kVertices, 6);
  geom_load_vertices_pd(kVertices, 1, 0);
  EXPECT_FLOAT_EQ(geom.vertices[0].x, 5.0f);
  // DKR/JFG: 10-byte vertices at the address plus the vertex offset.
  geom_set_dkr_offsets(0, 0x20);
  frh::rdram_w16(kVertices + 0x20 + 10, -4);
  frh::rdram_w8(kVertices + 0x20 + 10 + 9, 255);
  geom_load_vertices_dkr(kVertices, 2, 10);
  EXPECT_FLOAT_EQ(geom.vertices[11].x, -4.0f);
  EXPECT_FLOAT_EQ(geom.vertices[11].a, 1.0f);
  geom_set_dkr_offsets(0, 0x7FFFF8);
  geom.vertices[11].x = 0;
  geom_load_vertices_dkr(kVertices, 2, 10);
  EXPECT_FLOAT_EQ(geom.vertices[11].x, 0.0f);
}

TEST_F(Geometry, SmallSetters) {
  // Viewport: x and y scales in quarter pixels, z in 1/1024.
  const int16_t vp[8] = {640, 480, 511 * 4, 0, 640, 480, 511 * 4, 0};
  for (uint32_t k = 0; k < 8; ++k) frh::rdram_w16(kLight + 2 * k, vp[k]);
  geom_set_viewport(kLight);
  EXPECT_FLOAT_EQ(geom.viewport.scale[0], 160.0f);
  EXPECT_FLOAT_EQ(geom.viewport.width, 320.0f);
  EXPECT_FLOAT_EQ(geom.viewport.y, 0.0f);
  EXPECT_FLOAT_EQ(geom.viewport.z_far, 2 * 511 * 4 / 1024.0f);
  EXPECT_TRUE(geom.dirty & GEOM_DIRTY_VIEWPORT);
  // Texture: a zero scale reads 1.0; tile 7's second tile is 7 again.
  geom_set_texture(0, 0.5f, 1, 7, 1);
  EXPECT_FLOAT_EQ(geom.texture.scale_s, 1.0f);
  EXPECT_FLOAT_EQ(geom.texture.scale_t, 0.5f);
  EXPECT_EQ(geom.texture.tile0, &rdp.tiles[7]);
  EXPECT_EQ(geom.texture.tile1, &rdp.tiles[7]);
  // Segments: index above 15 or a base outside RDRAM is ignored.
  geom_set_segment(16, 0x1000);
  geom_set_segment(2, 0x800000);
  geom_set_segment(2, 0x7FF000);
  EXPECT_EQ(geom.segments[2], 0x7FF000u);
  EXPECT_EQ(seg(0x02000010), 0x7FF010u);
  EXPECT_EQ(seg(0x02FFFFF0), (0x7FF000u + 0xFFFFF0u) & 0xFFFFFF);
  // Modify vertex: colour, texture coordinates, anything else nothing; index 80 nothing.
  geom_modify_vertex(4, 0x10, 0xFF000080);
  geom_modify_vertex(4, 0x14, 0x0040FFE0);
  geom_modify_vertex(4, 0x18, 0xFFFFFFFF);
  geom_modify_vertex(80, 0x10, 0xFFFFFFFF);
  EXPECT_FLOAT_EQ(geom.vertices[4].r, 1.0f);
  EXPECT_FLOAT_EQ(geom.vertices[4].a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(geom.vertices[4].s, 2.0f);
  EXPECT_FLOAT_EQ(geom.vertices[4].t, -1.0f);
  // Geometry mode: set, clear, keep-and-set.
  geom.geometry_mode = 0;
  geom_set_geometry_mode(0x30);
  geom_clear_geometry_mode(0x10);
  geom_change_geometry_mode(0xF0, 0x100);
  EXPECT_EQ(geom.geometry_mode, 0x120u);
}

TEST_F(Geometry, DkrMatrixAndBillboard) {
  write_diagonal(kMatrix, 2, 2, 2, 1);
  geom.modelview[0] = mat_identity();
  geom.modelview[0][3][0] = 10;  // a translation the multiplied form keeps
  geom_load_matrix_dkr(kMatrix, 3, true);
  EXPECT_EQ(geom.modelview_index, 3u);
  EXPECT_FLOAT_EQ(geom.modelview[3][3][0], 10.0f);
  EXPECT_FLOAT_EQ(geom.modelview[3][0][0], 2.0f);
  EXPECT_FLOAT_EQ(geom.projection[1][1], 1.0f);
  geom_load_matrix_dkr(kMatrix, 40, false);  // no such stack entry
  EXPECT_EQ(geom.modelview_index, 3u);
  // Billboard mode adds vertex 0's position.
  geom.billboard = 1;
  geom.vertices[0].x = 100;
  geom.vertices[0].w = 0;
  const Vertex& v = load(1, 0, 0, 0, 0, 0, 1);
  EXPECT_FLOAT_EQ(v.x, 112.0f);
}

}  // namespace
