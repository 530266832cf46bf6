#pragma once
// Stand-ins for the Lua host's neighbours that are still to come: the API modules' function arrays.
// Each is declared as its owner will declare it and does nothing; each owner's change moves its
// declaration to its own header and deletes the stand-in here.

#include "frontend/lua/lua_modules.h"

struct lua_State;
struct luaL_Reg;

namespace LuaCore {

// The function arrays of the API modules not built yet, each ending with a null entry.
namespace Modules {
extern const luaL_Reg wgui[];
}  // namespace Modules

}  // namespace LuaCore
