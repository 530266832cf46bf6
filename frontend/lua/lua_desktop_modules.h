#pragma once
// The desktop modules' function arrays, each ending with a null entry, and the os.exit replacement.
struct lua_State;
struct luaL_Reg;

namespace LuaCore::Modules {
extern const luaL_Reg clipboard[];
extern const luaL_Reg dialogs[];
extern const luaL_Reg iohelper[];
extern const luaL_Reg avi[];
extern const luaL_Reg hotkey[];
}  // namespace LuaCore::Modules

namespace LuaCore::Global {
// Posts WM_CLOSE to the main window and returns; the program then closes as if the user closed it.
int os_exit(lua_State* L);
}  // namespace LuaCore::Global
