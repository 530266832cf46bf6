/*
 * Carries program events to the scripts' functions. An entry point checks the counters, then hands
 * a job to the GUI thread, where a broadcast walks a snapshot of the realms and calls their
 * functions with arguments that a pusher puts on the stack. Realms that failed are stopped after
 * the walk. The state index, the snapshot and the realm count are all derived from the realm list
 * and rebuilt together when it changes. Joypad overrides travel the other way, from a script to
 * the polling thread, through a value and a pending flag per port.
 */
#include "frontend/lua/lua_realm_manager.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>

#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_api.h"
#include "frontend/lua/lua_callback_lists.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

namespace {

// Expects the table on top: the push moves it to -2, and lua_setfield pops the value, so the table
// is on top again for the next field.
void set_bool(lua_State* L, const char* name, bool v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, name);
}
void set_int(lua_State* L, const char* name, lua_Integer v) {
  lua_pushinteger(L, v);
  lua_setfield(L, -2, name);
}

}  // namespace

LuaRealmManager& LuaRealmManager::get_instance() {
  static LuaRealmManager instance;
  return instance;
}

LuaRealm* LuaRealmManager::find_realm(lua_State* L) const {
  if (const auto it = realms_by_state.find(L); it != realms_by_state.end()) return it->second;
  // A coroutine of a realm: its main thread owns it.
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  lua_State* main = lua_tothread(L, -1);
  lua_pop(L, 1);
  // If L is itself the main thread, the first lookup has already failed for it, so a second would
  // find nothing either.
  if (!main || main == L) return nullptr;
  const auto it = realms_by_state.find(main);
  return it == realms_by_state.end() ? nullptr : it->second;
}

void LuaRealmManager::init_realm(const std::shared_ptr<LuaRealm>& realm) {
  runtime_assert(Main::is_on_gui_thread(), "not on GUI thread");
  runtime_assert(realm != nullptr, "cannot add a null Lua realm");
  // Installed first, so that an unprotected error during the registration below already reaches
  // the handler. The realm does not join the list here; start does that.
  lua_atpanic(realm->state, LuaCore::panic_handler);
  LuaCore::register_api(realm->state);
  realm->renderer.create(realm.get());
}

void LuaRealmManager::rebuild_index() {
  realms_by_state.clear();
  for (const auto& r : realms) realms_by_state[r->state] = r.get();
  // A new vector replaces the old one instead of changing it: a broadcast that is still walking
  // the old one keeps a stable list, and its shared pointers keep removed realms alive until it
  // ends.
  broadcast_realms = std::make_shared<const std::vector<std::shared_ptr<LuaRealm>>>(realms);
  realm_count.store(realms.size());
}

void LuaRealmManager::add(std::shared_ptr<LuaRealm> realm) {
  realms.push_back(std::move(realm));
  rebuild_index();
}

void LuaRealmManager::remove(const LuaRealm* realm) {
  // A stopped script's input must not land in a later poll (and so in a movie being recorded).
  for (size_t port = 0; port < joypad_override_owner.size(); ++port) {
    // Ownership is the last setter's: if one realm set port 0 and a second then overwrote it, the
    // first one leaving does not cancel the second one's input. The null test keeps ownerless
    // overrides out of this.
    if (realm && joypad_override_owner[port] == realm) {
      joypad_override_pending[port].store(false, std::memory_order_release);
      joypad_override_owner[port] = nullptr;
    }
  }
  std::erase_if(realms, [&](const std::shared_ptr<LuaRealm>& r) { return r.get() == realm; });
  rebuild_index();
}

bool LuaRealmManager::call_by_key(const LuaRealm* realm, callback_key key, const Pusher& pusher) {
  runtime_assert(Main::is_on_gui_thread(), "not on GUI thread");
  lua_State* L = realm->state;
  const int top = lua_gettop(L);
  if (!LuaCallbackLists::push(L, static_cast<int>(key))) return true;
  const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, -1));
  if (n == 0) {
    lua_settop(L, top);
    return true;
  }
  // A copy, so that a function may unregister itself or others, or register more, while the list is
  // walked: on the stack (no allocation per event), or in a table for a list too long for it.
  int first;
  if (n <= 4096 && lua_checkstack(L, static_cast<int>(n) + LUA_MINSTACK)) {
    first = lua_gettop(L) + 1;
    // The list sits just below the copies. With the list at index 5 and n = 3, first is 6 and the
    // functions fill 6 to 8; the loop below then pushes index 7 for i = 2.
    for (lua_Integer i = 1; i <= n; ++i) lua_rawgeti(L, first - 1, i);
  } else {
    lua_createtable(L, static_cast<int>(std::min<lua_Integer>(n, INT32_MAX)), 0);
    for (lua_Integer i = 1; i <= n; ++i) {
      // The index -2 means the list here, with the new table on top, and the new table on the next
      // line, with the fetched function on top.
      lua_rawgeti(L, -2, i);
      lua_rawseti(L, -2, i);
    }
    // 0 is no valid stack index, so it marks the table form for the loop below.
    first = 0;
  }
  const int copy = lua_gettop(L);
  // The stop check at the end of each round exempts atstop because stop marks the realm as stopped
  // before it calls these functions; otherwise only the first of them would run.
  for (lua_Integer i = 1; i <= n; ++i) {
    if (first) {
      lua_pushvalue(L, first + static_cast<int>(i) - 1);
    } else {
      lua_rawgeti(L, copy, i);
    }
    // Either way the call consumes the pushed function and leaves one error object on failure, so
    // the copies below keep their positions for the next round.
    const int status = pusher ? pusher(L) : lua_pcall(L, 0, 0, 0);
    if (status != LUA_OK) {
      const int t = lua_type(L, -1);
      const std::string text = (t == LUA_TSTRING || t == LUA_TNUMBER)
                                   ? std::string(lua_tolstring(L, -1, nullptr))
                                   : "Lua callback failed with a non-string error object";
      // The text was copied first, because the error string may be collected once it is off the
      // stack.
      lua_settop(L, top);
      realm->print_sink(realm, text + "\r\n");
      Loggers::view_or_default()->info("Lua error: {}", text);
      return false;
    }
    // Stopped by its own function (a script that stops every script): nothing more of it runs.
    if (realm->is_stopped() && key != callback_key::atstop) break;
  }
  lua_settop(L, top);
  return true;
}

void LuaRealmManager::call_by_key(callback_key key, const Pusher& pusher) {
  // Over a copy, and with failures of this broadcast only: callbacks may start and stop realms, and
  // a nested broadcast (a modal loop inside a callback) keeps its own failures.
  const auto snapshot = broadcast_realms;
  // There is no snapshot until the first realm has been added.
  if (!snapshot) return;
  std::vector<std::shared_ptr<LuaRealm>> failed;
  for (const auto& realm : *snapshot) {
    // A callback earlier in this walk may have stopped a realm that the snapshot still lists. A
    // realm started during the walk is not in the snapshot and misses this event.
    if (realm->is_stopped()) continue;
    if (!call_by_key(realm.get(), key, pusher)) failed.push_back(realm);
  }
  // A realm that was stopped in the meantime is harmless here, since a second stop returns at
  // once.
  for (const auto& realm : failed) realm->stop();
}

int64_t LuaRealmManager::get_callback_count(int key) const {
  if (key < k_first_key || key > k_last_key) return 0;
  return callback_counts[static_cast<size_t>(key)].load();
}

void LuaRealmManager::set_joypad_override(int port, uint32_t value, const LuaRealm* owner) {
  if (port < 0 || port > 3) return;
  joypad_override_owner[port] = owner;
  joypad_overrides[port].store(value, std::memory_order_relaxed);
  // The release store comes after the value, so a poll that sees the flag through its acquire
  // exchange also sees this value. Setting a port twice before a poll keeps the last value.
  joypad_override_pending[port].store(true, std::memory_order_release);
}

bool LuaRealmManager::is_joypad_override_pending(int port) const {
  return port >= 0 && port <= 3 && joypad_override_pending[port].load(std::memory_order_acquire);
}

void LuaRealmManager::run_on_gui(const std::function<void()>& job) {
  // A job raised on the GUI thread runs in place, nested inside whatever is already running there.
  if (Main::is_on_gui_thread()) {
    job();
    return;
  }
  // Before the main window (and its dispatcher) exists no script runs either.
  if (const auto& dispatcher = g_main_ctx.dispatcher) dispatcher->invoke(job);
}

void LuaRealmManager::raise_plain(callback_key key) {
  run_on_gui([this, key] { call_by_key(key); });
}

void LuaRealmManager::call_window_message(HWND__* hwnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  // Tested before the job is built, so a message that no script listens to does not make its
  // thread wait for the GUI thread.
  if (!wanted(callback_key::atwindowmessage)) return;
  run_on_gui([=, this] {
    call_by_key(callback_key::atwindowmessage, [=](lua_State* L) {
      lua_pushinteger(L, static_cast<lua_Integer>(reinterpret_cast<intptr_t>(hwnd)));
      lua_pushinteger(L, static_cast<lua_Integer>(msg));
      // The unsigned value is carried over bit for bit: a wparam with all 64 bits set reaches the
      // script as -1.
      lua_pushinteger(L, static_cast<lua_Integer>(wparam));
      lua_pushinteger(L, static_cast<lua_Integer>(lparam));
      return lua_pcall(L, 4, 0, 0);
    });
  });
}

void LuaRealmManager::call_vi() {
  if (wanted(callback_key::atvi)) raise_plain(callback_key::atvi);
}

void LuaRealmManager::call_input(CoreButtons* sample, int32_t port) {
  // Returns before the override is looked at, so a pending one stays in place until a poll that
  // has an atinput function registered.
  if (!wanted(callback_key::atinput)) return;
  run_on_gui([this, port] {
    call_by_key(callback_key::atinput, [port](lua_State* L) {
      lua_pushinteger(L, port);
      return lua_pcall(L, 1, 0, 0);
    });
    // Counts polls, not functions: one step per dispatch, after all realms have had it.
    input_count.fetch_add(1, std::memory_order_relaxed);
  });
  if (port < 0 || port > 3) return;
  // The functions have finished by now, so an override set inside atinput applies to this very
  // poll. The exchange takes it once: a script that sets port 1 to 0x10 during port 1's poll
  // changes that sample, and the next poll finds the flag false. An override set for another port
  // waits for that port's own poll.
  if (!joypad_override_pending[port].exchange(false, std::memory_order_acq_rel)) return;
  const uint32_t value = joypad_overrides[port].load(std::memory_order_relaxed);
  if (sample) sample->value = value;
  // Updated even when sample is null, so the last input always shows an override that was used up.
  g_last_input[port].store(value);
}

void LuaRealmManager::call_interval() {
  if (wanted(callback_key::atinterval)) raise_plain(callback_key::atinterval);
}
void LuaRealmManager::call_play_movie() {
  if (wanted(callback_key::atplaymovie)) raise_plain(callback_key::atplaymovie);
}
void LuaRealmManager::call_stop_movie() {
  if (wanted(callback_key::atstopmovie)) raise_plain(callback_key::atstopmovie);
}
void LuaRealmManager::call_load_state() {
  if (wanted(callback_key::atloadstate)) raise_plain(callback_key::atloadstate);
}
void LuaRealmManager::call_save_state() {
  if (wanted(callback_key::atsavestate)) raise_plain(callback_key::atsavestate);
}
void LuaRealmManager::call_reset() {
  if (wanted(callback_key::atreset)) raise_plain(callback_key::atreset);
}
void LuaRealmManager::call_seek_completed() {
  if (wanted(callback_key::atseekcompleted)) raise_plain(callback_key::atseekcompleted);
}

void LuaRealmManager::call_warp_modify_status_changed(bool) {
  if (!wanted(callback_key::atwarpmodifystatuschanged)) return;
  run_on_gui([this] {
    call_by_key(callback_key::atwarpmodifystatuschanged, [](lua_State* L) {
      // Read when each function runs, not when the event was raised, so a script gets the state of
      // that moment; without a core it gets 0.
      const bool running = g_main_ctx.core && g_main_ctx.core->vcr_get_warp_modify_status();
      lua_pushinteger(L, running ? 1 : 0);
      return lua_pcall(L, 1, 0, 0);
    });
  });
}

void LuaRealmManager::call_atkey(const LuaKeyEventArgs& args) {
  if (!wanted(callback_key::atkey)) return;
  run_on_gui([this, args] {
    call_by_key(callback_key::atkey, [&args](lua_State* L) {
      // Each function gets a fresh table, so a script that changes its copy does not affect the
      // next one.
      lua_newtable(L);
      if (args.keycode) set_int(L, "keycode", *args.keycode);
      if (args.keycode2) set_int(L, "keycode2", *args.keycode2);
      // An unset optional leaves the field nil, which a script can tell apart from false, the
      // value for a key known to be released.
      if (args.pressed) set_bool(L, "pressed", *args.pressed);
      if (args.text) {
        lua_pushstring(L, args.text->c_str());
        lua_setfield(L, -2, "text");
      }
      set_bool(L, "ctrl", args.ctrl);
      set_bool(L, "alt", args.alt);
      set_bool(L, "shift", args.shift);
      set_bool(L, "meta", args.meta);
      set_bool(L, "repeat", args.repeat);
      return lua_pcall(L, 1, 0, 0);
    });
  });
}

void LuaRealmManager::call_atmouse(const LuaMouseEventArgs& args) {
  if (!wanted(callback_key::atmouse)) return;
  run_on_gui([this, args] {
    // The inner lambda may refer to args because the job holds its own copy, which lives for the
    // whole broadcast.
    call_by_key(callback_key::atmouse, [&args](lua_State* L) {
      lua_newtable(L);
      set_int(L, "x", args.x);
      set_int(L, "y", args.y);
      set_bool(L, "ctrl", args.ctrl);
      set_bool(L, "alt", args.alt);
      set_bool(L, "shift", args.shift);
      set_bool(L, "meta", args.meta);
      // A plain move carries only the position and the four modifier flags; wheel, button and
      // click fields are then nil. A wheel value that is set but 0 still appears as 0.
      if (args.x_wheel) set_int(L, "x_wheel", *args.x_wheel);
      if (args.y_wheel) set_int(L, "y_wheel", *args.y_wheel);
      if (args.button) set_int(L, "button", *args.button);
      if (args.pressed) set_bool(L, "pressed", *args.pressed);
      if (args.double_click) set_bool(L, "double_click", *args.double_click);
      if (args.triple_click) set_bool(L, "triple_click", *args.triple_click);
      return lua_pcall(L, 1, 0, 0);
    });
  });
}
