#include "frontend/lua/lua_neighbour_stubs.h"

#include <lua.hpp>


namespace LuaCore {

namespace Modules {
const luaL_Reg wgui[] = {{nullptr, nullptr}};
}  // namespace Modules

}  // namespace LuaCore
