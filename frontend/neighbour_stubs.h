#pragma once
// Stand-ins for neighbours of the shell that are being built alongside it: the main window's bus
// subscribers, title bar and status timer, the command line, capture, Lua and its
// overlays, the views still to come (piano roll, palettes), the program's actions, menus and hotkeys.
// Each is declared as its owner will declare it; the bodies in neighbour_stubs.cpp do nothing, except
// where a line says what a stand-in does so that the program runs (closing is confirmed, a ROM is
// started by a job, the speed mode is pushed). Each owner's change moves its
// declaration to its own header and deletes its stand-in here.
//
// The shell's tests see what the stand-ins were asked through NeighbourStubs (recording is off unless a
// test turns it on, so the program keeps nothing).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/core_types.h"
#include "frontend/actions/action_manager.h"
#include "frontend/qve_compositor.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/seeker.h"
#include "frontend/views/statusbar.h"
#include "plugins/plugin.h"
#include "plugins/plugin_host.h"

#ifdef _WIN32
#include <windows.h>
#endif

struct Config;
struct HWND__;

// --- Test access to the stand-ins ---

namespace NeighbourStubs {
// Turns recording on or off (off at start) and clears what was recorded.
void record(bool on);
// The stand-ins called since recording began, in order, by their qualified names; a stand-in taking a
// path or a flag appends it after a blank ("PluginUtil::move_screen", "start_script_by_path a.lua").
std::vector<std::string> calls();
// What CaptureManager::is_capturing answers (false at start).
void set_capturing(bool capturing);
}  // namespace NeighbourStubs

// --- Main-window subscribers, title bar and status-bar timer ---

// Set by the core's frame event and by the subscriber of emu_paused_changed; the status timer clears
// it after refreshing the input and frame-counter texts.
extern std::atomic<bool> g_statusbar_dirty;

namespace Main {
std::string get_window_title();
void update_titlebar();
// The named handlers of the main window's subscriptions; each takes its message's payload.
void on_emu_launched_changed(bool launched);
void on_emu_stopping();
void on_capturing_changed(bool capturing);
void on_movie_loop_changed(bool enabled);
void on_task_changed(CoreVCRTask task);
void on_script_started(const std::filesystem::path& path);
void on_speed_modifier_changed(int32_t percent);
void on_vis_since_input_poll_exceeded();
void on_config_changed();
void on_config_sanitize(Config& config);
void on_emu_starting_changed(bool starting);
#ifdef _WIN32
// The 16 ms multimedia timer's callback.
void CALLBACK multimedia_timer_proc(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
#endif
}  // namespace Main

// --- Command line ---

namespace Cli {
void init();
// The speed mode the command line forces (1 fast-forward, 2 ultra fast-forward), 0 for none.
int32_t get_batch_mode();
}  // namespace Cli

// --- Capture ---

namespace CaptureManager {
void init();
bool is_capturing();
void on_vi();
void write_video();
void write_audio();
// Starts a capture into `path` in a job; `done` hears whether it started.
void start_capture(const std::filesystem::path& path, int32_t encoder_type, bool ask_for_settings,
                   const std::function<void(bool)>& done);
void stop_capture(const std::function<void(bool)>& done);
// The copy of the main window that capture reads its geometry from.
void set_main_window(HWND__* hwnd);
}  // namespace CaptureManager

// --- Lua ---

struct LuaKeyEventArgs {
  std::optional<uint32_t> keycode;
  std::optional<uint32_t> keycode2;
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::optional<bool> pressed;
  std::optional<std::string> text;
  bool repeat = false;
};

struct LuaMouseEventArgs {
  int32_t x = 0, y = 0;
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::optional<int32_t> x_wheel, y_wheel;
  std::optional<uint8_t> button;
  std::optional<bool> pressed, double_click, triple_click;
};

class LuaRealmManager {
 public:
  static LuaRealmManager& get_instance();
  void call_interval();
  void call_vi();
  void call_input(CoreButtons* sample, int32_t controller);
  void call_play_movie();
  void call_stop_movie();
  void call_save_state();
  void call_load_state();
  void call_reset();
  void call_seek_completed();
  void call_warp_modify_status_changed(bool status);
  void call_atkey(const LuaKeyEventArgs& args);
  void call_atmouse(const LuaMouseEventArgs& args);
#ifdef _WIN32
  void call_window_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
#endif
};

void start_script_by_path(const std::wstring& path);
void restore_instances_from_config();
void stop_all_instances();
void close_all_instances();
void show_lua_instances();
HWND__* get_lua_instances_hwnd();

class LuaRendererManager {
 public:
  static LuaRendererManager& get_instance();
  void init();
  void shutdown();
};

// --- Views ---

namespace PianoRoll {
void init();
void show();
HWND__* get_hwnd();
}  // namespace PianoRoll

namespace CommandPalette {
void show();
HWND__* get_hwnd();
}
namespace ParameterPalette {
HWND__* get_hwnd();
}

// --- Settings pages ---

#ifdef _WIN32
// The option list pages (template 10079, lParam of WM_INITDIALOG carrying the page's TabContext) and
// the plugins page (template 10006) of the settings sheet. The stand-ins only pass each message to
// confirm_settings_discard and keep settings_tab.
INT_PTR CALLBACK generic_tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK plugins_tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
#endif

// --- Actions, menus, hotkeys ---

namespace ActionMenu {
void init();
#ifdef _WIN32
void attach(HWND hwnd, const std::optional<std::string>& include, const std::optional<std::string>& exclude,
            const std::optional<std::string>& prefix);
#endif
}  // namespace ActionMenu

namespace HotkeyTracker {
#ifdef _WIN32
void attach(HWND hwnd);
#endif
}  // namespace HotkeyTracker

// The key code of a key message, telling left from right; nothing when it has none.
std::optional<uint32_t> keycode_from_key_message(uint32_t vk, int64_t lparam);

#ifdef _WIN32
// The stick control's window procedure (also the class "QuillonJoystick").
LRESULT CALLBACK joystick_wndproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
#endif
