// The emu module: the script's console and the status bar, hints and desktop preferences, the event
// registrations, counters and version, pause and speed, memory-block addresses, screenshots and
// sounds.
#include <lua.hpp>

#include <cctype>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_desktop.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"
#include "frontend/views/statusbar.h"
#include "plugins/plugin_host.h"

namespace LuaCore::Emu {
namespace {

using Key = LuaRealmManager::callback_key;

LuaRealm* realm_of(lua_State* L) { return LuaRealmManager::get_instance().find_realm(L); }

// A string or number argument as Lua converts it (numbers keep Lua's own rendering).
std::string message_arg(lua_State* L, int arg) {
  // Taking the length from Lua keeps text after an embedded NUL, which a plain C string would
  // lose.
  size_t len = 0;
  const char* s = luaL_checklstring(L, arg, &len);
  return std::string(s, len);
}

// The loop stops at the first difference or at the end of the shorter text, and the last
// comparison then demands that both have ended. "rdram" against "rdram_register" stops at NUL
// against '_' and is false. The casts matter because tolower is undefined for negative char
// values.
bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Each key yields its own plain function, which is what a luaL_Reg row needs, since it has no room
// for extra data. The script's arguments are still on the stack when register_function gets the
// state.
template <Key K>
int at(lua_State* L) {
  realm_of(L)->register_function(L, K);
  return 0;
}

}  // namespace

int console(lua_State* L) {
  // The line ending is added here, so console(5) sends "5\r\n" to the sink.
  const std::string text = message_arg(L, 1) + "\r\n";
  LuaRealm* realm = realm_of(L);
  // Without a realm or a sink the text is dropped and the script carries on.
  if (realm && realm->print_sink) realm->print_sink(realm, text);
  return 0;
}

int statusbar(lua_State* L) {
  Statusbar::post(check_string(L, 1), StatusbarSection::Notification);
  return 0;
}

int get_hint(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  // Checking the name first turns an unknown hint into a Lua error, so the realm is asked only for
  // defined ones.
  if (!lua_hint_defs.contains(name)) return luaL_error(L, "Unknown hint '%s'", name.c_str());
  push_string(L, realm_of(L)->get_hint(name));
  return 1;
}

int set_hint(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  const std::string value = luaL_checkstring(L, 2);
  // The realm returns a text only when it refuses the value. It goes through "%s" so that a
  // percent sign in it is not taken for a format.
  if (const auto err = realm_of(L)->set_hint(name, value)) return luaL_error(L, "%s", err->c_str());
  return 0;
}

// Every known preference leaves exactly one value on the stack for the shared return at the end; a
// new branch must do the same.
int get_pref(lua_State* L) {
  const std::string pref = luaL_checkstring(L, 1);
  if (pref == "theme") {
    lua_pushstring(L, LuaDesktop::is_dark_theme() ? "dark" : "light");
  } else if (pref == "accent_color") {
    const LuaDesktop::Rgb c = LuaDesktop::get_accent_color();
    lua_createtable(L, 0, 4);
    // Channels are scaled from 0-255 to 0-1, so 51 becomes 0.2. After each push the table sits one
    // below the top, hence index -2.
    lua_pushnumber(L, c.r / 255.0);
    lua_setfield(L, -2, "r");
    lua_pushnumber(L, c.g / 255.0);
    lua_setfield(L, -2, "g");
    lua_pushnumber(L, c.b / 255.0);
    lua_setfield(L, -2, "b");
    // Rgb carries no alpha, so the colour is reported as fully opaque.
    lua_pushnumber(L, 1.0);
    lua_setfield(L, -2, "a");
  } else if (pref == "lang") {
    lua_pushstring(L, "en_US");
  } else if (pref == "reduced_motion") {
    lua_pushboolean(L, LuaDesktop::get_reduced_motion());
  } else if (pref == "high_contrast") {
    lua_pushboolean(L, LuaDesktop::get_high_contrast());
  } else if (pref == "caret_blink_time") {
    if (const auto t = LuaDesktop::get_caret_blink_time()) {
      lua_pushinteger(L, *t);
    } else {
      lua_pushboolean(L, false);
    }
  } else {
    return luaL_error(L, "Unknown preference '%s'", pref.c_str());
  }
  return 1;
}

int framecount(lua_State* L) {
  lua_pushinteger(L, g_main_ctx.core->vcr_get_current_vi());
  return 1;
}

int samplecount(lua_State* L) {
  lua_pushinteger(L, g_main_ctx.core->vcr_get_seek_info().current_sample);
  return 1;
}

int inputcount(lua_State* L) {
  // joypad.count returns this same counter.
  lua_pushinteger(L, static_cast<lua_Integer>(LuaRealmManager::get_instance().get_input_count()));
  return 1;
}

int getversion(lua_State* L) {
  // The argument is truncated to an integer, so 0.5 counts as 0 and gives the full name.
  const auto type = static_cast<lua_Integer>(luaL_optnumber(L, 1, 0));
  std::string text = Main::get_app_name();
  if (type > 0) {
    // A positive type drops everything up to the first blank: "App 1.2" becomes "1.2". A name
    // without a blank is returned whole.
    const size_t blank = text.find(' ');
    if (blank != std::string::npos) text = text.substr(blank + 1);
  }
  push_string(L, text);
  return 1;
}

// Lua counts everything but false and nil as true, so pause(0) resumes as well.
int pause(lua_State* L) {
  // The argument says whether emulation runs on: false (or none) pauses.
  if (lua_toboolean(L, 1)) {
    g_main_ctx.core->vr_resume_emu();
  } else {
    g_main_ctx.core->vr_pause_emu();
  }
  return 0;
}

int getpause(lua_State* L) {
  lua_pushboolean(L, g_main_ctx.core->vr_get_paused());
  return 1;
}

int getspeed(lua_State* L) {
  // This is the configured limit that speed() and speedmode() write, not a measured rate.
  lua_pushinteger(L, g_config.core.fps_modifier);
  return 1;
}

int get_speed_mode(lua_State* L) {
  // The number is the CoreSpeedMode value, so a script can save it and hand it back to
  // set_speed_mode.
  lua_pushinteger(L, static_cast<lua_Integer>(g_main_ctx.core->vr_get_speed_mode()));
  return 1;
}

int set_speed_mode(lua_State* L) {
  g_main_ctx.core->vr_set_speed_mode(static_cast<CoreSpeedMode>(luaL_checkinteger(L, 1)));
  return 0;
}

int speed(lua_State* L) {
  const auto limit = static_cast<int32_t>(luaL_checkinteger(L, 1));
  // The frame interval divides by the limit.
  if (limit < 1) return luaL_error(L, "speed must be at least 1 (got %d)", static_cast<int>(limit));
  // The limit is stored before timer_init runs, so that the timer is set up with the new value in
  // place.
  g_config.core.fps_modifier = limit;
  g_main_ctx.core->timer_init();
  return 0;
}

int speedmode(lua_State* L) {
  const std::string mode = luaL_checkstring(L, 1);
  // The comparison is exact: only "normal" gives 100, and any other text, "Normal" included, gives
  // 10000.
  g_config.core.fps_modifier = mode == "normal" ? 100 : 10000;
  return 0;
}

int getaddress(lua_State* L) {
  const char* name = luaL_optstring(L, 1, "");
  CoreCtx* c = g_main_ctx.core;
  // The register blocks and RDRAM report where the context holds their pointer; the SP's data memory
  // and PIF RAM report the block itself.
  const std::pair<const char*, const void*> blocks[] = {
      {"rdram", &c->rdram},           {"rdram_register", &c->rdram_register},
      {"MI_register", &c->MI_register}, {"pi_register", &c->pi_register},
      {"sp_register", &c->sp_register}, {"rsp_register", &c->rsp_register},
      {"si_register", &c->si_register}, {"vi_register", &c->vi_register},
      {"ri_register", &c->ri_register}, {"ai_register", &c->ai_register},
      {"dpc_register", &c->dpc_register}, {"dps_register", &c->dps_register},
      {"SP_DMEM", c->SP_DMEM},        {"PIF_RAM", c->PIF_RAM}};
  // Names match without regard to case, so "mi_register" finds MI_register. A name that matches no
  // row falls through to the error below.
  for (const auto& [block, address] : blocks) {
    if (equal_ignoring_case(block, name)) {
      // The script gets a host address as an integer, which means something only inside this
      // process and this run.
      lua_pushinteger(L, static_cast<lua_Integer>(reinterpret_cast<uintptr_t>(address)));
      return 1;
    }
  }
  return luaL_error(L, "Invalid variable name. (%s)", name);
}

int screenshot(lua_State* L) {
  // The cast to char8_t makes the path constructor read the bytes as UTF-8; plain char would be
  // read in the ANSI code page on Windows.
  PluginUtil::save_screenshot(std::filesystem::path(reinterpret_cast<const char8_t*>(luaL_checkstring(L, 1))));
  return 0;
}

int play_sound(lua_State* L) {
  // The call returns without waiting for the sound to end.
  LuaDesktop::play_sound(luaL_checkstring(L, 1));
  return 0;
}

int ismainwindowinforeground(lua_State* L) {
  lua_pushboolean(L, LuaDesktop::is_main_window_in_foreground());
  return 1;
}

}  // namespace LuaCore::Emu

namespace LuaCore::Modules {
using namespace LuaCore::Emu;
using K = LuaRealmManager::callback_key;
// Each row pairs the name a script uses with its function, and the null row marks the end for
// Lua's registration. The "at" rows differ only in their template key, so a new event needs its
// key and a row here.
const luaL_Reg emu[] = {{"console", console},
                        {"statusbar", statusbar},
                        {"get_hint", get_hint},
                        {"set_hint", set_hint},
                        {"get_pref", get_pref},
                        {"atvi", at<K::atvi>},
                        {"atupdatescreen", at<K::atupdatescreen>},
                        {"atpaint", at<K::atpaint>},
                        {"atinput", at<K::atinput>},
                        {"atstop", at<K::atstop>},
                        {"atwindowmessage", at<K::atwindowmessage>},
                        {"atinterval", at<K::atinterval>},
                        {"atplaymovie", at<K::atplaymovie>},
                        {"atstopmovie", at<K::atstopmovie>},
                        {"atloadstate", at<K::atloadstate>},
                        {"atsavestate", at<K::atsavestate>},
                        {"atreset", at<K::atreset>},
                        {"atseekcompleted", at<K::atseekcompleted>},
                        {"atwarpmodifystatuschanged", at<K::atwarpmodifystatuschanged>},
                        {"atkey", at<K::atkey>},
                        {"atmouse", at<K::atmouse>},
                        {"framecount", framecount},
                        {"samplecount", samplecount},
                        {"inputcount", inputcount},
                        {"getversion", getversion},
                        {"pause", pause},
                        {"getpause", getpause},
                        {"getspeed", getspeed},
                        {"get_speed_mode", get_speed_mode},
                        {"set_speed_mode", set_speed_mode},
                        {"speed", speed},
                        {"speedmode", speedmode},
                        {"getaddress", getaddress},
                        {"screenshot", screenshot},
                        {"play_sound", play_sound},
                        {"ismainwindowinforeground", ismainwindowinforeground},
                        {nullptr, nullptr}};
}  // namespace LuaCore::Modules
