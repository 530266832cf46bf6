// The painter's argument formats.
#include "frontend/lua/painter/painter_formats.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "frontend/lua/lua_binding.h"

namespace LuaCore::Painter::Detail {

namespace {

// Lua's own argument wording, naming the type of the field's value.
[[noreturn]] void field_type_error(lua_State* L, int index, const char* expected) {
  // The offending value must be on top of the stack, while index is the argument that gets the
  // blame, as in "number expected, got table".
  const char* msg = lua_pushfstring(L, "%s expected, got %s", expected, luaL_typename(L, -1));
  luaL_argerror(L, index, msg);
  std::abort();  // not reached: luaL_argerror raises
}

// Leaves field `name` on the stack; true when it is not nil.
bool push_field(lua_State* L, int index, const char* name) {
  lua_getfield(L, index, name);
  // A nil is popped here, so the caller has a value to pop only after a true result.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Reads the value on top of the stack and pops it. Strings that hold a number, such as "12", are
// accepted too; index serves only the error text.
float top_number(lua_State* L, int index) {
  int ok = 0;
  double v = lua_tonumberx(L, -1, &ok);
  if (!ok) field_type_error(L, index, "number");
  lua_pop(L, 1);
  return to_float(v);
}

void check_table(lua_State* L, int index) { luaL_checktype(L, index, LUA_TTABLE); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool finite(float f) { return std::isfinite(f); }

}  // namespace

float number_field(lua_State* L, int index, const char* name, float def) {
  // Made absolute before anything is pushed. A relative -1 would afterwards mean the field's
  // value, and errors would name a negative argument.
  index = lua_absindex(L, index);
  if (!push_field(L, index, name)) return def;
  return top_number(L, index);
}

float required_number_field(lua_State* L, int index, const char* name) {
  index = lua_absindex(L, index);
  if (!push_field(L, index, name)) luaL_error(L, "field '%s' is required", name);
  return top_number(L, index);
}

// The result is a position in names, which callers store as an enum number, so the order of a
// keyword list matters.
int keyword_field(lua_State* L, int index, const char* name, const char* const* names, int def,
                  const char* message) {
  index = lua_absindex(L, index);
  if (!push_field(L, index, name)) return def;
  // lua_isstring is also true for numbers, so a number gets past this check and is compared as
  // text.
  if (!lua_isstring(L, -1)) field_type_error(L, index, "string");
  const char* s = lua_tostring(L, -1);  // compared up to its first zero byte
  for (int i = 0; names[i]; ++i)
    if (std::strcmp(s, names[i]) == 0) {
      lua_pop(L, 1);
      return i;
    }
  // The value is still on the stack here, which keeps s alive while the message is built.
  luaL_error(L, message, s);
  return def;
}

// Follows Lua's truth rule: 0 and "" count as true, and an explicit false overrides a default of
// true.
bool bool_field(lua_State* L, int index, const char* name, bool def) {
  index = lua_absindex(L, index);
  if (!push_field(L, index, name)) return def;
  bool v = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return v;
}

// The leading # is optional. "#FF8000" gives pairs 255, 128 and 0, scaled to about 1, 0.502 and 0.
Color parse_color_string(lua_State* L, std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) luaL_error(L, "color string must be \"#RRGGBB\" or \"#RRGGBBAA\"");
  // The fourth value is the alpha of a six-digit string, whose loop runs three times and leaves it
  // at 1.
  float c[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < text.size() / 2; ++i) {
    int hi = hex_digit(text[2 * i]);
    int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) luaL_error(L, "color string contains an invalid hex digit");
    c[i] = static_cast<float>(hi * 16 + lo) * 0.003921569f;
  }
  return {c[0], c[1], c[2], c[3]};
}

// Takes a hex string or a table with r, g and b; a missing alpha means opaque. Table components
// are not clamped here.
Color check_color(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (lua_type(L, index) == LUA_TSTRING) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);
    return parse_color_string(L, std::string_view(s, n));
  }
  check_table(L, index);
  Color c;
  c.r = required_number_field(L, index, "r");
  c.g = required_number_field(L, index, "g");
  c.b = required_number_field(L, index, "b");
  c.a = number_field(L, index, "a", 1);
  return c;
}

Rect check_rect(lua_State* L, int index) {
  index = lua_absindex(L, index);
  check_table(L, index);
  float x = required_number_field(L, index, "x");
  float y = required_number_field(L, index, "y");
  float w = required_number_field(L, index, "w");
  float h = required_number_field(L, index, "h");
  Rect r{x, y, x + w, y + h};
  // A negative extent is turned round so that left does not exceed right: x 10 with w -4 gives
  // left 6 and right 10. The height is handled alike.
  if (w < 0) {
    r.left = x + w;
    r.right = r.left - w;
  }
  if (h < 0) {
    r.top = y + h;
    r.bottom = r.top - h;
  }
  return r;
}

// Alpha plays no part in the answer. check_paint uses this to recognise a colour table that also
// happens to carry a type field.
bool has_color_fields(lua_State* L, int index) {
  index = lua_absindex(L, index);
  bool all = true;
  for (const char* k : {"r", "g", "b"}) {
    lua_getfield(L, index, k);
    all = all && !lua_isnil(L, -1);
    lua_pop(L, 1);
  }
  return all;
}

std::vector<GradientStop> check_gradient_stops(lua_State* L, int index) {
  index = lua_absindex(L, index);
  check_table(L, index);
  // The raw length and lua_rawgeti below bypass metamethods, so the stops must be stored in the
  // table itself.
  const lua_Unsigned n = lua_rawlen(L, index);
  if (n < 2) luaL_error(L, "a gradient requires at least two color stops");
  if (n > 0xFFFFFFFFull) luaL_error(L, "a gradient has too many color stops");
  // Lua raises errors as exceptions in this build, so a plain local list unwinds cleanly.
  std::vector<GradientStop> stops;
  stops.reserve(static_cast<size_t>(n));
  for (lua_Unsigned i = 1; i <= n; ++i) {
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    // The entry's absolute position stays right while its fields are pushed above it.
    const int entry = lua_gettop(L);
    check_table(L, entry);
    GradientStop s;
    s.offset = required_number_field(L, entry, "offset");
    lua_getfield(L, entry, "color");
    s.color = check_color(L, -1);
    // Drops the colour and its entry together, so the stack does not grow with the number of
    // stops.
    lua_pop(L, 2);
    // 1.5 becomes 1 and -0.2 becomes 0, while NaN and either infinity become 1. Keeping NaN out
    // also matters to the sort below, which needs a consistent order.
    s.offset = finite(s.offset) ? std::clamp(s.offset, 0.0f, 1.0f) : 1.0f;
    stops.push_back(s);
  }
  // Stable, so stops with equal offsets keep the script's order, which decides the colour on each
  // side of a hard edge.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.offset < b.offset; });
  return stops;
}

// A value that is not a table, or a table with r, g and b or without a string type, is read as a
// plain colour. Other tables must name one of the two gradient types.
Paint check_paint(lua_State* L, int index) {
  index = lua_absindex(L, index);
  Paint p;
  if (!lua_istable(L, index)) {
    p.color = check_color(L, index);
    return p;
  }
  lua_getfield(L, index, "type");
  if (lua_type(L, -1) != LUA_TSTRING || has_color_fields(L, index)) {
    lua_pop(L, 1);
    p.color = check_color(L, index);
    return p;
  }
  // Copied, because Lua may collect the string once it is popped.
  std::string type = lua_tostring(L, -1);
  lua_pop(L, 1);
  if (type == "linear_gradient") {
    // The reading order decides which missing field is reported: a table without any coordinates
    // is blamed for y0.
    float y0 = required_number_field(L, index, "y0");
    float x0 = required_number_field(L, index, "x0");
    float y1 = required_number_field(L, index, "y1");
    float x1 = required_number_field(L, index, "x1");
    for (float* v : {&x0, &y0, &x1, &y1})
      if (!finite(*v)) *v = 0;
    // Equal end points give the gradient no direction, so the end is moved by 1: (5, 5) to (5, 5)
    // becomes (5, 5) to (6, 5). At 1e9 adding 1 is lost in float rounding, so y is tried next, and
    // if that fails too the unit line from the origin is used.
    if (x0 == x1 && y0 == y1) {
      if (finite(x0 + 1.0f) && x0 + 1.0f != x0) {
        x1 = x0 + 1.0f;
      } else if (finite(y0 + 1.0f) && y0 + 1.0f != y0) {
        y1 = y0 + 1.0f;
      } else {
        x0 = y0 = y1 = 0;
        x1 = 1;
      }
    }
    p.kind = GradientKind::Linear;
    p.geometry[0] = x0;
    p.geometry[1] = y0;
    p.geometry[2] = x1;
    p.geometry[3] = y1;
  } else if (type == "radial_gradient") {
    float cy = required_number_field(L, index, "center_y");
    float cx = required_number_field(L, index, "center_x");
    float ry = required_number_field(L, index, "radius_y");
    float rx = required_number_field(L, index, "radius_x");
    for (float* v : {&cx, &cy})
      if (!finite(*v)) *v = 0;
    // Radii must stay positive: zero, negative and tiny ones become 0.001, non-finite ones 1.
    for (float* v : {&rx, &ry})
      *v = !finite(*v) ? 1.0f : (*v < 0.001f ? 0.001f : *v);
    p.kind = GradientKind::Radial;
    p.geometry[0] = cx;
    p.geometry[1] = cy;
    p.geometry[2] = rx;
    p.geometry[3] = ry;
  } else {
    luaL_error(L, "unknown painter gradient type '%s'", type.c_str());
  }
  p.is_gradient = true;
  lua_getfield(L, index, "stops");
  p.stops = check_gradient_stops(L, -1);
  lua_pop(L, 1);
  return p;
}

StrokeStyle check_stroke_style(lua_State* L, int index) {
  index = lua_absindex(L, index);
  StrokeStyle s;
  if (lua_isnoneornil(L, index)) return s;
  check_table(L, index);
  s.has_style = 1;
  // The positions match Direct2D's numbering of cap styles and line joins, so new keywords cannot
  // be inserted freely.
  static const char* const caps[] = {"butt", "square", "round", nullptr};
  static const char* const joins[] = {"miter", "bevel", "round", nullptr};
  s.width = number_field(L, index, "width", 1);
  s.start_cap = s.end_cap = s.dash_cap =
      static_cast<uint32_t>(keyword_field(L, index, "cap", caps, 0, "invalid stroke cap '%s'"));
  s.line_join = static_cast<uint32_t>(keyword_field(L, index, "join", joins, 0, "invalid stroke join '%s'"));
  s.miter_limit = number_field(L, index, "miter_limit", 4);
  // Direct2D measures dashes and their offset in stroke widths, so both are divided by the width,
  // which must be read first. Width 2 with dashes 6 and 4 stores 3 and 2.
  s.dash_offset = number_field(L, index, "dash_offset", 0) / s.width;
  if (push_field(L, index, "dashes")) {
    const int arr = lua_gettop(L);
    check_table(L, arr);
    const lua_Unsigned n = lua_rawlen(L, arr);
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, arr, static_cast<lua_Integer>(i));
      s.dashes.push_back(top_number(L, index) / s.width);
    }
    lua_pop(L, 1);
  }
  // An empty dashes table gives the same style as no dashes field.
  s.dash_style = s.dashes.empty() ? 0 : 5;
  return s;
}

TextStyle check_text_style(lua_State* L, int index) {
  index = lua_absindex(L, index);
  check_table(L, index);
  TextStyle t;
  if (push_field(L, index, "family")) {
    const int f = lua_gettop(L);
    if (lua_type(L, f) == LUA_TSTRING || lua_type(L, f) == LUA_TNUMBER) {
      t.family = check_wstring(L, f);
    } else if (lua_istable(L, f)) {
      // The first non-empty entry names the family; an entry naming the default lets the next one in.
      t.family = L"Segoe UI";
      const lua_Unsigned n = lua_rawlen(L, f);
      for (lua_Unsigned i = 1; i <= n; ++i) {
        lua_rawgeti(L, f, static_cast<lua_Integer>(i));
        if (!lua_isstring(L, -1)) luaL_error(L, "font family list entries must be strings");
        std::wstring e = check_wstring(L, lua_gettop(L));
        lua_pop(L, 1);
        // {"", "Arial", "Tahoma"} gives Arial, and {"Segoe UI", "Tahoma"} gives Tahoma.
        if (!e.empty() && t.family == L"Segoe UI") t.family = e;
      }
    } else {
      luaL_error(L, "font family must be a string or an array of strings");
    }
    lua_pop(L, 1);
    if (t.family.empty()) t.family = L"Segoe UI";
  }
  t.size = number_field(L, index, "size", 12);
  if (push_field(L, index, "weight")) {
    int ok = 0;
    double w = lua_tonumberx(L, -1, &ok);
    if (!ok) field_type_error(L, index, "number");
    lua_pop(L, 1);
    // Written as a negated condition so that NaN, which fails each comparison, is refused as well;
    // 400.5 fails because it differs from its floor.
    if (!(w >= 1 && w <= 1000 && w == std::floor(w))) luaL_error(L, "font weight must be an integer from 1 through 1000");
    t.weight = static_cast<int32_t>(w);
  }
  static const char* const slants[] = {"normal", "oblique", "italic", nullptr};
  // The order matches DWRITE_FONT_STYLE, to which create_text_format casts the number.
  t.slant = static_cast<uint32_t>(keyword_field(L, index, "slant", slants, 0, "invalid font slant '%s'"));
  t.underline = bool_field(L, index, "underline", false);
  t.strikethrough = bool_field(L, index, "strikethrough", false);
  t.letter_spacing = number_field(L, index, "letter_spacing", 0);
  if (push_field(L, index, "line_height")) {
    t.line_height = top_number(L, index);
    // The flag tells a line height of 0 from an absent field.
    t.has_line_height = 1;
  }
  t.antialiased = bool_field(L, index, "antialiased", true);
  return t;
}

// Reads a flat array of alternating x and y: {0, 0, 10, 5} gives the points (0, 0) and (10, 5). An
// odd count is refused, so i + 1 stays within the array.
std::vector<Point> check_points(lua_State* L, int index) {
  index = lua_absindex(L, index);
  check_table(L, index);
  const lua_Unsigned n = lua_rawlen(L, index);
  if (n < 4 || n % 2 != 0) luaL_error(L, "points must contain at least two x/y pairs");
  std::vector<Point> pts;
  pts.reserve(static_cast<size_t>(n / 2));
  for (lua_Unsigned i = 1; i <= n; i += 2) {
    Point p;
    lua_rawgeti(L, index, static_cast<lua_Integer>(i));
    p.x = top_number(L, index);
    lua_rawgeti(L, index, static_cast<lua_Integer>(i + 1));
    p.y = top_number(L, index);
    pts.push_back(p);
  }
  return pts;
}

}  // namespace LuaCore::Painter::Detail
