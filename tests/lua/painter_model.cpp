// The painter's argument formats and pools: Lua values in, records (or the first error) out.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "frontend/lua/painter/painter_formats.h"
#include "frontend/lua/painter/painter_model.h"
#include "frontend/lua/painter/painter_recording.h"

using namespace LuaCore::Painter::Detail;

namespace {

// Non-finite values spelt the same on every C library.
std::string num(float f) {
  // Lua's 0/0 can carry a sign bit that some C libraries print as "-nan", so the sign is dropped
  // here and the expected texts need only one spelling.
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char b[32];
  // Seven significant digits hide float noise: the byte 0x80 becomes 128/255 and prints as
  // 0.5019608. Changing the precision would break the expected texts in the script below.
  std::snprintf(b, sizeof b, "%.7g", static_cast<double>(f));
  return b;
}
std::string color(const Color& c) { return num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a); }

// parse(kind, value) returns the parsed record as text; errors travel as Lua errors.
int parse(lua_State* L) {
  const std::string kind = luaL_checkstring(L, 1);
  std::string out;
  if (kind == "color") {
    // The check functions read the value at stack index 2 and raise a Lua error on bad input, so
    // the lines after them run only for an accepted value.
    out = color(check_color(L, 2));
  } else if (kind == "rect") {
    Rect r = check_rect(L, 2);
    // The edges are printed, not x, y, w and h, to show that a negative size is normalised: x = 10
    // with w = -4 gives left 6 and right 10. A NaN width leaves left alone and makes right NaN.
    out = num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom);
  } else if (kind == "paint") {
    Paint p = check_paint(L, 2);
    // The parsed flag decides here, not the table's type field: a table that has r, g and b comes
    // out solid even when its type says linear_gradient.
    if (!p.is_gradient) {
      out = "solid " + color(p.color);
    } else {
      out = p.kind == GradientKind::Linear ? "linear" : "radial";
      // For a linear gradient these are the two end points, for a radial one the centre and the
      // two radii. They are the repaired values: a line from 5,5 to 5,5 prints as 5 5 6 5, and a
      // radius of 0 as 0.001.
      for (float g : p.geometry) out += " " + num(g);
      // Stops appear in stored order, which is sorted by clamped offset and stable for ties.
      // Offsets 1.5, -2 and NaN, in that order, come out as the second stop at 0, then the first
      // and the third at 1.
      for (const auto& s : p.stops) out += " | " + num(s.offset) + ":" + color(s.color);
    }
  } else if (kind == "stroke") {
    // A nil style is legal and differs from an empty table: nil gives miter 10 with has_style 0,
    // while {} gives miter 4 with has_style 1.
    StrokeStyle s = check_stroke_style(L, 2);
    // Dashes and dash offset are stored in units of the stroke width. With width 2, dashes {4, 2}
    // print as 2 1 and offset 3 as 1.5; with width 0, a dash of 1 becomes inf and an offset of 0
    // becomes nan.
    out = "w" + num(s.width) + " cap" + std::to_string(s.start_cap) + " join" + std::to_string(s.line_join) +
          " miter" + num(s.miter_limit) + " dash" + std::to_string(s.dash_style) + " off" + num(s.dash_offset) +
          " style" + std::to_string(s.has_style);
    for (float d : s.dashes) out += " " + num(d);
  } else if (kind == "text") {
    TextStyle t = check_text_style(L, 2);
    // The wide family name is narrowed one character at a time, which keeps the text intact only
    // for ASCII names such as those in the cases. A missing line height prints as "-" so that it
    // can't be confused with a number.
    out = std::string(t.family.begin(), t.family.end()) + " " + num(t.size) + " " + std::to_string(t.weight) +
          " slant" + std::to_string(t.slant) + " u" + std::to_string(t.underline) + " s" +
          std::to_string(t.strikethrough) + " lh" + (t.has_line_height ? num(t.line_height) : "-") + " aa" +
          std::to_string(t.antialiased);
  } else if (kind == "points") {
    for (const auto& p : check_points(L, 2)) out += "(" + num(p.x) + "," + num(p.y) + ")";
  }
  // A kind that matches no branch yields an empty string, so a misspelt kind in the case table
  // fails its comparison instead of passing unnoticed.
  lua_pushstring(L, out.c_str());
  return 1;
}

// Each case: kind, a Lua expression for the value, and the record text or an error text it contains.
const char* const kScript = R"lua(
local cases = {
  {"color", "'#ff000080'", "1,0,0,0.5019608"},
  {"color", "'ff0000'", "1,0,0,1"},
  {"color", "'#fff'", "E:color string must be \"#RRGGBB\" or \"#RRGGBBAA\""},
  {"color", "''", "E:color string must be \"#RRGGBB\" or \"#RRGGBBAA\""},
  {"color", "'#gg0000'", "E:color string contains an invalid hex digit"},
  {"color", "{r = 1, g = 0.5, b = 0}", "1,0.5,0,1"},
  {"color", "{r = 2, g = -1, b = 0, a = 3}", "2,-1,0,3"},
  {"color", "{r = 1, b = 0}", "E:field 'g' is required"},
  {"color", "{r = 'x', g = {}, b = 0}", "E:number expected, got string"},
  {"color", "5", "E:table expected, got number"},
  {"color", "{r = '0.5', g = 1e300, b = -1e300}", "0.5,inf,-inf,1"},
  {"rect", "{x = 10, y = 10, w = -4, h = 6}", "6,10,10,16"},
  {"rect", "{x = 1, y = 2, w = 3, h = -4}", "1,-2,4,2"},
  {"rect", "{x = 1, y = 2, w = 0/0, h = 0}", "1,2,nan,2"},
  {"paint", "{type = 'linear_gradient', r = 1, g = 0, b = 0}", "solid 1,0,0,1"},
  {"paint", "'#00ff00'", "solid 0,1,0,1"},
  {"paint", "{type = 'linear_gradient', x0 = 5, y0 = 5, x1 = 5, y1 = 5, stops = S}", "linear 5 5 6 5 | 0:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'linear_gradient', x0 = 1e30, y0 = 5, x1 = 1e30, y1 = 5, stops = S}", "linear 1e+30 5 1e+30 6 | 0:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'linear_gradient', x0 = 1e30, y0 = 1e30, x1 = 1e30, y1 = 1e30, stops = S}", "linear 0 0 1 0 | 0:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'linear_gradient', x0 = 0/0, y0 = math.huge, x1 = 3, y1 = 4, stops = S}", "linear 0 0 3 4 | 0:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'radial_gradient', center_x = 1, center_y = 2, radius_x = 0, radius_y = math.huge, stops = S}", "radial 1 2 0.001 1 | 0:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'radial_gradient', center_x = 1, center_y = 2, radius_x = -3, radius_y = 0/0, stops = S}", "radial 1 2 0.001 1 | 0:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'linear_gradient', x0 = 0, y0 = 0, x1 = 1, y1 = 0, stops = {{offset = 1.5, color = '#ff0000'}, {offset = -2, color = '#00ff00'}, {offset = 0/0, color = '#0000ff'}}}", "linear 0 0 1 0 | 0:0,1,0,1 | 1:1,0,0,1 | 1:0,0,1,1"},
  {"paint", "{type = 'linear_gradient', x0 = 0, y0 = 0, x1 = 1, y1 = 0, stops = {{offset = 0.5, color = '#ff0000'}, {offset = 0.5, color = '#0000ff'}, {offset = 0, color = '#00ff00'}}}", "linear 0 0 1 0 | 0:0,1,0,1 | 0.5:1,0,0,1 | 0.5:0,0,1,1"},
  {"paint", "{type = 'linear_gradient', x0 = 0, y0 = 0, x1 = 1, y1 = 0, stops = {{offset = 0, color = '#ff0000'}}}", "E:a gradient requires at least two color stops"},
  {"paint", "{type = 'linear_gradient', x0 = 0, y0 = 0, x1 = 1, y1 = 0}", "E:table expected, got nil"},
  {"paint", "{type = 'linear_gradient', x0 = 0, y0 = 0, x1 = 1, y1 = 0, stops = {{offset = 0}, {offset = 1, color = 'fff'}}}", "E:table expected, got nil"},
  {"paint", "{type = 'conic', stops = S}", "E:unknown painter gradient type 'conic'"},
  {"paint", "{type = 'linear_gradient', x0 = 'a', y0 = 'b', stops = S}", "E:bad argument"},
  {"stroke", "nil", "w1 cap0 join0 miter10 dash0 off0 style0"},
  {"stroke", "{}", "w1 cap0 join0 miter4 dash0 off0 style1"},
  {"stroke", "{width = 2, cap = 'round', join = 'bevel', dash_offset = 3, dashes = {4, 2}}", "w2 cap2 join1 miter4 dash5 off1.5 style1 2 1"},
  {"stroke", "{dashes = {}}", "w1 cap0 join0 miter4 dash0 off0 style1"},
  {"stroke", "{width = 0, dashes = {1}}", "w0 cap0 join0 miter4 dash5 offnan style1 inf"},
  {"stroke", "{cap = 'Round'}", "E:invalid stroke cap 'Round'"},
  {"stroke", "{join = 'sharp'}", "E:invalid stroke join 'sharp'"},
  {"stroke", "{cap = {}}", "E:string expected, got table"},
  {"stroke", "{dashes = {1, 'x'}}", "E:number expected, got string"},
  {"text", "{}", "Segoe UI 12 400 slant0 u0 s0 lh- aa1"},
  {"text", "{weight = 1000, slant = 'italic', underline = 1, strikethrough = false, line_height = 1.5, antialiased = false}", "Segoe UI 12 1000 slant2 u1 s0 lh1.5 aa0"},
  {"text", "{weight = '700'}", "Segoe UI 12 700 slant0 u0 s0 lh- aa1"},
  {"text", "{weight = 1000.5}", "E:font weight must be an integer from 1 through 1000"},
  {"text", "{weight = 0}", "E:font weight must be an integer from 1 through 1000"},
  {"text", "{weight = 0/0}", "E:font weight must be an integer from 1 through 1000"},
  {"text", "{family = ''}", "Segoe UI 12 400 slant0 u0 s0 lh- aa1"},
  {"text", "{family = {}}", "Segoe UI 12 400 slant0 u0 s0 lh- aa1"},
  {"text", "{family = {'', 'Segoe UI', 'Arial', 'Courier'}}", "Arial 12 400 slant0 u0 s0 lh- aa1"},
  {"text", "{family = {'Tahoma', 'Arial'}}", "Tahoma 12 400 slant0 u0 s0 lh- aa1"},
  {"text", "{family = {'Arial', true}}", "E:font family list entries must be strings"},
  {"text", "{family = true}", "E:font family must be a string or an array of strings"},
  {"text", "{family = '\xff'}", "E:string is not valid UTF-8"},
  {"text", "{slant = 'bold'}", "E:invalid font slant 'bold'"},
  {"text", "nil", "E:table expected, got nil"},
  {"text", "{size = 'big', weight = 2000}", "E:number expected, got string"},
  {"points", "{0, 0, 10, 5.5}", "(0,0)(10,5.5)"},
  {"points", "{0, 0, 10}", "E:points must contain at least two x/y pairs"},
  {"points", "{0, 0}", "E:points must contain at least two x/y pairs"},
  {"points", "{0, 0, 1, {}}", "E:number expected, got table"},
}
S = {{offset = 1, color = '#0000ff'}, {offset = 0, color = {r = 1, g = 0, b = 0}}}
local failures = {}
for i, c in ipairs(cases) do
  local value = load("return " .. c[2])()
  local ok, got = pcall(parse, c[1], value)
  local want = c[3]
  local pass
  if want:sub(1, 2) == "E:" then
    pass = not ok and string.find(tostring(got), want:sub(3), 1, true) ~= nil
  else
    pass = ok and got == want
  end
  if not pass then
    failures[#failures + 1] = c[1] .. " " .. c[2] .. ": got " .. tostring(got) .. ", want " .. want
  end
end
return table.concat(failures, "\n")
)lua";

}  // namespace

// The script runs every case under its own pcall and returns the mismatches joined by newlines, so
// one run reports all the failing cases and an empty string means success.
TEST(LuaPainterModelTest, FormatsGiveTheRecordOrTheFirstError) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // The script looks parse up as a global, so it has to be registered before the chunk runs.
  lua_register(L, "parse", parse);
  ASSERT_EQ(luaL_loadstring(L, kScript), LUA_OK) << lua_tostring(L, -1);
  // Errors raised by parse are caught inside the script, so a failure here means the script itself
  // broke, for example on a case whose value expression doesn't compile.
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "");
  lua_close(L);
}

// intern returns the position of the first equal entry, or appends the key and returns its new
// position. Recorded commands refer to paints by these positions, so an entry must never move.
TEST(LuaPainterModelTest, PoolsReuseTheFirstEqualKeyAndNeverMatchNaN) {
  Pool<SolidPaint> solids;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(solids.intern(SolidPaint{{1, 0, 0, 1}}), 0u);
  EXPECT_EQ(solids.intern(SolidPaint{{1, 0, 0, 0.5f}}), 1u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(solids.intern(SolidPaint{{1, 0, 0, 1}}), 0u);
  // NaN is unequal to itself, so the same key interned twice takes two entries, 2 and 3.
  EXPECT_EQ(solids.intern(SolidPaint{{nan, 0, 0, 1}}), 2u);
  EXPECT_EQ(solids.intern(SolidPaint{{nan, 0, 0, 1}}), 3u);
  // Both zeros compare equal, so they share an entry even though their bits differ.
  EXPECT_EQ(solids.intern(SolidPaint{{0, 0, 0, 1}}), 4u);
  EXPECT_EQ(solids.intern(SolidPaint{{-0.0f, 0, 0, 1}}), 4u);
  // Many distinct keys through the index's growth still come back at their first position.
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(solids.intern(SolidPaint{{static_cast<float>(i) + 0.5f, 0, 0, 1}}), 5u + i);
  // The second pass samples every 97th key; i = 97 must still be found at 5 + 97 = 102. Each i +
  // 0.5 is exact in a float, so no two of these keys collapse into one.
  for (int i = 0; i < 5000; i += 97) EXPECT_EQ(solids.intern(SolidPaint{{static_cast<float>(i) + 0.5f, 0, 0, 1}}), 5u + i);
  // Five entries from above plus 5000 new ones; the lookups in the second pass added nothing.
  EXPECT_EQ(solids.size(), 5005u);

  // Default strokes share one style; a style table's caps and miter limit only count when has-style.
  Pool<StrokeStyle> strokes;
  StrokeStyle a, b;
  // a keeps the default miter limit, so the two differ in a field that is ignored while has_style
  // is 0.
  b.miter_limit = 4;
  EXPECT_EQ(strokes.intern(a), 0u);
  EXPECT_EQ(strokes.intern(b), 0u);
  b.has_style = 1;
  EXPECT_EQ(strokes.intern(b), 1u);
  StrokeStyle c = b;
  c.line_join = 2;
  EXPECT_EQ(strokes.intern(c), 2u);
  c.dashes = {1, 2};
  EXPECT_EQ(strokes.intern(c), 3u);

  Pool<GradientPaint> gradients;
  GradientPaint g;
  g.stops = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  EXPECT_EQ(gradients.intern(g), 0u);
  g.kind = GradientKind::Radial;
  EXPECT_EQ(gradients.intern(g), 1u);
  g.stops[1].offset = 0.5f;
  EXPECT_EQ(gradients.intern(g), 2u);
  g.kind = GradientKind::Linear;
  g.stops[1].offset = 1;
  // Back at its first values, g finds entry 0 again, which shows that the pool holds its own copy:
  // the edits made to g in between didn't reach the stored entry.
  EXPECT_EQ(gradients.intern(g), 0u);

  Pool<TextFormatEntry> formats;
  TextFormatEntry t;
  EXPECT_EQ(formats.intern(t), 0u);
  t.style.family = L"Arial";
  EXPECT_EQ(formats.intern(t), 1u);
  t.wrap = 4;
  EXPECT_EQ(formats.intern(t), 2u);
  // Setting wrap back leads to the Arial entry at 1, not to the default at 0, since family and
  // wrap both belong to the key.
  t.wrap = 0;
  EXPECT_EQ(formats.intern(t), 1u);
}

TEST(LuaPainterModelTest, ToFloatSaturatesToInfinityAndKeepsNaN) {
  // Converting a double beyond float's range with a plain cast is undefined in C++, so such values
  // need explicit handling.
  EXPECT_EQ(to_float(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_float(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(to_float(std::nan(""))));
  EXPECT_EQ(to_float(0.1), 0.1f);
  EXPECT_EQ(to_float(3.4028234663852886e38), std::numeric_limits<float>::max());
  // This value lies just above the largest float but below the halfway point where rounding to
  // nearest would reach infinity. A plain cast would typically give the largest float; to_float
  // must give infinity for anything above it.
  EXPECT_EQ(to_float(3.40282348e38), std::numeric_limits<float>::infinity());
}

namespace {

Paint solid(float r, float g, float b, float a) {
  Paint p;
  p.color = {r, g, b, a};
  return p;
}

}  // namespace

TEST(LuaPainterModelTest, FillAndStrokeSnapshotThePathAndInternTheirPaints) {
  Recording r;
  append_rect(r.path, {0, 0, 2, 1});
  record_paint(r, DrawCommandKind::Fill, solid(1, 0, 0, 1), 0);
  // The same path is recorded again yet gets its own snapshot, path1: paints are shared through
  // the pool, snapshots are not.
  record_paint(r, DrawCommandKind::Stroke, solid(1, 0, 0, 1), r.stroke_styles.intern(StrokeStyle{}));
  // Clearing the live path must not touch path0 and path1, which still dump their four corners
  // below. The next fill records an empty path2.
  r.path.clear();
  record_paint(r, DrawCommandKind::Fill, solid(1, 0, 0, 1), 0);
  // For solid paints the alpha is multiplied into the colour before interning, so the five fills
  // share solid1 with alpha 0.5. A gradient keeps its stops and carries the alpha as a separate
  // opacity on the command.
  r.alpha = 0.5f;
  for (int i = 0; i < 5; ++i) record_paint(r, DrawCommandKind::Fill, solid(1, 0, 0, 1), 0);
  Paint g;
  g.is_gradient = true;
  g.stops = {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 1}}};
  record_paint(r, DrawCommandKind::Fill, std::move(g), 0);
  EXPECT_EQ(dump_recording(r),
            "Fill [1 0 0 1 0 0] solid0(1,0,0,1) path0: M0,0 L2,0 L2,1 L0,1 Z\n"
            "Stroke [1 0 0 1 0 0] solid0(1,0,0,1) style0 path1: M0,0 L2,0 L2,1 L0,1 Z\n"
            "Fill [1 0 0 1 0 0] solid0(1,0,0,1) path2:\n"
            "Fill [1 0 0 1 0 0] solid1(1,0,0,0.5) path3:\n"
            "Fill [1 0 0 1 0 0] solid1(1,0,0,0.5) path4:\n"
            "Fill [1 0 0 1 0 0] solid1(1,0,0,0.5) path5:\n"
            "Fill [1 0 0 1 0 0] solid1(1,0,0,0.5) path6:\n"
            "Fill [1 0 0 1 0 0] solid1(1,0,0,0.5) path7:\n"
            "Fill [1 0 0 1 0 0] gradient0 opacity 0.5 path8:\n");
  // Eight solid commands need only two entries, one for alpha 1 and one for alpha 0.5.
  EXPECT_EQ(r.solids.size(), 2u);
  // The gradient's stops are the script's, untouched by the alpha.
  EXPECT_EQ(r.gradients.entries()[0].stops[0].color.a, 1.0f);
  reset_recording(r);
  EXPECT_EQ(dump_recording(r), "");
  EXPECT_EQ(r.solids.size(), 0u);
  EXPECT_TRUE(r.snapshots.empty());
}

TEST(LuaPainterModelTest, TransformsComposeInFrontAndClipsAreDeviceBoxes) {
  Recording r;
  apply_in_front(r, translation(10, 0));
  // The newest transform acts on a point first: (1,0) turns to (0,1) and then moves to (10,1).
  // Composed the other way round it would end at (0,11).
  apply_in_front(r, rotation_radians(1.5707963f));
  const Point p = map_point(r.transform, {1, 0});
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 1, 1e-5);

  Recording c;
  record_clip(c, {0, 0, 100, 100});  // before the save: survives the restore
  record_save(c);
  apply_in_front(c, rotation_radians(0.78539816f));
  record_clip(c, {0, 0, 10, 10});
  record_clip(c, {1, 1, 2, 2});
  // The restore pops the two clips made since the save and puts the transform back. The second
  // call finds no save left, returns false and leaves the first clip in place.
  EXPECT_TRUE(record_restore(c));
  EXPECT_FALSE(record_restore(c));
  EXPECT_EQ(c.clips.size(), 1u);
  EXPECT_FLOAT_EQ(c.transform.m21, 0);
  // One push for the outer clip, two for the inner ones and two pops; the save itself records no
  // command. The assert also guards the indexing below.
  ASSERT_EQ(c.commands.size(), 5u);
  EXPECT_EQ(c.commands[1].kind, DrawCommandKind::PushClip);
  // 45 degrees: the square's corners span x -7.07..7.07 and y 0..14.14.
  EXPECT_NEAR(c.commands[1].payload[0], -7.0710678, 1e-4);
  // The payload holds left, top, right and bottom after mapping. Corner (0,10) lands at
  // (-7.07,7.07) and gives the left edge, while (10,10) lands at (0,14.14) and gives the bottom.
  EXPECT_NEAR(c.commands[1].payload[1], 0, 1e-4);
  EXPECT_NEAR(c.commands[1].payload[2], 7.0710678, 1e-4);
  EXPECT_NEAR(c.commands[1].payload[3], 14.142136, 1e-4);
  // Each clip dropped by the restore gets its own pop, so pushes and pops stay paired when the
  // commands are replayed.
  EXPECT_EQ(c.commands[3].kind, DrawCommandKind::PopClip);
  EXPECT_EQ(c.commands[4].kind, DrawCommandKind::PopClip);
}

TEST(LuaPainterModelTest, ShapesAppendTheirElements) {
  struct Case {
    int shape;  // 0 rect, 1 round rect, 2 circle
    Rect rect;
    // Only the round rect reads this; a circle takes half the shorter side of its box, so 10 x 4
    // gives radius 2 around (5,2).
    float radius;
    const char* want;
  };
  // Radius 0 must give a plain rectangle without arcs, and a box of zero width must add nothing to
  // the path. Each arc lists its centre, radius, start angle and end angle, and the path continues
  // from where the arc ends.
  const Case cases[] = {
      {1, {1, 2, 5, 6}, 0, " M1,2 L5,2 L5,6 L1,6 Z"},
      {1, {0, 0, 10, 10}, 2,
       " M2,0 L8,0 A8,2,2,-1.570796,0,cw L10,8 A8,8,2,0,1.570796,cw L2,10 A2,8,2,1.570796,3.141593,cw L0,2 "
       "A2,2,2,3.141593,4.712389,cw Z"},
      {2, {0, 0, 10, 4}, 0, " M7,2 A5,2,2,0,6.283185,cw Z"},
      {2, {3, 0, 3, 10}, 0, ""},
  };
  for (const auto& c : cases) {
    // A fresh recording for each case keeps the indices in the dump at solid0 and path0.
    Recording r;
    if (c.shape == 1)
      append_round_rect(r.path, c.rect, c.radius);
    else
      append_circle(r.path, c.rect);
    record_paint(r, DrawCommandKind::Fill, solid(0, 0, 0, 1), 0);
    EXPECT_EQ(dump_recording(r), std::string("Fill [1 0 0 1 0 0] solid0(0,0,0,1) path0:") + c.want + "\n");
  }
}
