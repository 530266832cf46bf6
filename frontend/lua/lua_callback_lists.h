#pragma once
// The per-realm lists of callback functions, one Lua sequence per event key, kept in a table of
// their own under a private light-userdata key of the registry, so that the registry's integer keys
// (luaL_ref) never meet them. Internal to the Lua host.
struct lua_State;

namespace LuaCallbackLists {

// Pushes the key's list; false (nothing pushed) when it has none.
bool push(lua_State* L, int key);
// Appends the value at `index` to the key's list, creating it when needed.
void append(lua_State* L, int key, int index);
// Removes the first entry raw-equal to the value at `index`; false when there is none.
bool remove_first(lua_State* L, int key, int index);
// Empties every list.
void clear_all(lua_State* L);

}  // namespace LuaCallbackLists
