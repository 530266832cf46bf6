/*
 * Reads action tables and hotkey tables from Lua, registers the actions with ActionManager and
 * turns results back into Lua values. Adding runs in two steps: read_add_table collects text,
 * function references and wrappers into a ReadAdd inside a protected call, then action_add
 * registers them and notes the path in the realm. Later the registry calls the wrappers, which go
 * through call_back into the script's main state. The realm's lists of paths, parameter references
 * and action records are what action_remove, action_get_params and remove_realm_actions work from,
 * so they must stay in step with what was added.
 */
#include "frontend/lua/lua_action.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/actions/action_manager.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"

namespace {

// Which script a wrapper calls back into. The realm is held weakly: a stopped script's wrappers may
// live on in the registry's copies, and a later script's state may reuse the address.
struct Target {
  std::weak_ptr<LuaRealm> realm;
};

// The realm when its script still runs, held for the length of the call.
std::shared_ptr<LuaRealm> live(const Target& t) {
  // Getting the pointer is not enough: action_invoke and call_back hold realms by shared pointer,
  // so a realm object can outlast its script. The stopped flag and the state are therefore checked
  // as well.
  auto r = t.realm.lock();
  if (!r || r->is_stopped() || !r->state) return nullptr;
  // The manager must lead from this state back to this same realm; any other answer counts as the
  // script being gone.
  if (LuaRealmManager::get_instance().find_realm(r->state) != r.get()) return nullptr;
  return r;
}

// Pushes the function and its arguments, calls it protected and hands the one result (or the error
// object) to `read`; the stack is left as it was found. False when the script is gone.
template <class Push, class Read>
bool call_back(const Target& t, LuaCore::FunctionRef ref, int nargs, int nresults, Push push, Read read) {
  const auto realm = live(t);
  if (!realm) return false;
  lua_State* L = realm->state;
  // Taken before anything is pushed, so one lua_settop clears whatever remains. With top 3, a
  // one-result call leaves 4 slots and a failed inner call in wrap_hints leaves 5; both end at 3.
  const int top = lua_gettop(L);
  LuaCore::push_function_ref(L, ref, false);
  // Must push exactly nargs values, because lua_pcall looks for the function just below that many.
  push(L);
  const int status = lua_pcall(L, nargs, nresults, 0);
  // A failed call leaves exactly its error object; a successful one its results.
  if (nresults > 0 || status != LUA_OK) read(L, status);
  lua_settop(L, top);
  // True says only that the script was there and the call was made, even if it raised an error;
  // the status goes to `read` alone.
  return true;
}

// Gives an empty string for anything but a string or a number: 5 becomes "5", true becomes "". The
// length is passed on, so text with zero bytes stays whole. lua_tolstring turns a number into a
// string in its stack slot, which matters to code that is walking a table.
std::string text_of(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
  size_t len = 0;
  const char* s = lua_tolstring(L, index, &len);
  return std::string(s, len);
}

// Needed beside text_of, whose empty result does not tell an empty string from a value that is not
// text.
bool is_text(lua_State* L, int index) {
  const int type = lua_type(L, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Inside a protected call: argument 1 the table, upvalue-free; the list pointer as a light userdata
// in argument 2. Metamethods may raise; the caller's pcall catches them.
int read_hints(lua_State* L) {
  auto* out = static_cast<std::vector<std::string>*>(lua_touserdata(L, 2));
  const lua_Integer n = luaL_len(L, 1);
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_geti(L, 1, i);
    // Other entries are skipped without an error: {"a", true, 3} gives the hints "a" and "3".
    if (is_text(L, -1)) out->push_back(text_of(L, -1));
    lua_pop(L, 1);
  }
  return 0;
}

// The registry's argument map becomes one Lua table of strings, passed as the only argument. With
// no results asked for, `read` runs just for an error and drops it, so a press handler that raises
// has no further effect here.
std::function<void(const ActionArgumentMap&)> wrap_on_press(Target t, LuaCore::FunctionRef ref) {
  return [t, ref](const ActionArgumentMap& args) {
    call_back(
        t, ref, 1, 0,
        [&](lua_State* L) {
          lua_createtable(L, 0, static_cast<int>(args.size()));
          for (const auto& [k, v] : args) {
            lua_pushlstring(L, k.data(), k.size());
            lua_pushlstring(L, v.data(), v.size());
            lua_settable(L, -3);
          }
        },
        [](lua_State*, int) {});
  };
}

std::function<void()> wrap_on_release(Target t, LuaCore::FunctionRef ref) {
  return [t, ref] { call_back(t, ref, 0, 0, [](lua_State*) {}, [](lua_State*, int) {}); };
}

// Serves both get_display_name and get_initial_value. The status check matters because an error
// object is often a string and would otherwise be shown as the text. A missing script, an error or
// a result that is not text all give an empty string.
std::function<std::string()> wrap_text(Target t, LuaCore::FunctionRef ref) {
  return [t, ref] {
    std::string out;
    call_back(t, ref, 0, 1, [](lua_State*) {}, [&](lua_State* L, int status) {
      if (status == LUA_OK) out = text_of(L, -1);
    });
    return out;
  };
}

// Only a real boolean true counts: a function that returns 1 or "yes" gives false, as do an error
// and a script that is gone. This is stricter than opt_truth, which takes Lua's own truth.
std::function<bool()> wrap_bool(Target t, LuaCore::FunctionRef ref) {
  return [t, ref] {
    bool out = false;
    call_back(t, ref, 0, 1, [](lua_State*) {}, [&](lua_State* L, int status) {
      out = status == LUA_OK && lua_isboolean(L, -1) && lua_toboolean(L, -1);
    });
    return out;
  };
}

// The status is left aside on purpose of the result type: text on top of the stack is returned
// whether the function returned it or raised it, so an error message arrives like a validator's
// own message. Nil, other values and a script that is gone give no value.
auto wrap_validator(Target t, LuaCore::FunctionRef ref) {
  return [t, ref](std::string_view value) -> std::optional<std::string> {
    std::optional<std::string> out;
    call_back(
        t, ref, 1, 1, [&](lua_State* L) { lua_pushlstring(L, value.data(), value.size()); },
        [&](lua_State* L, int) {
          if (is_text(L, -1)) out = text_of(L, -1);
        });
    return out;
  };
}

auto wrap_hints(Target t, LuaCore::FunctionRef ref) {
  return [t, ref](std::string_view text) {
    std::vector<std::string> out;
    call_back(
        t, ref, 1, 1, [&](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); },
        [&](lua_State* L, int) {
          if (!lua_istable(L, -1)) return;
          // By now call_back's own protected call has ended, so reading the table needs a second
          // one. The function goes on first, which puts the result table at -2 for the copy that
          // becomes argument 1.
          lua_pushcfunction(L, read_hints);
          lua_pushvalue(L, -2);
          lua_pushlightuserdata(L, &out);
          // A __len or __index that raises gives no hints rather than taking the program down.
          if (lua_pcall(L, 2, 0, 0) != LUA_OK) out.clear();
        });
    return out;
  };
}

// Lives in action_add's frame and is filled from inside the protected call. When reading fails
// halfway, action_add can still see in `refs` what was made and release it.
struct ReadAdd {
  Target target;
  lua_State* state = nullptr;  // the realm's main state, which owns every reference
  ActionManager::ActionAddParams params;
  std::vector<ActionParamMeta> metas;
  std::vector<LuaCore::FunctionRef> refs;  // every reference made so far

  // Notes the reference at once, before a later field can raise an error; otherwise the failure
  // path in action_add would not know of it. A null reference, for a field without a function, is
  // returned but not noted.
  LuaCore::FunctionRef ref_field(lua_State* L, int table, const char* name) {
    lua_getfield(L, table, name);
    LuaCore::FunctionRef r = LuaCore::ref_function(L, -1);
    lua_pop(L, 1);
    if (r) refs.push_back(r);
    return r;
  }
};

// A required string field: a string or a number, else the library's argument error.
std::string required_text(lua_State* L, int table, const char* name) {
  lua_getfield(L, table, name);
  // Numbers pass too, so key = 5 is read as "5".
  if (!is_text(L, -1))
    luaL_error(L, "bad argument #1 (field '%s': string expected, got %s)", name, luaL_typename(L, -1));
  std::string s = text_of(L, -1);
  lua_pop(L, 1);
  return s;
}

// In a protected call: argument 1 the add table, argument 2 the ReadAdd.
int read_add_table(lua_State* L) {
  auto& r = *static_cast<ReadAdd*>(lua_touserdata(L, 2));
  r.params.path = required_text(L, 1, "path");
  lua_getfield(L, 1, "params");
  if (!lua_isnil(L, -1)) {
    if (!lua_istable(L, -1)) return luaL_error(L, "Expected 'params' field to be a table");
    // An absolute index, since the elements and fields pushed below would shift a relative one.
    const int list = lua_gettop(L);
    const lua_Integer n = luaL_len(L, list);
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_geti(L, list, i);
      if (!lua_istable(L, -1)) return luaL_error(L, "Expected a table at argument 1");
      const int elem = lua_gettop(L);
      ActionManager::ActionParam p;
      p.key = required_text(L, elem, "key");
      p.name = required_text(L, elem, "name");
      ActionParamMeta meta;
      // The reference goes into `meta` even when null, while the wrapper is set only for a real
      // function, so the registry sees a missing callback as unset.
      if ((meta.validator = r.ref_field(L, elem, "validator")))
        p.validator = wrap_validator(r.target, meta.validator);
      if ((meta.get_initial_value = r.ref_field(L, elem, "get_initial_value")))
        p.get_initial_value = wrap_text(r.target, meta.get_initial_value);
      if ((meta.get_hints = r.ref_field(L, elem, "get_hints"))) p.get_hints = wrap_hints(r.target, meta.get_hints);
      // One parameter and one meta are added per element, in the same order. action_get_params
      // pairs the two lists by index and depends on this.
      r.params.params.push_back(std::move(p));
      r.metas.push_back(meta);
      // Drops the element table and anything left above the list before the next round.
      lua_settop(L, list);
    }
  }
  lua_pop(L, 1);
  LuaCore::FunctionRef press = r.ref_field(L, 1, "on_press");
  LuaCore::FunctionRef release = r.ref_field(L, 1, "on_release");
  LuaCore::FunctionRef name = r.ref_field(L, 1, "get_display_name");
  LuaCore::FunctionRef enabled = r.ref_field(L, 1, "get_enabled");
  LuaCore::FunctionRef active = r.ref_field(L, 1, "get_active");
  if (press) r.params.on_press = wrap_on_press(r.target, press);
  if (release) r.params.on_release = wrap_on_release(r.target, release);
  if (name) r.params.get_display_name = wrap_text(r.target, name);
  if (enabled) r.params.get_enabled = wrap_bool(r.target, enabled);
  if (active) r.params.get_active = wrap_bool(r.target, active);
  // Releases the references without running Lua; a script already gone has released them all.
  r.params.on_removed = [t = r.target, refs = std::vector<LuaCore::FunctionRef>{press, release, enabled, active, name},
                         metas = r.metas] {
    // Asks for less than live does: a stopped realm whose state is still open passes, so an action
    // removed while its script is being stopped still gives its references back.
    const auto realm = t.realm.lock();
    if (!realm || !realm->state) return;
    for (LuaCore::FunctionRef ref : refs) LuaCore::unref_function(realm->state, ref);
    for (const ActionParamMeta& m : metas) {
      LuaCore::unref_function(realm->state, m.validator);
      LuaCore::unref_function(realm->state, m.get_initial_value);
      LuaCore::unref_function(realm->state, m.get_hints);
    }
  };
  return 0;
}

// luaL_error does not return, so the reference handed back is never made from a null pointer.
LuaRealm& check_realm(lua_State* L) {
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) luaL_error(L, "no running script owns this Lua state");
  return *realm;
}

// An optional boolean: absent or nil gives `def`, anything else its truth.
bool opt_truth(lua_State* L, int arg, bool def) { return lua_isnoneornil(L, arg) ? def : lua_toboolean(L, arg); }

// Accepts a number as well as a string and raises an argument error for the rest. The copy uses
// the length, so zero bytes inside the text survive.
std::string check_text(lua_State* L, int arg) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, arg, &len);
  return std::string(s, len);
}

// Leaves one new table on the stack, shifting from C++ to Lua counting: list[0] goes to index 1.
// lua_rawseti pops the string, so the table is back on top for the next round.
void push_strings(lua_State* L, const std::vector<std::string>& list) {
  lua_createtable(L, static_cast<int>(list.size()), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    lua_pushlstring(L, list[i].data(), list[i].size());
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
}

// Returns true or false for the registry's answer, but raises an error for a malformed table.
// Nothing reaches the registry or the realm's lists until the whole table has been read.
int action_add(lua_State* L) {
  if (!lua_istable(L, 1)) return luaL_error(L, "Expected a table at argument 1");
  LuaRealm& realm = check_realm(L);
  // References belong to the main state: a coroutine's would be forgotten with the coroutine.
  if (L != realm.state) return luaL_error(L, "action.add cannot be called from a coroutine");
  ReadAdd r;
  r.target.realm = realm.weak_from_this();
  r.state = realm.state;
  // Drops surplus arguments, so the stack holds just the add table before the protected call is
  // set up.
  lua_settop(L, 1);
  lua_pushcfunction(L, read_add_table);
  lua_pushvalue(L, 1);
  lua_pushlightuserdata(L, &r);
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    // The error object stays on top of the stack meanwhile, and lua_error then raises it to the
    // script with its original message.
    for (LuaCore::FunctionRef ref : r.refs) LuaCore::unref_function(realm.state, ref);
    return lua_error(L);
  }
  // The registry copies what it keeps; a refused add's wrappers are never called.
  const bool ok = ActionManager::add(r.params);
  if (!ok) {
    for (LuaCore::FunctionRef ref : r.refs) LuaCore::unref_function(realm.state, ref);
  } else {
    // The realm's maps are keyed by the normalized path, and action_get_params normalizes its
    // argument before looking there. Keying by the path as written could miss the entry.
    const std::string path = ActionManager::normalize_path(r.params.path);
    realm.action_paths.push_back(path);
    realm.action_param_metas[path] = r.metas;
    const auto added = ActionManager::get_action_ptrs_matching_filter(path);
    // Remembers which action object was registered, so that remove_realm_actions can tell it from
    // a later one under the same path. Without exactly one match nothing is recorded, and the
    // clean-up then passes over that path.
    if (added.size() == 1) realm.action_records[path] = added.front();
  }
  lua_pushboolean(L, ok);
  return 1;
}

int action_remove(lua_State* L) {
  LuaRealm& realm = check_realm(L);
  const std::string filter = check_text(L, 1);
  const auto removed = ActionManager::remove(filter);
  for (const std::string& p : removed) {
    // The filter can also match actions that this script did not add; for those paths the three
    // erasures find nothing and do nothing.
    std::erase(realm.action_paths, p);
    realm.action_param_metas.erase(p);
    realm.action_records.erase(p);
  }
  push_strings(L, removed);
  return 1;
}

int action_associate_hotkey(lua_State* L) {
  const std::string path = check_text(L, 1);
  // Read before the registry is touched, so a malformed hotkey table raises an error and changes
  // no association.
  const ::Hotkey hk = LuaCore::Action::check_hotkey(L, 2);
  lua_pushboolean(L, ActionManager::associate_hotkey(path, hk, opt_truth(L, 3, false)));
  return 1;
}

// The realm remembers a batch it left open: its stop closes it, or every later registry change would
// stay held back and the menus frozen.
int action_begin_batch_work(lua_State* L) {
  check_realm(L).action_batch_open = true;
  ActionManager::begin_batch_work();
  return 0;
}
int action_end_batch_work(lua_State* L) {
  // Once cleared, a later remove_realm_actions no longer takes an open batch for this script's own
  // and will not end one that belongs to another script.
  check_realm(L).action_batch_open = false;
  ActionManager::end_batch_work();
  return 0;
}
int action_notify_display_name_changed(lua_State* L) {
  ActionManager::notify_display_name_changed(check_text(L, 1));
  return 0;
}
int action_notify_enabled_changed(lua_State* L) {
  ActionManager::notify_enabled_changed(check_text(L, 1));
  return 0;
}
int action_notify_active_changed(lua_State* L) {
  ActionManager::notify_active_changed(check_text(L, 1));
  return 0;
}
int action_get_display_name(lua_State* L) {
  const std::string filter = check_text(L, 1);
  LuaCore::push_string(L, ActionManager::get_display_name(filter, opt_truth(L, 2, false)));
  return 1;
}
int action_get_enabled(lua_State* L) {
  lua_pushboolean(L, ActionManager::get_action_enabled(check_text(L, 1)));
  return 1;
}
int action_get_active(lua_State* L) {
  lua_pushboolean(L, ActionManager::get_action_active(check_text(L, 1)));
  return 1;
}
int action_get_activatability(lua_State* L) {
  lua_pushboolean(L, ActionManager::get_action_activatability(check_text(L, 1)));
  return 1;
}

int action_get_params(lua_State* L) {
  LuaRealm& realm = check_realm(L);
  const std::string path = check_text(L, 1);
  const auto params = ActionManager::get_params(path);
  // Only the calling script's own metas are searched, since function references belong to one Lua
  // state. For an action from elsewhere the tables carry just key and name.
  const auto metas = realm.action_param_metas.find(ActionManager::normalize_path(path));
  lua_createtable(L, static_cast<int>(params.size()), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    lua_createtable(L, 0, 5);
    LuaCore::push_string(L, params[i].key);
    lua_setfield(L, -2, "key");
    LuaCore::push_string(L, params[i].name);
    lua_setfield(L, -2, "name");
    if (metas != realm.action_param_metas.end() && i < metas->second.size()) {
      const ActionParamMeta& m = metas->second[i];
      LuaCore::push_function_ref(L, m.validator, false);
      lua_setfield(L, -2, "validator");
      LuaCore::push_function_ref(L, m.get_initial_value, false);
      lua_setfield(L, -2, "get_initial_value");
      LuaCore::push_function_ref(L, m.get_hints, false);
      lua_setfield(L, -2, "get_hints");
    }
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

int action_get_actions_matching_filter(lua_State* L) {
  push_strings(L, ActionManager::get_actions_matching_filter(check_text(L, 1)));
  return 1;
}

int action_invoke(lua_State* L) {
  const std::string path = check_text(L, 1);
  const bool up = opt_truth(L, 2, false);
  const bool release_on_repress = opt_truth(L, 3, true);
  ActionArgumentMap args;
  if (!lua_isnoneornil(L, 4)) {
    if (!lua_istable(L, 4)) return luaL_error(L, "Expected a table at argument %d", 4);
    // lua_next takes the previous key from the top of the stack and pushes the next pair; nil asks
    // for the first one.
    lua_pushnil(L);
    while (lua_next(L, 4) != 0) {
      if (!is_text(L, -2) || !is_text(L, -1))
        return luaL_error(L, "Action parameter table must contain string-to-string entries");
      // Copy the key before converting it: lua_tolstring on a number key would confuse lua_next.
      lua_pushvalue(L, -2);
      std::string key = text_of(L, -1);
      lua_pop(L, 1);
      // The value may be converted in place, as lua_next needs only the key. Keys 1 and "1" both
      // become "1"; try_emplace keeps whichever the walk meets first, and Lua does not define that
      // order.
      args.try_emplace(std::move(key), text_of(L, -1));
      // Removes the value and leaves the key for the next lua_next.
      lua_pop(L, 1);
    }
  }
  // The action may stop the calling script; its state must outlive this call.
  LuaRealm* caller = LuaRealmManager::get_instance().find_realm(L);
  const auto hold = caller ? caller->shared_from_this() : nullptr;
  ActionManager::invoke(path, up, release_on_repress, args);
  return 0;
}

int action_lock_hotkeys(lua_State* L) {
  const bool lock = LuaCore::check_boolean(L, 1);
  std::vector<::Hotkey> list;
  if (!lua_isnoneornil(L, 2)) {
    luaL_checktype(L, 2, LUA_TTABLE);
    // Raw length and raw reads take the list as stored, without running metamethods.
    const lua_Unsigned n = lua_rawlen(L, 2);
    for (lua_Unsigned i = 1; i <= n; ++i) {
      lua_rawgeti(L, 2, static_cast<lua_Integer>(i));
      // check_hotkey returns with the stack as it found it, so the single pop after it removes the
      // list element.
      list.push_back(LuaCore::Action::check_hotkey(L, lua_gettop(L)));
      lua_pop(L, 1);
    }
  }
  ActionManager::lock_hotkeys(lock, list);
  return 0;
}

int action_get_hotkeys_locked(lua_State* L) {
  lua_pushboolean(L, ActionManager::get_locked_hotkeys().has_value());
  return 1;
}

int action_get_locked_hotkeys(lua_State* L) {
  const auto locked = ActionManager::get_locked_hotkeys();
  // No lock gives nil, while a lock with an empty list gives an empty table, so a script can tell
  // the two apart.
  if (!locked) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, static_cast<int>(locked->size()), 0);
  for (size_t i = 0; i < locked->size(); ++i) {
    LuaCore::Hotkey::push_hotkey(L, (*locked)[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

}  // namespace

namespace LuaCore::Modules {
// set_module walks this array up to the null name and wraps each function in call_if_running, so
// the closing null pair has to stay last. The names here also appear in its message, as in
// "action.add called after the script was stopped".
const luaL_Reg action[] = {{"add", action_add},
                           {"remove", action_remove},
                           {"associate_hotkey", action_associate_hotkey},
                           {"begin_batch_work", action_begin_batch_work},
                           {"end_batch_work", action_end_batch_work},
                           {"notify_display_name_changed", action_notify_display_name_changed},
                           {"notify_enabled_changed", action_notify_enabled_changed},
                           {"notify_active_changed", action_notify_active_changed},
                           {"get_display_name", action_get_display_name},
                           {"get_enabled", action_get_enabled},
                           {"get_active", action_get_active},
                           {"get_activatability", action_get_activatability},
                           {"get_params", action_get_params},
                           {"get_actions_matching_filter", action_get_actions_matching_filter},
                           {"invoke", action_invoke},
                           {"lock_hotkeys", action_lock_hotkeys},
                           {"get_hotkeys_locked", action_get_hotkeys_locked},
                           {"get_locked_hotkeys", action_get_locked_hotkeys},
                           {nullptr, nullptr}};
}  // namespace LuaCore::Modules

namespace LuaCore::Action {

::Hotkey check_hotkey(lua_State* L, int index) {
  // Fields are pushed on top below, which would make a relative index point at the wrong slot.
  index = lua_absindex(L, index);
  luaL_checktype(L, index, LUA_TTABLE);
  ::Hotkey hk;
  lua_getfield(L, index, "trigger");
  lua_getfield(L, index, "key");
  const bool has_trigger = !lua_isnil(L, -2), has_key = !lua_isnil(L, -1);
  // Equal flags mean both fields or neither, so {} is refused just like a table with both. From
  // here on, trigger sits at -2 and key at -1.
  if (has_trigger == has_key) luaL_error(L, "Expected exactly one of 'trigger' or deprecated 'key'");
  if (has_trigger) {
    luaL_checktype(L, -2, LUA_TTABLE);
    lua_getfield(L, -2, "type");
    const std::string type = luaL_checkstring(L, -1);
    // The type was copied into a std::string first, because Lua's pointer is only good while the
    // value is on the stack. The pop also brings trigger back to the top, so it is at -2 again
    // once "value" or an error check pushes one slot.
    lua_pop(L, 1);
    if (type == "none") {
      hk.trigger = HotkeyTrigger::none();
    } else if (type == "keycode" || type == "mousebutton") {
      lua_getfield(L, -2, "value");
      int isnum = 0;
      // Takes whatever Lua can convert to an integer exactly: 65, 65.0 and "65" all give 65, while
      // 65.5 and nil are refused.
      const lua_Integer v = lua_tointegerx(L, -1, &isnum);
      if (!isnum) luaL_error(L, "Expected an integer 'value' field in the hotkey trigger");
      lua_pop(L, 1);
      hk.trigger = type == "keycode" ? HotkeyTrigger::keycode(static_cast<int32_t>(v))
                                     : HotkeyTrigger::mouse_button(static_cast<int32_t>(v));
    } else {
      luaL_error(L, "Unknown hotkey trigger type: %s", type.c_str());
    }
  } else {
    int isnum = 0;
    const lua_Integer v = lua_tointegerx(L, -1, &isnum);
    if (!isnum) luaL_error(L, "Expected an integer 'key' field in the hotkey table");
    const auto vk = static_cast<uint32_t>(v);
    // The older form holds a Windows virtual key code, which is translated to a trigger here; a
    // code without a translation raises an error.
    const auto trigger = hotkey_trigger_from_vk(vk);
    if (!trigger) luaL_error(L, "Unknown Windows virtual keycode: %s", std::to_string(vk).c_str());
    hk.trigger = *trigger;
  }
  // Removes trigger and key, leaving the stack as at entry; action_lock_hotkeys relies on that in
  // its loop.
  lua_pop(L, 2);
  hk.ctrl = get_bool_field(L, index, "ctrl", false);
  hk.shift = get_bool_field(L, index, "shift", false);
  hk.alt = get_bool_field(L, index, "alt", false);
  return hk;
}

void remove_realm_actions(LuaRealm& realm) {
  if (realm.action_paths.empty() && !realm.action_batch_open) return;
  // A batch open already (another script's, or this one's) goes on holding the removals back: a new
  // one would forget the changes held back so far, and its end would close the other script's batch.
  // This script's own open batch ends here.
  const bool own_batch = !ActionManager::batch_open() || realm.action_batch_open;
  // own_batch has to be worked out before this, since this line and the next one change the very
  // things it is read from.
  realm.action_batch_open = false;
  // Three cases: with no batch open, one is begun here and ended below; with this script's batch
  // open, none is begun but that one is ended; with only another script's open, neither happens.
  if (!ActionManager::batch_open()) ActionManager::begin_batch_work();
  for (const std::string& p : realm.action_paths) {
    // Only an action that is still the one this script added: another script may have removed it
    // and registered its own under the same path.
    const auto rec = realm.action_records.find(p);
    if (rec == realm.action_records.end()) continue;
    const auto now = ActionManager::get_action_ptrs_matching_filter(p);
    // An action that has since been destroyed locks to null and so does not match the one now
    // registered, which leaves the newer action in place.
    if (now.size() != 1 || now.front() != rec->second.lock()) continue;
    ActionManager::remove(p);
  }
  if (own_batch) ActionManager::end_batch_work();
}

}  // namespace LuaCore::Action

namespace LuaCore::Hotkey {

// Leaves one table on the stack, such as {trigger = {type = "keycode", value = 65}, ctrl = true,
// shift = false, alt = false}. check_hotkey accepts this form, so a script can pass a hotkey it
// was given straight back.
void push_hotkey(lua_State* L, const ::Hotkey& hk) {
  lua_createtable(L, 0, 4);
  lua_createtable(L, 0, 2);
  switch (hk.trigger.kind) {
    case HotkeyTrigger::KeyCode:
      lua_pushstring(L, "keycode");
      lua_setfield(L, -2, "type");
      set_integer_field(L, "value", hk.trigger.value);
      break;
    case HotkeyTrigger::MouseButton:
      lua_pushstring(L, "mousebutton");
      lua_setfield(L, -2, "type");
      set_integer_field(L, "value", hk.trigger.value);
      break;
    // A trigger of type "none" gets no value field, and check_hotkey does not ask for one.
    default:
      lua_pushstring(L, "none");
      lua_setfield(L, -2, "type");
      break;
  }
  // Stores the inner table and pops it, so the modifier fields that follow land in the outer
  // table.
  lua_setfield(L, -2, "trigger");
  set_boolean_field(L, "ctrl", hk.ctrl);
  set_boolean_field(L, "shift", hk.shift);
  set_boolean_field(L, "alt", hk.alt);
}

}  // namespace LuaCore::Hotkey
