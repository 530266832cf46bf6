// The global functions print, tostringex and stop, and the binding helpers (function references,
// argument checks, option fields).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>

#include "frontend/lua/lua_binding.h"
#include "tests/lua/support/lua_host.h"

using namespace lua_test;

using LuaGlobalsTest = Host;

TEST_F(LuaGlobalsTest, PrintSendsEachPieceToThePrintSink) {
  // `pieces` lists the separate writes in order, so the tabs between arguments and the closing
  // line break each count as one.
  struct Case {
    const char* code;
    std::vector<std::string> pieces;
  };
  // Strings lose their outer quotes but keep their escapes: a real line break inside a string
  // comes out as a backslash and an n. Tables are spread over several lines, and a call without
  // arguments still sends the line break.
  const Case cases[] = {
      {"print('a', 1, nil, {x = 1})", {"a", "\t", "1", "\t", "nil", "\t", "{\n  x = 1\n}", "\r\n"}},
      {"print('say \"hi\"')", {"say \"hi\"", "\r\n"}},
      {"print('a\\nb')", {"a\\nb", "\r\n"}},
      {"print()", {"\r\n"}},
      {"print(\"'\")", {"'", "\r\n"}},
  };
  for (const auto& c : cases) {
    // A new script for each case, so the recorder starts out empty.
    auto s = start(c.code);
    ASSERT_FALSE(s.error) << c.code << ": " << *s.error;
    EXPECT_EQ(s.rec->pieces, c.pieces) << c.code;
  }
}

TEST_F(LuaGlobalsTest, TostringexRendersOnOneLine) {
  // A string is normally given without quotes, as in r5. One that contains double quotes keeps the
  // single quotes around it, as in r4, whereas print drops them.
  auto s = start(
      "r1 = tostringex()\n"
      "r2 = tostringex({1, 2})\n"
      "r3 = tostringex(1, 2)\n"
      "r4 = tostringex('say \"hi\"')\n"
      "r5 = tostringex('plain')\n"
      "r6 = tostringex({a = {b = 1}})\n");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(global_string(s, "r1"), "");
  EXPECT_EQ(global_string(s, "r2"), "{ 1, 2 }");
  EXPECT_EQ(global_string(s, "r3"), "1\t2");
  EXPECT_EQ(global_string(s, "r4"), "'say \"hi\"'");
  EXPECT_EQ(global_string(s, "r5"), "plain");
  // Only the line breaks go; the indentation stays.
  EXPECT_EQ(global_string(s, "r6"), "{  a = {    b = 1  }}");
}

TEST_F(LuaGlobalsTest, StopAndAMissingInspectLibrary) {
  // stop raises an ordinary Lua error, so pcall catches it and the script goes on. Both print and
  // tostringex look up the inspect library in the globals at each call, so clearing it makes them
  // raise.
  auto s = start(
      "ok, err = pcall(stop)\n"
      "__quilloninspect = nil\n"
      "p_ok, p_err = pcall(print, 1)\n"
      "t_ok, t_err = pcall(tostringex, 1)\n"
      "emu = nil\n");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(global_string(s, "err"), "Stop requested");
  EXPECT_EQ(global_string(s, "p_err"), "__quilloninspect not in global scope");
  EXPECT_EQ(global_string(s, "t_err"), "__quilloninspect not in global scope");
  // The missing library is noticed before anything is sent, so not even a line break gets out.
  EXPECT_TRUE(s.rec->pieces.empty());
  // Another script's globals are its own.
  auto t = start("kind = type(emu)", false, "other.lua");
  EXPECT_EQ(global_string(t, "kind"), "table");

  // stop in a callback ends the script like an error.
  auto u = start("test.at(7, function() stop() end)", false, "u.lua");
  // This runs the callback registered through test.at. Nothing catches its stop, so the error text
  // is printed and the script ends once.
  manager().call_vi();
  EXPECT_EQ(u.rec->printed(), "Stop requested\r\n");
  EXPECT_EQ(u.rec->stops, 1);
}

namespace {

// Runs `body` as a native function inside lua_pcall on `L` (the helpers raise Lua errors); returns
// the error text, empty on success. The values in `args` are the function's arguments.
std::string protect(lua_State* L, const std::function<void(lua_State*)>& body, const char* args = "") {
  // The outer chunk takes the native function as its argument and returns a closure that calls it.
  // The arguments are pasted in as Lua source, so a case can write them as literals such as {v =
  // 0}.
  const std::string code = std::string("local f = ...; return function() return f(") + args + ") end";
  luaL_loadstring(L, code.c_str());
  // A lua_CFunction cannot carry captures, so the address of `body` travels as an upvalue. That
  // holds because `body` outlives the calls below.
  lua_pushlightuserdata(L, const_cast<std::function<void(lua_State*)>*>(&body));
  lua_pushcclosure(
      L,
      [](lua_State* S) {
        (*static_cast<const std::function<void(lua_State*)>*>(lua_touserdata(S, lua_upvalueindex(1))))(S);
        return 0;
      },
      1);
  // Runs only the outer chunk, leaving the closure on the stack. The arguments are evaluated
  // later, inside lua_pcall.
  lua_call(L, 1, 1);
  if (lua_pcall(L, 0, 0, 0) == LUA_OK) return "";
  // Copied before the pop, because Lua may free the string once it is off the stack.
  std::string err = lua_tostring(L, -1);
  lua_pop(L, 1);
  return err;
}

}  // namespace

TEST(LuaBindingHelpers, FunctionReferences) {
  lua_State* L = luaL_newstate();
  // A second state, to show that a reference is valid only for the state it was made on.
  lua_State* other = luaL_newstate();
  const int top = lua_gettop(L);

  lua_newtable(L);
  // A value that is not a function gives null and is not counted.
  EXPECT_EQ(LuaCore::ref_function(L, -1), nullptr);
  lua_pushnil(L);
  EXPECT_EQ(LuaCore::ref_function(L, -1), nullptr);
  lua_pop(L, 2);
  EXPECT_EQ(LuaCore::function_ref_count(L), 0u);

  luaL_dostring(L, "return function() return 42 end");
  LuaCore::FunctionRef a = LuaCore::ref_function(L, -1);
  // The same function again gives a reference of its own, so releasing `a` must leave `b` usable.
  LuaCore::FunctionRef b = LuaCore::ref_function(L, -1);
  lua_pop(L, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  // ref_function leaves the value on the stack; removing it is up to the caller.
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(LuaCore::function_ref_count(L), 2u);

  LuaCore::unref_function(L, a);
  // A released reference pushes nil, so the caller still finds exactly one value to pop.
  LuaCore::push_function_ref(L, a, false);  // released
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  LuaCore::push_function_ref(other, b, false);  // another state's
  EXPECT_TRUE(lua_isnil(other, -1));
  lua_pop(other, 1);
  LuaCore::unref_function(other, b);  // ignored
  // The last argument true releases the reference as it pushes. The function stays callable from
  // the stack, and the count falls to 0.
  LuaCore::push_function_ref(L, b, true);
  lua_call(L, 0, 1);
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  lua_pop(L, 1);
  EXPECT_EQ(LuaCore::function_ref_count(L), 0u);

  // The realm's destructor releases what is left.
  luaL_dostring(L, "return print");
  LuaCore::ref_function(L, -1);
  LuaCore::ref_function(L, -1);
  lua_pop(L, 1);
  LuaCore::unref_all_functions(L);
  EXPECT_EQ(LuaCore::function_ref_count(L), 0u);
  lua_close(L);
  lua_close(other);
}

TEST_F(Host, ARealmsDestructionLeavesNoFunctionReferences) {
  // Kept past the realm's life, and after the block passed only to function_ref_count.
  lua_State* state = nullptr;
  {
    auto s = start("f = function() end");
    state = s.realm->state;
    lua_getglobal(state, "f");
    // Never released by the test, so the realm has to do it.
    LuaCore::ref_function(state, -1);
    lua_pop(state, 1);
    EXPECT_EQ(LuaCore::function_ref_count(state), 1u);
    s.realm->stop();
  }
  EXPECT_EQ(LuaCore::function_ref_count(state), 0u);
}

TEST(LuaBindingHelpers, ArgumentChecksAndFields) {
  lua_State* L = luaL_newstate();
  std::string got;
  // Starts with a value that no case gives, so an empty result can come only from a conversion.
  std::wstring wide = L"unset";
  bool flag = false;
  struct Case {
    const char* args;
    std::function<void(lua_State*)> body;
    std::string error;
  };
  // An empty error means that the call must succeed. Strings accept numbers, so 12 gives "12", but
  // check_boolean does not convert: 0 is refused. get_bool_field follows Lua's truth rule instead,
  // so v = 0 gives true even though the default is false.
  const Case cases[] = {
      {"12", [&](lua_State* S) { got = LuaCore::check_string(S, 1); }, ""},
      {"true", [&](lua_State* S) { got = LuaCore::check_string(S, 1); }, "Expected a string at argument 1"},
      {"nil, 'x'", [&](lua_State* S) { got = LuaCore::opt_string(S, 1, "dflt"); }, ""},
      {"'\\xFF'", [&](lua_State* S) { wide = LuaCore::check_wstring(S, 1); }, "string is not valid UTF-8"},
      {"''", [&](lua_State* S) { wide = LuaCore::check_wstring(S, 1); }, ""},
      {"nil", [&](lua_State* S) { flag = LuaCore::check_boolean(S, 1); }, "Expected a boolean at argument 1"},
      {"1, 0", [&](lua_State* S) { flag = LuaCore::check_boolean(S, 2); }, "Expected a boolean at argument 2"},
      {"{}", [&](lua_State* S) { LuaCore::check_function(S, 1); }, "Expected a function at argument 1"},
      {"{v = 0}", [&](lua_State* S) { flag = LuaCore::get_bool_field(S, 1, "v", false); }, ""},
      {"{v = {}}", [&](lua_State* S) { got = LuaCore::get_string_field(S, 1, "v", "d"); }, "string expected, got table"},
      {"{v = 3}", [&](lua_State* S) { got = LuaCore::get_string_field(S, 1, "v", "d"); }, ""},
  };
  for (const auto& c : cases) {
    const std::string err = protect(L, c.body, c.args);
    if (c.error.empty()) {
      EXPECT_EQ(err, "") << c.args;
    } else {
      // Only a part is compared, since the full message may have other text around it.
      EXPECT_NE(err.find(c.error), std::string::npos) << c.args << ": " << err;
    }
    // The cases share `got`, `wide` and `flag`, so each result is checked here before the next
    // case can overwrite it.
    if (std::string(c.args) == "12") {
      EXPECT_EQ(got, "12");
    }
    if (std::string(c.args) == "nil, 'x'") {
      EXPECT_EQ(got, "dflt");
    }
    if (std::string(c.args) == "''") {
      EXPECT_EQ(wide, L"");
    }
    if (std::string(c.args) == "{v = 0}") {
      EXPECT_TRUE(flag);
    }
    if (std::string(c.args) == "{v = 3}") {
      EXPECT_EQ(got, "3");
    }
  }
  lua_close(L);
}
