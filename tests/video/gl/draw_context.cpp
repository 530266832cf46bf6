// Pictures drawn on a real OpenGL context from display lists the tests write: F3DEX2 and Fast3D
// tasks through the render thread, read back and checked by properties (inside shapes by a margin,
// outside them, at their vertices) with a few levels' tolerance for the rasteriser.
#include "tests/video/draw_picture.h"

namespace {

using namespace draw_picture;

// 0x07C1 packs five bits each of red, green and blue and one of alpha: 0, 31, 0 and 1, so full
// green. The rectangle's lower right corner is inclusive, hence 319 and 239 for a 320 x 240
// picture.
TEST_F(DrawContext, FillRectangleClearIsItsColourEverywhere) {
  start();
  Writer w = begin();
  w << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(0x07C1) << gfx::fill_rect(0, 0, 319, 239);
  const Frame f = draw(w);
  // The frame buffer is twice the console's 320 columns. at() takes console coordinates, at_fb()
  // frame-buffer ones.
  ASSERT_EQ(f.width(), 640u);
  for (uint32_t y = 0; y < f.height(); y += 7)
    for (uint32_t x = 0; x < f.width(); x += 7)
      ASSERT_TRUE(near_colour(f.at_fb(x, y), kGreen)) << x << " " << y;
}

TEST_F(DrawContext, ShadedTriangleCoversItsEdgesWithTheVertexColours) {
  start();
  Writer w = begin();
  vertices(w, 0,
           {{40, 200, 0, 0, 0, 0xFF0000FF}, {280, 200, 0, 0, 0, 0x00FF00FF}, {160, 40, 0, 0, 0, 0x0000FFFF}});
  w << gfx::triangle(0, 1, 2);
  const Frame f = draw(w);
  // Near each vertex, inside by a few pixels: that vertex's colour dominates.
  const Rgb a = f.at(44, 198), b = f.at(276, 198), c = f.at(160, 44);
  // At (44, 198) the red vertex weighs about 0.98, which gives a red near 249, and the other two
  // share about 6 levels. The bounds leave room for where in the pixel the sample falls.
  EXPECT_GT(a.r, 230);
  EXPECT_LT(a.g + a.b, 30);
  EXPECT_GT(b.g, 230);
  EXPECT_LT(b.r + b.b, 30);
  EXPECT_GT(c.b, 230);
  EXPECT_LT(c.r + c.g, 30);
  // The centroid mixes all three; outside the edges the black fill stays.
  EXPECT_TRUE(near_colour(f.at(160, 146.67f), {85, 85, 85}, 10));
  // Two points lie just beyond a corner and one just below the base. The other two are beside the
  // slanted edges: at y 100 the triangle spans x 115 to 205, so 90 and 230 are 25 pixels out.
  for (auto [x, y] : {std::pair{38.f, 202.f}, {160.f, 36.f}, {90, 100}, {230, 100}, {160, 203}})
    EXPECT_TRUE(near_colour(f.at(x, y), kBlack)) << x << " " << y;
}

TEST_F(DrawContext, TexturedQuadShowsItsCheckerCells) {
  start();
  write_checker(RED16, WHITE16);
  // Copy mode, one texel per pixel at (100, 60); one-cycle bilinear, four pixels per texel at (160, 100).
  Writer w = begin();
  load_checker(w);
  // Copy mode steps four texels per cycle of four pixels, so a step of 4 means one texel per
  // pixel. Its right and lower edges are inclusive: 100 to 115 is 16 pixels.
  w << gfx::other_modes(COPY, 0) << gfx::texture_rect(100, 60, 115, 75, 0, 0, 0, 4, 1);
  w << gfx::other_modes(0x2000, 0) << gfx::combine_texel0()
    << gfx::texture_rect(160, 100, 224, 164, 0, 0, 0, 0.25f, 0.25f);
  const Frame f = draw(w);
  for (uint32_t cy = 0; cy < 4; ++cy)
    for (uint32_t cx = 0; cx < 4; ++cx) {
      const Rgb want = ((cx + cy) & 1) ? kWhite : kRed;
      // Samples sit near the middle of each cell, 4 pixels wide in copy mode and 16 in the
      // bilinear one, so that blending at cell borders does not reach them.
      EXPECT_TRUE(near_colour(f.at(100 + 4 * cx + 1.5f, 60 + 4 * cy + 1.5f), want)) << "copy " << cx << cy;
      EXPECT_TRUE(near_colour(f.at(160 + 16 * cx + 8, 100 + 16 * cy + 8), want)) << "bilinear " << cx << cy;
    }
  EXPECT_TRUE(near_colour(f.at(98, 58), kBlack));
  EXPECT_TRUE(near_colour(f.at(117, 77), kBlack));
  EXPECT_TRUE(near_colour(f.at(226, 166), kBlack));
  // Bilinear filtering blends across a cell edge; copy mode does not.
  const Rgb edge = f.at(175.5f, 108);
  // The first border between cells is at x = 160 + 16 = 176, and y 108 is mid-row, so the blend is
  // horizontal. Green is 0 in red and 255 in white; an unfiltered sample of either would fail one
  // of the two bounds.
  EXPECT_GT(edge.g, 40);
  EXPECT_LT(edge.g, 215);
}

TEST_F(DrawContext, Ci4QuadTakesItsPalette) {
  start();
  // Palette entries 0 .. 3: red, green, blue, white; texels i = (x / 4) for a 16 x 4 CI4 image.
  const uint16_t palette[4] = {RED16, GREEN16, BLUE16, WHITE16};
  // The four colours repeat to fill the 16 entries that load_tlut copies.
  for (uint32_t i = 0; i < 16; ++i) frh::rdram_w16(kPalette + 2 * i, int16_t(palette[i % 4]));
  // Each byte holds two texels, the left one in the high nibble, and a row takes 8 bytes. For x =
  // 4 both nibbles are 1, giving 0x11.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 16; x += 2)
      frh::rdram_w8(kTexture + 8 * y + x / 2, uint8_t((x / 4) << 4 | ((x + 1) / 4)));
  Writer w = begin();
  // The palette goes to word 256, the upper half of texture memory, so the image loaded at word 0
  // does not overwrite it. The step of 2048 given to load_block advances one row per 64-bit word,
  // matching the tile's line of 1.
  w << gfx::other_modes(0x8000 | COPY, 0)  // palette of RGBA16 colours
    << gfx::set_texture_image(0, 2, 1, kPalette) << gfx::set_tile(7, 0, 2, 0, 256) << gfx::load_tlut(7, 16)
    << gfx::pipe_sync()
    // 64 texels of 4 bits loaded as 16 RGBA16 texels: 1 word per row.
    << gfx::set_texture_image(2, 2, 1, kTexture) << gfx::set_tile(7, 2, 2, 0, 0)
    << gfx::load_block(7, 16, 2048) << gfx::pipe_sync() << gfx::set_tile(0, 2, 0, 1, 0, 0)
    << gfx::tile_size(0, 16, 4) << gfx::texture_rect(40, 40, 55, 43, 0, 0, 0, 4, 1);
  const Frame f = draw(w);
  const Rgb want[4] = {kRed, kGreen, kBlue, kWhite};
  // For i = 2 the sample at x 49.5 falls on texel 9, whose index is 9 / 4 = 2, blue.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(near_colour(f.at(40 + 4 * i + 1.5f, 41.5f), want[i])) << i;
}

TEST_F(DrawContext, ScissorKeepsTrianglesAndTextureRectanglesButNotFills) {
  start();
  // Both cell colours are white, so the checks below need not care which cell they hit.
  write_checker(WHITE16, WHITE16);
  Writer w = begin();
  w << gfx::scissor(0, 0, 160, 120);
  w << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(BLUE16) << gfx::fill_rect(0, 0, 319, 59);
  w << gfx::other_modes(0, 0) << gfx::combine_shade();
  // The triangle reaches far past the scissor on both sides. At y 70 its slanted edge is at x 425,
  // so (170, 70) is inside the shape and stays black through the scissor alone.
  vertices(
      w, 0,
      {{-100, 60, 0, 0, 0, 0xFF0000FF}, {600, 60, 0, 0, 0, 0xFF0000FF}, {-100, 100, 0, 0, 0, 0xFF0000FF}});
  w << gfx::triangle(0, 1, 2);
  load_checker(w);
  w << gfx::other_modes(COPY, 0);
  // Twenty rectangles side by side fill rows 104 to 119 across the screen. The one starting at x
  // 160 covers (170, 110) and must be cut.
  for (float x = 0; x < 320; x += 16) w << gfx::texture_rect(x, 104, x + 15, 119, 0, 0, 0, 4, 1);
  const Frame f = draw(w);
  EXPECT_TRUE(near_colour(f.at(10, 30), kBlue));
  EXPECT_TRUE(near_colour(f.at(300, 30), kBlue));  // the fill ignores the scissor
  EXPECT_TRUE(near_colour(f.at(150, 70), kRed));
  EXPECT_TRUE(near_colour(f.at(170, 70), kBlack));
  EXPECT_TRUE(near_colour(f.at(150, 110), kWhite));
  EXPECT_TRUE(near_colour(f.at(170, 110), kBlack));
  EXPECT_TRUE(near_colour(f.at(150, 125), kBlack));
}

TEST_F(DrawContext, TheNearerTriangleWinsInEitherOrder) {
  for (bool near_first : {false, true}) {
    SCOPED_TRACE(near_first ? "near first" : "far first");
    start();
    Writer w = begin();
    // z buffer on, depth compare and update, a depth image selected (which clears it).
    w << gfx::depth_image(kDepth) << gfx::geometry_mode(1) << gfx::other_modes(0, 0x30);
    // Red has the larger z and is the nearer one here. The triangles overlap around (80, 80), and
    // each has an area of its own that shows it was drawn at all.
    vertices(w, 0,
             {{20, 20, 100, 0, 0, 0xFF0000FF},
              {200, 20, 100, 0, 0, 0xFF0000FF},
              {20, 200, 100, 0, 0, 0xFF0000FF}});
    vertices(w, 3,
             {{60, 60, -100, 0, 0, 0x00FF00FF},
              {300, 60, -100, 0, 0, 0x00FF00FF},
              {60, 230, -100, 0, 0, 0x00FF00FF}});
    if (near_first)
      w << gfx::triangle(0, 1, 2) << gfx::pipe_sync() << gfx::triangle(3, 4, 5);
    else
      w << gfx::triangle(3, 4, 5) << gfx::pipe_sync() << gfx::triangle(0, 1, 2);
    const Frame f = draw(w);
    EXPECT_TRUE(near_colour(f.at(80, 80), kRed));     // both: the nearer
    EXPECT_TRUE(near_colour(f.at(30, 30), kRed));     // red only
    EXPECT_TRUE(near_colour(f.at(250, 70), kGreen));  // green only
    // The next pass calls start() again, so the ROM is closed and the render thread stopped first.
    // Without this the second order would not begin from a fresh context.
    send(VireoSpec::event_rom_closed);
    vid_stop_render_thread();
  }
}

TEST_F(DrawContext, AlphaCompareDiscards) {
  start();
  Writer w = begin();
  // Threshold compare against a blend alpha of 0x80.
  w << gfx::blend_color(0x00000080) << gfx::other_modes(0, 0x1);
  vertices(w, 0,
           {{10, 10, 0, 0, 0, 0xFF000040}, {150, 10, 0, 0, 0, 0xFF000040}, {10, 150, 0, 0, 0, 0xFF000040}});
  vertices(w, 3,
           {{170, 10, 0, 0, 0, 0x00FF00C0}, {310, 10, 0, 0, 0, 0x00FF00C0}, {170, 150, 0, 0, 0, 0x00FF00C0}});
  // One command carries both triangles, so the compare has to decide by pixel alpha: 0x40 is below
  // 0x80 and is dropped, 0xC0 passes.
  w << gfx::triangles(0, 1, 2, 3, 4, 5);
  const Frame f = draw(w);
  EXPECT_TRUE(near_colour(f.at(30, 30), kBlack));
  EXPECT_TRUE(near_colour(f.at(190, 30), kGreen));
}

TEST_F(DrawContext, FogBlendsTowardTheFogColour) {
  start();
  Writer w = begin();
  // Fog on; the left triangle fully fogged (offset 255), the right one not at all (offset 0).
  w << gfx::fog_color(0x0000FFFF) << gfx::geometry_mode(0x10000) << gfx::Word{0xDB080000, 0x000000FF};
  vertices(w, 0,
           {{10, 10, 0, 0, 0, 0xFF0000FF}, {150, 10, 0, 0, 0, 0xFF0000FF}, {10, 150, 0, 0, 0, 0xFF0000FF}});
  // The fog word holds a multiplier in its high half and an offset in its low half. With the
  // multiplier at 0, depth plays no part. The microcode works fog out as vertices load, so the new
  // offset must come before the second vertices() call.
  w << gfx::triangle(0, 1, 2) << gfx::Word{0xDB080000, 0};
  vertices(w, 3,
           {{170, 10, 0, 0, 0, 0xFF0000FF}, {310, 10, 0, 0, 0, 0xFF0000FF}, {170, 150, 0, 0, 0, 0xFF0000FF}});
  w << gfx::triangle(3, 4, 5);
  const Frame f = draw(w);
  EXPECT_TRUE(near_colour(f.at(30, 30), kBlue));
  EXPECT_TRUE(near_colour(f.at(190, 30), kRed));
}

TEST_F(DrawContext, PillarboxBandsStayBlack) {
  VideoSettings s;
  // At 360 rows a 4:3 picture is 480 columns wide, leaving (640 - 480) / 2 = 80 on each side.
  s.windowed_width = 640;
  s.windowed_height = 360;
  s.aspect_mode = ASPECT_PILLARBOX;
  start(s);
  Writer w = begin();
  w << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(WHITE16 | 1) << gfx::fill_rect(0, 0, 319, 239);
  const Frame f = draw(w);
  ASSERT_EQ(f.width(), 640u);
  // A 480-pixel band from x 80.
  for (uint32_t y = 10; y < 360; y += 50) {
    // The picture covers columns 80 to 559; the four samples stand two or three pixels either side
    // of its borders.
    EXPECT_TRUE(near_colour(f.at_fb(78, y), kBlack)) << y;
    EXPECT_TRUE(near_colour(f.at_fb(82, y), kWhite)) << y;
    EXPECT_TRUE(near_colour(f.at_fb(557, y), kWhite)) << y;
    EXPECT_TRUE(near_colour(f.at_fb(562, y), kBlack)) << y;
  }
}

TEST_F(DrawContext, S2dexSpriteAndBackgroundLandWhereTheirRecordsSay) {
  start();
  use_microcode("RSP Gfx ucode S2DEX         2.02");
  write_checker(RED16, WHITE16);
  auto w16 = [](uint32_t a, uint16_t v) { frh::rdram_w16(a, int16_t(v)); };
  // The background: the 16 x 16 image at (100, 50), 16 x 16 pixels.
  const uint16_t bg[14] = {0, 16 << 2, 100 << 2, 16 << 2, 0, 16 << 2, 50 << 2, 16 << 2};
  // Positions and sizes carry two fraction bits, so x 100 is stored as 400. These eight halfwords
  // fill the record's first 16 bytes, and the image address follows at 16.
  for (uint32_t i = 0; i < 8; ++i) w16(kRecord + 2 * i, bg[i]);
  frh::rdram_w32(kRecord + 16, kTexture);
  frh::rdram_w32(kRecord + 20, 0x00000002);  // load mode 0; format RGBA, size 16 bits
  frh::rdram_w32(kRecord + 24, 0);
  frh::rdram_w32(kRecord + 28, 0x04000400);
  // The 2D matrix: identity.
  const uint32_t matrix = kRecord + 0x40;
  // The four 16.16 terms form the unit matrix, the next word is a zero offset, and the last holds
  // two base scales of 1024, which is 1.0 with ten fraction bits.
  const uint32_t m[6] = {0x10000, 0, 0, 0x10000, 0, 0x04000400};
  for (uint32_t i = 0; i < 6; ++i) frh::rdram_w32(matrix + 4 * i, m[i]);
  // Texture load (block of 512 bytes at texture-memory word 0) and the sprite at (200, 60).
  const uint32_t load = kRecord + 0x80;
  // 256 texels of 2 bytes are 64 words, stored as 63. A row is 4 words, so the row step is 2048 /
  // 4 = 512.
  const uint32_t words[6] = {0x00001033, kTexture, 0 << 16 | 63, 512 << 16 | 1, 1, 1};
  for (uint32_t i = 0; i < 6; ++i) frh::rdram_w32(load + 4 * i, words[i]);
  // The sprite record must directly follow the 24-byte load record, because command 0x06 takes one
  // address for both. Unlike the position, the image size has five fraction bits; the 4 is the row
  // length in words.
  const uint16_t sprite[12] = {200 << 2, 1024, 16 << 5, 0, 60 << 2, 1024, 16 << 5, 0, 4, 0, 0x0002, 0};
  for (uint32_t i = 0; i < 12; ++i) w16(load + 24 + 2 * i, sprite[i]);

  Writer w(db::kList);
  // Order matters: the clear comes first, the background is drawn in copy mode, and the list then
  // returns to one-cycle mode and sets the matrix before the sprite that uses it.
  w << gfx::color_image(kColour) << gfx::scissor(0, 0, 320, 240) << gfx::other_modes(CYCLE3, 0)
    << gfx::fill_color(0x0001) << gfx::fill_rect(0, 0, 319, 239) << gfx::other_modes(COPY, 0)
    << gfx::Word{0x0A000000, kRecord} << gfx::other_modes(0, 0) << gfx::combine_texel0()
    << gfx::Word{0xDC000000, matrix} << gfx::Word{0x06000000, load};
  const Frame f = draw(w);
  for (uint32_t cy = 0; cy < 4; ++cy)
    for (uint32_t cx = 0; cx < 4; ++cx) {
      const Rgb want = ((cx + cy) & 1) ? kWhite : kRed;
      EXPECT_TRUE(near_colour(f.at(100 + 4 * cx + 1.5f, 50 + 4 * cy + 1.5f), want))
          << "background " << cx << cy;
      EXPECT_TRUE(near_colour(f.at(200 + 4 * cx + 1.5f, 60 + 4 * cy + 1.5f), want, 20))
          << "sprite " << cx << cy;
    }
  // Points just outside two opposite corners of each image, and one in the empty area, catch a
  // wrong position or size.
  for (auto [x, y] : {std::pair{98.f, 48.f}, {117.f, 67.f}, {198.f, 58.f}, {217.f, 77.f}, {150, 120}})
    EXPECT_TRUE(near_colour(f.at(x, y), kBlack)) << x << " " << y;
}

TEST_F(DrawContext, FastThreeDTriangle) {
  start();
  use_microcode("RSP SW Version: 2.0G");
  gfx::write_vertex(kVertices, {40, 200, 0, 0, 0, 0xFF0000FF});
  gfx::write_vertex(kVertices + 16, {280, 200, 0, 0, 0, 0xFF0000FF});
  gfx::write_vertex(kVertices + 32, {160, 40, 0, 0, 0, 0xFF0000FF});
  Writer w(db::kList);
  // These are Fast3D's own encodings, which differ from F3DEX2's. 0x04200030 loads three vertices
  // (count less one in the high nibble) from 48 bytes, and the triangle command stores vertex
  // numbers times 10, so 0, 1, 2 become 0, 10, 20.
  w << gfx::color_image(kColour) << gfx::scissor(0, 0, 320, 240) << gfx::Word{0xB6000000, 0xFFFFFFFF}
    << gfx::Word{0x01030040, kProjection} << gfx::Word{0x01020040, kModelview}
    << gfx::Word{0x03800010, kViewport} << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(0x0001)
    << gfx::fill_rect(0, 0, 319, 239) << gfx::other_modes(0, 0) << gfx::combine_shade()
    << gfx::Word{0x04200030, kVertices} << gfx::Word{0xBF000000, 0 << 16 | 10 << 8 | 20};
  w << gfx::Word{0xB8000000, 0};
  VireoBuiltinOrvoVideoProcessDList();
  int32_t width = 0, height = 0;
  // The first call, without a buffer, fetches the size; the second fills a buffer of four bytes
  // per pixel made to that size.
  VireoBuiltinOrvoVideoReadVideo(nullptr, &width, &height);
  std::vector<uint8_t> buffer(size_t(width) * size_t(height) * 4);
  VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
  const Frame f(std::move(buffer), uint32_t(width), uint32_t(height));
  EXPECT_TRUE(near_colour(f.at(160, 150), kRed));
  EXPECT_TRUE(near_colour(f.at(160, 30), kBlack));
}

}  // namespace
