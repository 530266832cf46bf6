#pragma once
// The program's own commands: registration of the 110 actions with their default hotkeys, predicates
// and parameters, their handlers and worker jobs, and the bridges from the message bus to the
// registry's notifications.
//
// Threads: registration, handlers and predicates run on the GUI thread (the registry's thread). Work
// that may block on the core runs as AsyncExecutor jobs (key 1 close, 3 reset, 0 the rest); a handler
// that queues savestate or movie work raises the core's wait counter before it submits and the job
// lowers it exactly once. Bridges run on the broadcasting thread and only post to the GUI thread.
#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/hotkey.h"
#include "frontend/messenger.h"
#include "frontend/views/movie_dialog.h"
#include "plugins/plugin.h"

namespace AppActions {

// Once at start-up, before the main window exists: subscribes the nine bridges.
void init();
// Once in the main window's WM_CREATE: registers every action in one batch, then queues the
// automatic update check.
void add();
// Starts the ROM at `path` in a job (key 0); a failure reaches the user from the job.
void load_rom_from_path(const std::filesystem::path& path);

// The bridges in the order init subscribes them: each checks its payload's type (throwing
// std::bad_any_cast for another type) and posts the registry notifications to the GUI thread.
struct Bridge {
  Messenger::Message message;
  std::function<void(const std::any& payload)> handler;
};
std::vector<Bridge> bridges();

// --- Texts, portable ---

// "Total playtime: hh:mm:ss\r\nTotal rerecords: n", counting 30 frames a second.
std::string usage_statistics_text(uint64_t total_frames, uint64_t total_rerecords);
// "0x" and 16 lower-case hex digits.
std::string format_ram_start(uintptr_t address);
// The outside memory tool's configuration line for this process.
std::string stroop_config_line(const std::string& process_name, const std::string& ram_start);
// "Recording, Capture is running. Are you sure you want to close the ROM?"; empty when nothing runs.
std::string close_rom_warning_text(const std::vector<std::string>& running);

// --- What the handlers ask of the rest of the program, replaceable by tests ---

enum class View { settings, cheats, seeker, command_palette, piano_roll };
struct Services {
  std::function<void(const std::function<void()>& job, size_t key)> submit;  // AsyncExecutor::invoke_async
  std::function<void(const std::function<void()>& fn)> post_to_gui;         // Dispatcher::post
  std::function<void(const std::string& text)> post_status;                 // status bar, section 0
  std::function<std::filesystem::path(uint64_t slot)> slot_path;            // Main::get_st_slot_path
  std::function<MovieDialog::Result(bool play)> movie_dialog;               // empty path: cancelled
  std::function<void(View view)> show_view;                                 // modal ones return when closed
  // A message box owned by the main window: information with OK, or a Yes/No question (true: Yes).
  std::function<bool(const std::string& text, const std::string& title, bool question)> message_box;
  std::function<void(const std::string& url)> open_url;
  std::function<void()> close_main_window;  // posts WM_CLOSE
  std::function<void(const std::string& text)> copy_to_clipboard;
  std::function<void()> rebuild_rom_list;
  std::function<void(bool manual)> check_for_updates;
  std::function<void(const std::filesystem::path& folder)> save_screenshot;
  std::function<PluginLoadResult(const std::filesystem::path& path, PluginType type)> create_plugin;
};
// The real services of this target (natively the windows are absent and do nothing).
Services default_services();
// Replaces the services; empty members take the default's. Returns the previous set.
Services set_services(Services services);

}  // namespace AppActions

// True: go on closing (no running movie, capture or trace log is cut off, or the user agreed).
bool confirm_close_rom();
// Pushes the wanted speed mode into the core: the command line's, else fast-forward while held.
void update_core_speed_mode();

// Puts the text on the clipboard as CF_TEXT, owned by `owner` (Windows; elsewhere nothing).
void copy_to_clipboard(void* owner, const std::string& text);
