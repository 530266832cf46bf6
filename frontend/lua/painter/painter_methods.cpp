// quillon.Painter and quillon.PainterMatrix3x2 methods.
#include "frontend/lua/painter/painter_methods.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "frontend/lua/lua_binding.h"
#include "frontend/lua/painter/painter_formats.h"
#include "frontend/lua/painter/painter_names.h"
#include "frontend/lua/painter/painter_nine_slice.h"

namespace LuaCore::Painter {

namespace Detail {

namespace {

// Raises Lua's argument error for a value that is not a number. Numbers too large for a float
// become infinities through to_float.
float check_float(lua_State* L, int arg) { return to_float(luaL_checknumber(L, arg)); }

// Stores the values in order from c.v[0]. The list length is not checked against the array, so
// callers must pass just the values their command kind takes.
void add(PainterUserdata& p, PathCommandKind k, std::initializer_list<float> v) {
  PathCommand c;
  c.kind = k;
  int i = 0;
  for (float f : v) c.v[i++] = f;
  p.rec.path.push_back(c);
}

Matrix* check_matrix(lua_State* L, int arg) { return static_cast<Matrix*>(check_udata(L, arg, kMatrixName)); }

void push_matrix(lua_State* L, const Matrix& m) {
  // The matrix is copied into the userdata, so a script that edits what get_transform returned
  // changes the painter only by passing it to set_transform.
  auto* u = static_cast<Matrix*>(lua_newuserdatauv(L, sizeof(Matrix), 0));
  *u = m;
  luaL_setmetatable(L, kMatrixName);
}

// A rectangle option of the table at `index`; false when absent.
bool rect_option(lua_State* L, int index, const char* name, Rect& out) {
  lua_getfield(L, index, name);
  // When the option is nil, out is left as it was, so a default set by the caller survives.
  const bool present = !lua_isnil(L, -1);
  if (present) out = check_rect(L, -1);
  lua_pop(L, 1);
  return present;
}

}  // namespace

}  // namespace Detail

using namespace Detail;

namespace {

int m_clear(lua_State* L) {
  auto& p = check_painter(L);
  record_clear(p.rec, check_color(L, 2));
  return 0;
}
int m_begin_path(lua_State* L) {
  auto& p = check_painter(L);
  p.rec.path.clear();
  // m_text queues its runs beside the path, so starting a new path drops them as well.
  p.rec.texts.clear();
  return 0;
}
int m_move_to(lua_State* L) {
  auto& p = check_painter(L);
  add(p, PathCommandKind::MoveTo, {check_float(L, 2), check_float(L, 3)});
  return 0;
}
int m_line_to(lua_State* L) {
  auto& p = check_painter(L);
  add(p, PathCommandKind::LineTo, {check_float(L, 2), check_float(L, 3)});
  return 0;
}
int m_cubic_to(lua_State* L) {
  auto& p = check_painter(L);
  // Values inside braces are evaluated left to right, so with several bad arguments the error
  // names the first one. An error raised here leaves the path unchanged.
  add(p, PathCommandKind::CubicTo,
      {check_float(L, 2), check_float(L, 3), check_float(L, 4), check_float(L, 5), check_float(L, 6), check_float(L, 7)});
  return 0;
}
int m_quadratic_to(lua_State* L) {
  auto& p = check_painter(L);
  add(p, PathCommandKind::QuadraticTo, {check_float(L, 2), check_float(L, 3), check_float(L, 4), check_float(L, 5)});
  return 0;
}
int m_arc(lua_State* L) {
  auto& p = check_painter(L);
  const float x = check_float(L, 2), y = check_float(L, 3), r = check_float(L, 4), a0 = check_float(L, 5),
              a1 = check_float(L, 6);
  // Lua truth applies: 0 counts as true, and only false, nil or a missing argument gives false.
  const bool ccw = !lua_isnoneornil(L, 7) && lua_toboolean(L, 7);
  p.rec.path.push_back(arc_command(x, y, r, a0, a1, ccw));
  return 0;
}
int m_close_path(lua_State* L) {
  auto& p = check_painter(L);
  add(p, PathCommandKind::ClosePath, {});
  return 0;
}
int m_get_transform(lua_State* L) {
  auto& p = check_painter(L);
  push_matrix(L, p.rec.transform);
  return 1;
}
int m_set_transform(lua_State* L) {
  auto& p = check_painter(L);
  p.rec.transform = *check_matrix(L, 2);
  return 0;
}
int m_get_alpha(lua_State* L) {
  auto& p = check_painter(L);
  lua_pushnumber(L, p.rec.alpha);
  return 1;
}
int m_set_alpha(lua_State* L) {
  auto& p = check_painter(L);
  const float a = to_float(luaL_checknumber(L, 2));
  // Anything not finite gives 1, negative infinity included, so that test must come before the
  // clamp. Otherwise -0.5 gives 0, 3 gives 1 and 0.25 stays.
  p.rec.alpha = !std::isfinite(a) ? 1.0f : a < 0 ? 0.0f : a > 1 ? 1.0f : a;
  return 0;
}
int m_save(lua_State* L) {
  record_save(check_painter(L).rec);
  return 0;
}
int m_restore(lua_State* L) {
  if (!record_restore(check_painter(L).rec)) luaL_error(L, "restore() called without a matching save()");
  return 0;
}
int m_clip(lua_State* L) {
  auto& p = check_painter(L);
  record_clip(p.rec, check_rect(L, 2));
  return 0;
}
int m_translate(lua_State* L) {
  auto& p = check_painter(L);
  // Read into locals because C++ does not fix the order in which function arguments are evaluated;
  // this way argument 2 is checked before argument 3.
  const float x = check_float(L, 2), y = check_float(L, 3);
  apply_in_front(p.rec, translation(x, y));
  return 0;
}
int m_rotate(lua_State* L) {
  auto& p = check_painter(L);
  apply_in_front(p.rec, rotation_radians(check_float(L, 2)));
  return 0;
}
int m_scale(lua_State* L) {
  auto& p = check_painter(L);
  const float x = check_float(L, 2), y = check_float(L, 3);
  apply_in_front(p.rec, scaling(x, y));
  return 0;
}
int m_stroke(lua_State* L) {
  auto& p = check_painter(L);
  // The paint is checked before the style is interned, so a bad paint adds nothing to the style
  // pool.
  Paint paint = check_paint(L, 2);
  const uint32_t style = p.rec.stroke_styles.intern(check_stroke_style(L, 3));
  record_paint(p.rec, DrawCommandKind::Stroke, std::move(paint), style);
  return 0;
}
int m_fill(lua_State* L) {
  auto& p = check_painter(L);
  record_paint(p.rec, DrawCommandKind::Fill, check_paint(L, 2), 0);
  return 0;
}
int m_text(lua_State* L) {
  auto& p = check_painter(L);
  TextRun run;
  run.text = check_wstring(L, 2);
  run.layout = check_rect(L, 3);
  TextFormatEntry f;
  f.style = check_text_style(L, 4);
  static const char* const ax[] = {"left", "right", "center", "justify", nullptr};
  static const char* const ay[] = {"top", "bottom", "center", nullptr};
  // The position in a list is the value stored, so the order matters: "word" is 0, "none" is 1 and
  // "character" is 4.
  static const char* const wraps[] = {"word", "none", "", "", "character", nullptr};
  static const char* const overflows[] = {"clip", "ellipsis", "visible", nullptr};
  f.align_x = static_cast<uint32_t>(keyword_field(L, 4, "align_x", ax, 0, "invalid horizontal text alignment '%s'"));
  f.align_y = static_cast<uint32_t>(keyword_field(L, 4, "align_y", ay, 0, "invalid vertical text alignment '%s'"));
  // The empty names stand for the word-wrapping values no script names; "" never matches a keyword
  // a script could mean, but guard it anyway.
  lua_getfield(L, 4, "wrap");
  // The type test comes first because lua_tostring gives null for a nil or a table. The character
  // is read before the pop, while the stack still keeps the string alive.
  const bool empty_wrap = lua_type(L, -1) == LUA_TSTRING && lua_tostring(L, -1)[0] == '\0';
  lua_pop(L, 1);
  if (empty_wrap) luaL_error(L, "invalid text wrap mode '%s'", "");
  f.wrap = static_cast<uint32_t>(keyword_field(L, 4, "wrap", wraps, 0, "invalid text wrap mode '%s'"));
  const int overflow = keyword_field(L, 4, "overflow", overflows, 0, "invalid text overflow mode '%s'");
  const bool clip = bool_field(L, 4, "clip", true);
  // Copied before the next line moves f into the pool.
  run.antialiased = f.style.antialiased;
  run.text_format = p.rec.text_formats.intern(std::move(f));
  run.fit = bool_field(L, 4, "fit", false);
  run.ellipsis = overflow == 1;
  // Index 2 is "visible", which overrides clip: clip = true with "ellipsis" gives 2, clip = true
  // with "visible" gives 0.
  run.draw_options = clip && overflow != 2 ? 2 : 0;
  p.rec.texts.push_back(std::move(run));
  return 0;
}
int m_rect(lua_State* L) {
  auto& p = check_painter(L);
  append_rect(p.rec.path, check_rect(L, 2));
  return 0;
}
int m_round_rect(lua_State* L) {
  auto& p = check_painter(L);
  const Rect r = check_rect(L, 2);
  append_round_rect(p.rec.path, r, check_float(L, 3));
  return 0;
}
int m_circle(lua_State* L) {
  auto& p = check_painter(L);
  append_circle(p.rec.path, check_rect(L, 2));
  return 0;
}
int m_line(lua_State* L) {
  auto& p = check_painter(L);
  // All four numbers are checked before the first command is added, so a bad one cannot leave a
  // lone MoveTo in the path. Starting with MoveTo keeps the line apart from the figure before it.
  const float x1 = check_float(L, 2), y1 = check_float(L, 3), x2 = check_float(L, 4), y2 = check_float(L, 5);
  add(p, PathCommandKind::MoveTo, {x1, y1});
  add(p, PathCommandKind::LineTo, {x2, y2});
  return 0;
}
// Needs at least one point, because pts[0] is read without a check. The figure is left open;
// m_polygon closes it itself.
void append_points(PainterUserdata& p, const std::vector<Point>& pts) {
  add(p, PathCommandKind::MoveTo, {pts[0].x, pts[0].y});
  for (size_t i = 1; i < pts.size(); ++i) add(p, PathCommandKind::LineTo, {pts[i].x, pts[i].y});
}
int m_polyline(lua_State* L) {
  auto& p = check_painter(L);
  append_points(p, check_points(L, 2));
  return 0;
}
int m_polygon(lua_State* L) {
  auto& p = check_painter(L);
  const auto pts = check_points(L, 2);
  if (pts.size() < 3) luaL_error(L, "a polygon requires at least three points");
  append_points(p, pts);
  add(p, PathCommandKind::ClosePath, {});
  return 0;
}
// Checks the image and its options, turns them into one ImageDraw, has slice_image work out the
// geometry and records the result. Nothing is added to the recording until the checks here have
// passed.
int m_image(lua_State* L) {
  auto& p = check_painter(L);
  auto& img = *static_cast<PainterImageUserdata*>(check_udata(L, 2, kImageName));
  if (img.closed || !img.target || !img.bitmap) luaL_error(L, "attempt to use a closed PainterImage");
  // The image's own target is bound for drawing: the back end cannot read its bitmap now.
  if (img.target.get() == p.target) luaL_error(L, "a PainterImage cannot be drawn into itself");
  const Rect dest = check_rect(L, 3);
  float opacity = 1;
  int sampling = 1;
  // The whole image is the default source; rect_option replaces it only when the script names one.
  Rect source{0, 0, static_cast<float>(img.width), static_cast<float>(img.height)};
  Rect center;
  bool has_source = false;
  bool has_center = false;
  Color tint{1, 1, 1, 1};
  if (!lua_isnoneornil(L, 4)) {
    luaL_checktype(L, 4, LUA_TTABLE);
    static const char* const samplings[] = {"nearest", "linear", nullptr};
    opacity = number_field(L, 4, "opacity", 1);
    sampling = keyword_field(L, 4, "sampling", samplings, 1, "invalid image sampling mode '%s'");
    has_source = rect_option(L, 4, "source", source);
    has_center = rect_option(L, 4, "center", center);
    lua_getfield(L, 4, "tint");
    if (!lua_isnil(L, -1)) tint = check_color(L, -1);
    lua_pop(L, 1);
  }
  // A center given alone is refused even though source already has a default, so the script has to
  // name the rectangle being sliced.
  if (has_center && !has_source) luaL_error(L, "nine-sliced images require a source rectangle");
  // NaN differs from 1, so a NaN component counts as a tint.
  const bool tinted = !(tint.r == 1 && tint.g == 1 && tint.b == 1 && tint.a == 1);
  // An explicit tint of 1, 1, 1, 1 is the same as none and works on a target without effects.
  if (tinted && !p.target->has_effects()) luaL_error(L, "image tinting is unavailable on this drawing target");

  ImageDraw draw;
  draw.tint = tint;
  // The painter's alpha is multiplied in now, so a later set_alpha does not affect this image:
  // opacity 0.5 at alpha 0.5 records 0.25.
  draw.opacity = opacity * p.rec.alpha;
  draw.sampling = static_cast<uint32_t>(sampling);
  draw.tint_flag = tinted ? 1 : 0;
  const Matrix& m = p.rec.transform;
  // Snapping applies only to nine-sliced images under an axis-aligned transform. In other cases 96
  // is passed, at which one unit is one pixel.
  const bool snap = has_center && axis_aligned(m);
  const float dpi_x = snap ? p.target->dpi_x() : 96;
  const float dpi_y = snap ? p.target->dpi_y() : 96;
  slice_image(draw, source, has_center ? &center : nullptr, dest, m, snap, dpi_x, dpi_y);
  record_image(p.rec, intern_image(p.rec, img.bitmap, img.width, img.height), std::move(draw));
  return 0;
}

// The order must match the pointers in component_ref, since the position found here is the index
// used there.
const char* const kComponents[] = {"m11", "m12", "m21", "m22", "m31", "m32", nullptr};

// Keys must be exactly three bytes long. The length is tested first, so memcmp does not read past
// a shorter key, and "m11" followed by a zero byte is not taken for "m11".
int component(const char* key, size_t n) {
  for (int i = 0; kComponents[i]; ++i)
    if (n == 3 && std::memcmp(key, kComponents[i], 3) == 0) return i;
  return -1;
}

// The index is not checked; callers must first rule out the -1 that component returns for an
// unknown key.
float& component_ref(Matrix& m, int i) {
  float* f[] = {&m.m11, &m.m12, &m.m21, &m.m22, &m.m31, &m.m32};
  return *f[i];
}

int mx_dx(lua_State* L) {
  lua_pushnumber(L, check_matrix(L, 1)->m31);
  return 1;
}
int mx_dy(lua_State* L) {
  lua_pushnumber(L, check_matrix(L, 1)->m32);
  return 1;
}
// The length of the first row, so rotation does not alter it and the sign is lost: m11 = 3 with
// m12 = 4 gives 5, and m11 = -2 with m12 = 0 gives 2.
int mx_sx(lua_State* L) {
  const Matrix* m = check_matrix(L, 1);
  lua_pushnumber(L, std::sqrt(m->m11 * m->m11 + m->m12 * m->m12));
  return 1;
}
// The same measure for the second row.
int mx_sy(lua_State* L) {
  const Matrix* m = check_matrix(L, 1);
  lua_pushnumber(L, std::sqrt(m->m21 * m->m21 + m->m22 * m->m22));
  return 1;
}

}  // namespace

// The strings are the names scripts call, and the null pair ends the list for Lua's registration
// functions.
const luaL_Reg painter_methods[] = {
    {"clear", m_clear},       {"begin_path", m_begin_path},
    {"move_to", m_move_to},   {"line_to", m_line_to},
    {"cubic_to", m_cubic_to}, {"quadratic_to", m_quadratic_to},
    {"arc", m_arc},           {"close_path", m_close_path},
    {"get_transform", m_get_transform}, {"set_transform", m_set_transform},
    {"get_alpha", m_get_alpha}, {"set_alpha", m_set_alpha},
    {"save", m_save},         {"restore", m_restore},
    {"clip", m_clip},         {"translate", m_translate},
    {"rotate", m_rotate},     {"scale", m_scale},
    {"stroke", m_stroke},     {"fill", m_fill},
    {"text", m_text},         {"rect", m_rect},
    {"round_rect", m_round_rect}, {"circle", m_circle},
    {"line", m_line},         {"polyline", m_polyline},
    {"polygon", m_polygon},   {"image", m_image},
    {nullptr, nullptr}};

const luaL_Reg matrix_methods[] = {{"dx", mx_dx}, {"dy", mx_dy}, {"sx", mx_sx}, {"sy", mx_sy}, {nullptr, nullptr}};

// Components are looked up before methods: "m31" returns a number, while "dx" is no component and
// is found in the metatable.
int matrix_index(lua_State* L) {
  Matrix* m = check_matrix(L, 1);
  size_t n = 0;
  const char* key = luaL_checklstring(L, 2, &n);
  if (const int i = component(key, n); i >= 0) {
    lua_pushnumber(L, component_ref(*m, i));
    return 1;
  }
  luaL_getmetatable(L, kMatrixName);
  lua_pushvalue(L, 2);
  // A raw lookup, so no metamethod runs, and an unknown key yields nil. Writing an unknown key
  // raises an error instead.
  lua_rawget(L, -2);
  return 1;
}

int matrix_newindex(lua_State* L) {
  Matrix* m = check_matrix(L, 1);
  size_t n = 0;
  const char* key = luaL_checklstring(L, 2, &n);
  // The value is checked before the key, so a non-number assigned to an unknown component is
  // reported as a bad argument.
  const float v = to_float(luaL_checknumber(L, 3));
  const int i = component(key, n);
  if (i < 0) {
    // The whole key, zero bytes included.
    luaL_where(L, 1);
    lua_pushliteral(L, "unknown PainterMatrix3x2 component '");
    lua_pushlstring(L, key, n);
    lua_pushliteral(L, "'");
    // Joins four pieces: the position from luaL_where, the opening text, the key and the closing
    // quote.
    lua_concat(L, 4);
    return lua_error(L);
  }
  // Changes the userdata in place; a painter whose transform was set from it keeps its own copy.
  component_ref(*m, i) = v;
  return 0;
}

int matrix_gc(lua_State*) { return 0; }

}  // namespace LuaCore::Painter
