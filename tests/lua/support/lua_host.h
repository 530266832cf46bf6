#pragma once
// The Lua host's test fixture: this thread is the GUI thread, with a dispatcher over a queue the test
// pumps; scripts are written to a scratch folder and started in realms whose print sinks and stop
// notifications are recorded. Until the emu module exists, scripts register callbacks through a
// test-only table `test` over LuaRealm::register_function:
//   test.at(key, f [, unregister])  the body of every emu.at* binding for key number `key`
//   test.add_action(path)           registers an action owned by the script (as the action module)
//   test.joypad_set(port, value)    as joypad.set
//   test.stop_all()                 stops every realm (as the instances window's "Stop All")
//   test.call_vi(), test.call_interval()  raises the event from inside a callback (nested broadcast)
//   test.realm_count()              the number of realms in the manager
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/actions/action_manager.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "tests/shell/support/watchdog.h"
#include "tests/support/test_paths.h"

namespace lua_test {

using Key = LuaRealmManager::callback_key;

inline LuaRealmManager& manager() { return LuaRealmManager::get_instance(); }

inline int test_at(lua_State* L) {
  const auto key = static_cast<Key>(luaL_checkinteger(L, 1));
  lua_remove(L, 1);
  LuaRealm* realm = manager().find_realm(L);
  if (!realm) return luaL_error(L, "no realm owns this state");
  realm->register_function(L, key);
  return 0;
}

inline int test_add_action(lua_State* L) {
  const std::string path = luaL_checkstring(L, 1);
  LuaRealm* realm = manager().find_realm(L);
  ActionManager::ActionAddParams p;
  p.path = path;
  p.on_press = [](const ActionArgumentMap&) {};
  if (!ActionManager::add(p)) return luaL_error(L, "action not added");
  const std::string norm = ActionManager::normalize_path(path);
  realm->action_paths.push_back(norm);
  realm->action_records[norm] = ActionManager::get_action_ptrs_matching_filter(norm).front();
  return 0;
}

inline int test_joypad_set(lua_State* L) {
  manager().set_joypad_override(static_cast<int>(luaL_checkinteger(L, 1)),
                                static_cast<uint32_t>(luaL_checkinteger(L, 2)));
  return 0;
}

inline int test_stop_all(lua_State*) {
  const auto realms = manager().get_realms();
  for (const auto& r : realms) r->stop();
  return 0;
}

inline int test_call_vi(lua_State*) {
  manager().call_vi();
  return 0;
}
inline int test_call_interval(lua_State*) {
  manager().call_interval();
  return 0;
}

inline int test_realm_count(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(manager().get_realms().size()));
  return 1;
}

inline void install_test_table(lua_State* L) {
  static const luaL_Reg funcs[] = {{"at", test_at},
                                   {"add_action", test_add_action},
                                   {"joypad_set", test_joypad_set},
                                   {"stop_all", test_stop_all},
                                   {"call_vi", test_call_vi},
                                   {"call_interval", test_call_interval},
                                   {"realm_count", test_realm_count},
                                   {nullptr, nullptr}};
  lua_newtable(L);
  luaL_setfuncs(L, funcs, 0);
  lua_setglobal(L, "test");
}

// What the owner of one realm heard.
struct Record {
  std::vector<std::string> pieces;  // every call of the print sink
  int stops = 0;
  std::string printed() const {
    std::string s;
    for (const auto& p : pieces) s += p;
    return s;
  }
};

struct Script {
  std::shared_ptr<LuaRealm> realm;
  std::shared_ptr<Record> rec;
  std::optional<std::string> error;  // of the start
};

struct Host : ::testing::Test {
  std::shared_ptr<QueueChannel> channel;
  std::filesystem::path dir;
  shell_test::Watchdog dog{"lua host test"};

  void SetUp() override {
    Main::set_gui_thread();
    channel = std::make_shared<QueueChannel>();
    g_main_ctx.dispatcher = std::make_shared<Dispatcher>(channel);
    // Short: error messages carry the script's path, which Lua shortens past 60 characters.
    dir = test_paths::scratch_dir("lua");
  }

  void TearDown() override {
    const auto realms = manager().get_realms();
    for (const auto& r : realms) r->stop();
    g_main_ctx.dispatcher.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  // Creates, prepares and starts a realm running the file at `path`.
  Script start_file(const std::filesystem::path& path, bool trusted = false) {
    Script s;
    s.rec = std::make_shared<Record>();
    auto rec = s.rec;
    s.realm = LuaRealm::create(
        path, [rec](const LuaRealm*) { ++rec->stops; },
        [rec](const LuaRealm*, const std::string& text) { rec->pieces.push_back(text); });
    manager().init_realm(s.realm);
    install_test_table(s.realm->state);
    s.error = s.realm->start(trusted);
    return s;
  }

  Script start(const std::string& code, bool trusted = false, const std::string& name = "script.lua") {
    return start_file(write(name, code), trusted);
  }

  // Pumps the dispatcher's channel on this thread until `f` is ready.
  void pump_until(std::future<void>& f) {
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(5));
  }

  // Runs `fn` on a worker thread (the emulation thread's place) while this thread pumps; rethrows what
  // it threw.
  void on_worker(const std::function<void()>& fn) {
    std::packaged_task<void()> task(fn);
    auto f = task.get_future();
    std::thread t(std::move(task));
    pump_until(f);
    t.join();
    f.get();
  }

  // A global of the realm's state as an integer (0 when it is not one).
  static lua_Integer global_int(const Script& s, const char* name) {
    lua_getglobal(s.realm->state, name);
    const lua_Integer v = lua_tointeger(s.realm->state, -1);
    lua_pop(s.realm->state, 1);
    return v;
  }
  static std::string global_string(const Script& s, const char* name) {
    lua_getglobal(s.realm->state, name);
    const char* v = lua_tostring(s.realm->state, -1);
    std::string out = v ? v : "(not a string)";
    lua_pop(s.realm->state, 1);
    return out;
  }
  static bool in_manager(const Script& s) {
    for (const auto& r : manager().get_realms())
      if (r == s.realm) return true;
    return false;
  }
};

}  // namespace lua_test
