// The Painter and PainterMatrix3x2 methods from scripts in real realms, through painter scopes on a
// recording target whose replay dumps the recording as text.
#include "tests/lua/support/painter_host.h"

using namespace painter_test;

namespace {

struct LuaPainterMethodsTest : PainterHost {};

}  // namespace

// Each case runs in a new scope and compares the whole dump, so brush, style and path numbers
// start from 0 again and an extra or missing command fails the case. Drawing does not consume the
// path: rect followed by fill and stroke gives both the same outline, and so does text, until
// begin_path empties it.
TEST_F(LuaPainterMethodsTest, DrawingCallsRecordWhatTheScriptAsked) {
  // Equal colours share a brush after alpha is applied, so five fills at alpha 0.5 all use solid1,
  // but NaN never equals itself and gets a new brush each time. Path points stay as given and the
  // transform is taken at the fill. After translate(10, 0) and scale(2, 3) a quarter turn sends
  // (1, 0) to (0, 1) and on to (10, 3). restore pops the two clips pushed since save. An arc flag
  // of 0 is true in Lua and means ccw; false or none means cw.
  auto s = run(R"lua(
    local M = "[1 0 0 1 0 0]"
    local five = ""
    for i = 1, 5 do five = five .. "Fill "..M.." solid1(0,1,0,0.5) path" .. i .. ":\n" end
    local T = " T\"hi\"@0,0,10,10 fmt0(Segoe UI,12,400,s0,x0,y0,w0) opt2"
    local cases = {
      {function(p) p:rect({x = 0, y = 0, w = 2, h = 1}); p:fill("#ff0000"); p:stroke("#ff0000"); p:begin_path(); p:fill("#ff0000") end,
       "Fill "..M.." solid0(1,0,0,1) path0: M0,0 L2,0 L2,1 L0,1 Z\nStroke "..M.." solid0(1,0,0,1) style0 path1: M0,0 L2,0 L2,1 L0,1 Z\nFill "..M.." solid0(1,0,0,1) path2:\n"},
      {function(p) p:fill("#00ff00"); p:set_alpha(0.5); for i = 1, 5 do p:fill("#00ff00") end end,
       "Fill "..M.." solid0(0,1,0,1) path0:\n" .. five},
      {function(p) p:fill({r = 0/0, g = 0, b = 0}); p:fill({r = 0/0, g = 0, b = 0}) end,
       "Fill "..M.." solid0(nan,0,0,1) path0:\nFill "..M.." solid1(nan,0,0,1) path1:\n"},
      {function(p) p:stroke("#000000"); p:stroke("#000000", nil); p:stroke("#000000", {}) end,
       "Stroke "..M.." solid0(0,0,0,1) style0 path0:\nStroke "..M.." solid0(0,0,0,1) style0 path1:\nStroke "..M.." solid0(0,0,0,1) style1 path2:\n"},
      {function(p) p:move_to(1, 0); p:translate(10, 0); p:scale(2, 3); p:fill("#000000")
                   p:rotate(1.5707963); local t = p:get_transform()
                   check("rotate in the translated system", math.abs(t.m11 + t.m31 - 10) < 1e-5 and math.abs(t.m12 + t.m32 - 3) < 1e-5, true) end,
       "Fill [2 0 0 3 10 0] solid0(0,0,0,1) path0: M1,0\n"},
      {function(p) p:translate(10, 0); p:rotate(1.5707963); local t = p:get_transform()
                   check("(1, 0) lands near (10, 1)", math.abs(t.m11 + t.m31 - 10) < 1e-5 and math.abs(t.m12 + t.m32 - 1) < 1e-5, true) end,
       ""},
      {function(p) p:clip({x = 0, y = 0, w = 100, h = 100}); p:save(); p:clip({x = 1, y = 1, w = 2, h = 2}); p:clip({x = 0, y = 0, w = 5, h = 5}); p:restore(); p:clear("#ffffff80") end,
       "PushClip 0 0 100 100\nPushClip 1 1 3 3\nPushClip 0 0 5 5\nPopClip\nPopClip\nClear 1 1 1 0.5019608\n"},
      {function(p) p:clip({x = 0, y = 0, w = 5, h = 5}); has("restore", err(p.restore, p), "restore() called without a matching save()") end,
       "PushClip 0 0 5 5\n"},
      {function(p) p:round_rect({x = 1, y = 2, w = 4, h = 4}, 0); p:circle({x = 0, y = 0, w = 0, h = 9}); p:arc(1, 2, 3, 0, 1, 0); p:arc(1, 2, 3, 0, 1); p:arc(1, 2, 3, 0, 1, false); p:fill("#000000") end,
       "Fill "..M.." solid0(0,0,0,1) path0: M1,2 L5,2 L5,6 L1,6 Z A1,2,3,0,1,ccw A1,2,3,0,1,cw A1,2,3,0,1,cw\n"},
      {function(p) p:line(0, 0, 1, 1); p:polyline({0, 0, 2, 2, 3, 0}); p:polygon({0, 0, 1, 0, 1, 1}); p:cubic_to(1, 2, 3, 4, 5, 6); p:quadratic_to(1, 2, 3, 4); p:close_path()
                   has("polygon", err(p.polygon, p, {0, 0, 1, 1}), "a polygon requires at least three points"); p:fill("#000000") end,
       "Fill "..M.." solid0(0,0,0,1) path0: M0,0 L1,1 M0,0 L2,2 L3,0 M0,0 L1,0 L1,1 Z C1,2,3,4,5,6 Q1,2,3,4 Z\n"},
      {function(p) p:text("hi", {x = 0, y = 0, w = 10, h = 10}, {}); p:fill("#000000"); p:stroke("#000000"); p:begin_path(); p:fill("#000000") end,
       "Fill "..M.." solid0(0,0,0,1) path0:"..T.."\nStroke "..M.." solid0(0,0,0,1) style0 path1:"..T.."\nFill "..M.." solid0(0,0,0,1) path2:\n"},
      {function(p) p:text("a", {x = 0, y = 0, w = 1, h = 1}, {family = "Arial", align_x = "center", align_y = "bottom", wrap = "character", overflow = "ellipsis", fit = true, antialiased = false})
                   p:text("b", {x = 0, y = 0, w = 1, h = 1}, {overflow = "visible"}); p:fill("#000000")
                   has("wrap", err(p.text, p, "c", {x = 0, y = 0, w = 1, h = 1}, {wrap = ""}), "invalid text wrap mode ''") end,
       "Fill "..M.." solid0(0,0,0,1) path0: T\"a\"@0,0,1,1 fmt0(Arial,12,400,s0,x2,y1,w4) opt2 ellipsis fit aliased T\"b\"@0,0,1,1 fmt1(Segoe UI,12,400,s0,x0,y0,w0) opt0\n"},
    }
    for i, c in ipairs(cases) do check("case " .. i, ptest.scope(function() c[1](painter.current()) end), "screen:\n" .. c[2]) end
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
}

// A scope has to leave the painter slot as it found it on success and on error alike, or
// painter.current would hand out a dead painter later. A painter kept in a variable beyond its
// scope is refused by its own methods.
TEST_F(LuaPainterMethodsTest, ScopesInvalidateCoverAndPassErrorsThrough) {
  // An error that leaves the callback throws the recording away, so nothing is flushed, while one
  // caught by pcall inside it leaves the scope drawing and the failed call unrecorded. With
  // end_result set to a failure code an otherwise good scope raises the EndDraw text, but an error
  // from the callback itself takes precedence over it. The result is set back to 0 before the
  // script finishes.
  auto s = run(R"lua(
    local kept
    ptest.scope(function() kept = painter.current() end)
    has("kept", err(kept.get_alpha, kept), "Painter is no longer valid (painters are callback-scoped)")
    has("current outside", err(painter.current), "painter.current() must be called from a painter scope")
    local obj = {}
    local ok, e = pcall(ptest.scope, function() painter.current():fill("#ff0000"); error(obj) end)
    check("error object unchanged", ok == false and e == obj, true)
    check("nothing flushed", ptest.flushes(), "")
    local ok2, e2 = pcall(ptest.scope, function() painter.current():fill({r = 1}) end)
    has("argument error", not ok2 and e2, "field 'g' is required")
    has("slot restored", err(painter.current), "must be called from a painter scope")
    check("caught error keeps drawing", ptest.scope(function() local p = painter.current(); pcall(p.fill, p, 5); p:clear("#000000") end), "screen:\nClear 0 0 0 1\n")
    ptest.screen({end_result = 0x80070057})
    has("end of drawing", err(ptest.scope, function() end), "ID2D1RenderTarget::EndDraw failed (HRESULT 0x80070057)")
    has("callback error wins", err(ptest.scope, function() error("mine") end), "mine")
    ptest.screen({end_result = 0})
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
  EXPECT_EQ(screen()->begun, 0);  // every scope ended its drawing
}

// Alpha is clamped to 0..1, so 2 becomes 1 and -0.5 becomes 0, but a value that is not finite
// becomes 1. That is why -1e300 gives 1 and not 0: it does not fit a float.
TEST_F(LuaPainterMethodsTest, AlphaAndMatrixRules) {
  // get_transform hands out a copy, so writing m.m11 changes nothing in the painter until
  // set_transform. On a write the value is checked before the key, which is why m13 with a table
  // reports the number. Keys are compared at full length, so a zero byte after m11 does not make
  // it match. Reading an unknown key gives nil, while writing one raises an error.
  auto s = run(R"lua(
    ptest.scope(function()
      local p = painter.current()
      for _, c in ipairs({{2, 1}, {-0.5, 0}, {0/0, 1}, {-1e300, 1}, {0.25, 0.25}}) do
        p:set_alpha(c[1]); check("alpha " .. tostring(c[1]), p:get_alpha(), c[2])
      end
      p:translate(3, 4)
      local m = p:get_transform()
      check("dx", m:dx(), 3); check("dy", m:dy(), 4); check("sx", m:sx(), 1)
      m.m11 = 2; m.m12 = "0"
      check("detached", p:get_transform().m11, 1)
      p:set_transform(m)
      check("set", p:get_transform().m11, 2)
      check("sy", m:sy(), 1)
      has("m13", err(function() m.m13 = 1 end), "unknown PainterMatrix3x2 component 'm13'")
      has("whole key", err(function() m["m11\0x"] = 1 end), "component 'm11\0x'")
      has("number first", err(function() m.m11 = {} end), "number expected")
      has("number before the key", err(function() m.m13 = {} end), "number expected")
      has("not a matrix", err(p.set_transform, p, {}), "quillon.PainterMatrix3x2 expected")
      check("index", m.nothing, nil)
    end)
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
}
