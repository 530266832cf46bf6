// Frame after frame on a real OpenGL context: what one frame leaves for the next. "Clear every frame"
// clears once per shown frame (when the VI origin moves); a skipped frame keeps every state change and draws nothing; a texture
// rectangle on another tile leaves the triangles after it their own texture.
#include "tests/video/draw_picture.h"

namespace {

using namespace draw_picture;

class FramesContext : public DrawContext {
 protected:
  // The frame's set-up without the clearing fill of begin().
  static Writer begin_without_fill() {
    Writer w(db::kList);
    w << gfx::color_image(kColour) << gfx::scissor(0, 0, 320, 240) << gfx::geometry_mode(0)
      << gfx::matrix(kProjection, true) << gfx::matrix(kModelview, false) << gfx::viewport(kViewport);
    return w;
  }
  static void fill(Writer& w, uint16_t colour, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    w << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(colour) << gfx::fill_rect(ulx, uly, lrx, lry);
  }
};

TEST_F(FramesContext, ClearEveryFrameErasesWhatTheLastShownFrameDrew) {
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "clear every frame" : "no clear");
    VideoSettings s;
    s.clear_override = clear;
    start(s);
    uint32_t* vi = fvh::vi_registers();
    vi[fvh::VI_ORIGIN] = 0x100000;
    Writer first = begin_without_fill();
    fill(first, GREEN16, 0, 0, 319, 239);
    draw(first);
    // The game shows the first frame; the second draws a corner only, in two tasks with a vertical
    // interrupt (a read-back) between them: the second task must not clear the first's.
    vi[fvh::VI_ORIGIN] = 0x200000;
    Writer corner = begin_without_fill();
    fill(corner, RED16, 0, 0, 39, 39);
    draw(corner);
    Writer other = begin_without_fill();
    fill(other, BLUE16, 280, 0, 319, 39);
    const Frame f = draw(other);
    EXPECT_TRUE(near_colour(f.at(20, 20), kRed));
    EXPECT_TRUE(near_colour(f.at(300, 20), kBlue));
    EXPECT_TRUE(near_colour(f.at(160, 160), clear ? kBlack : kGreen));
    send(VireoSpec::event_rom_closed);
    vid_stop_render_thread();
  }
}

// Frame 1 sets the tile, its size and the combiner, then draws; frame 2 draws a texture rectangle on
// what frame 1 left. Frame 2 is the same whether frame 1 was drawn or skipped.
TEST_F(FramesContext, AFrameAfterASkippedOneLooksAsAfterADrawnOne) {
  std::vector<Frame> seconds;
  for (bool skip_first : {true, false}) {
    SCOPED_TRACE(skip_first ? "first skipped" : "first drawn");
    start();
    write_checker(RED16, WHITE16);
    Writer first = begin();
    load_checker(first);
    // The rectangle's two data words, if run as commands, would set another combiner and tile.
    first << gfx::combine_texel0() << gfx::other_modes(COPY, 0)
          << gfx::texture_rect(0, 0, 15, 15, 0, 0, 0, 4, 1);
    fvh::set_frame_skipped(skip_first);
    const Frame skipped = draw(first);
    if (skip_first) {
      EXPECT_TRUE(near_colour(skipped.at(8, 8), kBlack)) << "nothing drawn";
    }
    fvh::set_frame_skipped(false);
    Writer second(db::kList);
    second << gfx::other_modes(CYCLE3, 0) << gfx::fill_color(0x0001) << gfx::fill_rect(0, 0, 319, 239)
           << gfx::other_modes(COPY, 0) << gfx::texture_rect(100, 60, 115, 75, 0, 0, 0, 4, 1);
    seconds.push_back(draw(second));
    const Frame& f = seconds.back();
    for (uint32_t cy = 0; cy < 4; ++cy)
      for (uint32_t cx = 0; cx < 4; ++cx)
        EXPECT_TRUE(
            near_colour(f.at(100 + 4 * cx + 1.5f, 60 + 4 * cy + 1.5f), ((cx + cy) & 1) ? kWhite : kRed))
            << cx << " " << cy;
    send(VireoSpec::event_rom_closed);
    vid_stop_render_thread();
  }
  ASSERT_EQ(seconds.size(), 2u);
  size_t differing = 0;
  for (uint32_t y = 0; y < seconds[0].height(); ++y)
    for (uint32_t x = 0; x < seconds[0].width(); ++x) {
      const Rgb a = seconds[0].at_fb(x, y), b = seconds[1].at_fb(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
    }
  EXPECT_EQ(differing, 0u);
}

TEST_F(FramesContext, TrianglesAfterARectangleOnAnotherTileSampleTheirOwnTexture) {
  start();
  // Tile 0: the red and white checker at TMEM 0; tile 2: all blue at TMEM 2048.
  write_checker(RED16, WHITE16);
  for (uint32_t i = 0; i < 256; ++i) frh::rdram_w16(kTexture + 0x1000 + 2 * i, int16_t(BLUE16));
  Writer w = begin();
  load_checker(w);
  w << gfx::set_texture_image(0, 2, 1, kTexture + 0x1000) << gfx::set_tile(7, 0, 2, 0, 256)
    << gfx::load_block(7, 256, 512) << gfx::pipe_sync() << gfx::set_tile(2, 0, 2, 4, 256)
    << gfx::tile_size(2, 16, 16);
  w << gfx::combine_texel0() << gfx::texture(1, 1, 0, true);
  // All in one cycle mode, so that no mode change rebinds by chance. A first triangle binds tile 0's
  // texture; the rectangle draws tile 2's; the triangle after it must go back to tile 0's.
  vertices(
      w, 0,
      {{280, 200, 0, 0, 0, 0xFFFFFFFF}, {300, 200, 0, 0, 0, 0xFFFFFFFF}, {280, 220, 0, 0, 0, 0xFFFFFFFF}});
  w << gfx::triangle(0, 1, 2) << gfx::texture_rect(200, 20, 216, 36, 2, 0, 0, 1, 1);
  // Texture coordinates 0..16 over 40..200: the checker's cells 40 pixels wide.
  vertices(w, 3,
           {{40, 60, 0, 0, 0, 0xFFFFFFFF}, {200, 60, 0, 16, 0, 0xFFFFFFFF}, {40, 220, 0, 0, 16, 0xFFFFFFFF}});
  w << gfx::triangle(3, 4, 5);
  const Frame f = draw(w);
  EXPECT_TRUE(near_colour(f.at(207, 27), kBlue)) << "the rectangle";
  EXPECT_TRUE(near_colour(f.at(50, 70), kRed)) << "the triangle's first cell";
  EXPECT_TRUE(near_colour(f.at(90, 70), kWhite)) << "the triangle's second cell";
}

}  // namespace
