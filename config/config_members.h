/*
 * Lets code that stores or restores settings be written once as a callback: a compile-time walk
 * over Config hands it each field's group, key, reference and import flag. There is no table
 * behind it; the callback is instantiated per field type, so it must accept numbers, strings,
 * lists and maps alike. The group decides, through config_group_name, which of the two JSON
 * objects holds the key. The walk checks no values: ConfigStore::sanitize repairs them after a
 * load and before a save.
 */
#pragma once
// The persisted members of Config, listed once: the JSON writer and reader and the legacy import all
// walk this list, so a member cannot be saved without being loaded or the other way round.
#include <type_traits>

#include "config/config.h"

// Core stands for the fields inside cfg.core, Frontend for those directly in Config.
enum class ConfigGroup { Core, Frontend };

// Anything but Core yields "frontend", so a third enumerator would land there silently. The two
// texts must match the objects that ensure_groups creates.
inline const char* config_group_name(ConfigGroup g) { return g == ConfigGroup::Core ? "core" : "frontend"; }

// Calls f(group, name, member, imported) for every persisted member, in declaration order. `imported`
// is false for the members that the legacy INI import leaves at their defaults. C is Config or
// const Config. is_frame_skip_enabled and statusbar_scale_down are not persisted and not listed.
template <class C, class F>
requires std::is_same_v<std::remove_const_t<C>, Config>
void config_for_each_member(C& cfg, F&& f) {
  // The field is passed as an lvalue of its own type, const when C is const Config, so a walk over
  // a const record can only read. f is called by name and not forwarded, so one callback object
  // sees the whole walk and may gather state. The text is the key in config.json; if it changes, a
  // value saved under the old key is no longer found and the default stays.
  f(ConfigGroup::Core, "total_rerecords", cfg.core.total_rerecords, true);
  f(ConfigGroup::Core, "total_frames", cfg.core.total_frames, true);
  // Sanitising replaces a negative number with the default but sets no upper limit.
  f(ConfigGroup::Core, "core_type", cfg.core.core_type, true);
  // Must stay above 0: sanitising puts the default in place of 0 or -5.
  f(ConfigGroup::Core, "fps_modifier", cfg.core.fps_modifier, true);
  f(ConfigGroup::Core, "rom_cache_size", cfg.core.rom_cache_size, true);
  f(ConfigGroup::Core, "st_screenshot", cfg.core.st_screenshot, true);
  // Passes false, as toast_mode does: config.json restores it, but an imported config.ini leaves
  // the default.
  f(ConfigGroup::Core, "st_lz4", cfg.core.st_lz4, false);
  f(ConfigGroup::Core, "is_movie_loop_enabled", cfg.core.is_movie_loop_enabled, true);
  f(ConfigGroup::Core, "is_reset_recording_enabled", cfg.core.is_reset_recording_enabled, true);
  f(ConfigGroup::Core, "st_undo_load", cfg.core.st_undo_load, true);
  f(ConfigGroup::Core, "use_summercart", cfg.core.use_summercart, true);
  f(ConfigGroup::Core, "wii_vc_emulation", cfg.core.wii_vc_emulation, true);
  f(ConfigGroup::Core, "rcp_lag_emulation", cfg.core.rcp_lag_emulation, true);
  // Sanitising restores the default unless this is finite and above 0.
  f(ConfigGroup::Core, "cpu_cf", cfg.core.cpu_cf, true);
  // Unlike cpu_cf, 0 is allowed here; a negative or non-finite factor becomes 0.0, not the
  // default.
  f(ConfigGroup::Core, "rcp_lag_factor", cfg.core.rcp_lag_factor, true);
  f(ConfigGroup::Core, "float_exception_emulation", cfg.core.float_exception_emulation, true);
  f(ConfigGroup::Core, "c_eq_s_nan_accurate", cfg.core.c_eq_s_nan_accurate, true);
  f(ConfigGroup::Core, "accurate_rdp_completion", cfg.core.accurate_rdp_completion, true);
  f(ConfigGroup::Core, "is_audio_delay_enabled", cfg.core.is_audio_delay_enabled, true);
  f(ConfigGroup::Core, "is_compiled_jump_enabled", cfg.core.is_compiled_jump_enabled, true);
  // An interval of 1 is raised to 2 by sanitising; 0 passes unchanged.
  f(ConfigGroup::Core, "seek_savestate_interval", cfg.core.seek_savestate_interval, true);
  f(ConfigGroup::Core, "seek_savestate_max_count", cfg.core.seek_savestate_max_count, true);
  f(ConfigGroup::Core, "vcr_readonly", cfg.core.vcr_readonly, true);
  f(ConfigGroup::Core, "vcr_backups", cfg.core.vcr_backups, true);
  f(ConfigGroup::Core, "vcr_write_extended_format", cfg.core.vcr_write_extended_format, true);
  f(ConfigGroup::Core, "wait_at_movie_end", cfg.core.wait_at_movie_end, true);
  f(ConfigGroup::Core, "max_lag", cfg.core.max_lag, true);
  // From here the fields sit directly in Config. Nothing checks that the group argument agrees
  // with where a field lives, so a new entry must get both right.
  f(ConfigGroup::Frontend, "ignored_version", cfg.ignored_version, true);
  f(ConfigGroup::Frontend, "theme", cfg.theme, true);
  f(ConfigGroup::Frontend, "st_slot", cfg.st_slot, true);
  f(ConfigGroup::Frontend, "is_unfocused_pause_enabled", cfg.is_unfocused_pause_enabled, true);
  f(ConfigGroup::Frontend, "is_statusbar_enabled", cfg.is_statusbar_enabled, true);
  f(ConfigGroup::Frontend, "statusbar_scale_up", cfg.statusbar_scale_up, true);
  f(ConfigGroup::Frontend, "statusbar_layout", cfg.statusbar_layout, true);
  // The five folder texts from here are stored unresolved; the getters join them to the
  // executable's folder, so a relative one follows the program when it is moved.
  f(ConfigGroup::Frontend, "rom_directory", cfg.rom_directory, true);
  f(ConfigGroup::Frontend, "plugins_directory", cfg.plugins_directory, true);
  f(ConfigGroup::Frontend, "saves_directory", cfg.saves_directory, true);
  f(ConfigGroup::Frontend, "screenshots_directory", cfg.screenshots_directory, true);
  f(ConfigGroup::Frontend, "backups_directory", cfg.backups_directory, true);
  f(ConfigGroup::Frontend, "recent_rom_paths", cfg.recent_rom_paths, true);
  f(ConfigGroup::Frontend, "is_recent_rom_paths_frozen", cfg.is_recent_rom_paths_frozen, true);
  f(ConfigGroup::Frontend, "recent_movie_paths", cfg.recent_movie_paths, true);
  f(ConfigGroup::Frontend, "is_recent_movie_paths_frozen", cfg.is_recent_movie_paths_frozen, true);
  f(ConfigGroup::Frontend, "is_rombrowser_recursion_enabled", cfg.is_rombrowser_recursion_enabled, true);
  f(ConfigGroup::Frontend, "capture_mode", cfg.capture_mode, true);
  f(ConfigGroup::Frontend, "stop_capture_at_movie_end", cfg.stop_capture_at_movie_end, true);
  f(ConfigGroup::Frontend, "presenter_type", cfg.presenter_type, true);
  f(ConfigGroup::Frontend, "lazy_renderer_init", cfg.lazy_renderer_init, true);
  f(ConfigGroup::Frontend, "encoder_type", cfg.encoder_type, true);
  f(ConfigGroup::Frontend, "capture_delay", cfg.capture_delay, true);
  f(ConfigGroup::Frontend, "ffmpeg_options", cfg.ffmpeg_options, true);
  f(ConfigGroup::Frontend, "ffmpeg_path", cfg.ffmpeg_path, true);
  f(ConfigGroup::Frontend, "synchronization_mode", cfg.synchronization_mode, true);
  f(ConfigGroup::Frontend, "keep_default_working_directory", cfg.keep_default_working_directory, true);
  f(ConfigGroup::Frontend, "lua_script_path", cfg.lua_script_path, true);
  f(ConfigGroup::Frontend, "recent_lua_script_paths", cfg.recent_lua_script_paths, true);
  f(ConfigGroup::Frontend, "is_recent_scripts_frozen", cfg.is_recent_scripts_frozen, true);
  f(ConfigGroup::Frontend, "piano_roll_constrain_edit_to_column", cfg.piano_roll_constrain_edit_to_column,
    true);
  f(ConfigGroup::Frontend, "piano_roll_undo_stack_size", cfg.piano_roll_undo_stack_size, true);
  f(ConfigGroup::Frontend, "piano_roll_keep_selection_visible", cfg.piano_roll_keep_selection_visible, true);
  f(ConfigGroup::Frontend, "piano_roll_keep_playhead_visible", cfg.piano_roll_keep_playhead_visible, true);
  f(ConfigGroup::Frontend, "selected_video_plugin", cfg.selected_video_plugin, true);
  f(ConfigGroup::Frontend, "selected_audio_plugin", cfg.selected_audio_plugin, true);
  f(ConfigGroup::Frontend, "selected_input_plugin", cfg.selected_input_plugin, true);
  f(ConfigGroup::Frontend, "selected_rsp_plugin", cfg.selected_rsp_plugin, true);
  f(ConfigGroup::Frontend, "last_movie_type", cfg.last_movie_type, true);
  f(ConfigGroup::Frontend, "last_movie_author", cfg.last_movie_author, true);
  // The position is judged as a pair: if the point lies on no monitor, both coordinates return to
  // their defaults, while width and height are kept.
  f(ConfigGroup::Frontend, "window_x", cfg.window_x, true);
  f(ConfigGroup::Frontend, "window_y", cfg.window_y, true);
  f(ConfigGroup::Frontend, "window_width", cfg.window_width, true);
  f(ConfigGroup::Frontend, "window_height", cfg.window_height, true);
  f(ConfigGroup::Frontend, "toast_mode", cfg.toast_mode, false);
  // A list shorter than four is replaced whole by the default, so three stored widths are all
  // dropped.
  f(ConfigGroup::Frontend, "rombrowser_column_widths", cfg.rombrowser_column_widths, true);
  f(ConfigGroup::Frontend, "rombrowser_sorted_column", cfg.rombrowser_sorted_column, true);
  f(ConfigGroup::Frontend, "rombrowser_sort_ascending", cfg.rombrowser_sort_ascending, true);
  f(ConfigGroup::Frontend, "persistent_folder_paths", cfg.persistent_folder_paths, true);
  // Clamped to 0..6 when sanitising: -1 becomes 0 and 9 becomes 6.
  f(ConfigGroup::Frontend, "settings_tab", cfg.settings_tab, true);
  f(ConfigGroup::Frontend, "vcr_0_index", cfg.vcr_0_index, true);
  f(ConfigGroup::Frontend, "increment_slot", cfg.increment_slot, true);
  f(ConfigGroup::Frontend, "automatic_update_checking", cfg.automatic_update_checking, true);
  f(ConfigGroup::Frontend, "silent_mode", cfg.silent_mode, true);
  f(ConfigGroup::Frontend, "seeker_value", cfg.seeker_value, true);
  f(ConfigGroup::Frontend, "multi_frame_advance_count", cfg.multi_frame_advance_count, true);
  // Sanitising adds missing dialog identifiers with try_emplace, so an answer already stored wins
  // over the default one.
  f(ConfigGroup::Frontend, "silent_mode_dialog_choices", cfg.silent_mode_dialog_choices, true);
  f(ConfigGroup::Frontend, "trusted_lua_paths", cfg.trusted_lua_paths, true);
  f(ConfigGroup::Frontend, "lua_paths", cfg.lua_paths, true);
  f(ConfigGroup::Frontend, "hotkeys", cfg.hotkeys, true);
  // The key must keep exactly this spelling, or maps already saved under it would no longer be
  // read.
  f(ConfigGroup::Frontend, "inital_hotkeys", cfg.inital_hotkeys, true);
}
