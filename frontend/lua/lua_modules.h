#pragma once
// The function arrays of the API modules built so far, each ending with a null entry; register_api
// turns each into its module table. The modules still to come keep theirs in lua_neighbour_stubs.h.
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
}  // namespace LuaCore::Modules
