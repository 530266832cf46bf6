#pragma once
// Painter tests in real realms: the renderer's presenter is a recording target whose replay appends
// the recording, dumped as text, to a log; images are recording targets over counted fake bitmaps.
// Images that painter.new_image makes on these targets are recording targets too. A table `ptest`
// gives tests their handles:
//   ptest.scope(f)        runs f in a screen painter scope (as an emu.atpaint callback runs) and
//                         returns the log of the flushes during it
//   ptest.screen(t)       sets the screen target's dpi_x, dpi_y, effects and end_result fields
//   ptest.image_end(img, hr) makes the image target's end of drawing return hr
//   ptest.live_bitmaps()  the number of fake bitmaps alive
//   ptest.flushes()       the log so far (emptied)
// Every script starts with a prelude that defines check(name, got, want), has(name, text, part), err(f, ...) (the error text or "no error") and
// done() (raises the collected failures).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "frontend/lua/lua_realm.h"
#include "frontend/lua/painter/painter_methods.h"
#include "tests/lua/support/lua_host.h"

namespace painter_test {

using namespace LuaCore::Painter;
using LuaCore::Painter::Detail::run_painter_scope;

struct FakeBitmap : PainterBitmap {
  static int& live() {
    static int n = 0;
    return n;
  }
  FakeBitmap() { ++live(); }
  ~FakeBitmap() override { --live(); }
};

inline std::string& flush_log() {
  static std::string log;
  return log;
}

struct RecordingTarget : PainterTarget {
  explicit RecordingTarget(std::string n) : name(std::move(n)) {}
  std::string name;
  int32_t end_result = 0;
  float dpi[2] = {96, 96};
  bool effects = false;
  int begun = 0;
  void begin_draw() override { ++begun; }
  int32_t end_draw() override {
    --begun;
    return end_result;
  }
  void set_identity_transform() override {}
  float dpi_x() const override { return dpi[0]; }
  float dpi_y() const override { return dpi[1]; }
  bool has_effects() const override { return effects; }
  uint32_t max_bitmap_size() const override { return 16384; }
  int32_t create_image(uint32_t, uint32_t, const uint8_t*, PainterImageParts& out, const char*&) override {
    out.target = std::make_unique<RecordingTarget>("image");
    out.bitmap = std::make_shared<FakeBitmap>();
    return 0;
  }
  std::string flush(const Detail::Recording& r, LuaRenderer&) override {
    flush_log() += name + ":\n" + Detail::dump_recording(r);
    return {};
  }
};

// A presenter whose painter target is a recording target named "screen".
struct RecordingPresenter : Presenter {
  std::unique_ptr<RecordingTarget> target = std::make_unique<RecordingTarget>("screen");
  bool init(HWND__*) override { return true; }
  ID2D1RenderTarget* dc() override { return nullptr; }
  PresenterSize size() override { return {1, 1}; }
  void resize(PresenterSize) override {}
  void present() override {}
  void blit(HDC__*, const PresenterRect&) override {}
  PainterTarget* painter_target() override { return target.get(); }
};

inline RecordingTarget*& screen() {
  static RecordingTarget* s = nullptr;
  return s;
}

inline LuaRenderer& renderer_of(lua_State* L) {
  LuaRealm* realm = lua_test::manager().find_realm(L);
  if (!realm) luaL_error(L, "no realm owns this state");
  return realm->renderer;
}

// The screen scope every emu.atpaint callback runs in (argument 1).
inline int screen_scope(lua_State* L) { return run_painter_scope(L); }

inline int pt_scope(lua_State* L) {
  lua_settop(L, 1);
  flush_log().clear();
  screen_scope(L);
  lua_pushstring(L, flush_log().c_str());
  flush_log().clear();
  return 1;
}

inline int pt_screen(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  LuaRenderer& r = renderer_of(L);
  r.ensure_presenter();
  RecordingTarget* s = screen();
  if (!s) return luaL_error(L, "no screen target");
  lua_getfield(L, 1, "dpi_x");
  s->dpi[0] = static_cast<float>(luaL_optnumber(L, -1, s->dpi[0]));
  lua_getfield(L, 1, "dpi_y");
  s->dpi[1] = static_cast<float>(luaL_optnumber(L, -1, s->dpi[1]));
  lua_getfield(L, 1, "effects");
  if (!lua_isnil(L, -1)) s->effects = lua_toboolean(L, -1);
  lua_getfield(L, 1, "end_result");
  s->end_result = static_cast<int32_t>(luaL_optinteger(L, -1, s->end_result));
  return 0;
}

inline int pt_image_end(lua_State* L) {
  auto* img = static_cast<Detail::PainterImageUserdata*>(luaL_checkudata(L, 1, "quillon.PainterImage"));
  static_cast<RecordingTarget*>(img->target.get())->end_result = static_cast<int32_t>(luaL_checkinteger(L, 2));
  return 0;
}

inline int pt_live_bitmaps(lua_State* L) {
  lua_pushinteger(L, FakeBitmap::live());
  return 1;
}

inline int pt_flushes(lua_State* L) {
  lua_pushstring(L, flush_log().c_str());
  flush_log().clear();
  return 1;
}

inline const char* const kPrelude = R"lua(
failures = {}
function check(name, got, want)
  if got ~= want then failures[#failures + 1] = name .. ":\n got  " .. tostring(got) .. "\n want " .. tostring(want) end
end
function has(name, text, part)
  if not string.find(tostring(text), part, 1, true) then
    failures[#failures + 1] = name .. ":\n got  " .. tostring(text) .. "\n lacks " .. part
  end
end
function err(f, ...) local ok, e = pcall(f, ...) return ok and "no error" or tostring(e) end
function done() if #failures > 0 then error(table.concat(failures, "\n"), 0) end end
)lua";

struct PainterHost : lua_test::Host {
  // More functions for `ptest`, ending with a null entry (a fixture's own stand-ins).
  const luaL_Reg* extra_funcs = nullptr;

  void SetUp() override {
    lua_test::Host::SetUp();
    flush_log().clear();
    screen() = nullptr;
    LuaRenderer::presenter_maker() = [](int) {
      auto p = std::make_unique<RecordingPresenter>();
      screen() = p->target.get();
      return std::unique_ptr<Presenter>(std::move(p));
    };
  }
  void TearDown() override {
    lua_test::Host::TearDown();
    LuaRenderer::presenter_maker() = &Presenters::make;
    screen() = nullptr;
  }

  // Starts the prelude and `code` in a realm with the stand-ins installed.
  lua_test::Script run(const std::string& code) {
    auto path = write("script.lua", std::string(kPrelude) + code);
    lua_test::Script s;
    s.rec = std::make_shared<lua_test::Record>();
    auto rec = s.rec;
    s.realm = LuaRealm::create(
        path, [rec](const LuaRealm*) { ++rec->stops; },
        [rec](const LuaRealm*, const std::string& text) { rec->pieces.push_back(text); });
    lua_test::manager().init_realm(s.realm);
    static const luaL_Reg funcs[] = {{"scope", pt_scope},           {"screen", pt_screen},
                                     {"image_end", pt_image_end},   {"live_bitmaps", pt_live_bitmaps},
                                     {"flushes", pt_flushes},       {nullptr, nullptr}};
    lua_State* L = s.realm->state;
    lua_newtable(L);
    luaL_setfuncs(L, funcs, 0);
    if (extra_funcs) luaL_setfuncs(L, extra_funcs, 0);
    lua_setglobal(L, "ptest");
    s.error = s.realm->start(false);
    return s;
  }

  // One repaint of the realm's emu.atpaint functions, each in its own screen scope; false when one
  // failed (its error went to the print sink).
  static bool paint(const lua_test::Script& s) {
    return lua_test::manager().call_by_key(s.realm.get(), LuaRealmManager::callback_key::atpaint, [](lua_State* L) {
      lua_pushcfunction(L, screen_scope);
      lua_insert(L, -2);
      return lua_pcall(L, 1, 0, 0);
    });
  }
};

}  // namespace painter_test
