// The modules that open the desktop's dialogs or start capture: iohelper's file dialog, hotkey's
// prompt and avi's capture start and stop. The dialogs are modal on the GUI thread; while one is up
// the instances window is disabled, and the file dialog also pauses emulation.
#include <lua.hpp>

#include <filesystem>
#include <string>

#include "config/config.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/lua/lua_action.h"
#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_desktop.h"
#include "frontend/lua/lua_desktop_modules.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/main_context.h"
#include "frontend/main_window.h"
#include "frontend/string_conv.h"
#include "frontend/views/file_picker.h"

namespace {

// Disables the instances window while a script's dialog is up and gives it back its state, also
// when an argument error unwinds through here.
struct InstancesWindowGuard {
  HWND__* hwnd = get_lua_instances_hwnd();
  bool was_enabled = true;
  InstancesWindowGuard() {
    if (!LuaDesktop::window_exists(hwnd)) return;
    was_enabled = LuaDesktop::is_window_enabled(hwnd);
    LuaDesktop::enable_window(hwnd, false);
  }
  ~InstancesWindowGuard() {
    // The window may have closed while the dialog was up.
    if (LuaDesktop::window_exists(hwnd) && hwnd == get_lua_instances_hwnd())
      LuaDesktop::enable_window(hwnd, was_enabled);
  }
  InstancesWindowGuard(const InstancesWindowGuard&) = delete;
  InstancesWindowGuard& operator=(const InstancesWindowGuard&) = delete;
};

struct PauseGuard {
  bool was_paused = Main::pause_for_dialog();
  ~PauseGuard() { Main::resume_after_dialog(was_paused); }
  PauseGuard() = default;
  PauseGuard(const PauseGuard&) = delete;
  PauseGuard& operator=(const PauseGuard&) = delete;
};

int iohelper_filediag(lua_State* L) {
  std::string chosen;
  {
    const PauseGuard pause;
    const InstancesWindowGuard instances;
    size_t len = 0;
    const char* filter = luaL_checklstring(L, 1, &len);
    const lua_Integer type = luaL_checkinteger(L, 2);
    const std::string patterns(filter, len);
    const std::wstring path =
        type == 0 ? FilePicker::show_open_dialog("o_lua_api", g_main_ctx.hwnd, patterns)
                  : FilePicker::show_save_dialog("s_lua_api", g_main_ctx.hwnd, patterns);
    chosen = wstring_to_string(path);
  }
  LuaCore::push_string(L, chosen);
  return 1;
}

int hotkey_prompt(lua_State* L) {
  std::optional<Hotkey> chosen;
  {
    const InstancesWindowGuard instances;
    const std::string caption = LuaCore::check_string(L, 1);
    Hotkey start;
    start.trigger = HotkeyTrigger::keycode(0);
    chosen = LuaDesktop::prompt_hotkey(caption, start);
  }
  if (!chosen) return 0;
  lua_createtable(L, 0, 4);
  lua_pushinteger(L, vk_from_hotkey_trigger(chosen->trigger).value_or(0));
  lua_setfield(L, -2, "key");
  lua_pushboolean(L, chosen->ctrl);
  lua_setfield(L, -2, "ctrl");
  lua_pushboolean(L, chosen->shift);
  lua_setfield(L, -2, "shift");
  lua_pushboolean(L, chosen->alt);
  lua_setfield(L, -2, "alt");
  LuaCore::Hotkey::push_hotkey(L, *chosen);
  return 2;
}

int avi_startcapture(lua_State* L) {
  const std::string name = LuaCore::check_string(L, 1);
  if (CaptureManager::is_capturing()) return luaL_error(L, "Tried to start AVI capture when one was already in progress");
  CaptureManager::start_capture(std::filesystem::path(string_to_wstring(name)), g_config.encoder_type, false,
                                nullptr);
  return 0;
}

int avi_stopcapture(lua_State* L) {
  if (!CaptureManager::is_capturing()) return luaL_error(L, "Tried to end AVI capture when none was in progress");
  CaptureManager::stop_capture(nullptr);
  return 0;
}

}  // namespace

namespace LuaCore::Modules {
const luaL_Reg iohelper[] = {{"filediag", iohelper_filediag}, {nullptr, nullptr}};
const luaL_Reg avi[] = {{"startcapture", avi_startcapture}, {"stopcapture", avi_stopcapture}, {nullptr, nullptr}};
const luaL_Reg hotkey[] = {{"prompt", hotkey_prompt}, {nullptr, nullptr}};
}  // namespace LuaCore::Modules
