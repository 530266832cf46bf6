#pragma once
// The `action` module: scripts add actions backed by Lua functions to the program's registry and
// query, invoke, remove and hotkey-lock every registered action. Each Lua function is kept as a
// function reference and wrapped in a callable value the registry copies freely; a wrapper finds its
// script through a weak reference to the realm and keeps the realm alive for the length of its call,
// so a callback that stops its own script does not close the state under itself.
//
// Threads: the GUI thread only.
#include <memory>
#include <string>

#include "config/hotkey.h"
#include "frontend/lua/lua_binding.h"

struct lua_State;
struct luaL_Reg;
struct Action;
class LuaRealm;

// The Lua side of one parameter of an action that a script added; null: no function given.
struct ActionParamMeta {
  LuaCore::FunctionRef validator = nullptr;
  LuaCore::FunctionRef get_initial_value = nullptr;
  LuaCore::FunctionRef get_hints = nullptr;
};

namespace LuaCore::Modules {
extern const luaL_Reg action[];
}

namespace LuaCore::Action {
// The hotkey table at `index` (written or legacy form); Lua errors for anything else.
::Hotkey check_hotkey(lua_State* L, int index);
// Removes, in one batch, the actions the realm added that are still its own (another script may have
// replaced one under the same path); that also closes a batch the script left open.
void remove_realm_actions(LuaRealm& realm);
}  // namespace LuaCore::Action

namespace LuaCore::Hotkey {
// Pushes the written form of `hotkey`.
void push_hotkey(lua_State* L, const ::Hotkey& hotkey);
}  // namespace LuaCore::Hotkey
