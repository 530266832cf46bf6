// The debugger module: execution hooks that run a script's function before an instruction, and the
// disassembler.
//
// A script removes only its own breakpoints: an id from another script (or none at all) changes
// nothing, so one script cannot silently kill another's hook.
#include <lua.hpp>

#include <memory>

#include "frontend/dispatcher.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"

namespace LuaCore::Debugger {
namespace {

LuaRealm* realm_of(lua_State* L) {
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) luaL_error(L, "no script owns this state");
  return realm;
}

// What the core calls on the emulation thread. The realm is held weakly beside its state: a hit
// queued before the script stopped, or a new script whose state reuses the address, finds nothing.
struct Hook {
  std::weak_ptr<LuaRealm> realm;
  lua_State* state = nullptr;
  FunctionRef callback = nullptr;

  void operator()(const CoreDbgCPUState& cpu) const {
    const Hook self = *this;
    g_main_ctx.dispatcher->invoke([self, cpu] { self.run(cpu); });
  }

  void run(const CoreDbgCPUState& cpu) const {
    if (!callback) return;
    const auto r = realm.lock();
    if (!r || r->is_stopped() || r->state != state) return;
    if (LuaRealmManager::get_instance().find_realm(state) != r.get()) return;
    push_function_ref(state, callback, false);
    lua_createtable(state, 0, 2);
    lua_pushinteger(state, static_cast<lua_Integer>(cpu.address));
    lua_setfield(state, -2, "address");
    lua_pushinteger(state, static_cast<lua_Integer>(cpu.opcode));
    lua_setfield(state, -2, "opcode");
    // The script keeps running and the breakpoint stays whatever the function raised.
    if (lua_pcall(state, 1, 0, 0) != LUA_OK) lua_pop(state, 1);
  }
};

}  // namespace

int add_breakpoint(lua_State* L) {
  const auto address = static_cast<uint64_t>(luaL_checkinteger(L, 1));
  LuaRealm* realm = realm_of(L);
  Hook hook;
  hook.realm = realm->weak_from_this();
  hook.state = realm->state;
  hook.callback = ref_function(L, 2);
  const uint64_t id = g_main_ctx.core->core_dbg_add_breakpoint(address, hook);
  realm->breakpoints.emplace_back(id, hook.callback);
  lua_pushinteger(L, static_cast<lua_Integer>(id));
  return 1;
}

int remove_breakpoint(lua_State* L) {
  const auto id = static_cast<uint64_t>(luaL_checkinteger(L, 1));
  LuaRealm* realm = realm_of(L);
  auto& list = realm->breakpoints;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != id) continue;
    g_main_ctx.core->core_dbg_remove_breakpoint(id);
    unref_function(realm->state, it->second);
    list.erase(it);
    break;
  }
  return 0;
}

int disassemble(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  CoreDbgCPUState cpu{};
  lua_getfield(L, 1, "address");
  int ok = 0;
  cpu.address = static_cast<uint64_t>(lua_tointegerx(L, -1, &ok));
  if (!ok) return luaL_argerror(L, 1, "field 'address' must be an integer");
  lua_getfield(L, 1, "opcode");
  cpu.opcode = static_cast<uint32_t>(lua_tointegerx(L, -1, &ok));
  if (!ok) return luaL_argerror(L, 1, "field 'opcode' must be an integer");
  lua_pop(L, 2);
  push_string(L, g_main_ctx.core->core_dbg_disassemble(cpu));
  return 1;
}

}  // namespace LuaCore::Debugger

namespace LuaCore::Modules {
const luaL_Reg debugger[] = {{"add_breakpoint", Debugger::add_breakpoint},
                             {"remove_breakpoint", Debugger::remove_breakpoint},
                             {"disassemble", Debugger::disassemble},
                             {nullptr, nullptr}};
}  // namespace LuaCore::Modules
