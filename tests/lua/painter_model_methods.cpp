// The Painter and PainterMatrix3x2 methods from Lua, through a painter scope on a recording target
// whose replay dumps the recording as text.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "frontend/lua/lua_api.h"
#include "frontend/lua/painter/painter_methods.h"

using namespace LuaCore::Painter;

namespace {

struct RecordingTarget : PainterTarget {
  std::string dump;
  int flushes = 0;
  long end_result = 0;
  long begin_draw() override { return 0; }
  long end_draw() override { return end_result; }
  void flush(const Detail::Recording& r) override {
    ++flushes;
    dump = Detail::dump_recording(r);
  }
};

RecordingTarget screen;
RecordingTarget image_target;
std::vector<PainterTarget*> stack;

// scope(f): a screen scope; returns the dump. image_scope(f): f(painter) on a target pushed above.
int scope(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  screen.dump.clear();
  Detail::run_scope(L, stack, 1, false);
  lua_pushstring(L, screen.dump.c_str());
  return 1;
}

int current(lua_State* L) {
  Detail::push_current_painter(L);
  return 1;
}

int image_scope(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  image_target.dump.clear();
  stack.push_back(&image_target);
  struct Pop {
    ~Pop() { stack.pop_back(); }
  } pop;
  Detail::run_scope(L, stack, 1, true);
  lua_pushstring(L, image_target.dump.c_str());
  return 1;
}

class LuaPainterModelMethodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = {&screen};
    screen.flushes = 0;
    screen.end_result = 0;
    L = luaL_newstate();
    luaL_openlibs(L);
    LuaCore::register_class(L, "quillon.Painter", painter_methods, nullptr, painter_gc);
    LuaCore::register_class(L, "quillon.PainterMatrix3x2", matrix_methods, matrix_index, matrix_gc);
    luaL_getmetatable(L, "quillon.PainterMatrix3x2");
    lua_pushcfunction(L, matrix_newindex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    lua_register(L, "scope", scope);
    lua_register(L, "image_scope", image_scope);
    lua_register(L, "current", current);
  }
  void TearDown() override { lua_close(L); }
  // Runs the chunk; its result (a string of failures, empty when all pass) or the error text.
  std::string run(const char* code) {
    if (luaL_loadstring(L, code) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) return lua_tostring(L, -1);
    std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return s;
  }
  lua_State* L = nullptr;
};

// Helper every script uses: check(got, want) collects mismatches.
const char* const kPrelude = R"lua(
failures = {}
function check(name, got, want)
  if got ~= want then failures[#failures + 1] = name .. ":\n got  " .. tostring(got) .. "\n want " .. tostring(want) end
end
function err(f) local ok, e = pcall(f) return ok and "no error" or tostring(e) end
)lua";

}  // namespace

TEST_F(LuaPainterModelMethodsTest, DrawingCallsRecordWhatTheScriptAsked) {
  ASSERT_EQ(run(kPrelude), "");
  EXPECT_EQ(run(R"lua(
    local M = "[1 0 0 1 0 0]"
    local five = ""
    for i = 1, 5 do five = five .. "Fill "..M.." solid1(0,1,0,0.5) path" .. i .. ":\n" end
    local cases = {
      {function(p) p:rect({x = 0, y = 0, w = 2, h = 1}); p:fill("#ff0000"); p:stroke("#ff0000"); p:begin_path(); p:fill("#ff0000") end,
       "Fill "..M.." solid0(1,0,0,1) path0: M0,0 L2,0 L2,1 L0,1 Z\nStroke "..M.." solid0(1,0,0,1) style0 path1: M0,0 L2,0 L2,1 L0,1 Z\nFill "..M.." solid0(1,0,0,1) path2:\n"},
      {function(p) p:fill("#00ff00"); p:set_alpha(0.5); for i = 1, 5 do p:fill("#00ff00") end end,
       "Fill "..M.." solid0(0,1,0,1) path0:\n" .. five},
      {function(p) p:fill({r = 0/0, g = 0, b = 0}); p:fill({r = 0/0, g = 0, b = 0}) end,
       "Fill "..M.." solid0(nan,0,0,1) path0:\nFill "..M.." solid1(nan,0,0,1) path1:\n"},
      {function(p) p:stroke("#000000"); p:stroke("#000000", nil); p:stroke("#000000", {}) end,
       "Stroke "..M.." solid0(0,0,0,1) style0 path0:\nStroke "..M.." solid0(0,0,0,1) style0 path1:\nStroke "..M.." solid0(0,0,0,1) style1 path2:\n"},
      {function(p) p:move_to(1, 0); p:translate(10, 0); p:scale(2, 3); p:fill("#000000")
                   p:rotate(1.5707963); local t = p:get_transform()
                   check("rotate in the translated system", math.abs(t.m11 + t.m31 - 10) < 1e-5 and math.abs(t.m12 + t.m32 - 3) < 1e-5, true) end,
       "Fill [2 0 0 3 10 0] solid0(0,0,0,1) path0: M1,0\n"},
      {function(p) p:clip({x = 0, y = 0, w = 100, h = 100}); p:save(); p:clip({x = 1, y = 1, w = 2, h = 2}); p:clip({x = 0, y = 0, w = 5, h = 5}); p:restore(); p:clear("#ffffff80") end,
       "PushClip 0 0 100 100\nPushClip 1 1 3 3\nPushClip 0 0 5 5\nPopClip\nPopClip\nClear 1 1 1 0.5019608\n"},
      {function(p) p:clip({x = 0, y = 0, w = 5, h = 5}); check("restore", err(function() p:restore() end):match("restore%(%) called without a matching save%(%)") ~= nil, true) end,
       "PushClip 0 0 5 5\n"},
      {function(p) p:round_rect({x = 1, y = 2, w = 4, h = 4}, 0); p:circle({x = 0, y = 0, w = 0, h = 9}); p:arc(1, 2, 3, 0, 1, 0); p:arc(1, 2, 3, 0, 1); p:arc(1, 2, 3, 0, 1, false); p:fill("#000000") end,
       "Fill "..M.." solid0(0,0,0,1) path0: M1,2 L5,2 L5,6 L1,6 Z A1,2,3,0,1,ccw A1,2,3,0,1,cw A1,2,3,0,1,cw\n"},
      {function(p) p:line(0, 0, 1, 1); p:polyline({0, 0, 2, 2, 3, 0}); p:polygon({0, 0, 1, 0, 1, 1}); p:cubic_to(1, 2, 3, 4, 5, 6); p:quadratic_to(1, 2, 3, 4); p:close_path()
                   check("polygon", err(function() p:polygon({0, 0, 1, 1}) end):match("a polygon requires at least three points") ~= nil, true); p:fill("#000000") end,
       "Fill "..M.." solid0(0,0,0,1) path0: M0,0 L1,1 M0,0 L2,2 L3,0 M0,0 L1,0 L1,1 Z C1,2,3,4,5,6 Q1,2,3,4 Z\n"},
      {function(p) p:text("hi", {x = 0, y = 0, w = 10, h = 10}, {}); p:fill("#000000"); p:stroke("#000000"); p:begin_path(); p:fill("#000000") end,
       "Fill "..M.." solid0(0,0,0,1) path0: T\"hi\"\nStroke "..M.." solid0(0,0,0,1) style0 path1: T\"hi\"\nFill "..M.." solid0(0,0,0,1) path2:\n"},
    }
    for i, c in ipairs(cases) do check("case " .. i, scope(function() c[1](current()) end), c[2]) end
    return table.concat(failures, "\n")
  )lua"), "");
}

TEST_F(LuaPainterModelMethodsTest, ScopesInvalidateCoverAndPassErrorsThrough) {
  ASSERT_EQ(run(kPrelude), "");
  EXPECT_EQ(run(R"lua(
    local kept
    scope(function() kept = current() end)
    check("kept", err(function() kept:get_alpha() end):match("Painter is no longer valid %(painters are callback%-scoped%)") ~= nil, true)
    check("current after", current(), nil)
    local dump = scope(function()
      local outer = current()
      outer:fill("#ff0000")
      local inner = image_scope(function(ip)
        check("inner is current", current(), ip)
        check("covered", err(function() outer:get_transform() end):match("Painter target is no longer active") ~= nil, true)
        ip:fill("#0000ff")
      end)
      check("inner dump", inner, "Fill [1 0 0 1 0 0] solid0(0,0,1,1) path0:\n")
      check("outer current again", current(), outer)
      outer:fill("#00ff00")
    end)
    check("outer dump", dump, "Fill [1 0 0 1 0 0] solid0(1,0,0,1) path0:\nFill [1 0 0 1 0 0] solid1(0,1,0,1) path1:\n")
    local obj = {}
    local ok, e = pcall(scope, function() current():fill("#ff0000"); error(obj) end)
    check("error object unchanged", ok == false and e == obj, true)
    local ok2, e2 = pcall(scope, function() current():fill({r = 1}) end)
    check("argument error", not ok2 and tostring(e2):match("field 'g' is required") ~= nil, true)
    check("slot restored", current(), nil)
    local caught = scope(function() local p = current(); pcall(p.fill, p, 5); p:clear("#000000") end)
    check("caught error keeps drawing", caught, "Clear 0 0 0 1\n")
    return table.concat(failures, "\n")
  )lua"), "");
  EXPECT_EQ(screen.flushes, 3);  // the two erroring scopes flush nothing
}

TEST_F(LuaPainterModelMethodsTest, AlphaAndMatrixRules) {
  ASSERT_EQ(run(kPrelude), "");
  EXPECT_EQ(run(R"lua(
    scope(function()
      local p = current()
      for _, c in ipairs({{2, 1}, {-0.5, 0}, {0/0, 1}, {-1e300, 1}, {0.25, 0.25}}) do
        p:set_alpha(c[1]); check("alpha " .. tostring(c[1]), p:get_alpha(), c[2])
      end
      p:translate(3, 4)
      local m = p:get_transform()
      check("dx", m:dx(), 3); check("dy", m:dy(), 4); check("sx", m:sx(), 1)
      m.m11 = 2; m.m12 = "0"
      check("detached", p:get_transform().m11, 1)
      p:set_transform(m)
      check("set", p:get_transform().m11, 2)
      check("sy", m:sy(), 1)
      check("m13", err(function() m.m13 = 1 end):match("unknown PainterMatrix3x2 component 'm13'") ~= nil, true)
      check("number first", err(function() m.m13 = {} end):match("number expected") ~= nil, true)
      check("not a matrix", err(function() p:set_transform({}) end):match("quillon.PainterMatrix3x2 expected") ~= nil, true)
      check("index", m.nothing, nil)
    end)
    return table.concat(failures, "\n")
  )lua"), "");
}
