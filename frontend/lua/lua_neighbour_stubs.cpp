/*
 * Defines a painter function array holding just its null end entry and, on Windows, a replay that
 * draws nothing.
 */
#include "frontend/lua/lua_neighbour_stubs.h"

#include <lua.hpp>


namespace LuaCore {

namespace Modules {
const luaL_Reg painter[] = {{nullptr, nullptr}};
}  // namespace Modules

}  // namespace LuaCore

#ifdef _WIN32
namespace LuaCore::Painter::Detail {
void replay(ID2D1RenderTarget*, const Recording&) {}
}  // namespace LuaCore::Painter::Detail
#endif
