// Stand-ins; see neighbour_stubs.h. Each owner's change deletes its part of this file.
#include "frontend/neighbour_stubs.h"

#include <cstring>
#include <mutex>

#include "core/core_api.h"
#include "frontend/async_executor.h"
#include "frontend/core_utils.h"
#include "frontend/dispatcher.h"
#include "frontend/main_context.h"
#include "frontend/settings/config_dialog.h"
#ifdef _WIN32
#include <prsht.h>
#endif

namespace NeighbourStubs {
namespace {

std::mutex g_mutex;
bool g_recording = false;
std::vector<std::string> g_calls;
std::atomic<bool> g_capturing{false};

}  // namespace

void record(bool on) {
  std::lock_guard lock(g_mutex);
  g_recording = on;
  g_calls.clear();
}

std::vector<std::string> calls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

void set_capturing(bool capturing) {
  g_capturing = capturing;
}

namespace {
void note(std::string name) {
  std::lock_guard lock(g_mutex);
  if (g_recording) g_calls.push_back(std::move(name));
}
std::string u8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}
}  // namespace

}  // namespace NeighbourStubs

using NeighbourStubs::note;

// --- Main-window subscribers, title bar and status-bar timer ---

std::atomic<bool> g_statusbar_dirty{false};

namespace Main {
std::string get_window_title() {
  return get_app_name();
}
// Enough of the title bar that the window is not nameless until the real one lands.
void update_titlebar() {
  note("Main::update_titlebar");
#ifdef _WIN32
  HWND hwnd = g_main_ctx.hwnd;
  if (!hwnd) return;
  const auto set = [hwnd] { SetWindowTextA(hwnd, get_window_title().c_str()); };
  if (g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->invoke(set);
  } else {
    set();
  }
#endif
}
void on_emu_launched_changed(bool launched) {
  note(std::string("Main::on_emu_launched_changed ") + (launched ? "1" : "0"));
  update_titlebar();
}
void on_emu_stopping() {
  note("Main::on_emu_stopping");
}
void on_capturing_changed(bool capturing) {
  note(std::string("Main::on_capturing_changed ") + (capturing ? "1" : "0"));
}
void on_movie_loop_changed(bool enabled) {
  note(std::string("Main::on_movie_loop_changed ") + (enabled ? "1" : "0"));
}
void on_task_changed(CoreVCRTask task) {
  note("Main::on_task_changed " + std::to_string(static_cast<int32_t>(task)));
}
void on_script_started(const std::filesystem::path& path) {
  note("Main::on_script_started " + NeighbourStubs::u8(path));
}
void on_speed_modifier_changed(int32_t percent) {
  note("Main::on_speed_modifier_changed " + std::to_string(percent));
}
void on_vis_since_input_poll_exceeded() {
  note("Main::on_vis_since_input_poll_exceeded");
}
void on_config_changed() {
  note("Main::on_config_changed");
}
void on_config_sanitize(Config&) {
  note("Main::on_config_sanitize");
}
void on_emu_starting_changed(bool starting) {
  note(std::string("Main::on_emu_starting_changed ") + (starting ? "1" : "0"));
}
#ifdef _WIN32
void CALLBACK multimedia_timer_proc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}
#endif
}  // namespace Main

// --- Command line ---

namespace Cli {
void init() {
  note("Cli::init");
}
int32_t get_batch_mode() {
  return 0;
}
}  // namespace Cli

// --- Capture ---

namespace CaptureManager {
void init() {
  note("CaptureManager::init");
}
bool is_capturing() {
  return NeighbourStubs::g_capturing.load();
}
void on_vi() {
  note("CaptureManager::on_vi");
}
void write_video() {
  note("CaptureManager::write_video");
}
void write_audio() {
  note("CaptureManager::write_audio");
}
void start_capture(const std::filesystem::path& path, int32_t, bool ask_for_settings,
                   const std::function<void(bool)>&) {
  note("CaptureManager::start_capture " + NeighbourStubs::u8(path) + (ask_for_settings ? " 1" : " 0"));
}
void stop_capture(const std::function<void(bool)>&) {
  note("CaptureManager::stop_capture");
}
void set_main_window(HWND__*) {}
}  // namespace CaptureManager

// --- Lua ---

LuaRealmManager& LuaRealmManager::get_instance() {
  static LuaRealmManager instance;
  return instance;
}
void LuaRealmManager::call_interval() {
  note("LuaRealmManager::call_interval");
}
void LuaRealmManager::call_vi() {
  note("LuaRealmManager::call_vi");
}
void LuaRealmManager::call_input(CoreButtons*, int32_t controller) {
  note("LuaRealmManager::call_input " + std::to_string(controller));
}
void LuaRealmManager::call_play_movie() {
  note("LuaRealmManager::call_play_movie");
}
void LuaRealmManager::call_stop_movie() {
  note("LuaRealmManager::call_stop_movie");
}
void LuaRealmManager::call_save_state() {
  note("LuaRealmManager::call_save_state");
}
void LuaRealmManager::call_load_state() {
  note("LuaRealmManager::call_load_state");
}
void LuaRealmManager::call_reset() {
  note("LuaRealmManager::call_reset");
}
void LuaRealmManager::call_seek_completed() {
  note("LuaRealmManager::call_seek_completed");
}
void LuaRealmManager::call_warp_modify_status_changed(bool status) {
  note(std::string("LuaRealmManager::call_warp_modify_status_changed ") + (status ? "1" : "0"));
}
void LuaRealmManager::call_atkey(const LuaKeyEventArgs&) {
  note("LuaRealmManager::call_atkey");
}
void LuaRealmManager::call_atmouse(const LuaMouseEventArgs&) {
  note("LuaRealmManager::call_atmouse");
}
#ifdef _WIN32
void LuaRealmManager::call_window_message(HWND, UINT msg, WPARAM, LPARAM) {
  note("LuaRealmManager::call_window_message " + std::to_string(msg));
}
#endif

void start_script_by_path(const std::wstring& path) {
  note("start_script_by_path " + NeighbourStubs::u8(std::filesystem::path(path)));
}
void restore_instances_from_config() {
  note("restore_instances_from_config");
}
void stop_all_instances() {
  note("stop_all_instances");
}
void close_all_instances() {
  note("close_all_instances");
}
void show_lua_instances() {
  note("show_lua_instances");
}
HWND__* get_lua_instances_hwnd() {
  return nullptr;
}

LuaRendererManager& LuaRendererManager::get_instance() {
  static LuaRendererManager instance;
  return instance;
}
void LuaRendererManager::init() {
  note("LuaRendererManager::init");
}
void LuaRendererManager::shutdown() {
  note("LuaRendererManager::shutdown");
}

// --- Views ---

namespace PianoRoll {
void init() {
  note("PianoRoll::init");
}
void show() {
  note("PianoRoll::show");
}
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace PianoRoll

namespace CommandPalette {
void show() {
  note("CommandPalette::show");
}
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace CommandPalette
namespace ParameterPalette {
HWND__* get_hwnd() {
  return nullptr;
}
}  // namespace ParameterPalette

// --- Settings pages ---

#ifdef _WIN32
namespace {
bool is_page_activation(UINT msg, LPARAM lparam) {
  return msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == static_cast<UINT>(PSN_SETACTIVE);
}
}  // namespace

INT_PTR CALLBACK generic_tab_proc(HWND hwnd, UINT msg, WPARAM, LPARAM lparam) {
  constexpr wchar_t k_prop[] = L"tab_context";
  if (confirm_settings_discard(hwnd, msg, lparam)) return TRUE;
  auto* ctx = static_cast<TabContext*>(GetPropW(hwnd, k_prop));
  if (msg == WM_INITDIALOG) {
    ctx = ConfigDialog::take_tab_context(lparam).release();
    if (ctx) ctx->page_hwnd = hwnd;
    SetPropW(hwnd, k_prop, ctx);
    return TRUE;
  }
  if (is_page_activation(msg, lparam) && ctx) g_config.settings_tab = static_cast<int32_t>(ctx->page_index);
  if (msg == WM_NCDESTROY) {
    RemovePropW(hwnd, k_prop);
    delete ctx;
  }
  return FALSE;
}

INT_PTR CALLBACK plugins_tab_proc(HWND hwnd, UINT msg, WPARAM, LPARAM lparam) {
  if (confirm_settings_discard(hwnd, msg, lparam)) return TRUE;
  if (is_page_activation(msg, lparam)) g_config.settings_tab = 0;
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}
#endif

// --- Actions, menus, hotkeys ---

namespace ActionMenu {
void init() {
  note("ActionMenu::init");
}
#ifdef _WIN32
void attach(HWND, const std::optional<std::string>&, const std::optional<std::string>& exclude,
            const std::optional<std::string>&) {
  note("ActionMenu::attach " + exclude.value_or(""));
}
#endif
}  // namespace ActionMenu

namespace HotkeyTracker {
#ifdef _WIN32
void attach(HWND) {
  note("HotkeyTracker::attach");
}
#endif
}  // namespace HotkeyTracker

std::optional<uint32_t> keycode_from_key_message(uint32_t, int64_t) {
  return std::nullopt;
}

#ifdef _WIN32
LRESULT CALLBACK joystick_wndproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
#endif
