// The RDP state: modes, colours, images, scissor, full sync and the two rectangles, driven through
// display lists and the setters.
#include <cmath>
#include <limits>

#include "plugins/video/dl_flow.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;
using video_testing::RecordedDraw;

// Each test changes the global RDP state and then checks its fields and the draws it recorded.
// Commands go either through run(), which wraps them in a display list and executes it as a task,
// or straight to the rdp_ setters. A task start resets the other modes and raises dirty bits 0x83,
// so a cycle type a list depends on has to be sent inside that list, while colours, images and
// segments set beforehand carry over. take_draws() empties the record, so tests call it to drop
// setup draws before the step they measure.
class Rdp : public RdpTest {};

TEST_F(Rdp, ColoursAndTheirFlags) {
  rdp.dirty = 0;
  // The bytes are red, green, blue, alpha from the top: FF, 80, 40, 00 give 1, 128/255, 64/255 and
  // 0.
  run({{0xF8000000, 0xFF804000}});  // fog
  EXPECT_FLOAT_EQ(rdp.fog_color[0], 1.0f);
  EXPECT_FLOAT_EQ(rdp.fog_color[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(rdp.fog_color[2], 64 / 255.0f);
  EXPECT_FLOAT_EQ(rdp.fog_color[3], 0.0f);
  EXPECT_EQ(rdp.dirty & ~0x83u, uint32_t(RDP_DIRTY_FOG_COLOR));  // 0x83: the task start's modes

  struct Case {
    Cmd cmd;
    // Points into the live RDP state, so the values read are those left by the command just run.
    const float* color;
    uint32_t flag;
  } cases[] = {
      {{0xF9000000, 0x10203040}, rdp.blend_color, 0},
      {{0xFB000000, 0x10203040}, rdp.env_color, RDP_DIRTY_COLORS},
      {{0xFA0000FF, 0x10203040}, rdp.prim_color, RDP_DIRTY_COLORS},
  };
  for (const Case& c : cases) {
    rdp.dirty = 0;
    run({c.cmd});
    EXPECT_FLOAT_EQ(c.color[0], 0x10 / 255.0f) << std::hex << c.cmd.w0;
    EXPECT_FLOAT_EQ(c.color[3], 0x40 / 255.0f) << std::hex << c.cmd.w0;
    EXPECT_EQ(rdp.dirty & ~0x83u, c.flag) << std::hex << c.cmd.w0;
  }
  // The low byte of the primitive colour command's first word is the LOD fraction: 0xFF / 255 is
  // 1.
  EXPECT_FLOAT_EQ(rdp.prim_lod_fraction, 1.0f);
}

TEST_F(Rdp, FillColourIsFiveFiveFiveOneWithDepthBits) {
  rdp.dirty = 0;
  // 0xF801 is 11111 00000 00000 1 in binary: red 31, green 0, blue 0, alpha 1. The same half is
  // also read as a depth value, with bits 2-15 the depth and bits 0-1 the delta, here 1.
  rdp_set_fill_color(0x1234F801);  // the upper half is not used
  EXPECT_FLOAT_EQ(rdp.fill_color[0], 1.0f);
  EXPECT_FLOAT_EQ(rdp.fill_color[1], 0.0f);
  EXPECT_FLOAT_EQ(rdp.fill_color[2], 0.0f);
  EXPECT_FLOAT_EQ(rdp.fill_color[3], 1.0f);
  EXPECT_FLOAT_EQ(rdp.fill_depth, float(0xF801 >> 2));
  EXPECT_FLOAT_EQ(rdp.fill_depth_delta, 1.0f);
  // 0x07C2 has green 31, blue 1 and alpha 0, and its low two bits make the delta 2.
  rdp_set_fill_color(0x07C2);
  EXPECT_FLOAT_EQ(rdp.fill_color[1], 1.0f);
  EXPECT_FLOAT_EQ(rdp.fill_color[2], 1 / 31.0f);
  EXPECT_FLOAT_EQ(rdp.fill_color[3], 0.0f);
  EXPECT_FLOAT_EQ(rdp.fill_depth_delta, 2.0f);
  // Neither call raises a dirty flag.
  EXPECT_EQ(rdp.dirty, 0u);
}

TEST_F(Rdp, PrimitiveDepthFromViewportClamped) {
  geom.viewport.scale[2] = 0.5f;
  geom.viewport.translate[2] = 0.5f;
  // The depth is (z / 0x8000 - translate) / scale, held to 0..1. For 0x6000 that is (0.75 - 0.5) /
  // 0.5 = 0.5; 0x2000 gives -0.5 and becomes 0. 0xFFFF has to count as unsigned, near 2, to end at
  // 1.
  const std::pair<uint16_t, float> cases[] = {
      {0x8000, 1.0f}, {0x6000, 0.5f}, {0x4000, 0.0f}, {0x2000, 0.0f}, {0xFFFF, 1.0f}};
  for (auto [z, depth] : cases) {
    run({{0xEE000000, uint32_t(z) << 16 | 0xFFFF}});
    EXPECT_FLOAT_EQ(rdp.prim_depth, depth) << z;
    // The delta is the plain 16-bit value, not scaled by the viewport.
    EXPECT_FLOAT_EQ(rdp.prim_depth_delta, 65535.0f);
  }
  // A zero depth scale gives no NaN depth.
  geom.viewport.scale[2] = 0;
  geom.viewport.translate[2] = 0;
  // The quotient here would be 0 / 0, which must come out as 0.
  rdp_set_prim_depth(0, 0);
  EXPECT_FLOAT_EQ(rdp.prim_depth, 0.0f);
  // Here it would be 0.5 / 0, an infinity that must end at the upper limit.
  rdp_set_prim_depth(0x4000, 0);
  EXPECT_FLOAT_EQ(rdp.prim_depth, 1.0f);
}

TEST_F(Rdp, ScissorWithIgnoreScissor) {
  // Takes whole pixels and encodes them as quarter pixels, hence the factor 4. The upper-left
  // corner goes in the first word, the mode and lower-right corner in the second.
  auto scissor = [](uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t mode) {
    return Cmd{0xED000000 | (ulx * 4) << 12 | uly * 4, mode << 24 | (lrx * 4) << 12 | lry * 4};
  };
  struct Case {
    int ignore;
    Cmd cmd;
    // With ignore_scissor on, the band from 8 to 232 widens to the full 0 to 240. A band ending at
    // 231 is not that band and stays as sent, as does 8 to 232 with the option off.
    float uly, lry;
  } cases[] = {
      {1, scissor(0, 8, 320, 232, 2), 0, 240},
      {1, scissor(0, 8, 320, 231, 2), 8, 231},
      {0, scissor(0, 8, 320, 232, 2), 8, 232},
  };
  for (const Case& c : cases) {
    video_config.ignore_scissor = c.ignore;
    rdp.dirty = 0;
    run({c.cmd});
    EXPECT_EQ(rdp.scissor.mode, 2u);
    EXPECT_FLOAT_EQ(rdp.scissor.ulx, 0);
    EXPECT_FLOAT_EQ(rdp.scissor.lrx, 320);
    EXPECT_FLOAT_EQ(rdp.scissor.uly, c.uly) << c.ignore;
    EXPECT_FLOAT_EQ(rdp.scissor.lry, c.lry) << c.ignore;
    EXPECT_TRUE(rdp.dirty & RDP_DIRTY_SCISSOR);
  }
  // The setter takes pixels as floats and must keep the quarter-pixel fractions.
  rdp_set_scissor(0, 0.25f, 0.5f, 100.75f, 3.0f);
  EXPECT_FLOAT_EQ(rdp.scissor.ulx, 0.25f);
  EXPECT_FLOAT_EQ(rdp.scissor.lrx, 100.75f);
}

TEST_F(Rdp, OtherModeFieldsAndFlags) {
  rdp.dirty = 0;
  rdp_set_other_mode(0xFFFFFFFF, 0x12345678);
  // The top byte of the first word is the command's own and is dropped, leaving 24 bits.
  EXPECT_EQ(rdp.other_mode_high, 0xFFFFFFu);
  EXPECT_EQ(rdp.other_mode_low, 0x12345678u);
  EXPECT_EQ(rdp.dirty, 0x83u);

  // The two arguments are combined and replace bits 3 and up. The low three bits, alpha compare
  // and depth source, belong to other setters and are kept.
  rdp_set_render_mode(0x00550000, 0x00000AA8);
  EXPECT_EQ(rdp.other_mode_low, 0x00550AA8u | (0x12345678u & 7));

  rdp.dirty = 0;
  // The texel filter (bits 12-13) and the TLUT type (bits 14-15) change the mode word without
  // raising a dirty flag, unlike the cycle type and alpha compare below.
  rdp_set_texel_filter(0);
  rdp_set_tlut_type(2);
  EXPECT_EQ(rdp.dirty, 0u);
  EXPECT_EQ((rdp.other_mode_high >> 12) & 3, 0u);
  EXPECT_EQ((rdp.other_mode_high >> 14) & 3, 2u);
  rdp_set_cycle_type(7);  // masked to the field
  EXPECT_EQ(rdp.dirty, uint32_t(RDP_DIRTY_CYCLE_TYPE));
  EXPECT_EQ(rdp_cycle_type(), 3u);
  EXPECT_EQ(rdp.other_mode_high & 0x800000, 0x800000u);  // the pipeline bit left alone
  rdp_set_alpha_compare(1);
  // Setters add their flag to those already raised, so the cycle type's is still there.
  EXPECT_EQ(rdp.dirty, uint32_t(RDP_DIRTY_CYCLE_TYPE | RDP_DIRTY_ALPHA_COMPARE));
  EXPECT_EQ(rdp.other_mode_low & 3, 1u);
  rdp_set_depth_source(0);
  EXPECT_EQ(rdp.other_mode_low & 4, 0u);
}

TEST_F(Rdp, TaskStartResetsTheModes) {
  // All bits start set, so a field the reset missed would show up as ones.
  rdp_set_other_mode(0xFFFFFF, 0xFFFFFFFF);
  rdp.dirty = 0;
  // The list holds nothing but its end command, so every change comes from the task start.
  run({});
  EXPECT_EQ(rdp.dirty, 0x83u);
  // Alpha and RGB dither 3, texture convert 6, perspective on, the other fields 0; bits 0-3 and 22
  // belong to no field and stay.
  EXPECT_EQ(rdp.other_mode_high, 0x30u | 0xC0u | 0xC00u | 0x80000u | 0x40000Fu);
  EXPECT_EQ(rdp.other_mode_low, 0u);
}

TEST_F(Rdp, FullSyncRaisesTheDpInterrupt) {
  // Bit 0 is already pending; the full sync must add bit 5 (0x20) without losing it, giving 0x21.
  frh::state().mi[4] = 0x01;
  frh::state().mi[3] = 0;
  run({{0xE9000000, 0}});
  EXPECT_EQ(frh::state().mi[4], 0x21u);
  EXPECT_EQ(frh::state().mi[3], 0u);
}

TEST_F(Rdp, ImagesResolveSegmentsAndRowBytes) {
  // Segment 6 is the base for addresses whose top byte is 06, so 0x06000010 resolves to 0x100000 +
  // 0x10.
  geom.segments[6] = 0x100000;
  run({texture_image(TEXEL_RGBA, TEXEL_16BIT, 320, 0x06000010),
       {0xFF000000 | 3 << 19 | 319, 0x0F7FFFF0},
       {0xFC123456, 0x789ABCDE},
       {0xEC000000, 0x1FF << 9 | 0x0AB},
       {0xEB000000, 0x0000FF80},
       {0xEA000000, 0xFF00807F}});
  EXPECT_EQ(rdp.texture_image.address, 0x100010u);
  EXPECT_EQ(rdp.texture_image.width, 320u);
  EXPECT_EQ(rdp.texture_image.bytes_per_row, 640u);
  EXPECT_EQ(rdp.color_image.size, 3u);
  // Image commands carry the width less one: 319 means 320.
  EXPECT_EQ(rdp.color_image.width, 320u);
  EXPECT_EQ(rdp.color_image.address, 0x7FFFF0u);  // segment 15 is 0: the low 24 bits
  // The combine mode joins the low 24 bits of the first word to the whole second word, without the
  // command byte.
  EXPECT_EQ(rdp.combine, 0x00123456789ABCDEull);
  EXPECT_TRUE(rdp.dirty & RDP_DIRTY_COMBINE);
  EXPECT_EQ(rdp.convert_k4, 0x1FFu);
  EXPECT_EQ(rdp.convert_k5, 0x0ABu);
  // The red key sits in the low half of its word, centre FF then scale 80. The other command packs
  // green (FF, 00) and blue (80, 7F) into one word.
  EXPECT_FLOAT_EQ(rdp.key_center[0], 1.0f);
  EXPECT_FLOAT_EQ(rdp.key_scale[0], 128 / 255.0f);
  EXPECT_FLOAT_EQ(rdp.key_center[1], 1.0f);
  EXPECT_FLOAT_EQ(rdp.key_scale[1], 0.0f);
  EXPECT_FLOAT_EQ(rdp.key_center[2], 128 / 255.0f);
  EXPECT_FLOAT_EQ(rdp.key_scale[2], 127 / 255.0f);
  EXPECT_FLOAT_EQ(rdp.key_center[3], 0.0f);

  for (uint32_t size = 0; size < 4; ++size) {
    rdp_set_texture_image(TEXEL_I, size, 33, 0);
    // Size 0 is half a byte per texel and each step doubles it. Shifting left first keeps the odd
    // texel until the halving: 33 gives 16, 33, 66 and 132 bytes.
    EXPECT_EQ(rdp.texture_image.bytes_per_row, (33u << size) >> 1);
  }
}

TEST_F(Rdp, DepthImageClearsWhileMarkedCleared) {
  run({{0xFE000000, 0x300000}});
  ASSERT_NE(depth_current, nullptr);
  EXPECT_EQ(depth_current->address, 0x300000u);
  EXPECT_EQ(rdp.depth_image_address, 0x300000u);
  auto draws = video_testing::take_draws();
  ASSERT_EQ(draws.size(), 1u);  // a new record starts cleared
  EXPECT_EQ(draws[0].kind, RecordedDraw::DepthClear);

  rdp_set_depth_image(0x300000);  // still marked cleared: cleared again
  EXPECT_EQ(video_testing::take_draws().size(), 1u);
  // Lowered by hand as a draw would lower it. From then on selecting the image again must not
  // clear it, or drawn depth would be lost.
  depth_current->cleared = 0;
  rdp_set_depth_image(0x300000);
  EXPECT_TRUE(video_testing::take_draws().empty());
}

TEST_F(Rdp, FillRectangleCoverage) {
  // Whole pixels in quarter-pixel fields: a shift of 14 is the field's 12 plus 2 for the fraction.
  // The lower-right corner comes in the first word.
  auto fill_rect = [](uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return Cmd{0xF6000000 | lrx << 14 | lry << 2, ulx << 14 | uly << 2};
  };
  // Colour and depth images differ here, since a fill of the depth image itself would be recorded
  // as a depth clear.
  rdp_set_color_image(0, 2, 320, 0x100000);
  rdp_set_depth_image(0x200000);
  // Blue against the red fill colour, so the recorded colour tells which of the two was used: the
  // fill colour in fill cycle, the blend colour in one and two cycle.
  rdp_set_blend_color(0, 0, 255, 255);
  video_testing::take_draws();
  struct Case {
    uint32_t cycle;
    Cmd rect;
    // Fill cycle includes the lower-right pixel, so 30, 40 becomes 31, 41. The other cycles
    // exclude it, but a rectangle of no height still gets one row: 20 to 20 ends at 21.
    float x1, y1;
    bool fill_colour;
  } cases[] = {
      {CYCLE_FILL, fill_rect(10, 20, 30, 40), 31, 41, true},
      {CYCLE_ONE, fill_rect(10, 20, 30, 40), 30, 40, false},
      {CYCLE_ONE, fill_rect(10, 20, 30, 20), 30, 21, false},
      {CYCLE_TWO, fill_rect(10, 20, 30, 20), 30, 21, false},
      {CYCLE_FILL, fill_rect(10, 20, 30, 20), 31, 21, true},
  };
  for (const Case& c : cases) {
    rdp_set_fill_color(0xF801);
    depth_current->cleared = 1;
    // The cycle type travels in the list because the task start would reset one set earlier.
    run({cycle(c.cycle), c.rect});
    const auto draws = video_testing::take_draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, RecordedDraw::Fill);
    EXPECT_EQ(draws[0].x0, 10);
    EXPECT_EQ(draws[0].y0, 20);
    EXPECT_EQ(draws[0].x1, c.x1) << c.cycle;
    EXPECT_EQ(draws[0].y1, c.y1) << c.cycle;
    EXPECT_FLOAT_EQ(draws[0].color[0], c.fill_colour ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(draws[0].color[2], c.fill_colour ? 0.0f : 1.0f);
    EXPECT_EQ(depth_current->cleared, 0u);
  }
}

TEST_F(Rdp, FillRectangleDepthClears) {
  rdp_set_depth_image(0x200000);
  // Selecting an address creates its depth record. 0x100000 needs one so that a clear aimed at it
  // as a colour image has something to mark.
  rdp_set_depth_image(0x100000);  // the colour image's record, now current
  depth_list_find(0x200000)->cleared = 0;
  depth_list_find(0x100000)->cleared = 0;
  video_testing::take_draws();
  struct Case {
    uint32_t color_image, fill;
    bool clears;
  } cases[] = {
      {0x200000, 0xF801, true},   // the colour image is the depth image
      {0x100000, 0x07FF, true},   // far-plane depth as a fill colour
      {0x100000, 0x07FE, false},  // alpha 0
      {0x100000, 0xFFFF, false},  // red 31
      {0x100000, 0xFFFC, false},
  };
  for (const Case& c : cases) {
    // Makes 0x200000 current again. After the first case its record is marked cleared, so this
    // call clears once more, and the draws are dropped below to leave just the rectangle's.
    rdp_set_depth_image(0x200000);
    depth_list_find(0x200000)->cleared = 0;
    video_testing::take_draws();
    rdp_set_color_image(0, 2, 320, c.color_image);
    rdp_set_fill_color(c.fill);
    rdp_set_cycle_type(CYCLE_FILL);
    rdp_fill_rect(0, 0, 319, 239);
    const auto draws = video_testing::take_draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, c.clears ? RecordedDraw::DepthClear : RecordedDraw::Fill) << std::hex << c.fill;
    if (c.clears) {
      // The mark goes to the record at the colour image's address, which in the second case is not
      // the current depth image.
      EXPECT_EQ(depth_list_find(c.color_image)->cleared, 1u) << std::hex << c.fill;
    }
  }
  // A depth clear of a colour image without a record marks nothing.
  rdp_set_color_image(0, 2, 320, 0x200000);
  rdp_set_depth_image(0x200000);
  rdp_set_color_image(0, 2, 320, 0x500000);
  rdp_set_fill_color(0x07FF);
  rdp_fill_rect(0, 0, 10, 10);
  // The clear looks the record up and must not create one.
  EXPECT_EQ(depth_list_find(0x500000), nullptr);
}

TEST_F(Rdp, IgnoreScissorSkipsTheBars) {
  rdp_set_color_image(0, 2, 320, 0x100000);
  rdp_set_depth_image(0x200000);
  rdp_set_fill_color(0xF801);
  rdp_set_cycle_type(CYCLE_FILL);
  for (int ignore : {1, 0}) {
    video_config.ignore_scissor = ignore;
    video_testing::take_draws();
    depth_current->cleared = 1;
    rdp_fill_rect(0, 0, 319, 7);
    EXPECT_EQ(depth_current->cleared, 0u);  // marked drawn, drawn or skipped
    rdp_fill_rect(0, 232, 319, 239);
    rdp_fill_rect(0, 8, 319, 231);
    // The bars are rows 0-7 and 232-239. With the option on both are skipped and the picture
    // between them is the one draw left; with it off all three are drawn.
    EXPECT_EQ(video_testing::take_draws().size(), ignore ? 1u : 3u);
  }
}

// A texture rectangle and its two following words, as the display list holds them.
struct TexRect {
  // The command, then s and t with 5 fraction bits, then the steps dsdx and dtdy with 10.
  Cmd rect, st, steps;
};
TexRect texture_rect(bool flip, float ulx, float uly, float lrx, float lry, uint32_t tile, float s, float t,
                     float dsdx, float dtdy) {
  auto q = [](float v) { return uint32_t(v * 4) & 0xFFF; };
  // The unsigned 16-bit cast stops a negative value from spreading its sign into the neighbouring
  // field: a step of -1 is 0xFC00, not 0xFFFFFC00.
  auto fixed = [](float v, float scale) { return uint32_t(uint16_t(int16_t(std::lround(v * scale)))); };
  const uint32_t op = flip ? 0xE5 : 0xE4;
  // The following words' own command bytes are RDP-half-1: were they executed, rdp_half_1 would show.
  return {{op << 24 | q(lrx) << 12 | q(lry), tile << 24 | q(ulx) << 12 | q(uly)},
          {0xB4000000, fixed(s, 32) << 16 | fixed(t, 32)},
          {0xB4000000, fixed(dsdx, 1024) << 16 | fixed(dtdy, 1024)}};
}

TEST_F(Rdp, TextureRectangles) {
  struct Case {
    const char* name;
    uint32_t cycle;
    bool flip;
    // A step of -1 from 31 over 31 pixels ends at 31 - 30 = 1. The ends are then swapped, so s
    // rises from 1 to 31 while x runs from 31 to 0.
    float s, dsdx;
    // Copy cycle includes the last pixel, making 32 columns, and its dsdx of 4 means one texel per
    // pixel, so s ends at 31. One cycle covers 31 columns and ends at 30.
    RecordedDraw want;
    uint32_t extent_w, extent_h;
  } cases[] = {
      {"copy", CYCLE_COPY, false, 0, 4, {RecordedDraw::Texture, 0, 0, 32, 32, 0, 0, 31, 31}, 32, 32},
      {"one cycle", CYCLE_ONE, false, 0, 1, {RecordedDraw::Texture, 0, 0, 31, 31, 0, 0, 30, 30}, 31, 31},
      {"negative dsdx",
       CYCLE_ONE,
       false,
       31,
       -1,
       {RecordedDraw::Texture, 31, 0, 0, 31, 1, 0, 31, 30},
       30,
       31},
      {"flipped", CYCLE_ONE, true, 0, 1, {RecordedDraw::Texture, 31, 31, 0, 0, 1, 1, 31, 31}, 30, 30},
  };
  for (const Case& c : cases) {
    rdp.texture_mode = TEXMODE_TMEM;
    // dtdy is 1 in copy cycle too: the factor of four applies to the s step alone.
    const TexRect r = texture_rect(c.flip, 0, 0, 31, 31, 2, c.s, 0, c.dsdx, 1);
    // Zeroed each round, or the 0x77 of the round before would satisfy the check.
    rdp_half_1 = 0;
    run({cycle(c.cycle), r.rect, r.st, r.steps, {0xB4000000, 0x77}});
    EXPECT_EQ(rdp_half_1, 0x77u) << c.name;  // the two words consumed, the list going on after them
    const auto draws = video_testing::take_draws();
    ASSERT_EQ(draws.size(), 1u) << c.name;
    const RecordedDraw& d = draws[0];
    EXPECT_EQ(d.kind, RecordedDraw::Texture);
    EXPECT_FLOAT_EQ(d.x0, c.want.x0) << c.name;
    EXPECT_FLOAT_EQ(d.y0, c.want.y0) << c.name;
    EXPECT_FLOAT_EQ(d.x1, c.want.x1) << c.name;
    EXPECT_FLOAT_EQ(d.y1, c.want.y1) << c.name;
    EXPECT_FLOAT_EQ(d.s0, c.want.s0) << c.name;
    EXPECT_FLOAT_EQ(d.t0, c.want.t0) << c.name;
    EXPECT_FLOAT_EQ(d.s1, c.want.s1) << c.name;
    EXPECT_FLOAT_EQ(d.t1, c.want.t1) << c.name;
    EXPECT_EQ(d.flip, c.flip) << c.name;
    EXPECT_EQ(rdp.texrect_extent.width, c.extent_w) << c.name;
    EXPECT_EQ(rdp.texrect_extent.height, c.extent_h) << c.name;
    EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TEXRECT)) << c.name;
  }
}

TEST_F(Rdp, TextureRectangleRetargetsAndRestoresTiles) {
  rdp_set_depth_image(0x200000);
  // Just the number is set; after the draw the tile pointers must match it again, as tiles 2 and
  // 3.
  geom.texture.tile = 2;
  for (uint32_t tile : {0u, 6u, 7u}) {
    depth_current->cleared = 1;
    rdp.texture_mode = TEXMODE_BACKGROUND;
    video_testing::take_draws();
    rdp_texture_rect(0, 0, 8, 8, tile, 0, 0, 1, 1);
    const auto draws = video_testing::take_draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].tile0, &rdp.tiles[tile]);
    // The second tile is the next one, except that 7 is the last and serves as both.
    EXPECT_EQ(draws[0].tile1, &rdp.tiles[tile == 7 ? 7 : tile + 1]);
    EXPECT_EQ(geom.texture.tile0, &rdp.tiles[2]);
    EXPECT_EQ(geom.texture.tile1, &rdp.tiles[3]);
    // Background mode survives the rectangle, while texture memory mode in the test above gives
    // way to TEXMODE_TEXRECT.
    EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_BACKGROUND));
    EXPECT_EQ(depth_current->cleared, 0u);
  }
}

TEST_F(Rdp, TextureRectangleExtentSaturates) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float s, dsdx;
    // Converting a float outside the integer's range is undefined in C++, so infinities and 3e9
    // must stop at the int32_t limits and NaN must become 0.
    uint32_t width;
  } cases[] = {
      {0, inf, uint32_t(std::numeric_limits<int32_t>::max())},
      {-inf, 0, uint32_t(std::numeric_limits<int32_t>::min())},
      {nan, 1, 0},
      {3e9f, 1, uint32_t(std::numeric_limits<int32_t>::max())},
      {-5.5f, 0, uint32_t(-5)},  // toward zero, as its two's-complement pattern
  };
  for (const Case& c : cases) {
    rdp_texture_rect(0, 0, 1, 1, 0, c.s, 0, c.dsdx, 1);
    EXPECT_EQ(rdp.texrect_extent.width, c.width) << c.s << " " << c.dsdx;
  }
}

TEST_F(Rdp, TextureRectangleAtRdramEnd) {
  // The rectangle's words would lie past RDRAM: nothing is drawn and nothing read past it.
  db::Task t;
  // RDRAM ends at 0x800000, leaving room for two 8-byte commands: the rectangle and one of its two
  // following words. run() is not used, as it would add an end command.
  t.data_ptr = 0x7FFFF0;
  db::write_task(t);
  db::List(0x7FFFF0).cmd(0xE4000000 | 32 << 14, 0).cmd(0xB4000000, 1);
  vid_process_dlist();
  EXPECT_TRUE(video_testing::take_draws().empty());
}

}  // namespace
