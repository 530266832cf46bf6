// Realms: start and stop, failed starts, atstop, hints, and the refusal of precompiled chunks in
// untrusted scripts.
#include <gtest/gtest.h>
#include <lua.hpp>

#include "frontend/lua/lua_desktop_modules.h"
#include "frontend/messenger.h"
#include "tests/lua/support/lua_host.h"

using namespace lua_test;

namespace {

int64_t count(Key k) { return manager().get_callback_count(static_cast<int>(k)); }

// A precompiled chunk that sets the global `ran`.
std::string precompiled_chunk() {
  // A bare state without libraries is enough, since the chunk is compiled here but not run.
  lua_State* L = luaL_newstate();
  // Leaves the compiled function on top of the stack, where lua_dump expects it.
  luaL_loadstring(L, "ran = 1");
  std::string bytes;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t n, void* ud) {
        // lua_dump may deliver the chunk in several pieces, so each is appended. The length is
        // passed along because the bytes can contain zeros; returning 0 tells lua_dump to go on.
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
  // The refusal must not disturb the running script: the realm stays in the manager and no stop is
  // reported.
  EXPECT_EQ(s.realm->start(false), std::optional<std::string>("Lua realm already started"));
  EXPECT_TRUE(in_manager(s));
  EXPECT_EQ(s.rec->stops, 0);

  s.realm->stop();
  EXPECT_EQ(s.rec->stops, 1);
  EXPECT_FALSE(in_manager(s));
  s.realm->stop();  // again: nothing
  EXPECT_EQ(s.rec->stops, 1);
  // A stopped realm cannot be started again; another run needs a new realm.
  EXPECT_EQ(s.realm->start(false), std::optional<std::string>("Lua realm already started"));
}

TEST_F(LuaRealmTest, AFailingMainChunkUndoesEverythingItRegistered) {
  const int64_t vi = count(Key::atvi), input = count(Key::atinput);
  int registry_messages = 0;
  // The handler writes to a local variable by reference, so it has to be unsubscribed before this
  // test returns.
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
  // The error is raised on the seventh line of the chunk, after three callbacks and two actions
  // were registered. All five have to be gone when start returns.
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

  // The main chunk set ran to 0 before it failed. A function left over for key 7 or 8 would raise
  // it here.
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
    // Empty code selects a path that was not written, which is how the missing file case comes
    // about.
    Script s = c.code.empty() ? start_file(dir / "missing.lua") : start(c.code);
    ASSERT_TRUE(s.error) << c.what;
    // rfind with position 0 can only match at the very start, so this is a prefix test; the
    // remainder of the library's message is left open.
    EXPECT_EQ(s.error->rfind(c.message, 0), 0u) << c.what << ": " << *s.error;
    // A start that fails still reports one stop, even where no line of the script ever ran.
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
  // Read after the start, so it already contains the script's own function for key 7. The stop
  // must therefore bring it to vi - 1.
  const int64_t vi = count(Key::atvi);
  s.realm->stop();
  EXPECT_EQ(s.rec->printed(), (dir / "script.lua").string() + ":3: in atstop\r\n");
  // As in an ordinary broadcast, the failing second function ends the list: 'a' was appended, 'c'
  // is not.
  EXPECT_EQ(global_string(s, "order"), "a");
  EXPECT_EQ(s.rec->stops, 1);
  EXPECT_EQ(count(Key::atvi), vi - 1);
  EXPECT_EQ(count(Key::atstop), 0);
  EXPECT_FALSE(in_manager(s));
}

TEST_F(LuaRealmTest, Hints) {
  auto s = start("");
  EXPECT_EQ(s.realm->get_hint("restart_with_emu"), "1");
  // The result of set_hint is the error text, or empty on success. A refused value or name must
  // leave the stored value as it was.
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
  // One file serves both starts below, so the trust flag is the only difference between them.
  const auto file = write("compiled.luac", chunk);

  auto untrusted = start_file(file, false);
  ASSERT_TRUE(untrusted.error);
  EXPECT_NE(untrusted.error->find("attempt to load a binary chunk"), std::string::npos) << *untrusted.error;
  // The chunk was refused before it ran, so the global does not exist and reads as 0.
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
  // Has to exist before the script starts, because its last line requires it through the
  // package.path set just before.
  write("textmod.lua", "return 9");
  auto s = start(code);
  ASSERT_FALSE(s.error) << *s.error;
  // load and loadfile signal failure with nil, pcall with false; lua_toboolean treats both as
  // false.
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

// A script whose realm is stopped while its code still runs (the user stops it while its top-level
// prompt is up; an action stops every script from inside a callback) goes on when that call returns.
// Every function of every module then raises instead of reaching for the realm that is gone.
TEST_F(LuaRealmTest, EveryModuleFunctionRefusesToRunOnceItsRealmIsGone) {
  namespace M = LuaCore::Modules;
  const std::pair<const char*, const luaL_Reg*> modules[] = {{"emu", M::emu},
                                                             {"memory", M::memory},
                                                             {"debugger", M::debugger},
                                                             {"wgui", M::wgui},
                                                             {"painter", M::painter},
                                                             {"input", M::input},
                                                             {"joypad", M::joypad},
                                                             {"movie", M::movie},
                                                             {"savestate", M::savestate},
                                                             {"iohelper", M::iohelper},
                                                             {"avi", M::avi},
                                                             {"hotkey", M::hotkey},
                                                             {"action", M::action},
                                                             {"clipboard", M::clipboard},
                                                             {"dialogs", M::dialogs}};
  auto s = start("x = 1");
  ASSERT_FALSE(s.error) << *s.error;
  s.realm->stop();
  // The realm object outlives its stop and its state can still be used, which lets the loop call
  // module functions the way a script still running would.
  lua_State* L = s.realm->state;
  size_t walked = 0;
  for (const auto& [module, functions] : modules) {
    // A luaL_Reg array ends with an entry whose name is null.
    for (const luaL_Reg* f = functions; f->name; ++f) {
      const std::string name = std::string(module) + "." + f->name;
      SCOPED_TRACE(name);
      ASSERT_EQ(lua_getglobal(L, module), LUA_TTABLE);
      ASSERT_EQ(lua_getfield(L, -1, f->name), LUA_TFUNCTION);
      // The arguments a registration takes, so that nothing fails on them first.
      lua_getglobal(L, "print");
      lua_pushinteger(L, 1);
      // Takes the function and its two arguments off the stack and leaves the error message above
      // the module table.
      EXPECT_NE(lua_pcall(L, 2, 0, 0), LUA_OK);
      const char* err = lua_tostring(L, -1);
      // The whole text is compared, since a call from C has no script line to name. In the two
      // scripts below the message is searched for instead, as a position may precede it.
      EXPECT_EQ(std::string(err ? err : ""), name + " called after the script was stopped");
      // Removes the message and the module table, so the stack does not grow with each function
      // walked.
      lua_pop(L, 2);
      ++walked;
    }
  }
  // Keeps the loop from passing without having tested much, for instance with arrays that are
  // nearly empty.
  EXPECT_GE(walked, 150u);

  // The routes themselves: the script's own code goes on after a stop, once at the top level and once
  // inside a callback; the first call of a module function ends it.
  auto top = start(
      "test.stop_all()\n"
      "after_stop = true\n"
      "emu.atvi(function() end)\n"
      "not_reached = true\n");
  // The stop came from the script's own first line, yet start still reports an error: that of the
  // first module call after it. The assignment behind that call is not reached.
  ASSERT_TRUE(top.error);
  EXPECT_NE(top.error->find("emu.atvi called after the script was stopped"), std::string::npos) << *top.error;
  EXPECT_EQ(global_int(top, "not_reached"), 0);
  auto in_callback = start(
      "emu.atvi(function() test.stop_all() emu.set_hint('restart_with_emu', '0') reached = true end)\n");
  // This start succeeds, because stop_all sits inside the callback and runs only with the
  // broadcast below.
  ASSERT_FALSE(in_callback.error) << *in_callback.error;
  on_worker([] { manager().call_vi(); });
  EXPECT_TRUE(in_callback.realm->is_stopped());
  EXPECT_EQ(global_int(in_callback, "reached"), 0);
  // set_hint had to raise before it changed anything, so the value is still the default and not
  // '0'.
  EXPECT_EQ(in_callback.realm->get_hint("restart_with_emu"), "1");
}
