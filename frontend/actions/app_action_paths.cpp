// The texts of the program's own action paths; see app_action_paths.h. Defined in one unit, in the
// order of the header: a composed text after its prefix, so static initialisation builds it in order.
#include "frontend/actions/app_action_paths.h"

namespace AppActionPaths {

// Builds the menu path of each action as one string, with " > " between levels, and these strings
// are the keys under which actions are registered, invoked and notified. Everything starts from
// root, so it has to be constructed first; the longer prefixes select_slot, video_capture and
// piano_roll_prefix must likewise stand above the texts built from them. Within one source file,
// initialisation follows the order of definition, and moving a text above its prefix would read a
// string that is not yet constructed. Other files' static initialisers cannot count on these
// values being ready.
const std::string root = "Quillon > ";

// A "# " before the last part marks the variant that takes its input as arguments. It is
// registered with a parameter list, and the interactive command of the same name can pass its
// choice to it.
const std::string load_rom_direct = root + "File > # Load ROM...";
const std::string load_rom = root + "File > Load ROM...";
const std::string close_rom = root + "File > Close ROM";
const std::string reset_rom = root + "File > Reset ROM";
const std::string refresh_rom_list = root + "File > Refresh ROM List ---";
// A submenu root: generate_path_recent_menu appends to it, giving for example "Quillon > File >
// Recent ROMs --- > Load Recent Item 1". The trailing dashes are part of the key and must stay in
// the derived paths.
const std::string recent_roms = root + "File > Recent ROMs ---";
const std::string exit = root + "File > Exit";
const std::string pause = root + "Emulation > Pause";
const std::string speed_down = root + "Emulation > Speed Down";
const std::string speed_up = root + "Emulation > Speed Up";
const std::string reset_speed = root + "Emulation > Reset Speed";
const std::string fast_forward = root + "Emulation > Fast-Forward";
const std::string gs_button = root + "Emulation > GS Button ---";
const std::string frame_advance = root + "Emulation > Frame Advance";
const std::string multi_frame_advance_direct = root + "Emulation > # Multi-Frame Advance...";
const std::string multi_frame_advance = root + "Emulation > Multi-Frame Advance";
const std::string multi_frame_advance_inc = root + "Emulation > Multi-Frame Advance +1";
const std::string multi_frame_advance_dec = root + "Emulation > Multi-Frame Advance -1";
const std::string multi_frame_advance_reset = root + "Emulation > Multi-Frame Advance Reset ---";
const std::string save_current_slot = root + "Emulation > Save State > Save Current Slot";
const std::string save_state_as = root + "Emulation > Save State > Save as File... ---";
const std::string load_current_slot = root + "Emulation > Load State > Load Current Slot";
const std::string load_state_as = root + "Emulation > Load State > Load from File... ---";
// The braces are filled by fmt_path with a number starting at 1, so slot index 0 becomes "Save
// Slot 1" and index 9 becomes "Save Slot 10".
const std::string save_slot_x = root + "Emulation > Save State > Save Slot {}";
const std::string load_slot_x = root + "Emulation > Load State > Load Slot {}";
// Ends in the separator so that a last part can be appended directly; it is not registered as an
// action itself.
const std::string select_slot = root + "Emulation > Current State Slot > ";
// Formatted with 3 it reads "Quillon > Emulation > Current State Slot > Slot 3".
const std::string select_slot_x = select_slot + "Slot {}";
const std::string undo_load_state = root + "Emulation > Undo Load State";
const std::string video_settings = root + "Options > Plugin Settings --- > Video Settings";
const std::string audio_settings = root + "Options > Plugin Settings --- > Audio Settings";
const std::string input_settings = root + "Options > Plugin Settings --- > Input Settings";
const std::string rsp_settings = root + "Options > Plugin Settings --- > RSP Settings";
const std::string statusbar = root + "Options > Statusbar ---";
const std::string settings = root + "Options > Settings";
const std::string start_movie_recording_direct = root + "Movie > # Start Movie Recording...";
const std::string start_movie_recording = root + "Movie > Start Movie Recording";
// Recent movies come here as well as the playback dialog, so a change of the text reaches both
// through this constant.
const std::string start_movie_playback_direct = root + "Movie > # Start Movie Playback...";
const std::string start_movie_playback = root + "Movie > Start Movie Playback";
const std::string continue_movie_recording = root + "Movie > Continue Movie Recording ---";
const std::string stop_movie = root + "Movie > Stop Movie";
const std::string create_movie_backup = root + "Movie > Create Movie Backup ---";
// Recent movies get the same generated children as recent ROMs: a reset, a freeze switch and five
// numbered items.
const std::string recent_movies = root + "Movie > Recent Movies ---";
const std::string loop_movie_playback = root + "Movie > Loop Movie Playback";
const std::string readonly = root + "Movie > Read-Only";
const std::string wait_at_movie_end = root + "Movie > Wait at Movie End";
const std::string command_palette = root + "Utilities > Command Palette ---";
const std::string piano_roll = root + "Utilities > Piano Roll";
const std::string cheats = root + "Utilities > Cheats";
// Takes the target as an argument, while the entry below opens the seeker view to ask for it.
const std::string seek_direct = root + "Utilities > # Seek...";
const std::string seek = root + "Utilities > Seek...";
const std::string usage_statistics = root + "Utilities > Usage Statistics ---";
const std::string core_information = root + "Utilities > Core Information";
const std::string start_trace_logger = root + "Utilities > Start Trace Logger...";
const std::string stop_trace_logger = root + "Utilities > Stop Trace Logger ---";
// Shared by the capture commands and by the bridge that refreshes them when capturing starts or
// stops, so a command moved out of this prefix would no longer be covered by that refresh.
const std::string video_capture = root + "Utilities > Video Capture > ";
const std::string start_capture_direct = video_capture + "# Start Capture...";
const std::string start_capture = video_capture + "Start Capture...";
const std::string start_capture_from_preset = video_capture + "Start Capture from Preset... ---";
const std::string stop_capture = video_capture + "Stop Capture ---";
const std::string take_screenshot = video_capture + "Take Screenshot";
const std::string check_for_updates = root + "Help > Check for Updates";
const std::string about = root + "Help > About";
const std::string load_script_direct = root + "Lua Script > # Load Script...";
const std::string show_instances = root + "Lua Script > Show Instances ---";
// The third of the recent-list roots; its items load scripts through load_script_direct.
const std::string recent_scripts = root + "Lua Script > Recent Scripts ---";
const std::string stop_all_scripts = root + "Lua Script > Stop All";
const std::string close_all_scripts = root + "Lua Script > Close All";
// Must stay above the piano roll texts that follow, which are composed from it during
// initialisation.
const std::string piano_roll_prefix = root + "Piano Roll > ";
const std::string piano_roll_copy = piano_roll_prefix + "Edit > Copy";
const std::string piano_roll_paste = piano_roll_prefix + "Edit > Paste ---";
const std::string piano_roll_undo = piano_roll_prefix + "Edit > Undo";
const std::string piano_roll_redo = piano_roll_prefix + "Edit > Redo ---";
const std::string piano_roll_insert_frame = piano_roll_prefix + "Edit > Insert Frame";
const std::string piano_roll_clear = piano_roll_prefix + "Edit > Clear";
const std::string piano_roll_delete = piano_roll_prefix + "Edit > Delete";

// Gives the texts as pointers, so nothing is copied and a caller sees the constants themselves.
// The list also holds templates, prefixes and submenu roots, so an entry is not necessarily the
// path of a registered action.
const std::vector<const std::string*>& all() {
  // Built once, on the first call, and then shared by later callers. It is kept by hand: a new
  // constant must also be entered here, at the place that matches its definition, or it will be
  // absent from the list without any compile error.
  static const std::vector<const std::string*> list = {
      &load_rom_direct,
      &load_rom,
      &close_rom,
      &reset_rom,
      &refresh_rom_list,
      &recent_roms,
      &exit,
      &pause,
      &speed_down,
      &speed_up,
      &reset_speed,
      &fast_forward,
      &gs_button,
      &frame_advance,
      &multi_frame_advance_direct,
      &multi_frame_advance,
      &multi_frame_advance_inc,
      &multi_frame_advance_dec,
      &multi_frame_advance_reset,
      &save_current_slot,
      &save_state_as,
      &load_current_slot,
      &load_state_as,
      &save_slot_x,
      &load_slot_x,
      &select_slot,
      &select_slot_x,
      &undo_load_state,
      &video_settings,
      &audio_settings,
      &input_settings,
      &rsp_settings,
      &statusbar,
      &settings,
      &start_movie_recording_direct,
      &start_movie_recording,
      &start_movie_playback_direct,
      &start_movie_playback,
      &continue_movie_recording,
      &stop_movie,
      &create_movie_backup,
      &recent_movies,
      &loop_movie_playback,
      &readonly,
      &wait_at_movie_end,
      &command_palette,
      &piano_roll,
      &cheats,
      &seek_direct,
      &seek,
      &usage_statistics,
      &core_information,
      &start_trace_logger,
      &stop_trace_logger,
      &video_capture,
      &start_capture_direct,
      &start_capture,
      &start_capture_from_preset,
      &stop_capture,
      &take_screenshot,
      &check_for_updates,
      &about,
      &load_script_direct,
      &show_instances,
      &recent_scripts,
      &stop_all_scripts,
      &close_all_scripts,
      &piano_roll_prefix,
      &piano_roll_copy,
      &piano_roll_paste,
      &piano_roll_undo,
      &piano_roll_redo,
      &piano_roll_insert_frame,
      &piano_roll_clear,
      &piano_roll_delete,
  };
  return list;
}

// The views refer to string literals, which live as long as the program. The array size is part of
// the type and is repeated in the header, so adding an extension means changing both.
const std::array<std::string_view, 9> rom_extensions = {"n64", "z64", "v64", "rom", "bin", "zip", "usa", "eur", "jap"};
// Kept as an array of one so that it has the same form as the ROM list.
const std::array<std::string_view, 1> lua_extensions = {"lua"};

}  // namespace AppActionPaths
