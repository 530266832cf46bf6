/*
 * Takes one script from creation to shutdown. Starting adds the realm to the manager, loads the
 * API texts, applies the sandbox to an untrusted script and then runs the script's main chunk; a
 * failure on that path goes through the same stop as a normal end. Stopping undoes what the script
 * registered, but leaves the Lua state open for the destructor. Registering a callback changes the
 * script's list, the realm's own count and the manager's total together, so that stopping can
 * subtract exactly this realm's share.
 */
#include "frontend/lua/lua_realm.h"

#include <lua.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "frontend/actions/action_manager.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_api.h"
#include "frontend/lua/lua_callback_lists.h"
#include "frontend/lua/lua_texts.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

const std::unordered_map<std::string, LuaHintDef> lua_hint_defs = {
    {"restart_with_emu", LuaHintDef{"1", {"0", "1"}}},
};

namespace {

// The error object on top of the stack as the text a failed start shows.
std::string start_error_text(lua_State* L) {
  const int t = lua_type(L, -1);
  // The test is on the type because other objects, such as tables, have no text here. The result
  // is copied into a std::string, so it outlives the stack slot that fail clears next.
  if (t == LUA_TSTRING || t == LUA_TNUMBER) return lua_tolstring(L, -1, nullptr);
  return "(unknown error in script's global scope, not of type string or number)";
}

// Runs one of the compiled-in texts; false with the error object on top when it fails.
bool run_text(lua_State* L, int id, const char* chunkname) {
  const std::string& text = LuaTexts::get(id);
  const int base = lua_gettop(L);
  if (luaL_loadbufferx(L, text.data(), text.size(), chunkname, "t") != LUA_OK) return false;
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) return false;
  // Drops whatever the text returned. The failing exits leave the stack as it is, since the caller
  // still has to read the error object.
  lua_settop(L, base);
  return true;
}

}  // namespace

std::shared_ptr<LuaRealm> LuaRealm::create(const std::filesystem::path& path, StoppedFn on_stopped,
                                           PrintFn print_sink) {
  // make_shared needs a public constructor; the private Tag argument steers outside code to this
  // function, so that shared_from_this in start and stop finds an owner.
  return std::make_shared<LuaRealm>(Tag{}, path, std::move(on_stopped), std::move(print_sink));
}

LuaRealm::LuaRealm(Tag, const std::filesystem::path& path, StoppedFn on_stopped, PrintFn print_sink)
    : state(luaL_newstate()), path(path), on_stopped(std::move(on_stopped)), print_sink(std::move(print_sink)) {
  runtime_assert(Main::is_on_gui_thread(), "LuaRealm constructor must be called on the GUI thread");
}

// No atstop function runs here. A realm in the manager's list is kept alive by it, so it gets here
// only after stop has removed it. The references are given up first because that needs an open
// state.
LuaRealm::~LuaRealm() {
  if (state) {
    LuaCore::unref_all_functions(state);
    lua_close(state);
    state = nullptr;
  }
}

std::optional<std::string> LuaRealm::start(bool trusted) {
  // Keeps the realm alive through a failed start, where stop makes the manager drop its pointer
  // while this function still runs.
  const auto self = shared_from_this();
  if (started) return "Lua realm already started";
  LuaRealmManager::get_instance().add(self);

  lua_State* L = state;
  const int base = lua_gettop(L);
  const auto fail = [&]() -> std::optional<std::string> {
    // The text must be taken before the stack is cut back and before stop runs more Lua code on
    // the same state.
    std::string text = start_error_text(L);
    lua_settop(L, base);
    stop();
    return text;
  };

  if (!run_text(L, LuaTexts::k_definition, "=[Quillon API]")) return fail();
  LuaCore::register_api(L);
  if (!run_text(L, LuaTexts::k_inspect, "=[inspect]")) return fail();

  lua_getglobal(L, "__quillon_apply_shims");
  if (!lua_isfunction(L, -1)) return fail();
  if (lua_pcall(L, 0, 0, 0) != LUA_OK) return fail();
  // The shims are applied once; the script, which runs later, finds nil under this name.
  lua_pushnil(L);
  lua_setglobal(L, "__quillon_apply_shims");

  if (!trusted) {
    // The order matters: the API and shims are set up with the full environment, and the sandbox
    // is in place before the first line of the script runs.
    if (!run_text(L, LuaTexts::k_sandbox, "=[sandbox]")) return fail();
    LuaCore::install_text_only_loaders(L);
  }

  const std::u8string u8 = path.u8string();
  const std::string file(u8.begin(), u8.end());
  if (luaL_loadfilex(L, file.c_str(), trusted ? nullptr : "t") != LUA_OK) return fail();
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) return fail();
  lua_settop(L, base);

  started = true;
  return std::nullopt;
}

void LuaRealm::stop() {
  const auto self = shared_from_this();
  runtime_assert(state != nullptr, "LuaRealm::stop: Lua realm is already stopped");
  // A stop reached again from inside the first one (an atstop function stopping every script) or
  // after it has nothing left to do.
  if (stopped_) return;
  // Set before any callback runs: a nested stop then returns early, and broadcasts skip this realm
  // from here on.
  stopped_ = true;

  auto& manager = LuaRealmManager::get_instance();
  // The result is ignored: an atstop function that fails skips the remaining ones, but the cleanup
  // below still runs.
  manager.call_by_key(this, LuaRealmManager::callback_key::atstop);
  on_stopped(this);
  renderer.pre_destroy();

  LuaCore::Action::remove_realm_actions(*this);

  for (const auto& [id, ref] : breakpoints) {
    if (g_main_ctx.core) g_main_ctx.core->core_dbg_remove_breakpoint(id);
    LuaCore::unref_function(state, ref);
  }

  const auto log = Loggers::view_or_default();
  for (int key = LuaRealmManager::k_first_key; key <= LuaRealmManager::k_last_key; ++key) {
    const int64_t n = registered_counts_[key];
    if (n == 0) continue;
    log->trace("Unsubscribing {} functions of key {}...", n, key);
    // Gives back only this realm's share: with 5 atvi functions in total and 3 of them here, 2
    // remain. It comes after the atstop functions, so anything they registered is included.
    manager.callback_counts[key].fetch_sub(n);
    registered_counts_[key] = 0;
  }
  LuaCallbackLists::clear_all(state);

  manager.remove(this);
  renderer.destroy();
  log->info("Lua destroyed");
}

std::string LuaRealm::get_hint(const std::string& name) const {
  if (const auto it = hints.find(name); it != hints.end()) return it->second;
  // A name outside the table makes at() throw std::out_of_range; set_hint reports such a name as
  // text instead.
  return lua_hint_defs.at(name).default_value;
}

std::optional<std::string> LuaRealm::set_hint(const std::string& name, const std::string& value) {
  const auto def = lua_hint_defs.find(name);
  if (def == lua_hint_defs.end()) return fmt::format("Unknown hint '{}'", name);
  for (const std::string& allowed : def->second.allowed_values) {
    if (allowed == value) {
      // Reached only on an exact match: "2" for restart_with_emu gives the error text and leaves
      // the earlier value in place.
      hints[name] = value;
      return std::nullopt;
    }
  }
  return fmt::format("Invalid value '{}' for hint '{}'. Allowed values: {}", value, name,
                     def->second.allowed_values);
}

void LuaRealm::register_function(lua_State* L, LuaRealmManager::callback_key key) {
  const int k = static_cast<int>(key);
  auto& manager = LuaRealmManager::get_instance();
  if (!lua_toboolean(L, 2)) {
    if (lua_isnoneornil(L, 1)) luaL_error(L, "Expected a function at argument 1");
    LuaCallbackLists::append(L, k, 1);
    ++registered_counts_[k];
    manager.callback_counts[k].fetch_add(1);
    return;
  }
  // luaL_error does not return, so a function that is not in the list leaves both counts
  // untouched.
  if (!LuaCallbackLists::remove_first(L, k, 1)) luaL_error(L, "unregister_function(%d): not found function", k);
  // A script may have put functions into its lists behind the host's back: only what it registered
  // here is counted, so the counters never go below what the realms hold.
  if (registered_counts_[k] > 0) {
    --registered_counts_[k];
    manager.callback_counts[k].fetch_sub(1);
  }
}
