#pragma once
// Shared by the units of the program's actions: the services in force, the core, and the handlers
// that registration wires up.
#include <cstdint>
#include <string>

#include "core/core_api.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_actions.h"

namespace AppActions::detail {

const Services& services();
CoreCtx& core();
bool launched();
// The registry's invoke as the program's own twins use it: a press with release-on-repress.
void invoke_twin(const std::string& path, const ActionArgumentMap& args);

// File, Emulation, Options.
void load_rom_direct(const ActionArgumentMap& args);
void load_rom();
void close_rom();
void reset_rom();
void refresh_rom_list();
void load_recent_rom(uint64_t index);
void exit_program();
void toggle_pause();
void speed_down();
void speed_up();
void reset_speed();
void fast_forward_on();
void fast_forward_off();
void gs_button_down();
void gs_button_up();
bool gs_button_active();
void frame_advance();
void multi_frame_advance_direct(const ActionArgumentMap& args);
void multi_frame_advance();
void multi_frame_advance_dec();
void multi_frame_advance_inc();
void multi_frame_advance_reset();
void save_slot();
void load_slot();
void save_to_slot(uint64_t slot);
void load_from_slot(uint64_t slot);
void select_slot(uint64_t slot);
void save_state_as();
void load_state_as();
void undo_load_state();
void plugin_settings(PluginType type);
// Whether the configured plugin of the type may have a configuration to show: false only for a
// built-in plugin without one (the plugins page disables its Config button alike); a library's path
// answers true, since only the loaded library could tell and a menu state loads none.
bool plugin_settings_enabled(PluginType type);
void toggle_statusbar();
void show_settings();

// Movie, Utilities, Help, Lua Script.
void start_movie_recording_direct(const ActionArgumentMap& args);
void start_movie_recording();
void start_movie_playback_direct(const ActionArgumentMap& args);
void start_movie_playback();
void continue_movie_recording();
void stop_movie();
void create_movie_backup();
void load_recent_movie(uint64_t index);
void toggle_movie_loop();
void toggle_readonly();
void toggle_wait_at_movie_end();
bool movie_active();
void show_command_palette();
void show_piano_roll();
void show_cheats();
void seek_direct(const ActionArgumentMap& args);
void show_seeker();
void usage_statistics();
void core_information();
void start_trace_logger();
void stop_trace_logger();
void start_capture_direct(const ActionArgumentMap& args);
void start_capture(bool ask_preset);
void stop_capture();
void take_screenshot();
void check_for_updates(bool manual);
void about();
void load_script_direct(const ActionArgumentMap& args);
void show_lua_instances();
void load_recent_script(uint64_t index);
void stop_all_scripts();
void close_all_scripts();

}  // namespace AppActions::detail

namespace AppActions::detail {
// The members whose real form is a window of this target (the dialogs, message boxes, the shell's
// URL opener, WM_CLOSE, the clipboard); natively they do nothing.
void fill_platform_services(Services& services);
}  // namespace AppActions::detail
