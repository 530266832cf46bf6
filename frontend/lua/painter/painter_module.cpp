// The painter module table: the painter of the running scope, images, the realm's painting rate,
// and text measurement and hit tests.
#include <lua.hpp>

#include <cmath>
#include <optional>

#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_images.h"
#include "frontend/lua/painter/painter_methods.h"
#include "frontend/lua/painter/painter_module_text.h"

namespace LuaCore::Painter::Detail {

namespace {

// luaL_error does not return, so the pointer is valid past the check. The result refers to the
// realm's own renderer, not a copy, and changes made through it stay.
LuaRenderer& realm_renderer(lua_State* L) {
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) luaL_error(L, "painter is unavailable outside a Lua realm");
  return realm->renderer;
}

// The painter pushed here doubles as the return value: nil means no scope is running, and
// check_painter_at tests whatever else was found.
int current(lua_State* L) {
  push_current_painter(L);
  if (lua_isnil(L, -1)) return luaL_error(L, "painter.current() must be called from a painter scope");
  check_painter_at(L, lua_gettop(L));
  return 1;
}

int get_target_fps(lua_State* L) {
  const std::optional<float> fps = realm_renderer(L).target_fps;
  // An empty optional reads back as nil, the same value that set_target_fps accepts to clear the
  // rate.
  if (fps)
    lua_pushnumber(L, *fps);
  else
    lua_pushnil(L);
  return 1;
}

int set_target_fps(lua_State* L) {
  LuaRenderer& renderer = realm_renderer(L);
  std::optional<float> fps;
  // Omitted and nil both leave fps empty; a number beyond float's range arrives as infinity.
  if (!lua_isnoneornil(L, 1)) fps = to_float(luaL_checknumber(L, 1));
  renderer.set_target_fps(fps);
  return 0;
}

}  // namespace

}  // namespace LuaCore::Painter::Detail

namespace LuaCore::Modules {

using namespace LuaCore::Painter::Detail;

// Two keys lead to hittest_text_index, so scripts may use either spelling. The null pair must stay
// last, as it ends the list.
const luaL_Reg painter[] = {
    {"current", current},
    {"new_image", new_image},
    {"load_image", load_image},
    {"decode_image", decode_image},
    {"image_formats", image_formats},
    {"get_target_fps", get_target_fps},
    {"set_target_fps", set_target_fps},
    {"measure_text", measure_text},
    {"hittest_text_position", hittest_text_position},
    {"hittest_text_index", hittest_text_index},
    {"hitest_text_index", hittest_text_index},
    {nullptr, nullptr},
};

}  // namespace LuaCore::Modules
