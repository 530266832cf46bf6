// The savestate module: save or load to a file, a slot or a byte string; the outcome reaches the
// script's callback on the GUI thread, after the call returned.
//
// The job and the slot are checked before anything is requested: a misspelt "Save" would otherwise
// load and throw away unsaved progress, and slot 0 would name a file nobody can reach.
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/async_executor.h"
#include "frontend/core_wait_hold.h"
#include "frontend/dispatcher.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"
#include "frontend/savestate_slots.h"

namespace LuaCore::Savestate {
namespace {

CoreSTJob check_job(lua_State* L, int arg) {
  const std::string job = check_string(L, arg);
  if (job == "save") return CoreSTJob::Save;
  if (job == "load") return CoreSTJob::Load;
  return static_cast<CoreSTJob>(luaL_error(L, "job must be \"save\" or \"load\" (got \"%s\")", job.c_str()));
}

// The script's callback, kept by value until the core completes the task. The realm is held weakly
// beside the state: a completion for a script that stopped, or for a new script whose state reuses
// the address, must find nothing.
struct Completion {
  std::weak_ptr<LuaRealm> realm;
  lua_State* state = nullptr;
  FunctionRef callback = nullptr;

  void operator()(const CoreSTCallbackInfo& info, const std::vector<uint8_t>& data) const {
    const CoreResult result = info.result;
    const std::vector<uint8_t> bytes = data;
    const Completion self = *this;
    g_main_ctx.dispatcher->invoke([self, result, &bytes] { self.deliver(result, bytes); });
  }

  void deliver(CoreResult result, const std::vector<uint8_t>& data) const {
    const auto r = realm.lock();
    if (!r || r->is_stopped() || r->state != state) return;
    if (LuaRealmManager::get_instance().find_realm(state) != r.get()) return;
    push_function_ref(state, callback, true);
    lua_pushinteger(state, static_cast<lua_Integer>(result));
    lua_pushlstring(state, reinterpret_cast<const char*>(data.data()), data.size());
    // A failing callback is the script's own business; it keeps running.
    if (lua_pcall(state, 2, 0, 0) != LUA_OK) lua_pop(state, 1);
  }
};

struct Request {
  CoreSTJob job;
  Completion completion;
  bool ignore_warnings;
};

// Reads job, callback and ignore-warnings (arguments 2 to 4) into a request, before anything is asked.
Request read_request(lua_State* L) {
  Request q;
  q.job = check_job(L, 2);
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) luaL_error(L, "no script owns this state");
  q.completion.callback = check_function(L, 3);
  q.completion.realm = realm->weak_from_this();
  q.completion.state = realm->state;
  q.ignore_warnings = lua_toboolean(L, 4);
  return q;
}

// Parks the emulation thread at its next poll until the request reached the core's queue. A job
// that is dropped or throws still lets the emulation go on (the hold lowers the counter as it goes).
// The job only hands a request to the core's queue: when it fails nothing was changed, so the user
// hears of it and the program goes on.
void submit(const std::function<void()>& ask) {
  auto hold = CoreWaitHold::raise(*g_main_ctx.core);
  AsyncExecutor::invoke_async_recoverable("a Lua script's savestate request", [ask, hold] {
    ask();
    hold->release();
  });
}

}  // namespace

int do_file(lua_State* L) {
  const std::filesystem::path path(
      reinterpret_cast<const char8_t*>(check_string(L, 1).c_str()));
  const Request q = read_request(L);
  submit([path, q] { g_main_ctx.core->st_do_file(path, q.job, q.completion, q.ignore_warnings); });
  return 0;
}

int do_slot(lua_State* L) {
  int is_int = 0;
  const lua_Integer slot = lua_tointegerx(L, 1, &is_int);
  if (!is_int || slot < 1 || slot > 10) return luaL_error(L, "slot must be 1 to 10");
  const Request q = read_request(L);
  submit([slot, q] {
    // Without a ROM there is no slot file to name; the core's own refusal is what the script hears.
    if (!g_main_ctx.core->vr_get_launched()) {
      CoreSTCallbackInfo info{};
      info.result = CoreResult::st_core_not_launched;
      info.job = q.job;
      info.medium = CoreSTMedium::Path;
      q.completion(info, {});
      return;
    }
    const auto path = Main::get_st_slot_path(static_cast<uint64_t>(slot - 1));
    g_main_ctx.core->st_do_file(path, q.job, q.completion, q.ignore_warnings);
  });
  return 0;
}

int do_memory(lua_State* L) {
  size_t len = 0;
  const char* s = lua_isstring(L, 1) ? lua_tolstring(L, 1, &len) : nullptr;
  std::vector<uint8_t> buffer;
  if (s) buffer.assign(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + len);
  const Request q = read_request(L);
  submit([buffer = std::move(buffer), q] {
    g_main_ctx.core->st_do_memory(buffer, q.job, q.completion, q.ignore_warnings);
  });
  return 0;
}

}  // namespace LuaCore::Savestate

namespace LuaCore::Modules {
const luaL_Reg savestate[] = {{"do_file", Savestate::do_file},
                              {"do_slot", Savestate::do_slot},
                              {"do_memory", Savestate::do_memory},
                              {nullptr, nullptr}};
}  // namespace LuaCore::Modules
