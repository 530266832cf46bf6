#pragma once
// painter.measure_text and the two hit tests: the module's text functions over the text seam.
struct lua_State;

namespace LuaCore::Painter::Detail {

int measure_text(lua_State* L);
int hittest_text_position(lua_State* L);
int hittest_text_index(lua_State* L);

}  // namespace LuaCore::Painter::Detail
