#pragma once
// The function arrays of the API modules, each ending with a null entry; register_api turns each
// into its module table.
struct luaL_Reg;

namespace LuaCore::Modules {
extern const luaL_Reg emu[];
extern const luaL_Reg memory[];
extern const luaL_Reg debugger[];
extern const luaL_Reg input[];
extern const luaL_Reg joypad[];
extern const luaL_Reg savestate[];
extern const luaL_Reg movie[];
extern const luaL_Reg wgui[];
extern const luaL_Reg painter[];
}  // namespace LuaCore::Modules
