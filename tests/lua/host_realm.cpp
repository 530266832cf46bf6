// Realms: start and stop, failed starts, atstop, hints, and the refusal of precompiled chunks in
// untrusted scripts.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "frontend/messenger.h"
#include "tests/lua/support/lua_host.h"

using namespace lua_test;

namespace {

int64_t count(Key k) { return manager().get_callback_count(static_cast<int>(k)); }

// A precompiled chunk that sets the global `ran`.
std::string precompiled_chunk() {
  lua_State* L = luaL_newstate();
  luaL_loadstring(L, "ran = 1");
  std::string bytes;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &bytes, 0);
  lua_close(L);
  return bytes;
}

}  // namespace

using LuaRealmTest = Host;

TEST_F(LuaRealmTest, StartsOnceAndStopsOnce) {
  auto s = start("x = 1");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_TRUE(s.realm->started);
  EXPECT_TRUE(in_manager(s));
  EXPECT_EQ(s.realm->start(false), std::optional<std::string>("Lua realm already started"));
  EXPECT_TRUE(in_manager(s));
  EXPECT_EQ(s.rec->stops, 0);

  s.realm->stop();
  EXPECT_EQ(s.rec->stops, 1);
  EXPECT_FALSE(in_manager(s));
  s.realm->stop();  // again: nothing
  EXPECT_EQ(s.rec->stops, 1);
  EXPECT_EQ(s.realm->start(false), std::optional<std::string>("Lua realm already started"));
}

TEST_F(LuaRealmTest, AFailingMainChunkUndoesEverythingItRegistered) {
  const int64_t vi = count(Key::atvi), input = count(Key::atinput);
  int registry_messages = 0;
  const auto unsubscribe =
      Messenger::subscribe(Messenger::Message::action_registry_changed, [&] { ++registry_messages; });

  auto s = start(
      "ran = 0\n"
      "test.at(7, function() ran = ran + 1 end)\n"
      "test.at(7, function() ran = ran + 1 end)\n"
      "test.at(8, function() ran = ran + 1 end)\n"
      "test.add_action('Lua Test > One')\n"
      "test.add_action('Lua Test > Two')\n"
      "error('boom')\n");
  ASSERT_TRUE(s.error);
  EXPECT_EQ(*s.error, (dir / "script.lua").string() + ":7: boom");
  EXPECT_FALSE(s.realm->started);
  EXPECT_EQ(s.rec->stops, 1);
  EXPECT_FALSE(in_manager(s));
  EXPECT_EQ(count(Key::atvi), vi);
  EXPECT_EQ(count(Key::atinput), input);
  EXPECT_TRUE(ActionManager::get_actions_matching_filter("Lua Test > *").empty());
  // Two adds, then the removal in one batch.
  EXPECT_EQ(registry_messages, 3);
  unsubscribe();

  manager().call_vi();
  CoreButtons b{};
  manager().call_input(&b, 0);
  EXPECT_EQ(global_int(s, "ran"), 0);
}

TEST_F(LuaRealmTest, FailedStartsReportTheLibrarysText) {
  struct Case {
    const char* what;
    std::string code;     // empty: no file
    std::string message;  // its start (the rest is the library's)
  };
  const Case cases[] = {
      {"missing file", "", "cannot open " + (dir / "missing.lua").string()},
      {"top-level stop", "stop()", "Stop requested"},
      {"syntax error", "x = = 1", (dir / "script.lua").string() + ":1:"},
      {"error object that is no text", "error({})",
       "(unknown error in script's global scope, not of type string or number)"},
  };
  for (const auto& c : cases) {
    Script s = c.code.empty() ? start_file(dir / "missing.lua") : start(c.code);
    ASSERT_TRUE(s.error) << c.what;
    EXPECT_EQ(s.error->rfind(c.message, 0), 0u) << c.what << ": " << *s.error;
    EXPECT_EQ(s.rec->stops, 1) << c.what;
    EXPECT_FALSE(in_manager(s)) << c.what;
  }
}

TEST_F(LuaRealmTest, AnAtstopErrorIsReportedAndTheStopCompletes) {
  auto s = start(
      "order = ''\n"
      "test.at(9, function() order = order .. 'a' end)\n"
      "test.at(9, function() error('in atstop') end)\n"
      "test.at(9, function() order = order .. 'c' end)\n"
      "test.at(7, function() end)\n");
  ASSERT_FALSE(s.error) << *s.error;
  const int64_t vi = count(Key::atvi);
  s.realm->stop();
  EXPECT_EQ(s.rec->printed(), (dir / "script.lua").string() + ":3: in atstop\r\n");
  EXPECT_EQ(global_string(s, "order"), "a");
  EXPECT_EQ(s.rec->stops, 1);
  EXPECT_EQ(count(Key::atvi), vi - 1);
  EXPECT_EQ(count(Key::atstop), 0);
  EXPECT_FALSE(in_manager(s));
}

TEST_F(LuaRealmTest, Hints) {
  auto s = start("");
  EXPECT_EQ(s.realm->get_hint("restart_with_emu"), "1");
  EXPECT_EQ(s.realm->set_hint("restart_with_emu", "2"),
            std::optional<std::string>(
                R"(Invalid value '2' for hint 'restart_with_emu'. Allowed values: ["0", "1"])"));
  EXPECT_EQ(s.realm->set_hint("no_such_hint", "1"), std::optional<std::string>("Unknown hint 'no_such_hint'"));
  EXPECT_EQ(s.realm->get_hint("restart_with_emu"), "1");
  EXPECT_FALSE(s.realm->set_hint("restart_with_emu", "0"));
  EXPECT_EQ(s.realm->get_hint("restart_with_emu"), "0");
}

TEST_F(LuaRealmTest, UntrustedScriptsLoadTextOnly) {
  const std::string chunk = precompiled_chunk();
  const auto file = write("compiled.luac", chunk);

  auto untrusted = start_file(file, false);
  ASSERT_TRUE(untrusted.error);
  EXPECT_NE(untrusted.error->find("attempt to load a binary chunk"), std::string::npos) << *untrusted.error;
  EXPECT_EQ(global_int(untrusted, "ran"), 0);

  auto trusted = start_file(file, true);
  ASSERT_FALSE(trusted.error) << *trusted.error;
  EXPECT_EQ(global_int(trusted, "ran"), 1);

  // The loaders of the untrusted script refuse it too, whatever mode is asked for; text still loads,
  // with its environment.
  const std::string code =
      "local path = ...\n"
      "local bin = string.dump(function() return 1 end)\n"
      "a1, a2 = load(bin)\n"
      "b1, b2 = load(bin, 'x', 'b')\n"
      "c1, c2 = loadfile([[" + file.string() + "]], 'b')\n"
      "d_ok, d_err = pcall(dofile, [[" + file.string() + "]])\n"
      "local env = { v = 5 }\n"
      "e = load('return v', 'chunk', 'bt', env)()\n"
      "local parts = { 'return ', '7' }\n"
      "f = load(function() return table.remove(parts, 1) end)()\n"
      "package.path = [[" + (dir / "?.luac").string() + ";" + (dir / "?.lua").string() + "]]\n"
      "g_ok, g_err = pcall(require, 'compiled')\n"
      "h = require('textmod')\n";
  write("textmod.lua", "return 9");
  auto s = start(code);
  ASSERT_FALSE(s.error) << *s.error;
  for (const char* g : {"a1", "b1", "c1", "d_ok", "g_ok"}) {
    lua_getglobal(s.realm->state, g);
    EXPECT_FALSE(lua_toboolean(s.realm->state, -1)) << g;
    lua_pop(s.realm->state, 1);
  }
  for (const char* g : {"a2", "b2", "c2", "d_err", "g_err"})
    EXPECT_NE(global_string(s, g).find("binary chunk"), std::string::npos) << g << ": " << global_string(s, g);
  EXPECT_EQ(global_int(s, "e"), 5);
  EXPECT_EQ(global_int(s, "f"), 7);
  EXPECT_EQ(global_int(s, "h"), 9);
}
