#include "frontend/lua/lua_callback_lists.h"

#include <lua.hpp>

namespace {

const char k_lists_key = 0;  // its address is the registry key of the lists table

// Pushes the lists table; when there is none (or a script put something else there), a new one that
// is stored when `create`, else nothing and false.
bool push_lists(lua_State* L, bool create) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &k_lists_key) == LUA_TTABLE) return true;
  lua_pop(L, 1);
  if (!create) return false;
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &k_lists_key);
  return true;
}

bool push_list(lua_State* L, int key, bool create) {
  if (!push_lists(L, create)) return false;
  if (lua_rawgeti(L, -1, key) == LUA_TTABLE) {
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 1);
  if (!create) {
    lua_pop(L, 1);
    return false;
  }
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, key);
  lua_remove(L, -2);
  return true;
}

}  // namespace

namespace LuaCallbackLists {

bool push(lua_State* L, int key) { return push_list(L, key, false); }

void append(lua_State* L, int key, int index) {
  index = lua_absindex(L, index);
  push_list(L, key, true);
  const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  lua_pushvalue(L, index);
  lua_rawseti(L, -2, n + 1);
  lua_pop(L, 1);
}

bool remove_first(lua_State* L, int key, int index) {
  index = lua_absindex(L, index);
  if (!push_list(L, key, false)) return false;
  const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, i);
    const bool match = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    if (!match) continue;
    for (lua_Integer j = i; j < n; ++j) {
      lua_rawgeti(L, -1, j + 1);
      lua_rawseti(L, -2, j);
    }
    lua_pushnil(L);
    lua_rawseti(L, -2, n);
    lua_pop(L, 1);
    return true;
  }
  lua_pop(L, 1);
  return false;
}

void clear_all(lua_State* L) {
  lua_newtable(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &k_lists_key);
}

}  // namespace LuaCallbackLists
