// PainterImage and Painter:image: image scopes and their guards, the image options, nine-slice
// layout with and without pixel snapping, the d2d shims drawing through the painter, and the error
// texts of failed ends of drawing.
#include <limits>

#include "frontend/lua/lua_api.h"
#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_nine_slice.h"
#include "tests/lua/support/painter_host.h"

using namespace painter_test;
using namespace LuaCore::Painter::Detail;

namespace {

struct LuaPainterImagesTest : PainterHost {};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(LuaPainterNineSliceTest, EdgesSnapToDevicePixels) {
  // Single edges: (v*m + o)*dpi/96 rounded, halves away from zero, mapped back.
  struct EdgeCase {
    // v and want are both in user units, not pixels. For v 1.3, m 2 and o 3 at 96 dpi the pixel
    // position is 5.6, which rounds to 6, and (6 - 3) / 2 maps it back to 1.5.
    float v, m, o, dpi, want;
  };
  // The last five rows expect v back unchanged, because there is no usable pixel or no way back
  // from it: an infinite edge, a zero scale, a zero dpi, a NaN offset, and 3e38 * 192 / 96, which
  // is beyond the float range.
  const EdgeCase edges[] = {
      {10.2f, 1, 0, 144, 10},            // 15.3 px -> 15
      {15.2f, 1, 0, 144, 23.0f / 1.5f},  // 22.8 px -> 23
      {15, 1, 0, 144, 23.0f / 1.5f},     // 22.5 px -> 23
      {1.3f, 2, 3, 96, 1.5f},            // 5.6 px -> 6
      {-0.25f, 2, 0, 96, -0.5f},         // -0.5 px -> -1
      {std::numeric_limits<float>::infinity(), 1, 0, 96, std::numeric_limits<float>::infinity()},
      {1.3f, 0, 0, 96, 1.3f},
      {1.3f, 1, 0, 0, 1.3f},
      {1.3f, 1, kNaN, 96, 1.3f},
      {3e38f, 1, 0, 192, 3e38f},  // the device position overflows
  };
  for (const auto& c : edges) EXPECT_FLOAT_EQ(snap_edge(c.v, c.m, c.o, c.dpi), c.want) << c.v << " " << c.m;

  // Group: outer edges on pixels, whole-pixel corners, shrunk in proportion when they would overlap.
  struct GroupCase {
    float in[4], m, o, dpi, want[4];
  };
  // In the second row a corner is exactly 15 px, so the inner end is 152 - 15 = 137. In the third
  // the outer edges land on pixels 1 and 32, 31 apart, while each corner of 10.5 units is 15.75 px
  // and rounds to 16. Two of 16 do not fit, so the corners are cut back to meet at pixel 17.
  const GroupCase groups[] = {
      {{0.4f, 10.4f, 90.4f, 100.4f}, 1, 0, 96, {0, 10, 90, 100}},
      {{0, 10, 91, 101}, 1, 0, 144, {0, 10, 137 / 1.5f, 152 / 1.5f}},
      {{0.4f, 10.9f, 10.9f, 21.4f}, 1, 0, 144, {1 / 1.5f, 17 / 1.5f, 17 / 1.5f, 32 / 1.5f}},
      {{0, 5, 15, 20}, 2, 1, 96, {0, 5, 15, 20}},
      {{0, kNaN, 15, 20}, 2, 1, 96, {0, kNaN, 15, 20}},  // not all finite: left alone
  };
  for (const auto& c : groups) {
    float e[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    snap_edges(e, c.m, c.o, c.dpi);
    for (int i = 0; i < 4; ++i) {
      // NaN compares unequal even to itself, so an expected NaN needs its own test;
      // EXPECT_FLOAT_EQ would fail on it.
      if (std::isnan(c.want[i]))
        EXPECT_TRUE(std::isnan(e[i]));
      else
        EXPECT_FLOAT_EQ(e[i], c.want[i]) << c.in[0] << " edge " << i;
    }
  }
}

TEST(LuaPainterNineSliceTest, SlicesFollowTheCentreTheScaleAndTheirExtents) {
  auto rows = [](const ImageDraw& d) {
    std::string s;
    // d is reused by the calls below, so entries past slice_count may still hold an earlier layout
    // and must not be read.
    for (int i = 0; i < d.slice_count; ++i) {
      const auto& a = d.slices[i].source;
      const auto& b = d.slices[i].dest;
      char buf[160];
      std::snprintf(buf, sizeof buf, "%g,%g,%g,%g>%.7g,%.7g,%.7g,%.7g;", a.left, a.top, a.right, a.bottom, b.left,
                    b.top, b.right, b.bottom);
      s += buf;
    }
    return s;
  };
  const Rect src{0, 0, 30, 30};
  const Rect centre{10, 10, 20, 20};
  const Matrix identity;
  ImageDraw d;

  // The horizontal edges 0.4, 10.4, 90.4 and 100.4 become 0, 10, 90 and 100, as in the first group
  // row of the test above. Slices come row by row from the top, each row from left to right.
  slice_image(d, src, &centre, {0.4f, 0, 100.4f, 50}, identity, true, 96, 96);
  EXPECT_EQ(rows(d),
            "0,0,10,10>0,0,10,10;10,0,20,10>10,0,90,10;20,0,30,10>90,0,100,10;"
            "0,10,10,20>0,10,10,40;10,10,20,20>10,10,90,40;20,10,30,20>90,10,100,40;"
            "0,20,10,30>0,40,10,50;10,20,20,30>10,40,90,50;20,20,30,30>90,40,100,50;");

  // Narrower than both corners: only the centre, each edge snapped on its own (144 dpi).
  slice_image(d, src, &centre, {0.2f, 0, 15.2f, 15}, identity, true, 144, 144);
  // The corners need 10 + 10 units and the destination has 15. At 144 dpi the left edge 0.2 is 0.3
  // px and goes to 0; the right edge 15.2 is 22.8 px and goes to 23, and 23 / 1.5 gives 15.33333.
  // The bottom edge, 22.5 px, rounds to the same pixel.
  EXPECT_EQ(rows(d), "10,10,20,20>0,0,15.33333,15.33333;");

  // The centre touching the source's left edge: no left column.
  const Rect left_centre{0, 10, 20, 20};
  slice_image(d, src, &left_centre, {0, 0, 100, 50}, identity, false, 96, 96);
  EXPECT_EQ(d.slice_count, 6);
  // The first 21 characters hold the whole first slice and the leading 2 of the next slice's
  // source edge, 20.
  EXPECT_EQ(rows(d).substr(0, 21), "0,0,20,10>0,0,90,10;2");

  // Rotated and scaled by 2: no snapping, corners of 10 image pixels are 5 user units.
  Matrix rotated{0, 2, -2, 0, 3.3f, 0};
  // The diagonal of this matrix is zero, so the scale has to come from the length of its axes, 2
  // each. The left corner then ends at 0.3 + 10 / 2 = 5.3.
  slice_image(d, src, &centre, {0.3f, 0, 100.3f, 50}, rotated, false, 96, 96);
  EXPECT_EQ(d.slice_count, 9);
  EXPECT_FLOAT_EQ(d.slices[0].dest.right, 5.3f);
  EXPECT_FLOAT_EQ(d.slices[1].dest.right, 95.3f);
  EXPECT_FLOAT_EQ(d.slices[3].dest.bottom, 45);

  // A NaN top edge: the rows it bounds fail their extent test; the bottom row stays.
  slice_image(d, src, &centre, {0, kNaN, 100, 50}, identity, true, 96, 96);
  // The bottom row needs just 50 - 10 = 40 and 50, both measured from the finite bottom edge. A
  // comparison with NaN is false, so the other two rows cannot show a positive height.
  EXPECT_EQ(rows(d), "0,20,10,30>0,40,10,50;10,20,20,30>10,40,90,50;20,20,30,30>90,40,100,50;");

  // Without a centre: one slice, no snapping.
  slice_image(d, src, nullptr, {0.4f, 0.4f, 1.4f, 1.4f}, identity, false, 144, 144);
  EXPECT_EQ(rows(d), "0,0,30,30>0.4,0.4,1.4,1.4;");
}

// A scope flushes when it ends, so the image's dump comes before the screen's although the screen
// scope began first. While img is being painted the outer painter is blocked, and img can be
// neither painted again, closed nor drawn into itself. Afterwards the outer painter goes on with
// what it had already recorded.
TEST_F(LuaPainterImagesTest, ImageScopesCoverGuardAndPassErrorsThrough) {
  // An error raised in a scope discards its recording and reaches the caller as the same object,
  // which the table obj shows. A recording holds its own reference to a bitmap: closing other
  // inside the scope leaves the live count alone, and the count falls by one once the scope has
  // ended. A second close is allowed, but drawing, painting or reading w after it raises an error.
  auto s = run(R"lua(
    local img = painter.new_image(4, 1.5)
    check("w", img.w, 4); check("h", img.h, 2); check("missing", img.nothing, nil)
    img:paint(function(p) check("current is the image's", painter.current(), p); p:clear("#ff0000") end)
    check("outside a scope", ptest.flushes(), "image:\nClear 1 0 0 1\n")
    local dump = ptest.scope(function()
      local outer = painter.current()
      outer:fill("#ff0000")
      img:paint(function(ip)
        check("inner is current", painter.current(), ip)
        has("covered", err(outer.get_transform, outer), "Painter target is no longer active")
        has("recursion", err(img.paint, img, function() end), "a PainterImage cannot recursively paint itself")
        has("close while painting", err(img.close, img), "cannot close a PainterImage while it is being painted")
        has("into itself", err(ip.image, ip, img, {x = 0, y = 0, w = 1, h = 1}), "a PainterImage cannot be drawn into itself")
        ip:fill("#0000ff")
      end)
      check("outer current again", painter.current(), outer)
      outer:image(img, {x = 0, y = 0, w = 8, h = 4})
      outer:fill("#00ff00")
    end)
    check("nested dumps", dump, "image:\nFill [1 0 0 1 0 0] solid0(0,0,1,1) path0:\n" ..
      "screen:\nFill [1 0 0 1 0 0] solid0(1,0,0,1) path0:\nImage [1 0 0 1 0 0] image0(4x2) draw0 opacity 1 linear: 0,0,4,2>0,0,8,4\n" ..
      "Fill [1 0 0 1 0 0] solid1(0,1,0,1) path1:\n")

    local obj = {}
    local ok, e = pcall(img.paint, img, function(p) p:clear("#000000"); error(obj) end)
    check("error object unchanged", ok == false and e == obj, true)
    check("nothing flushed", ptest.flushes(), "")
    img:paint(function() end)
    check("paints again", ptest.flushes(), "image:\n")
    ptest.image_end(img, 0x8899AABB)
    has("end of drawing", err(img.paint, img, function() end), "ID2D1BitmapRenderTarget::EndDraw failed (HRESULT 0x8899AABB)")
    ptest.image_end(img, 0)
    local kept
    img:paint(function(p) kept = p end)
    has("kept image painter", err(kept.fill, kept, "#000000"), "Painter is no longer valid (painters are callback-scoped)")
    has("not a function", err(img.paint, img, 5), "function expected")
    has("not an image", err(img.paint, {}, function() end), "quillon.PainterImage expected")

    local other = painter.new_image(2, 2)
    local live = ptest.live_bitmaps()
    ptest.flushes()
    local d = ptest.scope(function()
      local p = painter.current()
      p:image(other, {x = 0, y = 0, w = 2, h = 2})
      other:close(); other:close()
      check("the recording keeps the bitmap", ptest.live_bitmaps(), live)
      has("closed image", err(p.image, p, other, {x = 0, y = 0, w = 1, h = 1}), "attempt to use a closed PainterImage")
    end)
    check("closed image still drawn", d, "screen:\nImage [1 0 0 1 0 0] image0(2x2) draw0 opacity 1 linear: 0,0,2,2>0,0,2,2\n")
    check("released with the recording", ptest.live_bitmaps(), live - 1)
    has("w after close", err(function() return other.w end), "attempt to use a closed PainterImage")
    has("paint after close", err(other.paint, other, function() end), "attempt to use a closed PainterImage")
    done()
  )lua");
  // GoogleTest evaluates the streamed operand on failure alone, so an empty s.error is not
  // dereferenced when the script succeeds.
  EXPECT_FALSE(s.error) << *s.error;
  EXPECT_EQ(screen()->begun, 0);
}

// The dpi and effects are reset before each case, because some cases change them from inside their
// scope. The error table also fixes an order: opacity is read before sampling, so options with
// both wrong report the number.
TEST_F(LuaPainterImagesTest, ImageOptionsBecomeTheDraw) {
  // Opacity multiplies the painter's alpha: 0.5 * 0.5 = 0.25. An opaque white tint is dropped and
  // so works without effects, while a NaN component counts as a real tint. A source with x = 5 and
  // w = -2 is normalised to 3..5. The nine-slice destinations are 15 wide, less than two corners
  // of 10, so the centre alone is drawn; its edges snap without rotation and stay at 0.2 and 15.2
  // with it.
  auto s = run(R"lua(
    local img = painter.new_image(30, 30)
    local R = {x = 0, y = 0, w = 10, h = 10}
    local H = "Image [1 0 0 1 0 0] image0(30x30) draw0 opacity "
    local nine = {source = {x = 0, y = 0, w = 30, h = 30}, center = {x = 10, y = 10, w = 10, h = 10}}
    local cases = {
      {function(p) p:set_alpha(0.5); p:image(img, R, {opacity = 0.5, sampling = "nearest"}) end, H .. "0.25 nearest: 0,0,30,30>0,0,10,10\n"},
      {function(p) p:image(img, R, {tint = "#ffffffff"}) end, H .. "1 linear: 0,0,30,30>0,0,10,10\n"},
      {function(p) p:image(img, R, {source = {x = 5, y = 5, w = -2, h = 10}}) end, H .. "1 linear: 3,5,5,15>0,0,10,10\n"},
      {function(p) p:image(img, R); p:image(img, R, nil) end, H .. "1 linear: 0,0,30,30>0,0,10,10\nImage [1 0 0 1 0 0] image0(30x30) draw1 opacity 1 linear: 0,0,30,30>0,0,10,10\n"},
      {function(p) p:image(img, {x = 0.2, y = 0, w = 15, h = 15}, nine) end, H .. "1 linear: 10,10,20,20>0,0,15,15\n"},
      {function(p) ptest.screen({dpi_x = 144, dpi_y = 144}); p:image(img, {x = 0.2, y = 0, w = 15, h = 15}, nine) end,
       H .. "1 linear: 10,10,20,20>0,0,15.33333,15.33333\n"},
      {function(p) p:rotate(0.5); p:image(img, {x = 0.2, y = 0, w = 15, h = 15}, nine) end, "Image [0.8775826 0.4794255 -0.4794255 0.8775826 0 0] image0(30x30) draw0 opacity 1 linear: 10,10,20,20>0.2,0,15.2,15\n"},
      {function(p) ptest.screen({effects = true}); p:image(img, R, {tint = {r = 1, g = 0, b = 0}}); p:image(img, R, {tint = {r = 0/0, g = 1, b = 1}}) end,
       H .. "1 linear tint(1,0,0,1): 0,0,30,30>0,0,10,10\nImage [1 0 0 1 0 0] image0(30x30) draw1 opacity 1 linear tint(nan,1,1,1): 0,0,30,30>0,0,10,10\n"},
    }
    for i, c in ipairs(cases) do
      ptest.screen({dpi_x = 96, dpi_y = 96, effects = false})
      check("case " .. i, ptest.scope(function() c[1](painter.current()) end), "screen:\n" .. c[2])
    end
    local errors = {
      {{tint = {r = 1, g = 0.5, b = 1}}, "image tinting is unavailable on this drawing target"},
      {{center = {x = 1, y = 1, w = 1, h = 1}}, "nine-sliced images require a source rectangle"},
      {{sampling = "cubic"}, "invalid image sampling mode 'cubic'"},
      {{opacity = "x", sampling = "cubic"}, "number expected"},
      {{source = 5}, "table expected"},
      {5, "table expected"},
    }
    ptest.screen({effects = false})
    check("errors record nothing", ptest.scope(function()
      local p = painter.current()
      for i, c in ipairs(errors) do has("error " .. i, err(p.image, p, img, R, c[1]), c[2]) end
      has("destination", err(p.image, p, img, {x = 0}), "field 'y' is required")
      has("not an image", err(p.image, p, {}, R), "quillon.PainterImage expected")
    end), "screen:\n")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
}

// A plain emu.atpaint function draws with d2d on its own scope's painter, as emu.atdrawd2d functions do.
TEST_F(LuaPainterImagesTest, D2dShimsDrawThroughThePainter) {
  // The atdrawd2d and atpaint callbacks are only registered here and draw later, in paint.
  // draw_to_image brings a scope of its own and so works from the main chunk, where fill_rectangle
  // is refused. ptest.flushes empties the log as it reads it, so the image's dump does not appear
  // again in flush_log.
  auto s = run(R"lua(
    emu.atdrawd2d(function()
      d2d.fill_rectangle(1, 2, 11, 22, d2d.create_brush(1, 0, 0, 1))
      d2d.draw_text(0, 0, 50, 20, "hi", "Arial", 14, 700, 2, 2, 1, 2, nil)
      d2d.push_clip(0, 0, 5, 5)
      d2d.draw_line(0, 0, 3, 4, 2, 0)
      d2d.pop_clip()
    end)
    emu.atpaint(function() d2d.clear(0, 0, 0, 1) end)
    has("main chunk", err(d2d.fill_rectangle, 0, 0, 1, 1), "d2d drawing functions must be called from an emu.atpaint callback")
    local id = d2d.draw_to_image(0, 0, function() d2d.clear(1, 1, 1, 1) end)
    local info = d2d.get_image_info(id)
    check("at least 1 by 1", info.width .. "x" .. info.height, "1x1")
    check("drawn into the image", ptest.flushes(), "image:\nClear 1 1 1 1\n")
    done()
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_TRUE(paint(s));
  const std::string M = "[1 0 0 1 0 0]";
  // Two screen headings, because each registered callback gets a separate scope. The text's nil
  // brush and the line's brush 0 both come out opaque white and share solid1.
  EXPECT_EQ(flush_log(), "screen:\nFill " + M + " solid0(1,0,0,1) path0: M1,2 L11,2 L11,22 L1,22 Z\n" +
                             "Fill " + M + " solid1(1,1,1,1) path1: T\"hi\"@0,0,50,20 fmt0(Arial,14,700,s2,x2,y1,w0) opt2\n" +
                             "PushClip 0 0 5 5\n" + "Stroke " + M + " solid1(1,1,1,1) style0 path2: M0,0 L3,4\n" +
                             "PopClip\n" + "screen:\nClear 0 0 0 1\n");
}

TEST_F(LuaPainterImagesTest, ImagePaintNeedsARealmAndARenderer) {
  LuaRenderer::presenter_maker() = nullptr;
  // An image made without the renderer (painter.new_image itself refuses to).
  static const luaL_Reg funcs[] = {{"orphan_image",
                                    [](lua_State* L) {
                                      push_image(L, std::make_unique<RecordingTarget>("image"),
                                                 std::make_shared<FakeBitmap>(), 1, 1);
                                      return 1;
                                    }},
                                   {nullptr, nullptr}};
  extra_funcs = funcs;
  auto s = run(R"lua(
    has("no image without a presenter", err(painter.new_image, 1, 1), "Direct2D renderer is unavailable")
    local img = ptest.orphan_image()
    has("no presenter", err(img.paint, img, function() end), "Direct2D renderer is unavailable")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;

  // The realm above may still hold its image, so the last check compares with this count and not
  // with zero.
  const int live = FakeBitmap::live();
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  LuaCore::register_class(L, "quillon.PainterImage", image_methods, image_index, image_gc);
  push_image(L, std::make_unique<RecordingTarget>("image"), std::make_shared<FakeBitmap>(), 1, 1);
  lua_setglobal(L, "img");
  // The script catches the error itself, and select(2, ...) drops pcall's false and keeps the
  // text. The chunk therefore ends with LUA_OK although painting failed.
  ASSERT_EQ(luaL_dostring(L, "return select(2, pcall(img.paint, img, function() end))"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("painter is unavailable outside a Lua realm"), std::string::npos);
  lua_close(L);
  EXPECT_EQ(FakeBitmap::live(), live);  // collected with the state
}

TEST(LuaPainterErrorsTest, HresultTextNamesTheOperationAndTheCode) {
  // The code is negative as an int32_t, so it has to be printed from its unsigned bits to give
  // these eight hex digits.
  const std::string text = format_hresult_error("ID2D1RenderTarget::EndDraw", static_cast<int32_t>(0x80070057));
#ifdef _WIN32
  // The system's own wording follows, without its line break.
  ASSERT_EQ(text.rfind("ID2D1RenderTarget::EndDraw failed (HRESULT 0x80070057): ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("ID2D1RenderTarget::EndDraw failed (HRESULT 0x80070057): ").size());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
#else
  EXPECT_EQ(text, "ID2D1RenderTarget::EndDraw failed (HRESULT 0x80070057)");
#endif
  // This code need not have a system wording, so the colon is left out and the check holds on both
  // platforms. With position 0, rfind can match at the start alone, which makes it a prefix test.
  EXPECT_EQ(format_hresult_error("X", static_cast<int32_t>(0x8899AABB)).rfind("X failed (HRESULT 0x8899AABB)", 0), 0u);
}
