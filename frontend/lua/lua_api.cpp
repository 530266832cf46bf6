#include "frontend/lua/lua_api.h"

#include <lua.hpp>

#include <string>
#include <string_view>

#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/lua/lua_action.h"
#include "frontend/lua/lua_desktop_modules.h"
#include "frontend/lua/painter/painter_methods.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/lua/painter/painter_methods.h"
#include "frontend/main_context.h"

namespace {

// Pushes __quilloninspect.inspect, raising when the library is gone; leaves the table below it.
void push_inspect(lua_State* L) {
  lua_getglobal(L, "__quilloninspect");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    luaL_error(L, "__quilloninspect not in global scope");
  }
  lua_getfield(L, -1, "inspect");
}

bool quoted_by(const std::string& s, char q) { return s.size() > 1 && s.front() == q && s.back() == q; }

int lua_print(lua_State* L) {
  LuaRealm* realm = LuaRealmManager::get_instance().find_realm(L);
  if (!realm) return 0;
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    push_inspect(L);
    lua_pushvalue(L, i);
    lua_pcall(L, 1, 1, 0);
    if (const char* text = lua_tolstring(L, -1, nullptr)) {
      std::string s(text);
      if (quoted_by(s, '\'') || quoted_by(s, '"')) s = s.substr(1, s.size() - 2);
      realm->print_sink(realm, s);
    } else {
      realm->print_sink(realm, "???");
    }
    lua_pop(L, 2);
    if (i < n) realm->print_sink(realm, "\t");
  }
  realm->print_sink(realm, "\r\n");
  return 0;
}

int lua_tostringex(lua_State* L) {
  const int n = lua_gettop(L);
  std::string out;
  for (int i = 1; i <= n; ++i) {
    push_inspect(L);
    lua_pushvalue(L, i);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "");
    lua_setfield(L, -2, "newline");
    lua_pcall(L, 2, 1, 0);
    if (const char* text = lua_tolstring(L, -1, nullptr)) {
      std::string s(text);
      if (quoted_by(s, '"')) s = s.substr(1, s.size() - 2);
      out += s;
    } else {
      out += "???";
    }
    lua_pop(L, 2);
    if (i < n) out += "\t";
  }
  lua_pushstring(L, out.c_str());
  return 1;
}

// Without a position: the text is the same wherever the script stops.
int lua_stop(lua_State* L) {
  lua_pushstring(L, "Stop requested");
  return lua_error(L);
}

struct ModuleDef {
  const char* name;
  const luaL_Reg* functions;
};

// A script can run on after its realm was stopped under it: a top-level prompt returns after the
// user pressed Stop, a callback goes on after an action stopped every script. Nothing of the program
// is the script's any more then (its callback lists, renderer, actions and hints are gone), so every
// module function refuses to run: its first call raises an error, which ends the script's code unless
// it catches it. Upvalue 1 is the function, upvalue 2 its name for the message.
int call_if_running(lua_State* L) {
  if (!LuaRealmManager::get_instance().find_realm(L)) {
    luaL_where(L, 1);  // the script's line that made the call (level 0 is this function)
    lua_pushfstring(L, "%s called after the script was stopped", lua_tostring(L, lua_upvalueindex(2)));
    lua_concat(L, 2);
    return lua_error(L);
  }
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

void set_module(lua_State* L, const ModuleDef& m) {
  lua_createtable(L, 0, 0);
  for (const luaL_Reg* f = m.functions; f->name; ++f) {
    lua_pushcfunction(L, f->func);
    lua_pushfstring(L, "%s.%s", m.name, f->name);
    lua_pushcclosure(L, call_if_running, 2);
    lua_setfield(L, -2, f->name);
  }
  lua_setglobal(L, m.name);
}

struct OverrideDef {
  std::string_view accessor;  // "table.field"
  lua_CFunction function;
};
const OverrideDef overrides[] = {{"os.exit", LuaCore::Global::os_exit}};

}  // namespace

namespace LuaCore {

void register_class(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction index,
                    lua_CFunction gc) {
  if (luaL_newmetatable(L, name)) {
    luaL_setfuncs(L, methods, 0);
    if (index) {
      lua_pushcfunction(L, index);
    } else {
      lua_pushvalue(L, -1);
    }
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
  }
  lua_pop(L, 1);
}

void register_api(lua_State* L) {
  luaL_openselectedlibs(L, -1, 0);

  lua_register(L, "print", lua_print);
  lua_register(L, "tostringex", lua_tostringex);
  lua_register(L, "stop", lua_stop);

  using namespace Modules;
  for (const ModuleDef& m : {ModuleDef{"emu", emu}, {"memory", memory}, {"debugger", debugger}, {"wgui", wgui}})
    set_module(L, m);
  register_class(L, "quillon.PainterImage", Painter::image_methods, Painter::image_index, Painter::image_gc);
  register_class(L, "quillon.Painter", Painter::painter_methods, nullptr, Painter::painter_gc);
  register_class(L, "quillon.PainterMatrix3x2", Painter::matrix_methods, Painter::matrix_index,
                 Painter::matrix_gc);
  luaL_getmetatable(L, "quillon.PainterMatrix3x2");
  lua_pushcfunction(L, Painter::matrix_newindex);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
  for (const ModuleDef& m : {ModuleDef{"painter", painter}, {"input", input}, {"joypad", joypad}, {"movie", movie},
                             {"savestate", savestate}, {"iohelper", iohelper}, {"avi", avi}, {"hotkey", hotkey},
                             {"action", action}, {"clipboard", clipboard}, {"dialogs", dialogs}})
    set_module(L, m);

  for (const OverrideDef& o : overrides) {
    const size_t dot = o.accessor.find('.');
    runtime_assert(dot != std::string_view::npos && o.accessor.find('.', dot + 1) == std::string_view::npos,
                   "Accessor invalid");
    const std::string table(o.accessor.substr(0, dot));
    const std::string field(o.accessor.substr(dot + 1));
    lua_getglobal(L, table.c_str());
    lua_pushcfunction(L, o.function);
    lua_setfield(L, -2, field.c_str());
    lua_pop(L, 1);
  }
}

int panic_handler(lua_State* L) {
  const char* text = lua_tolstring(L, -1, nullptr);
  FrontendService::show_dialog(text ? text : "", "Lua", CoreMessageTone::Error, g_main_ctx.hwnd);
  return 0;
}

}  // namespace LuaCore
