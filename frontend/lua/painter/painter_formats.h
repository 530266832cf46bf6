#pragma once
// The painter's argument formats: colours, rectangles, paints, gradient stops, stroke and text styles
// and point lists, read from Lua values into the painter's records. Each parser raises a Lua error
// naming the first wrong field it reads.
#include <string_view>
#include <vector>

#include "frontend/lua/painter/painter_model.h"

struct lua_State;

namespace LuaCore::Painter::Detail {

Color check_color(lua_State* L, int index);
Color parse_color_string(lua_State* L, std::string_view text);
Rect check_rect(lua_State* L, int index);
Paint check_paint(lua_State* L, int index);
bool has_color_fields(lua_State* L, int index);
std::vector<GradientStop> check_gradient_stops(lua_State* L, int index);
StrokeStyle check_stroke_style(lua_State* L, int index);
TextStyle check_text_style(lua_State* L, int index);
std::vector<Point> check_points(lua_State* L, int index);

// Field readers shared with the methods: nil counts as absent. `arg` names the argument in errors.
float number_field(lua_State* L, int index, const char* name, float def);
float required_number_field(lua_State* L, int index, const char* name);
// The keyword's position in `names` (a null-ended list), or raises `message` (a format with one %s).
int keyword_field(lua_State* L, int index, const char* name, const char* const* names, int def,
                  const char* message);
bool bool_field(lua_State* L, int index, const char* name, bool def);

}  // namespace LuaCore::Painter::Detail
