// The loaders of untrusted scripts. They are native so that no copy of the library's own loaders
// stays where a script could reach it (the debug library sees every upvalue and the registry): a
// precompiled chunk is arbitrary native behaviour, so only text is ever loaded.
#include <lua.hpp>

#include "frontend/lua/lua_api.h"

namespace {

constexpr int k_reserved_slot = 5;  // load's stack slot for the reader's last piece

const char* generic_reader(lua_State* L, void*, size_t* size) {
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return nullptr;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  lua_replace(L, k_reserved_slot);
  return lua_tolstring(L, k_reserved_slot, size);
}

// The loaded chunk (its first upvalue set to the value at `env` when given), or fail and the message.
int load_result(lua_State* L, int status, int env) {
  if (status == LUA_OK) {
    if (env != 0) {
      lua_pushvalue(L, env);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
  }
  luaL_pushfail(L);
  lua_insert(L, -2);
  return 2;
}

int text_load(lua_State* L) {
  size_t len = 0;
  const char* s = lua_tolstring(L, 1, &len);
  const int env = !lua_isnone(L, 4) ? 4 : 0;
  int status;
  if (s) {
    const char* name = luaL_optstring(L, 2, s);
    status = luaL_loadbufferx(L, s, len, name, "t");
  } else {
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, k_reserved_slot);
    status = lua_load(L, generic_reader, nullptr, name, "t");
  }
  return load_result(L, status, env);
}

int text_loadfile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  const int env = !lua_isnone(L, 3) ? 3 : 0;
  return load_result(L, luaL_loadfilex(L, name, "t"), env);
}

int text_dofile(lua_State* L) {
  const char* name = luaL_optstring(L, 1, nullptr);
  lua_settop(L, 1);
  if (luaL_loadfilex(L, name, "t") != LUA_OK) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - 1;
}

// require's searcher of Lua modules, loading text only: package.searchpath over package.path.
int text_lua_searcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) return luaL_error(L, "'package' must be a table");
  lua_getfield(L, -1, "path");
  if (!lua_isstring(L, -1)) return luaL_error(L, "'package.path' must be a string");
  lua_getfield(L, -2, "searchpath");
  lua_pushvalue(L, 1);
  lua_pushvalue(L, -3);
  lua_call(L, 2, 2);
  if (lua_isnil(L, -2)) return 1;  // the list of files tried
  lua_pop(L, 1);
  const char* file = lua_tostring(L, -1);
  if (luaL_loadfilex(L, file, "t") == LUA_OK) {
    lua_pushvalue(L, -2);
    return 2;
  }
  return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
}

}  // namespace

namespace LuaCore {

void install_text_only_loaders(lua_State* L) {
  lua_register(L, "load", text_load);
  lua_register(L, "loadfile", text_loadfile);
  lua_register(L, "dofile", text_dofile);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "searchers");
  if (lua_istable(L, -1)) {
    lua_pushcfunction(L, text_lua_searcher);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 2);
}

}  // namespace LuaCore
