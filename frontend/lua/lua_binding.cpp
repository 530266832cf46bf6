#include "frontend/lua/lua_binding.h"

#include <lua.hpp>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "frontend/string_conv.h"

namespace {

// The live references of every state. Each reference is the address of an 8-byte cell that lives
// exactly as long as the reference; the address is the function's light-userdata key in the registry.
std::unordered_map<lua_State*, std::unordered_set<void*>> function_refs;

void free_cell(void* ref) { delete static_cast<uint64_t*>(ref); }

// The threads of one state share its registry, so a reference belongs to the main thread: a function
// kept from inside a coroutine is then found from the main state that later calls it, and released
// with that state.
lua_State* owner_of(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  return main ? main : L;
}

bool is_live(lua_State* L, void* ref) {
  const auto it = function_refs.find(owner_of(L));
  return it != function_refs.end() && it->second.contains(ref);
}

// Registry[ref] = nil.
void clear_entry(lua_State* L, void* ref) {
  lua_pushlightuserdata(L, ref);
  lua_pushnil(L);
  lua_settable(L, LUA_REGISTRYINDEX);
}

}  // namespace

namespace LuaCore {

FunctionRef ref_function(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TFUNCTION) return nullptr;
  index = lua_absindex(L, index);
  void* ref = new uint64_t(0);
  function_refs[owner_of(L)].insert(ref);
  lua_pushlightuserdata(L, ref);
  lua_pushvalue(L, index);
  lua_settable(L, LUA_REGISTRYINDEX);
  return ref;
}

FunctionRef check_function(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TFUNCTION) luaL_error(L, "Expected a function at argument %d", arg);
  return ref_function(L, arg);
}

void push_function_ref(lua_State* L, FunctionRef ref, bool unref) {
  if (!ref || !is_live(L, ref)) {
    lua_pushnil(L);
    return;
  }
  lua_pushlightuserdata(L, ref);
  lua_gettable(L, LUA_REGISTRYINDEX);
  if (unref) unref_function(L, ref);
}

void unref_function(lua_State* L, FunctionRef ref) {
  const auto it = function_refs.find(owner_of(L));
  if (it == function_refs.end() || !it->second.contains(ref)) return;
  clear_entry(L, ref);
  it->second.erase(ref);
  free_cell(ref);
  if (it->second.empty()) function_refs.erase(it);
}

void unref_all_functions(lua_State* L) {
  const auto it = function_refs.find(owner_of(L));
  if (it == function_refs.end()) return;
  const std::unordered_set<void*> refs = std::move(it->second);
  function_refs.erase(it);
  for (void* ref : refs) {
    clear_entry(L, ref);
    free_cell(ref);
  }
}

size_t function_ref_count(lua_State* L) {
  // By the pointer alone: it may name a state that was closed since (then it has no entry).
  const auto it = function_refs.find(L);
  return it == function_refs.end() ? 0 : it->second.size();
}

std::string check_string(lua_State* L, int arg) {
  if (!lua_isstring(L, arg)) luaL_error(L, "Expected a string at argument %d", arg);
  return std::string(lua_tolstring(L, arg, nullptr));
}

std::string opt_string(lua_State* L, int arg, const std::string& def) {
  if (lua_isnoneornil(L, arg)) return def;
  return check_string(L, arg);
}

std::wstring check_wstring(lua_State* L, int arg) {
  const std::string s = check_string(L, arg);
  if (s.empty()) return {};
  std::wstring w = string_to_wstring(s);
  if (w.empty()) luaL_error(L, "string is not valid UTF-8");
  return w;
}

bool check_boolean(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TBOOLEAN) luaL_error(L, "Expected a boolean at argument %d", arg);
  return lua_toboolean(L, arg) != 0;
}

bool get_bool_field(lua_State* L, int index, const char* name, bool def) {
  index = lua_absindex(L, index);
  lua_getfield(L, index, name);
  const bool result = lua_isnil(L, -1) ? def : lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return result;
}

std::string get_string_field(lua_State* L, int index, const char* name, const std::string& def) {
  index = lua_absindex(L, index);
  lua_getfield(L, index, name);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return def;
  }
  std::string result(luaL_checklstring(L, -1, nullptr));
  lua_pop(L, 1);
  return result;
}

void push_string(lua_State* L, const std::string& s) { lua_pushstring(L, s.c_str()); }

void set_number_field(lua_State* L, const char* name, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, name);
}

void set_integer_field(lua_State* L, const char* name, long long value) {
  lua_pushinteger(L, static_cast<lua_Integer>(value));
  lua_setfield(L, -2, name);
}

void set_boolean_field(lua_State* L, const char* name, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
  lua_setfield(L, -2, name);
}

}  // namespace LuaCore
