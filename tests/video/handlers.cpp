// The per-family command decoders, dispatched through the command table of each family: the fields
// they cut from w0 and w1 and the operation they call.
#include <string>
#include <vector>

#include "plugins/video/dl_flow.h"
#include "plugins/video/draw.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/primitives_testing.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;
namespace db = dlist_builder;
namespace frh = fake_rsp_host;
using video_testing::TracedCall;

// Each test picks a microcode family, passes raw command words to the matching table entry and
// checks what came out: the traced drawing calls, or the fields left in geom and rdp. The family
// has to be selected before its commands are dispatched, because the same opcode means different
// things in different tables. State carries over from one dispatch to the next until geom_reset or
// rdp_reset, and several expectations build on that. The last test instead runs a whole list
// through vid_process_dlist, since skipping commands shows only there.
constexpr uint32_t kMatrix = 0x300000, kVertices = 0x310000;

class Handlers : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    gbi_init();
    geom_reset();
    rdp_reset();
    rdp_half_1 = 0;
    video_testing::set_recording(true);
    // Taking the trace also empties it, so calls left from earlier do not show up in the first
    // check.
    video_testing::take_traced_calls();
  }
  void TearDown() override {
    video_testing::set_recording(false);
    gbi_init();
    VideoTest::TearDown();
  }
  static void select(uint32_t type) {
    // Static, so that the address given to gbi_select_microcode stays valid after this function
    // returns. Each call clears the record and sets nothing but the type.
    static MicrocodeRecord record;
    gbi_init();
    record = MicrocodeRecord{};
    record.type = type;
    gbi_select_microcode(&record);
  }
  // The top byte of w0 is the opcode and serves as the table index. The third argument is the
  // address 8 bytes into the list, where the command after the first one would be.
  static void dispatch(uint32_t w0, uint32_t w1 = 0) {
    gbi_command_table[w0 >> 24](w0, w1, db::kList + 8, w0 >> 24);
  }
  // A matrix in RDRAM is sixteen integer halves followed by sixteen fraction halves, 64 bytes in
  // all. Diagonal element k is half 5k, so its integer part lies at byte 10k: 0, 10, 20 and 30.
  // The fractions stay zero, so d should be a whole number.
  static void write_diagonal(uint32_t address, float d) {
    for (uint32_t k = 0; k < 64; k += 2) frh::rdram_w16(address + k, 0);
    for (uint32_t k = 0; k < 4; ++k) frh::rdram_w16(address + 10 * k, int16_t(d));
  }
};

TracedCall tri(int a, int b, int c) {
  return {"prim_triangle", {double(a), double(b), double(c)}};
}
TracedCall quad(int a, int b, int c, int d) {
  return {"prim_quad", {double(a), double(b), double(c), double(d)}};
}
TracedCall line(int a, int b, double width) {
  return {"prim_line", {double(a), double(b), width}};
}
TracedCall call(const char* name, double address) {
  return {name, {address}};
}
// Triangle commands end in one flush however many triangles they hold; the quad and line rows
// below expect none.
const TracedCall kFlush{"prim_flush", {}};

TEST_F(Handlers, PrimitiveAndObjectDecoders) {
  // Scaled indices are divided with the remainder dropped: by 10, 39 gives 3; by 5, 14 gives 2. In
  // the four-triangle form, triangle k takes its first index from nibble k of w0 and the others
  // from nibbles 2k and 2k + 1 of w1, so 0x4321 with 0x87654321 gives (1, 1, 2), (2, 3, 4), (3, 5,
  // 6), (4, 7, 8). Triangles of all zeros are still passed on.
  struct Case {
    uint32_t type, w0, w1;
    // Line widths are 1.5 plus half the width byte: 0 gives 1.5, 1 gives 2 and 3 gives 3. The DKR
    // triangle count is 0xC0 / 16 = 12. An empty list means that the command must draw nothing.
    std::vector<TracedCall> calls;
  } cases[] = {
      // Indices by 10, 2 and 5.
      {UCODE_FAST3D, 0xBF000000, 10u << 16 | 25u << 8 | 39, {tri(1, 2, 3), kFlush}},
      {UCODE_F3DEX, 0xBF000000, 2u << 17 | 4u << 9 | 6u << 1, {tri(2, 4, 6), kFlush}},
      {UCODE_F3DEX2, 0x05000000 | 7u << 17 | 8u << 9 | 9u << 1, 0, {tri(7, 8, 9), kFlush}},
      {UCODE_WAVERACE, 0xBF000000, 5u << 16 | 14u << 8 | 15, {tri(1, 2, 3), kFlush}},
      {UCODE_PERFECT_DARK, 0xBF000000, 30u << 16, {tri(3, 0, 0), kFlush}},
      {UCODE_F3DEX,
       0xB1000000 | 1u << 17 | 2u << 9 | 3u << 1,
       4u << 17 | 5u << 9 | 6u << 1,
       {tri(1, 2, 3), tri(4, 5, 6), kFlush}},
      {UCODE_F3DEX2, 0x07000000 | 1u << 17 | 2u << 9 | 3u << 1, 0, {tri(1, 2, 3), tri(0, 0, 0), kFlush}},
      {UCODE_WAVERACE, 0xB1050A0F, 0x00141E28, {tri(1, 2, 3), tri(4, 6, 8), kFlush}},
      {UCODE_FAST3D,
       0xB1004321,
       0x87654321,
       {tri(1, 1, 2), tri(2, 3, 4), tri(3, 5, 6), tri(4, 7, 8), kFlush}},
      {UCODE_DKR, 0xB1000001, 0x00000021, {tri(1, 1, 2), tri(0, 0, 0), tri(0, 0, 0), tri(0, 0, 0), kFlush}},
      {UCODE_FAST3D, 0xB5000000, 0x0A141E28, {quad(1, 2, 3, 4)}},
      {UCODE_F3DEX, 0xB5000000, 1u << 25 | 2u << 17 | 3u << 9 | 4u << 1, {quad(1, 2, 3, 4)}},
      {UCODE_WAVERACE, 0xB5000000, 0x050A0F14, {quad(1, 2, 3, 4)}},
      {UCODE_LINE3D, 0xB5000000, 20u << 16 | 30u << 8, {line(2, 3, 1.5)}},
      {UCODE_L3DEX, 0xB5000000, 5u << 17 | 6u << 9 | 3, {line(5, 6, 3.0)}},
      {UCODE_L3DEX2, 0x08000000 | 7u << 17 | 8u << 9 | 1, 0, {line(7, 8, 2.0)}},
      {UCODE_L3DEX2, 0x05000000, 0, {}},
      {UCODE_DKR, 0x050000C0, 0x01000000, {{"prim_dkr_triangles", {double(0x01000000), 12}}}},
      {UCODE_S2DEX, 0x01000000, 0x10, {call("obj_background_scaled", 0x10)}},
      {UCODE_S2DEX, 0x02000000, 0x20, {call("obj_background_copy", 0x20)}},
      {UCODE_S2DEX, 0x03000000, 0x30, {call("obj_rectangle", 0x30)}},
      {UCODE_S2DEX, 0x04000000, 0x40, {call("obj_sprite", 0x40)}},
      {UCODE_S2DEX, 0x05000000, 0x50, {call("obj_set_matrix", 0x50)}},
      {UCODE_S2DEX, 0x05000001, 0x50, {}},  // w0[15..0] not 0: ignored
      {UCODE_S2DEX, 0xC1000000, 0x60, {call("obj_load_texture", 0x60)}},
      {UCODE_S2DEX, 0xC4000000, 0x60, {call("obj_load_texture", 0x60)}},
      {UCODE_S2DEX, 0xC2000000, 0x70, {call("obj_load_texture_and_sprite", 0x70)}},
      {UCODE_S2DEX2, 0x01000000, 0x80, {call("obj_rectangle", 0x80)}},
      {UCODE_S2DEX2, 0x09000000, 0x90, {call("obj_background_scaled", 0x90)}},
      {UCODE_S2DEX2, 0x0A000000, 0x90, {call("obj_background_copy", 0x90)}},
      {UCODE_S2DEX2, 0xDC000000, 0xA0, {call("obj_set_matrix", 0xA0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << gbi_microcode_name(c.type) << " " << std::hex << c.w0 << " " << c.w1);
    select(c.type);
    dispatch(c.w0, c.w1);
    // The trace is emptied here, so each case is compared with its own calls alone.
    EXPECT_EQ(video_testing::take_traced_calls(), c.calls);
  }
}

TEST_F(Handlers, VertexDecoders) {
  // Source vertex i has x = 100 + i (16-byte layout; the Perfect Dark form reads x at the same place
  // of 12-byte records).
  struct Case {
    uint32_t type, w0;
    // Fast3D and Perfect Dark store the count less one, so a field of 3 loads 4. F3DEX2 stores the
    // end index instead of the first: end 12 with count 4 starts at 8. Wave Race multiplies the
    // first index by 5, so 25 is vertex 5.
    uint32_t first, count, stride;  // count 0: nothing loads
  } cases[] = {
      {UCODE_FAST3D, 0x04000000 | 3u << 20 | 5u << 16, 5, 4, 16},
      {UCODE_F3DEX, 0x04000000 | 10u << 17 | 6u << 10, 10, 6, 16},
      {UCODE_F3DEX2, 0x01000000 | 4u << 12 | 12u << 1, 8, 4, 16},
      {UCODE_F3DEX2, 0x01000000 | 5u << 12 | 2u << 1, 0, 0, 16},     // first = 2 - 5 wraps: refused
      {UCODE_F3DEX2, 0x01000000 | 80u << 12 | 127u << 1, 0, 0, 16},  // first 47 + 80 reaches past 80
      {UCODE_WAVERACE, 0x04000000 | 25u << 16 | 3u << 9, 5, 3, 16},
      {UCODE_PERFECT_DARK, 0x04000000 | 1u << 20 | 2u << 16, 2, 2, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << gbi_microcode_name(c.type) << " " << std::hex << c.w0);
    select(c.type);
    for (uint32_t i = 0; i < 80; ++i) frh::rdram_w16(kVertices + c.stride * i, int16_t(100 + i));
    // No source vertex has x = -1, so a slot that still holds it was not written.
    for (auto& v : geom.vertices) v.x = -1;
    geom.modelview[0] = mat_identity();
    geom.projection = mat_identity();
    // The matrices are assigned directly, so the flag must be raised by hand for the combined
    // matrix to be rebuilt from them before vertices are transformed.
    geom.dirty |= GEOM_DIRTY_COMBINED;
    dispatch(c.w0, kVertices);
    uint32_t loaded = 0;
    for (uint32_t k = 0; k < 80; ++k)
      if (geom.vertices[k].x != -1) {
        ++loaded;
        EXPECT_GE(k, c.first);
        // Slot k must hold source vertex k - first. Together with the lower bound and the total,
        // this shows that exactly the slots from first to first + count - 1 were filled.
        EXPECT_FLOAT_EQ(geom.vertices[k].x, float(100 + k - c.first)) << k;
      }
    EXPECT_EQ(loaded, c.count);
  }
}

TEST_F(Handlers, DkrVertexBase) {
  select(UCODE_DKR);
  // DKR vertices are packed 10 bytes apart, against 16 or 12 in the other layouts.
  for (uint32_t i = 0; i < 80; ++i) frh::rdram_w16(kVertices + 10 * i, int16_t(100 + i));
  geom.modelview[0] = geom.projection = mat_identity();
  geom.dirty |= GEOM_DIRTY_COMBINED;
  // Bit 16 asks for appending at the current base, the count is stored less one from bit 19, and
  // the first index starts at bit 9. A load leaves the base just past its last vertex.
  auto vertex = [](bool append, uint32_t count, uint32_t first) {
    dispatch(0x04000000 | (append ? 0x10000u : 0) | (count - 1) << 19 | first << 9, kVertices);
  };
  vertex(false, 2, 0);  // base 0, then 2
  EXPECT_EQ(geom.dkr_vertex_base, 2u);
  vertex(true, 1, 1);  // first = 2 + 1
  EXPECT_FLOAT_EQ(geom.vertices[3].x, 100.0f);
  EXPECT_EQ(geom.dkr_vertex_base, 3u);
  dispatch(0x05000000, 0);  // the triangles reset the base
  EXPECT_EQ(geom.dkr_vertex_base, 0u);
  // The base is 0 here, so a plain append of one vertex would leave it at 1. Ending at 2 shows
  // that the load began at vertex 1.
  geom.billboard = 1;
  vertex(true, 1, 0);  // billboard: base 1
  EXPECT_EQ(geom.dkr_vertex_base, 2u);
  dispatch(0xBC000002, 0);  // move word 2: billboard off
  EXPECT_EQ(geom.billboard, 0u);
  dispatch(0xBC00000A, 0xC0);  // move word 10: model-view index w1[7..6]
  EXPECT_EQ(geom.modelview_index, 3u);
  // Both offsets keep the low 24 bits; the top byte of w1, 0xFF here, is dropped.
  dispatch(0xBF123456, 0xFF654321);
  EXPECT_EQ(geom.dkr_matrix_offset, 0x123456u);
  EXPECT_EQ(geom.dkr_vertex_offset, 0x654321u);
}

TEST_F(Handlers, MatrixDecoders) {
  write_diagonal(kMatrix, 2);
  select(UCODE_FAST3D);
  // The stack depth is set by hand before the pushes, and again after geom_reset for the F3DEX2
  // half.
  geom.modelview_depth = 4;
  dispatch(0x0103003F, kMatrix);  // w0[15..0] not 64: ignored
  // The projection is still all zeros from the reset, which shows that the command was ignored.
  EXPECT_FLOAT_EQ(geom.projection[0][0], 0.0f);
  dispatch(0x01030040, kMatrix);
  EXPECT_FLOAT_EQ(geom.projection[0][0], 2.0f);
  dispatch(0x01040040, kMatrix);  // push and multiply
  EXPECT_EQ(geom.modelview_index, 1u);

  select(UCODE_F3DEX2);
  geom_reset();
  geom.modelview_depth = 4;
  // F3DEX2 turns the push bit round compared with Fast3D, where a set bit pushes.
  dispatch(0xDA380002, kMatrix);  // push bit clear: pushes
  EXPECT_EQ(geom.modelview_index, 1u);
  dispatch(0xDA380003, kMatrix);  // push bit set: no push
  EXPECT_EQ(geom.modelview_index, 1u);
  dispatch(0xDA380006, kMatrix);  // projection, load
  EXPECT_FLOAT_EQ(geom.projection[3][3], 2.0f);
  EXPECT_EQ(geom.modelview_index, 1u);
  dispatch(0xDA380002, kMatrix);
  // The amount is in bytes, 64 a matrix: 128 / 64 = 2. The push just before took the index to 2,
  // so it returns to 0.
  dispatch(0xD8000000, 128);  // pop two
  EXPECT_EQ(geom.modelview_index, 0u);

  select(UCODE_DKR);
  geom_reset();
  // DKR takes the matrix slot from the command: n when it is not zero, otherwise the two bits at
  // 23 and 22. Loading also makes that slot the current one.
  dispatch(0x01020040, kMatrix);  // n = 2, load
  EXPECT_EQ(geom.modelview_index, 2u);
  dispatch(0x01C00040, kMatrix);  // n = 0: index w0[23..22] = 3
  EXPECT_EQ(geom.modelview_index, 3u);
}

TEST_F(Handlers, MoveWordAndMoveMemory) {
  struct Case {
    uint32_t type, w0, w1;
    // Fast3D's light count is (w1 - 0x80000000) / 32 - 1, so 0x80 gives 3 and 0 gives -1. F3DEX2
    // uses w1 / 24: 48 gives 2, and a count of 9 is refused.
    int32_t lights;
    // The segment number is the offset divided by 4, so offset 4 sets segment 1 and offset 8
    // segment 2. The base loses its top byte: 0xFF123000 becomes 0x123000.
    uint32_t segment1, segment2;
  } words[] = {
      {UCODE_FAST3D, 0xBC000002, 0x80000080, 3, 0, 0},
      {UCODE_FAST3D, 0xBC000002, 0x80000000, 0, 0, 0},  // -1 lights: ignored
      {UCODE_FAST3D, 0xBC000406, 0xFF123000, 0, 0x123000, 0},
      {UCODE_DKR, 0xBC000406, 0x00123000, 0, 0x123000, 0},  // other DKR indices are Fast3D's
      {UCODE_FAST3D, 0xBC000406, 0x00923000, 0, 0, 0},      // a base past RDRAM: ignored
      {UCODE_F3DEX2, 0xDB020000, 48, 2, 0, 0},
      {UCODE_F3DEX2, 0xDB020000, 24 * 9, 0, 0, 0},
      {UCODE_F3DEX2, 0xDB060008, 0x00456000, 0, 0, 0x456000},
  };
  for (const auto& c : words) {
    SCOPED_TRACE(testing::Message() << std::hex << c.w0 << " " << c.w1);
    select(c.type);
    // Starting each case from zero makes an ignored command visible as a value of 0.
    geom_reset();
    dispatch(c.w0, c.w1);
    EXPECT_EQ(geom.num_lights, c.lights);
    EXPECT_EQ(geom.segments[1], c.segment1);
    EXPECT_EQ(geom.segments[2], c.segment2);
  }
  // Fog and light colours.
  select(UCODE_FAST3D);
  // The word holds two signed halves: 0x0100 is 256 and 0xFF00 is -256.
  dispatch(0xBC000008, 0x0100FF00);
  EXPECT_EQ(geom.fog_multiplier, 256);
  EXPECT_EQ(geom.fog_offset, -256);
  dispatch(0xBC00200A, 0xFF000000);  // offset 32: light 2
  dispatch(0xBC00100A, 0xFFFFFFFF);  // offset 16: ignored
  EXPECT_FLOAT_EQ(geom.lights[1].r, 1.0f);
  EXPECT_FLOAT_EQ(geom.lights[0].r, 0.0f);
  select(UCODE_F3DEX2);
  // Light colours lie 24 bytes apart in F3DEX2 against 32 in Fast3D, so 48 / 24 = 2 is the third
  // entry.
  dispatch(0xDB0A0030, 0x00FF0000);  // offset 48: light 3
  EXPECT_FLOAT_EQ(geom.lights[2].g, 1.0f);

  // Move memory: viewport and lights.
  constexpr uint32_t kLight = kMatrix + 0x100;
  // Viewport values have two fraction bits, so 400 is read as 100.
  for (uint32_t k = 0; k < 16; k += 2) frh::rdram_w16(kMatrix + k, 400);
  frh::rdram_w8(kLight, 255);
  select(UCODE_FAST3D);
  geom_reset();
  dispatch(0x03800000, kMatrix);
  EXPECT_FLOAT_EQ(geom.viewport.scale[0], 100.0f);
  dispatch(0x03880000, kLight);  // light 2
  dispatch(0x03950000, kLight);  // odd index: ignored
  EXPECT_FLOAT_EQ(geom.lights[1].r, 1.0f);
  EXPECT_FLOAT_EQ(geom.lights[2].r, 0.0f);
  select(UCODE_F3DEX2);
  geom_reset();
  dispatch(0xDC000308, kMatrix);
  EXPECT_FLOAT_EQ(geom.viewport.scale[0], 100.0f);
  // The offset field counts in units of 8 bytes: 6 x 8 = 48. Two 24-byte slots come before the
  // lights in this table, so 48 is the first light here, although the same offset in move word is
  // the third.
  dispatch(0xDC00060A, kLight);  // offset 48: light 1
  dispatch(0xDC00030A, kLight);  // offset 24: ignored
  EXPECT_FLOAT_EQ(geom.lights[0].r, 1.0f);
  EXPECT_FLOAT_EQ(geom.lights[1].r, 0.0f);
}

TEST_F(Handlers, ModesAndTexture) {
  select(UCODE_FAST3D);
  dispatch(0xBA001402, 2u << 20);  // shift 20: the cycle-type setter
  EXPECT_EQ(rdp_cycle_type(), uint32_t(CYCLE_COPY));
  // Cleared so that the flag checked below can come only from the merge.
  rdp.dirty = 0;
  dispatch(0xBA000004, 0xFFFFFFFF);  // shift 0: merged, bits 0-3
  EXPECT_EQ(rdp.other_mode_high & 0xF, 0xFu);
  EXPECT_TRUE(rdp.dirty & RDP_DIRTY_CYCLE_TYPE);
  dispatch(0xB9000002, 3);  // low shift 0: alpha compare
  EXPECT_EQ(rdp.other_mode_low & 3, 3u);
  // Scales are fractions of 65536: 0x8000 is 0.5 and 0x4000 is 0.25. Level, tile and the on bit
  // are cut from w0.
  dispatch(0xBB000000 | 2u << 11 | 3u << 8 | 1, 0x80004000);
  EXPECT_FLOAT_EQ(geom.texture.scale_s, 0.5f);
  EXPECT_FLOAT_EQ(geom.texture.scale_t, 0.25f);
  EXPECT_EQ(geom.texture.level, 2u);
  EXPECT_EQ(geom.texture.tile, 3u);
  EXPECT_EQ(geom.texture.on, 1u);
  // Fast3D has separate commands to set and to clear mode bits: 0x30 set, then 0x10 cleared,
  // leaves 0x20.
  dispatch(0xB7000000, 0x30);
  dispatch(0xB6000000, 0x10);
  EXPECT_EQ(geom.geometry_mode, 0x20u);

  select(UCODE_F3DEX2);
  rdp_reset();
  dispatch(0xE3000A01, 3u << 20);  // shift 31 - (10 + 1) = 20
  EXPECT_EQ(rdp_cycle_type(), uint32_t(CYCLE_FILL));
  dispatch(0xE2001E01, 2);  // shift 32 - (30 + 1 + 1) = 0
  EXPECT_EQ(rdp.other_mode_low & 3, 2u);
  // The three bits below the shift belong to the earlier alpha-compare write and must survive:
  // 0xFFFFFFF8 merged over 2 gives 0xFFFFFFFA.
  dispatch(0xE200001C, 0xFFFFFFF8);  // shift 3, length 29: the render mode
  EXPECT_EQ(rdp.other_mode_low, 0xFFFFFFFAu);
  const uint32_t high = rdp.other_mode_high;
  dispatch(0xE300FFFF, 0xFFFFFFFF);  // a shift below 0 merges nothing
  EXPECT_EQ(rdp.other_mode_high, high);
  // The on flag sits at bit 1 here, not bit 0. A scale of zero is expected to be taken as 1, so it
  // replaces the 0.5 left from the Fast3D command.
  dispatch(0xD7000000 | 3u << 8 | 1u << 1, 0);
  EXPECT_EQ(geom.texture.on, 1u);
  EXPECT_EQ(geom.texture.tile, 3u);
  EXPECT_FLOAT_EQ(geom.texture.scale_s, 1.0f);
  geom.geometry_mode = 0xFF;
  // A single command does both steps: w0's low 24 bits are the mask to keep and w1 the bits to
  // add, so 0xFF & 0xFFFFF0 | 0x100 = 0x1F0.
  dispatch(0xD9FFFFF0, 0x100);
  EXPECT_EQ(geom.geometry_mode, 0x1F0u);

  // Modify vertex: index w0[15..1], bounded.
  select(UCODE_F3DEX);
  // Field 0x10 is the colour, and 0x0A / 2 = 5 is the vertex. The top byte of w1 is red, scaled to
  // 0..1.
  dispatch(0xB210000A, 0xFF0000FF);
  EXPECT_FLOAT_EQ(geom.vertices[5].r, 1.0f);
  // Index 0xFFFE / 2 = 32767 is far outside the vertex array, so the command has to be dropped
  // before anything is written.
  dispatch(0xB210FFFE, 0xFFFFFFFF);
  select(UCODE_PERFECT_DARK);
  geom.segments[1] = 0x1000;
  // A segmented address: the top byte picks segment 1, whose base 0x1000 is added to the offset
  // 0x10.
  dispatch(0x07000000, 0x01000010);
  EXPECT_EQ(geom.pd_colour_base, 0x1010u);
}

TEST_F(Handlers, ForcedMatrixSkipsItsData) {
  std::string f3dex2 = "RSP Gfx ucode F3DEX";
  // Padding to 28 characters puts the version text at offset 28 of the identification string.
  f3dex2.resize(28, ' ');
  f3dex2 += "2.02";
  struct Case {
    std::string id;
    uint32_t force, marker, end;
    // Fast3D runs the force command, marker 4 and the end, which is 3. F3DEX2 skips only marker 1,
    // so the force command, three markers and the end make 5.
    uint64_t commands_run;
  } cases[] = {
      // Fast3D steps over three commands, F3DEX2 over one.
      {"RSP SW Version: 2.0G", 0x039E0000, 0xB4000000, 0xB8000000, 3},
      {f3dex2, 0xDC00000E, 0xE1000000, 0xDF000000, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Forgets the microcode of the previous case, so that this one is recognised afresh from its
    // own string.
    gbi_init();
    fvh::clear();
    db::write_microcode(c.id, 3);
    db::write_task({});
    write_diagonal(kMatrix, 3);
    db::List()
        .cmd(c.force, kMatrix)
        .cmd(c.marker, 1)
        .cmd(c.marker, 2)
        .cmd(c.marker, 3)
        .cmd(c.marker, 4)
        .cmd(c.end);
    vid_process_dlist();
    EXPECT_EQ(fvh::rcp_lag(), c.commands_run);
    // Marker 4 is the last to run in both families, so the skip did not reach too far.
    EXPECT_EQ(rdp_half_1, 4u);
    // The forced matrix goes straight into the combined matrix, read whole from the first
    // command's address; the skipped markers carry no matrix data.
    EXPECT_FLOAT_EQ(geom.combined[0][0], 3.0f);
  }
}

}  // namespace
