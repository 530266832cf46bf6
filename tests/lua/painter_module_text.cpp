// painter.measure_text and the hit tests over a fake text engine: constraints and their cache, the
// byte indexes of UTF-8 text, the point hit test used under Wine, fits, and failing engine calls as
// errors of the calling script.
#include "frontend/lua/painter/painter_text.h"
#include "frontend/main_context.h"
#include "tests/lua/support/painter_fakes.h"
#include "tests/lua/support/painter_module_host.h"

using namespace painter_test;
using namespace painter_fakes;

namespace {

// Puts a fake text factory into the realm's renderer before a script starts, so the numbers the
// scripts expect follow from the fake's simple metrics of 10 units of width per UTF-16 unit. The
// factory and the test share one engine object, through which a test supplies lines, reads the
// calls made and orders failures. Two tests extend before_start to give their scripts an engine
// table for the same purpose. Lines, is_wine and before_start have to be set before run_module.
struct LuaPainterModuleTextTest : ModuleHost {
  std::shared_ptr<FakeTextEngine> engine = std::make_shared<FakeTextEngine>();
  bool was_wine = false;
  void SetUp() override {
    ModuleHost::SetUp();
    was_wine = g_main_ctx.is_wine;
    before_start = [this](LuaRealm& realm) {
      realm.renderer.text_factory_cache = std::make_shared<TextFactoryCache>();
      realm.renderer.text_factory_cache->factory = std::make_shared<FakeTextFactory>(engine);
    };
  }
  void TearDown() override {
    g_main_ctx.is_wine = was_wine;
    ModuleHost::TearDown();
  }
  // Three lines of 4, 4 and 3 units, 20 high with baseline 16 (text "abc\ndef\nghi").
  void three_lines() {
    // A length includes the newline that ends its line, so 4 + 4 + 3 = 11 matches the 11 units of
    // the text.
    for (uint32_t n : {4u, 4u, 3u}) engine->lines.push_back({n, 0, 1, 20, 16, 0});
  }
};

int engine_log(lua_State* L);
// The Lua functions below are registered without upvalues and reach the fixture's engine through
// this pointer. A test that registers them sets it before run_module, and it is good only while
// that fixture lives.
std::shared_ptr<FakeTextEngine>* current_engine = nullptr;

// Reading empties the log, so each call gives the engine work done since the previous read.
// lua_pushstring copies the text before the clear.
int engine_log(lua_State* L) {
  lua_pushstring(L, (*current_engine)->log.c_str());
  (*current_engine)->log.clear();
  return 1;
}

// With a code the named call fails until further notice; without one it works again. 0x80004005
// arrives as the positive Lua integer 2147500037, and the cast turns it into the negative HRESULT
// -2147467259.
int engine_fail(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  if (lua_isnoneornil(L, 2))
    (*current_engine)->fail.erase(name);
  else
    (*current_engine)->fail[name] = static_cast<int32_t>(luaL_checkinteger(L, 2));
  return 0;
}

const luaL_Reg kEngineFuncs[] = {{"log", engine_log}, {"fail", engine_fail}, {nullptr, nullptr}};

}  // namespace

TEST_F(LuaPainterModuleTextTest, MeasurementFollowsConstraintsAndIsCached) {
  three_lines();
  current_engine = &engine;
  // The capture copies the fixture's hook before the assignment replaces it; calling before_start
  // from inside would recurse.
  before_start = [this, hook = before_start](LuaRealm& realm) {
    hook(realm);
    lua_newtable(realm.state);
    luaL_setfuncs(realm.state, kEngineFuncs, 0);
    lua_setglobal(realm.state, "engine");
  };
  // The width 110 is 11 units of 10, and max_lines = 1 keeps one line of 20 out of 60. The 1e+07
  // box stands for no limit. GetLineMetrics runs twice, first with room for 0 lines to learn the
  // count, then with room for 3. The failure check uses the new text "y", since a cached text
  // would not reach the engine; the same call succeeding afterwards shows that the error was not
  // stored.
  auto s = run_module(R"lua(
    local text, style = "abc\ndef\nghi", {size = 16}
    local m = painter.measure_text(text, style, {max_lines = 1})
    check("lines", m.line_count, 1); check("h", m.h, 20); check("truncated", m.truncated, true)
    check("w", m.w, 110); check("baseline", m.baseline, 16)
    check("made once", engine.log(),
          "CreateTextFormat(16,400)\nSetWordWrapping(1)\nCreateTextLayout(11,1e+07,1e+07)\nGetMetrics\n" ..
          "GetLineMetrics(0)\nGetLineMetrics(3)\n")
    local again = painter.measure_text(text, style, {max_lines = 1})
    check("the repeat does no engine work", engine.log(), "")
    for _, k in ipairs({"w", "h", "line_count", "baseline", "truncated"}) do check("equal " .. k, again[k], m[k]) end

    local all = painter.measure_text(text, style)
    check("unconstrained", string.format("%d %g %s", all.line_count, all.h, tostring(all.truncated)), "3 60 false")
    local word = painter.measure_text(text, style, {w = 50})
    check("word wraps by default with w", string.find(engine.log(), "SetWordWrapping(0)", 1, true) ~= nil, true)
    check("width within w", word.w, 50); check("wrapped, not truncated", word.truncated, false)
    local none = painter.measure_text(text, style, {w = 50, wrap = "none"})
    check("no wrap: w, truncated", string.format("%g %s", none.w, tostring(none.truncated)), "50 true")
    check("low", painter.measure_text(text, style, {h = 30}).h, 30)

    has("wrap keyword", err(painter.measure_text, text, style, {wrap = "Word"}), "invalid text wrap mode 'Word'")
    has("constraints table", err(painter.measure_text, text, style, 5), "table expected")
    has("max_lines integer", err(painter.measure_text, text, style, {max_lines = 1.5}), "number has no integer representation")
    has("negative size", err(painter.measure_text, "x", {size = -1}),
        "IDWriteFactory::CreateTextFormat failed (HRESULT 0x80070057)")
    engine.fail("GetMetrics", 0x80004005)
    has("metrics", err(painter.measure_text, "y", style), "IDWriteTextLayout::GetMetrics failed (HRESULT 0x80004005)")
    engine.fail("GetMetrics")
    check("a failure is not cached", painter.measure_text("y", style).line_count, 3)
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
  EXPECT_EQ(s.rec->stops, 0);
}

TEST_F(LuaPainterModuleTextTest, IndexHitTestsMapBytesAndFit) {
  // Selects the point test built from position queries, whose midpoint rule the second half of the
  // script checks.
  g_main_ctx.is_wine = true;
  // Bytes 1, 2, 4 and 8 start the characters at units 0, 1, 2 and 4, and 9 is the end at unit 5,
  // hence x 0, 10, 20, 40, 50. With fit the scale is 25 / 50 = 0.5: byte 3 lands at 20 x 0.5 = 10,
  // and a height of 10 centred in 100 starts at 45. Backwards, x 13 is 26 unscaled, past the
  // midpoint 25 of the third cluster, so the index is 4. A hit between the emoji's two units
  // answers 4, the byte where it starts.
  auto s = run_module(R"lua(
    local text = "a\xC3\xA9\xF0\x9F\x98\x80b"  -- a, é, 😀, b: 8 bytes, 5 units
    local style = {size = 12}
    local xs = {}
    for _, i in ipairs({1, 2, 4, 8, 9}) do xs[#xs + 1] = string.format("%g", painter.hittest_text_index(text, i, style).x) end
    check("x of byte indexes", table.concat(xs, ","), "0,10,20,40,50")
    has("inside a character", err(painter.hittest_text_index, text, 3, style), "text index must be at a UTF-8 codepoint boundary")
    has("0", err(painter.hittest_text_index, text, 0, style), "text index is out of range")
    has("past the end", err(painter.hittest_text_index, text, 10, style), "text index is out of range")
    has("checked before the style", err(painter.hittest_text_index, text, 0, nil), "text index is out of range")
    local a, b = painter.hittest_text_index(text, 4, style), painter.hitest_text_index(text, 4, style)
    check("second name", a.x .. "," .. a.y .. "," .. a.line, b.x .. "," .. b.y .. "," .. b.line)

    -- "abcde" is 50 wide and 20 high: a 25 x 100 box halves it, centred vertically.
    local f = painter.hittest_text_index("abcde", 3, style, {fit = true, w = 25, h = 100, align_y = "center"})
    check("fit x", f.x, 10); check("fit y", f.y, 45)

    -- Points: three clusters 10 wide.
    local function at(x, y, o) local r = painter.hittest_text_position("abc", x, y, style, o) return r.index, r.inside end
    check("left of the text", at(-5, 5), 1)
    check("before a midpoint", at(14, 5), 2)
    check("past a midpoint", at(16, 5), 3)
    check("past the end", at(100, 5), 4)
    check("inside", select(2, at(14, 5)), true)
    check("clipped by the box", select(2, at(14, 15, {w = 100, h = 10})), false)
    check("past a midpoint into a surrogate pair", painter.hittest_text_position(text, 25, 5, style).index, 4)
    check("fit point", painter.hittest_text_position("abcde", 13, 5, style, {fit = true, w = 25, h = 10}).index, 4)
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
}

TEST_F(LuaPainterModuleTextTest, LinesAndFailingHitTests) {
  three_lines();
  current_engine = &engine;
  before_start = [this, hook = before_start](LuaRealm& realm) {
    hook(realm);
    lua_newtable(realm.state);
    luaL_setfuncs(realm.state, kEngineFuncs, 0);
    lua_setglobal(realm.state, "engine");
  };
  g_main_ctx.is_wine = false;
  // Bytes 4 and 8 are the newlines and still belong to the lines they end; 12 is the position
  // after the last byte. The last two checks run while both hit tests are set to fail, so their
  // messages also show that options and the text format are dealt with before any hit test.
  auto s = run_module(R"lua(
    local text, style = "abc\ndef\nghi", {size = 12}
    local lines = {}
    for _, i in ipairs({1, 4, 5, 8, 9, 12}) do lines[#lines + 1] = painter.hittest_text_index(text, i, style).line end
    check("lines of positions", table.concat(lines, ","), "1,1,2,2,3,3")
    has("platform point test", err(painter.hittest_text_position, text, 1, 1, style), "no error")
    engine.fail("HitTestPoint", 0x80004001)
    has("point test missing", err(painter.hittest_text_position, text, 1, 1, style),
        "IDWriteTextLayout::HitTestPoint failed (HRESULT 0x80004001)")
    engine.fail("HitTestTextPosition", 0x80004001)
    has("position test missing", err(painter.hittest_text_index, text, 1, style),
        "IDWriteTextLayout::HitTestTextPosition failed (HRESULT 0x80004001)")
    has("options", err(painter.hittest_text_index, text, 1, style, {wrap = "Word"}), "invalid text wrap mode 'Word'")
    has("size", err(painter.hittest_text_position, text, 1, 1, {size = 0}),
        "IDWriteFactory::CreateTextFormat failed (HRESULT 0x80070057)")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;

  // Under Wine the point test is built from position queries, and their failure carries its name.
  g_main_ctx.is_wine = true;
  // Set from here so this run does not depend on what the first script left in the engine.
  engine->fail["HitTestTextPosition"] = static_cast<int32_t>(0x80004001u);
  auto t = run_module(R"lua(
    has("wine point test", err(painter.hittest_text_position, "abc", 1, 1, {size = 12}),
        "hit_test_text_layout_point failed (HRESULT 0x80004001)")
    done()
  )lua");
  EXPECT_FALSE(t.error) << *t.error;
}
