// The movie module: playback start and stop, the file name, read-only mode, seeks and warp modify,
// each forwarded to the core's movie engine.
#include <lua.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/async_executor.h"
#include "frontend/core_utils.h"
#include "frontend/core_wait_hold.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"

namespace LuaCore::Movie {
namespace {

constexpr const char* k_buttons[] = {"right", "left", "down",   "up",    "start",  "Z",   "B",
                                     "A",     "Cright", "Cleft", "Cdown", "Cup",   "R",   "L"};

void set_readonly_flag(bool readonly) {
  g_config.core.vcr_readonly = readonly ? 1 : 0;
  Messenger::broadcast(Messenger::Message::readonly_changed, readonly);
}

// One warp-modify sample. The stick fields are crossed over (X to byte 3, Y to byte 2): scripts
// written for this call rely on it.
uint32_t warp_sample(lua_State* L, int index) {
  uint32_t sample = 0;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      const std::string key = lua_tostring(L, -2);
      if (lua_toboolean(L, -1)) {
        for (int bit = 0; bit < 14; ++bit)
          if (key == k_buttons[bit]) sample |= 1u << bit;
      }
      int is_int = 0;
      const lua_Integer v = lua_tointegerx(L, -1, &is_int);
      if (is_int && v != 0) {
        if (key == "X") sample |= (static_cast<uint32_t>(v) & 0xFF) << 24;
        if (key == "Y") sample |= (static_cast<uint32_t>(v) & 0xFF) << 16;
      }
    }
    lua_pop(L, 1);
  }
  return sample;
}

}  // namespace

int play(lua_State* L) {
  if (!lua_isstring(L, 1)) {
    lua_pushinteger(L, static_cast<lua_Integer>(CoreResult::vcr_bad_file));
    return 1;
  }
  // The path is made here, on the script's thread: text that is not UTF-8 names no file, and its
  // conversion, which refuses it on Windows, must fail where the script can hear of it, not in the
  // worker's job.
  const std::string text = lua_tostring(L, 1);
  std::optional<std::filesystem::path> converted;
  if (utf8_repair(text) == text) {
    try {
      converted = std::filesystem::path(std::u8string(text.begin(), text.end()));
    } catch (const std::exception&) {
    }
  }
  if (!converted) return luaL_error(L, "the movie path is not valid UTF-8 text");
  const std::filesystem::path path = *converted;
  set_readonly_flag(true);
  // The emulation parks at its next poll until the start is in: otherwise a poll read from the live
  // input meanwhile reaches the script's input callback with the movie already active at sample 0.
  auto hold = CoreWaitHold::raise(*g_main_ctx.core);
  AsyncExecutor::invoke_async([path, hold] {
    const auto result = g_main_ctx.core->vcr_start_playback(path);
    hold->release();
    // The script already has its 0; a start that failed must still reach the user.
    CoreUtils::show_error_dialog_for_result(result);
  });
  lua_pushinteger(L, static_cast<lua_Integer>(CoreResult::res_ok));
  return 1;
}

int stop(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(g_main_ctx.core->vcr_stop_all()));
  return 1;
}

int get_filename(lua_State* L) {
  if (g_main_ctx.core->vcr_get_task() == CoreVCRTask::task_idle) return luaL_error(L, "No movie is currently playing");
  const std::u8string u8 = g_main_ctx.core->vcr_get_path().u8string();
  lua_pushlstring(L, reinterpret_cast<const char*>(u8.data()), u8.size());
  return 1;
}

int get_readonly(lua_State* L) {
  lua_pushboolean(L, g_config.core.vcr_readonly != 0);
  return 1;
}

int set_readonly(lua_State* L) {
  set_readonly_flag(lua_toboolean(L, 1));
  return 0;
}

int begin_seek(lua_State* L) {
  const std::string str = check_string(L, 1);
  const bool pause_at_end = lua_toboolean(L, 2);
  lua_pushinteger(L, static_cast<lua_Integer>(g_main_ctx.core->vcr_begin_seek(str, pause_at_end)));
  return 1;
}

int stop_seek(lua_State*) {
  g_main_ctx.core->stop_seek();
  return 0;
}

int is_seeking(lua_State* L) {
  lua_pushboolean(L, g_main_ctx.core->vcr_is_seeking());
  return 1;
}

int get_seek_completion(lua_State* L) {
  const CoreVCRSeekInfo info = g_main_ctx.core->vcr_get_seek_info();
  lua_createtable(L, 2, 0);
  lua_pushinteger(L, info.current_sample);
  lua_rawseti(L, -2, 1);
  lua_pushinteger(L, info.seek_target_sample);
  lua_rawseti(L, -2, 2);
  return 1;
}

int begin_warp_modify(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  std::vector<CoreButtons> samples;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    luaL_argexpected(L, lua_istable(L, -1), 1, "table of tables");
    CoreButtons b{};
    b.value = warp_sample(L, lua_gettop(L));
    samples.push_back(b);
    lua_pop(L, 1);
  }
  lua_pushinteger(L, static_cast<lua_Integer>(g_main_ctx.core->vcr_begin_warp_modify(samples)));
  return 1;
}

}  // namespace LuaCore::Movie

namespace LuaCore::Modules {
const luaL_Reg movie[] = {{"play", Movie::play},
                          {"stop", Movie::stop},
                          {"get_filename", Movie::get_filename},
                          {"get_readonly", Movie::get_readonly},
                          {"set_readonly", Movie::set_readonly},
                          {"begin_seek", Movie::begin_seek},
                          {"stop_seek", Movie::stop_seek},
                          {"is_seeking", Movie::is_seeking},
                          {"get_seek_completion", Movie::get_seek_completion},
                          {"begin_warp_modify", Movie::begin_warp_modify},
                          {nullptr, nullptr}};
}  // namespace LuaCore::Modules
