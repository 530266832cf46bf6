#pragma once
// The painter module's tests: PainterHost's realms with a hook that runs on the realm before its
// script starts (to give its renderer a fake text engine, or globals).
#include <functional>
#include <string>

#include "tests/lua/support/painter_host.h"

namespace painter_test {

struct ModuleHost : PainterHost {
  std::function<void(LuaRealm&)> before_start;

  lua_test::Script run_module(const std::string& code) {
    auto path = write("script.lua", std::string(kPrelude) + code);
    lua_test::Script s;
    s.rec = std::make_shared<lua_test::Record>();
    auto rec = s.rec;
    s.realm = LuaRealm::create(
        path, [rec](const LuaRealm*) { ++rec->stops; },
        [rec](const LuaRealm*, const std::string& text) { rec->pieces.push_back(text); });
    lua_test::manager().init_realm(s.realm);
    static const luaL_Reg funcs[] = {{"scope", pt_scope}, {"flushes", pt_flushes}, {nullptr, nullptr}};
    lua_State* L = s.realm->state;
    lua_newtable(L);
    luaL_setfuncs(L, funcs, 0);
    lua_setglobal(L, "ptest");
    if (before_start) before_start(*s.realm);
    s.error = s.realm->start(false);
    return s;
  }
};

}  // namespace painter_test
