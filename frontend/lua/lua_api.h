#pragma once
// What a fresh Lua state gets of the program: the standard libraries, the globals print, tostringex
// and stop, the fifteen module tables, the painter's metatables and the replaced os.exit; the panic
// handler; and the text-only loaders of untrusted scripts. GUI thread only.
#include "frontend/lua/lua_modules.h"

struct lua_State;
struct luaL_Reg;
using lua_CFunction = int (*)(lua_State*);

namespace LuaCore {

// Builds new module tables (replacing what the globals held) and sets the global functions again;
// libraries and metatables already in the state stay as they are.
void register_api(lua_State* L);
// Creates metatable `name` once: the methods in it, "__index" (`index`, or the metatable itself when
// null), "__gc" and "__name". A second call with the name changes nothing.
void register_class(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction index,
                    lua_CFunction gc);
// Shows the unprotected error in a box titled "Lua"; the library then ends the process.
int panic_handler(lua_State* L);

// For untrusted scripts: load, loadfile, dofile and require's searcher of Lua modules that accept
// text chunks only, whatever mode the script asks for, and keep nothing a script could reach.
void install_text_only_loaders(lua_State* L);

}  // namespace LuaCore
