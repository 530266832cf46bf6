// Pictures of the draw path's other modes on a real OpenGL context: lines, decal depth, S2DEX object
// rectangles, dithered alpha and two-cycle combines, each from a small display list; the expected
// pixels follow from the drawing rules (widths, offsets, texel steps, the dither hash, the combiner's
// arithmetic), with a few levels' tolerance for the rasteriser.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "tests/video/draw_picture.h"

namespace {

using namespace draw_picture;

TEST_F(DrawContext, LinesCoverTheirWidthWithColoursRunningBetweenTheirEnds) {
  start();
  use_microcode("RSP Gfx ucode L3DEX         2.02");
  Writer w = begin();
  // A horizontal line red to blue, width byte 5: 5 x 0.5 + 1.5 = 4 console pixels, 8 of the frame
  // buffer's (scale 2), rows 196 .. 203. A vertical green one, width byte 0: 1.5 console pixels, 3 of
  // the frame buffer's around column 400.
  vertices(w, 0, {{40, 100, 0, 0, 0, 0xFF0000FF}, {280, 100, 0, 0, 0, 0x0000FFFF}});
  vertices(w, 2, {{200, 150, 0, 0, 0, 0x00FF00FF}, {200, 230, 0, 0, 0, 0x00FF00FF}});
  w << gfx::line(0, 1, 5) << gfx::line(2, 3, 0);
  const Frame f = draw(w);
  ASSERT_EQ(f.width(), 640u);
  // Along the line the colour runs from one end's to the other's.
  for (float x : {60.f, 100.f, 160.f, 220.f, 260.f}) {
    const float t = (x + 0.5f - 40) / 240;
    const Rgb want{int(std::lround(255 * (1 - t))), 0, int(std::lround(255 * t))};
    EXPECT_TRUE(near_colour(f.at(x, 100), want, 10)) << x;
  }
  for (uint32_t y : {196u, 199u, 203u}) EXPECT_GT(f.at_fb(320, y).r + f.at_fb(320, y).b, 200) << y;
  for (uint32_t y : {193u, 206u}) EXPECT_TRUE(near_colour(f.at_fb(320, y), kBlack)) << y;
  EXPECT_TRUE(near_colour(f.at(30, 100), kBlack));
  EXPECT_TRUE(near_colour(f.at(290, 100), kBlack));
  EXPECT_TRUE(near_colour(f.at_fb(400, 380), kGreen));
  for (uint32_t x : {396u, 404u}) EXPECT_TRUE(near_colour(f.at_fb(x, 380), kBlack)) << x;
  EXPECT_TRUE(near_colour(f.at(200, 240 - 5), kBlack));  // past the lower end
}

// A decal sits a little behind the surface it lies on (rounding puts it there); its depth mode draws
// it offset toward the viewer by three times the surface's depth slope plus three depth units, which
// brings a decal just behind through and leaves one well behind hidden.
TEST_F(DrawContext, DecalDepthOffsetsTowardTheViewerByTheSlope) {
  struct Case {
    const char* name;
    uint32_t decal_mode;  // other-mode low bits of the second triangle besides depth compare
    int16_t behind;       // console depth units behind the surface
    Rgb want;
  };
  // The surface's z runs 0 .. 600 across 280 console pixels: a depth slope of 0.3 / 560 per
  // frame-buffer pixel, an offset of about 0.0016. One z unit is 0.0005 of depth.
  const Case cases[] = {
      {"decal 2 behind", 0xC00, 2, kGreen},
      {"opaque 2 behind", 0, 2, kRed},
      {"decal 8 behind", 0xC00, 8, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    Writer w = begin();
    w << gfx::depth_image(kDepth) << gfx::geometry_mode(1) << gfx::other_modes(0, 0x30);
    vertices(
        w, 0,
        {{20, 40, 0, 0, 0, 0xFF0000FF}, {300, 40, 600, 0, 0, 0xFF0000FF}, {20, 200, 0, 0, 0, 0xFF0000FF}});
    w << gfx::triangle(0, 1, 2) << gfx::other_modes(0, 0x10 | c.decal_mode);
    const int16_t d = c.behind;
    vertices(w, 3,
             {{20, 40, int16_t(-d), 0, 0, 0x00FF00FF},
              {300, 40, int16_t(600 - d), 0, 0, 0x00FF00FF},
              {20, 200, int16_t(-d), 0, 0, 0x00FF00FF}});
    w << gfx::triangle(3, 4, 5);
    const Frame f = draw(w);
    for (auto [x, y] : {std::pair{40.f, 60.f}, {120.f, 80.f}, {200.f, 60.f}, {60.f, 160.f}})
      EXPECT_TRUE(near_colour(f.at(x, y), c.want)) << x << " " << y;
    EXPECT_TRUE(near_colour(f.at(250, 150), kBlack));
    send(VireoSpec::event_rom_closed);
    vid_stop_render_thread();
  }
}

TEST_F(DrawContext, S2dexObjectRectanglesDrawTheLoadedTextureWhereTheirRecordsSay) {
  start();
  use_microcode("RSP Gfx ucode S2DEX         2.02");
  write_checker(RED16, WHITE16);
  auto w16 = [](uint32_t a, uint16_t v) { frh::rdram_w16(a, int16_t(v)); };
  // The 16 x 16 RGBA16 checker loaded as one block at texture-memory word 0.
  const uint32_t load = kRecord;
  const uint32_t words[6] = {0x00001033, kTexture, 0 << 16 | 63, 512 << 16 | 1, 1, 1};
  for (uint32_t i = 0; i < 6; ++i) frh::rdram_w32(load + 4 * i, words[i]);
  // Object rectangles: the image size with two fraction bits; (100, 60) at scale 1 in copy mode,
  // (160, 100) at scale 0.5 (twice the size) in one-cycle mode.
  auto rectangle = [&](uint32_t at, uint16_t x, uint16_t y, uint16_t scale) {
    const uint16_t r[12] = {uint16_t(x << 2), scale, 16 << 2, 0, uint16_t(y << 2), scale,
                            16 << 2,          0,     4,       0, 0x0002,           0};
    for (uint32_t i = 0; i < 12; ++i) w16(at + 2 * i, r[i]);
  };
  const uint32_t copy_rect = kRecord + 0x40, scaled_rect = kRecord + 0x80;
  rectangle(copy_rect, 100, 60, 1024);
  rectangle(scaled_rect, 160, 100, 512);

  Writer w(db::kList);
  w << gfx::color_image(kColour) << gfx::scissor(0, 0, 320, 240) << gfx::other_modes(CYCLE3, 0)
    << gfx::fill_color(0x0001) << gfx::fill_rect(0, 0, 319, 239) << gfx::Word{0x05000000, load}
    << gfx::set_tile(0, 0, 2, 4, 0) << gfx::tile_size(0, 16, 16) << gfx::other_modes(COPY, 0)
    << gfx::Word{0x01000000, copy_rect} << gfx::other_modes(0, 0) << gfx::combine_texel0()
    << gfx::Word{0x01000000, scaled_rect};
  const Frame f = draw(w);
  // Copy mode: one texel per pixel over 16 x 16. One-cycle at half scale: 16 texels across 32 - 1
  // pixels (the lower right one-cycle edge is exclusive), so texel s lies at 160 + s x 31 / 16.
  for (uint32_t cy = 0; cy < 4; ++cy)
    for (uint32_t cx = 0; cx < 4; ++cx) {
      const Rgb want = ((cx + cy) & 1) ? kWhite : kRed;
      EXPECT_TRUE(near_colour(f.at(100 + 4 * cx + 1.5f, 60 + 4 * cy + 1.5f), want)) << "copy " << cx << cy;
      const float step = 31.0f / 16;
      EXPECT_TRUE(near_colour(f.at(160 + (4 * cx + 2) * step, 100 + (4 * cy + 2) * step), want, 12))
          << "scaled " << cx << cy;
    }
  for (auto [x, y] : {std::pair{98.f, 58.f}, {117.f, 77.f}, {157.f, 97.f}, {193.f, 133.f}, {250, 200}})
    EXPECT_TRUE(near_colour(f.at(x, y), kBlack)) << x << " " << y;
}

// The per-pixel hash the dithered alpha test compares with the environment alpha, as the shader
// computes it from the window position and the seed.
float dither_noise(uint32_t x, uint32_t y, float seed) {
  auto fract = [](float v) { return v - std::floor(v); };
  float p[3] = {fract(float(x) * 0.1031f), fract(float(y) * 0.1031f), fract(seed * 0.1031f)};
  const float d = p[0] * (p[2] + 31.32f) + p[1] * (p[1] + 31.32f) + p[2] * (p[0] + 31.32f);
  for (float& v : p) v += d;
  return fract((p[0] + p[1]) * p[2]);
}

TEST_F(DrawContext, DitheredAlphaKeepsThePixelsWhoseHashIsBelowTheEnvironmentAlpha) {
  struct Case {
    const char* name;
    int32_t setting;
    uint32_t env_alpha;
    double drawn_min, drawn_max;  // share of the quad's pixels drawn
  };
  const Case cases[] = {
      {"half", 1, 0x80, 0.4, 0.6},
      {"none", 1, 0x00, 0.0, 0.0},
      {"all", 1, 0xFF, 1.0, 1.0},
      {"setting off", 0, 0x00, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoSettings s;
    s.dithered_alpha_testing = c.setting;
    start(s);
    Writer w = begin();
    // Alpha compare 3 (dither), a white quad over (40, 40) .. (280, 200).
    w << gfx::env_color(0xFFFFFF00 | c.env_alpha) << gfx::other_modes(0, 0x3);
    vertices(w, 0,
             {{40, 40, 0, 0, 0, 0xFFFFFFFF},
              {280, 40, 0, 0, 0, 0xFFFFFFFF},
              {280, 200, 0, 0, 0, 0xFFFFFFFF},
              {40, 200, 0, 0, 0, 0xFFFFFFFF}});
    w << gfx::triangles(0, 1, 2, 0, 2, 3);
    const Frame f = draw(w);
    // Inside by a pixel: frame-buffer rows and columns 82 .. 397 and 82 .. 557.
    size_t drawn = 0, total = 0, matches[8] = {};
    for (uint32_t y = 82; y < 398; ++y)
      for (uint32_t x = 82; x < 558; ++x) {
        const Rgb p = f.at_fb(x, y);
        const bool on = p.r > 128;
        drawn += on;
        ++total;
        for (int seed = 0; seed < 8; ++seed)
          matches[seed] +=
              on == (dither_noise(x, f.height() - 1 - y, float(seed)) < float(c.env_alpha) / 255);
      }
    const double share = double(drawn) / double(total);
    EXPECT_GE(share, c.drawn_min);
    EXPECT_LE(share, c.drawn_max);
    if (c.setting && c.env_alpha == 0x80) {
      // The pattern is the hash's for one of the seeds (the seed advances at each batch).
      size_t best = 0;
      for (size_t m : matches) best = std::max(best, m);
      EXPECT_GE(double(best) / double(total), 0.98);
    }
    send(VireoSpec::event_rom_closed);
    vid_stop_render_thread();
  }
}

// Each draw compares with its own environment alpha: rectangles after a batch of triangles drawn
// with none are drawn whole when theirs is one.
TEST_F(DrawContext, DitheredAlphaOfRectanglesIsTheirOwnEnvironmentAlpha) {
  VideoSettings s;
  s.dithered_alpha_testing = 1;
  start(s);
  write_checker(WHITE16, WHITE16);
  Writer w = begin();
  w << gfx::env_color(0xFFFFFF00) << gfx::other_modes(0, 0x3);
  vertices(w, 0,
           {{20, 40, 0, 0, 0, 0xFFFFFFFF},
            {100, 40, 0, 0, 0, 0xFFFFFFFF},
            {100, 120, 0, 0, 0, 0xFFFFFFFF},
            {20, 120, 0, 0, 0, 0xFFFFFFFF}});
  w << gfx::triangles(0, 1, 2, 0, 2, 3) << gfx::env_color(0xFFFFFFFF) << gfx::blend_color(0xFFFFFFFF)
    << gfx::fill_rect(120, 40, 200, 120);
  load_checker(w);
  w << gfx::combine_texel0() << gfx::texture_rect(220, 40, 300, 120, 0, 0, 0, 0.2f, 0.2f);
  const Frame f = draw(w);
  for (float y = 44; y < 118; y += 9)
    for (float dx = 4; dx < 78; dx += 9) {
      EXPECT_TRUE(near_colour(f.at(20 + dx, y), kBlack)) << "triangles " << dx << " " << y;
      EXPECT_TRUE(near_colour(f.at(120 + dx, y), kWhite)) << "fill " << dx << " " << y;
      EXPECT_TRUE(near_colour(f.at(220 + dx, y), kWhite)) << "texture " << dx << " " << y;
    }
}

// Combine modes of one and two cycles: the second cycle's COMBINED is the first cycle's result, and
// every result wraps into [-0.51, 1.51) before it is clamped. Quads side by side, each with its own
// mode, shade S, primitive P (alpha 0x80) and environment E; the expected colours are the combiner's
// arithmetic on those.
float wrap_clamp(float v) {
  const float w = std::fmod(v + 0.51f, 2.02f) - 0.51f;
  return std::clamp(w, 0.0f, 1.0f);
}

TEST_F(DrawContext, CombineModesOfTwoCyclesFeedTheFirstIntoTheSecond) {
  constexpr uint32_t COMBINED = 0, PRIM = 3, SHADE = 4, ENV = 5, ONE = 6, PRIM_ALPHA = 10, ZERO_A = 15,
                     ZERO_C = 31, ZERO_D = 7;
  constexpr uint32_t TWO = 1u << 20;  // other-mode high: two cycles
  // Alpha one in both cycles: (0 - 0) x 0 + 1.
  auto cycle = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return gfx::Cycle{a, b, c, d, 7, 7, 7, 6};
  };
  const gfx::Cycle prim_x_shade = cycle(PRIM, ZERO_A, SHADE, ZERO_D);
  const float S[3] = {128 / 255.f, 1, 64 / 255.f}, P[3] = {1, 128 / 255.f, 0}, E[3] = {0, 64 / 255.f, 1};
  const float pa = 128 / 255.f;
  struct Case {
    const char* name;
    uint32_t cycles;
    gfx::Cycle one, two;
    float (*want)(float s, float p, float e, float pa);
  };
  const Case cases[] = {
      {"a load, then times shade", TWO, cycle(ZERO_A, ZERO_A, ZERO_C, PRIM),
       cycle(COMBINED, ZERO_A, SHADE, ZERO_D), [](float s, float p, float, float) { return p * s; }},
      {"then an interpolation", TWO, prim_x_shade, cycle(COMBINED, ENV, PRIM_ALPHA, ENV),
       [](float s, float p, float e, float a) { return e + (p * s - e) * a; }},
      {"a second cycle of its own", TWO, prim_x_shade, cycle(ENV, ZERO_A, SHADE, ZERO_D),
       [](float s, float, float e, float) { return e * s; }},
      {"the first subtracted", TWO, prim_x_shade, cycle(SHADE, COMBINED, ENV, ZERO_D),
       [](float s, float p, float e, float) { return (s - p * s) * e; }},
      {"the first times environment", TWO, prim_x_shade, cycle(COMBINED, ZERO_A, ENV, ZERO_D),
       [](float s, float p, float e, float) { return p * s * e; }},
      {"environment times the first, plus shade", TWO, prim_x_shade, cycle(ENV, ZERO_A, COMBINED, SHADE),
       [](float s, float p, float e, float) { return e * p * s + s; }},
      {"one cycle ignores the second", 0, prim_x_shade, cycle(ENV, COMBINED, ENV, SHADE),
       [](float s, float p, float, float) { return p * s; }},
      {"the interpolation's mode in one cycle", 0, prim_x_shade, cycle(COMBINED, ENV, PRIM_ALPHA, ENV),
       [](float s, float p, float, float) { return p * s; }},
      {"one cycle past 1.51 wraps", 0, cycle(ONE, ZERO_A, SHADE, ONE), cycle(ENV, COMBINED, ENV, PRIM),
       [](float s, float, float, float) { return s + 1; }},
  };
  start();
  Writer w = begin();
  w << gfx::prim_color(0xFF800080) << gfx::env_color(0x0040FFFF);
  for (uint32_t k = 0; k < std::size(cases); ++k) {
    const int16_t x0 = int16_t(4 + 35 * k), x1 = int16_t(x0 + 28);
    w << gfx::other_modes(cases[k].cycles, 0) << gfx::combine2(cases[k].one, cases[k].two);
    vertices(w, 4 * k,
             {{x0, 40, 0, 0, 0, 0x80FF40FF},
              {x1, 40, 0, 0, 0, 0x80FF40FF},
              {x1, 100, 0, 0, 0, 0x80FF40FF},
              {x0, 100, 0, 0, 0, 0x80FF40FF}});
    w << gfx::triangles(4 * k, 4 * k + 1, 4 * k + 2, 4 * k, 4 * k + 2, 4 * k + 3);
  }
  const Frame f = draw(w);
  for (uint32_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    int want[3];
    for (int i = 0; i < 3; ++i) want[i] = int(std::lround(255 * wrap_clamp(c.want(S[i], P[i], E[i], pa))));
    EXPECT_TRUE(near_colour(f.at(18 + 35.f * k, 70), {want[0], want[1], want[2]})) << c.name;
  }
}

// Two textures in one rectangle: the first cycle mixes texel 1 (the next tile) into texel 0 by the
// primitive LOD fraction, the second passes the result on.
TEST_F(DrawContext, TwoCycleRectangleMixesTheNextTilesTexture) {
  start();
  write_checker(RED16, WHITE16);
  for (uint32_t i = 0; i < 256; ++i) frh::rdram_w16(kTexture + 0x200 + 2 * i, int16_t(BLUE16));
  Writer w = begin();
  load_checker(w);
  w << gfx::set_texture_image(0, 2, 1, kTexture + 0x200) << gfx::set_tile(7, 0, 2, 0, 64)
    << gfx::load_block(7, 256, 512) << gfx::pipe_sync() << gfx::set_tile(1, 0, 2, 4, 64)
    << gfx::tile_size(1, 16, 16);
  // (TEXEL1 - TEXEL0) x PRIM_LOD_FRACTION + TEXEL0, then COMBINED; alpha one.
  const gfx::Cycle mix{2, 1, 14, 1, 7, 7, 7, 6}, pass{15, 15, 31, 0, 7, 7, 7, 6};
  w << gfx::Word{0xFA000040, 0xFFFFFFFF} << gfx::other_modes(1u << 20, 0) << gfx::combine2(mix, pass)
    << gfx::texture_rect(100, 60, 131, 91, 0, 0, 0, 0.5f, 0.5f);
  const Frame f = draw(w);
  const float k = 0x40 / 255.f;
  auto mixed = [&](const Rgb& a) {
    return Rgb{int(std::lround(a.r + (0 - a.r) * k)), int(std::lround(a.g + (0 - a.g) * k)),
               int(std::lround(a.b + (255 - a.b) * k))};
  };
  // Half scale: 16 texels across 32 - 1 pixels, texel s at 100 + s x 31 / 16.
  const float step = 31.0f / 16;
  for (uint32_t cy = 0; cy < 4; ++cy)
    for (uint32_t cx = 0; cx < 4; ++cx) {
      const Rgb want = mixed(((cx + cy) & 1) ? kWhite : kRed);
      EXPECT_TRUE(near_colour(f.at(100 + (4 * cx + 2) * step, 60 + (4 * cy + 2) * step), want, 12))
          << cx << cy;
    }
  EXPECT_TRUE(near_colour(f.at(98, 58), kBlack));
  EXPECT_TRUE(near_colour(f.at(134, 94), kBlack));
}

}  // namespace
