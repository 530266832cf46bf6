#pragma once
// The path texts of the program's own actions, written once. Registration, the jobs, the main window,
// the piano roll and the hotkey tracker take them from here; "{}" marks a numbered family (formatted
// with 1 to 10), a text ending in "> " is a prefix that names no action (with "*" appended it is a
// filter), and the three recent-list roots name submenus whose items are registered below them.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace AppActionPaths {

extern const std::string root;  // "Quillon > "

extern const std::string load_rom_direct;
extern const std::string load_rom;
extern const std::string close_rom;
extern const std::string reset_rom;
extern const std::string refresh_rom_list;
extern const std::string recent_roms;
extern const std::string exit;

extern const std::string pause;
extern const std::string speed_down;
extern const std::string speed_up;
extern const std::string reset_speed;
extern const std::string fast_forward;
extern const std::string gs_button;
extern const std::string frame_advance;
extern const std::string multi_frame_advance_direct;
extern const std::string multi_frame_advance;
extern const std::string multi_frame_advance_inc;
extern const std::string multi_frame_advance_dec;
extern const std::string multi_frame_advance_reset;
extern const std::string save_current_slot;
extern const std::string save_state_as;
extern const std::string load_current_slot;
extern const std::string load_state_as;
extern const std::string save_slot_x;  // template
extern const std::string load_slot_x;  // template
extern const std::string select_slot;  // prefix
extern const std::string select_slot_x;  // template, composed from select_slot
extern const std::string undo_load_state;

extern const std::string video_settings;
extern const std::string audio_settings;
extern const std::string input_settings;
extern const std::string rsp_settings;
extern const std::string statusbar;
extern const std::string settings;

extern const std::string start_movie_recording_direct;
extern const std::string start_movie_recording;
extern const std::string start_movie_playback_direct;
extern const std::string start_movie_playback;
extern const std::string continue_movie_recording;
extern const std::string stop_movie;
extern const std::string create_movie_backup;
extern const std::string recent_movies;
extern const std::string loop_movie_playback;
extern const std::string readonly;
extern const std::string wait_at_movie_end;

extern const std::string command_palette;
extern const std::string piano_roll;
extern const std::string cheats;
extern const std::string seek_direct;
extern const std::string seek;
extern const std::string usage_statistics;
extern const std::string core_information;
extern const std::string start_trace_logger;
extern const std::string stop_trace_logger;
extern const std::string video_capture;  // prefix
extern const std::string start_capture_direct;
extern const std::string start_capture;
extern const std::string start_capture_from_preset;
extern const std::string stop_capture;
extern const std::string take_screenshot;

extern const std::string check_for_updates;
extern const std::string about;

extern const std::string load_script_direct;
extern const std::string show_instances;
extern const std::string recent_scripts;
extern const std::string stop_all_scripts;
extern const std::string close_all_scripts;

extern const std::string piano_roll_prefix;  // prefix of the piano roll's own menu
extern const std::string piano_roll_copy;
extern const std::string piano_roll_paste;
extern const std::string piano_roll_undo;
extern const std::string piano_roll_redo;
extern const std::string piano_roll_insert_frame;
extern const std::string piano_roll_clear;
extern const std::string piano_roll_delete;

// The 75 texts above (the root excepted), in the order of their definition.
const std::vector<const std::string*>& all();

// ROM file extensions without the dot, in the order the validator tries them, and the scripts' one.
extern const std::array<std::string_view, 9> rom_extensions;
extern const std::array<std::string_view, 1> lua_extensions;

}  // namespace AppActionPaths
