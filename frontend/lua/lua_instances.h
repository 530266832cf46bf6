#pragma once
// The Lua instances: every script of the program runs as one of them, whether it was started from the
// instances window, the command line, an action or a dropped file. An instance is a script path, the
// text its script printed (its console) and, while the script runs, its realm; it outlives its script,
// and every start makes it a fresh realm. This unit is the only creator of realms.
//
// The list is kept in the configuration (`lua_paths`, bottom row first), trusted scripts are the keys
// of `trusted_lua_paths`, and the scripts that ask to be restarted with the emulator are stopped at an
// emulator stop and started again at the next launch.
//
// The window (lua_instances_window_win32.cpp) shows the list; this unit reaches it only through the
// Notifier seam (messages posted and sent to the window and the panes, the window shown, the list's
// selection, a pane's console control), so the model is the same on every target.
//
// Threads: GUI thread only. Realms call on_stopped and the print sink on the GUI thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct HWND__;
class LuaRealm;

struct InstanceContext {
  HWND__* hwnd = nullptr;  // the pane showing this instance; null while none does
  std::filesystem::path path;
  std::string console;  // UTF-8; at most the last LuaInstances::k_console_limit bytes, whole characters
  std::shared_ptr<LuaRealm> realm;  // empty while the instance is stopped
};

// --- Entry points for the rest of the program ---

// Restores the window and brings it to the top, or creates it (owned by the main window) and shows it.
void show_lua_instances();
// The window, or null while it does not exist.
HWND__* get_lua_instances_hwnd();
// One stopped instance per entry of `lua_paths`, listed in the saved order.
void restore_instances_from_config();
// Starts the script in the first stopped instance of that path, or in a new one at the top, and shows
// the window with that row selected.
void start_script_by_path(const std::filesystem::path& path);
// Stops every running instance; the instances stay.
void stop_all_instances();
// Stops every running instance and removes every instance.
void close_all_instances();
// Stops the running scripts whose hint "restart_with_emu" is not "0" and remembers them.
void suspend_instances_for_emu_stop();
// Starts the remembered scripts again.
void resume_instances_after_emu_start();

namespace LuaInstances {

using InstancePtr = std::shared_ptr<InstanceContext>;

// To a pane: refresh its buttons from the instance's running state.
inline constexpr uint32_t k_msg_refresh_pane = 0x418;
// To the window: rebuild the list from the instances.
inline constexpr uint32_t k_msg_rebuild_list = 0x419;
inline constexpr size_t k_console_limit = 0x7000;

// The instances in display order, top row first.
const std::vector<InstancePtr>& instances();
// The instances the last emulator stop stopped and the next launch starts again.
const std::vector<InstancePtr>& suspended_instances();
// The instance's row, or none when it is not listed (compared by identity).
std::optional<size_t> index_of(const InstanceContext* instance);
// Whether the instance is still listed.
bool is_listed(const InstanceContext* instance);

// Starts the script at `path` in the instance, replacing a running one. A failed start leaves the
// error text in the console and the instance stopped.
void start(const InstancePtr& instance, const std::filesystem::path& path);
void stop_instance(const InstancePtr& instance);
// A new stopped instance at the top.
InstancePtr make_instance_context(const std::filesystem::path& path);
// As make_instance_context, and selects the new top row.
InstancePtr make_instance_and_select(const std::filesystem::path& path);
// Moves an instance within the list (`to` indexes the list without it); indexes outside it do nothing.
void move_instance(size_t from, size_t to);
// Stops the instance and takes it out of the list (and out of the suspended instances, so that the
// next launch does not start a script without a row).
void remove_instance(const InstancePtr& instance);
// An instance for each recent script that has none.
void add_recent_scripts();
bool is_trusted(const InstanceContext& instance);
void toggle_trusted(const InstanceContext& instance);
// Appends to the instance's console and to its pane's console control; ill-formed UTF-8 in `text`
// becomes U+FFFD.
void append_console(const InstancePtr& instance, const std::string& text);
// Rewrites `lua_paths` from the list (bottom row first); nothing while the program exits.
void save_instance_paths();

// The list's text of row `index`: "* " and the running realm's path, or the instance's path, with
// " (trusted)" after it for a trusted one; empty when the index names no instance.
std::string row_text(size_t index);

// The window's handles, each null while its window does not exist.
struct WindowHandles {
  HWND__* window = nullptr;
  HWND__* list = nullptr;
  HWND__* pane = nullptr;
  HWND__* placeholder = nullptr;
  int32_t pane_origin_x = 0;  // where panes are placed: the template's client width
};
WindowHandles& window_handles();

// What the model asks of the windows. Every function must be set.
struct Notifier {
  void (*post)(HWND__* to, uint32_t message);  // to a null window: nothing
  void (*send)(HWND__* to, uint32_t message);
  void (*show_window)();                         // create the window, or restore it and bring it up
  void (*select_rows)(const std::vector<size_t>& rows);  // the list's selection becomes exactly these
  void (*append_to_pane)(HWND__* pane, const std::string& text);  // the pane's console control
};
// The target's own windows (natively there are none: every message is dropped).
Notifier system_notifier();
// Replaces the seam; returns the previous one.
Notifier set_notifier(const Notifier& notifier);

// Stops every script and forgets every instance and the window's handles, without touching the
// configuration (for tests).
void reset();

// The pane's console control is trimmed to its second half before a text is added once it holds more
// than this many characters.
inline constexpr size_t k_control_trim_above = 0x6fff;

}  // namespace LuaInstances
