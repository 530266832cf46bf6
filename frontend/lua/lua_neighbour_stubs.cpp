#include "frontend/lua/lua_neighbour_stubs.h"

#include <lua.hpp>

#include "frontend/loggers.h"

namespace LuaCore {

namespace Modules {
const luaL_Reg wgui[] = {{nullptr, nullptr}};
const luaL_Reg painter[] = {{nullptr, nullptr}};
const luaL_Reg iohelper[] = {{nullptr, nullptr}};
const luaL_Reg avi[] = {{nullptr, nullptr}};
const luaL_Reg hotkey[] = {{nullptr, nullptr}};
const luaL_Reg action[] = {{nullptr, nullptr}};
const luaL_Reg clipboard[] = {{nullptr, nullptr}};
const luaL_Reg dialogs[] = {{nullptr, nullptr}};
}  // namespace Modules

int os_exit(lua_State*) {
  Loggers::view_or_default()->warn("[Lua] os.exit is not available yet; the script goes on");
  return 0;
}

}  // namespace LuaCore
