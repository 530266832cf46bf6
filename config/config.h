#pragma once
// The one settings record of the program. The emulation core reads only its first member, `core`,
// through the pointer it is given; everything after it is front-end state.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/hotkey.h"
#include "config/relaxed_atomic.h"

// Settings of the emulation core. The GUI thread (and capture, on a worker) change these while the
// emulation thread reads them, so every member is a RelaxedAtomic: reading one is an ordinary
// conversion to its value type. Flags hold 0 or 1.
struct CoreCfg {
  RelaxedAtomic<std::uint64_t> total_rerecords = 0;
  RelaxedAtomic<std::uint64_t> total_frames = 0;
  // CPU engine: 0 cached interpreter, 1 dynamic recompiler, 2 pure interpreter.
  RelaxedAtomic<std::int32_t> core_type = 1;
  RelaxedAtomic<std::int32_t> fps_modifier = 100;  // emulation speed in percent
  RelaxedAtomic<std::int32_t> rom_cache_size = 0;
  RelaxedAtomic<std::int32_t> st_screenshot = 0;
  RelaxedAtomic<std::int32_t> st_lz4 = 1;
  RelaxedAtomic<std::int32_t> is_movie_loop_enabled = 0;
  RelaxedAtomic<std::int32_t> is_reset_recording_enabled = 0;
  RelaxedAtomic<std::int32_t> st_undo_load = 1;
  RelaxedAtomic<std::int32_t> use_summercart = 0;
  RelaxedAtomic<std::int32_t> wii_vc_emulation = 0;
  RelaxedAtomic<std::int32_t> rcp_lag_emulation = 0;
  RelaxedAtomic<double> cpu_cf = 1.0;
  RelaxedAtomic<double> rcp_lag_factor = 1.0;
  RelaxedAtomic<std::int32_t> float_exception_emulation = 0;
  RelaxedAtomic<std::int32_t> c_eq_s_nan_accurate = 0;
  RelaxedAtomic<std::int32_t> accurate_rdp_completion = 0;
  RelaxedAtomic<std::int32_t> is_audio_delay_enabled = 1;
  RelaxedAtomic<std::int32_t> is_compiled_jump_enabled = 1;
  RelaxedAtomic<std::int32_t> seek_savestate_interval = 0;
  RelaxedAtomic<std::int32_t> seek_savestate_max_count = 20;
  RelaxedAtomic<std::int32_t> vcr_readonly = 0;
  RelaxedAtomic<std::int32_t> vcr_backups = 1;
  RelaxedAtomic<std::int32_t> vcr_write_extended_format = 1;
  RelaxedAtomic<std::int32_t> wait_at_movie_end = 0;
  RelaxedAtomic<std::int32_t> max_lag = 480;
  // Not persisted: capture turns it off while it runs.
  RelaxedAtomic<std::int32_t> is_frame_skip_enabled = 1;

  friend bool operator==(const CoreCfg&, const CoreCfg&) = default;
};

// CW_USEDEFAULT (0x80000000 as a signed value): the system places the main window.
inline constexpr std::int32_t config_window_default_pos = INT32_MIN;

// Changed on the GUI thread only (strings, lists and maps included).
struct Config {
  enum EncoderType : std::int32_t { VFW = 0, FFmpeg = 1 };

  CoreCfg core;
  std::string ignored_version;
  std::int32_t theme = 2;  // 0 light, 1 dark, 2 system
  std::int32_t st_slot = 0;
  std::int32_t is_unfocused_pause_enabled = 0;
  std::int32_t is_statusbar_enabled = 1;
  std::int32_t statusbar_scale_down = 1;  // not persisted
  std::int32_t statusbar_scale_up = 0;
  std::int32_t statusbar_layout = 1;
  std::string rom_directory = ".\\roms\\";
  std::string plugins_directory = ".\\plugin\\";
  std::string saves_directory = ".\\save\\";
  std::string screenshots_directory = ".\\screenshots\\";
  std::string backups_directory = ".\\backups\\";
  std::vector<std::string> recent_rom_paths;
  std::int32_t is_recent_rom_paths_frozen = 0;
  std::vector<std::string> recent_movie_paths;
  std::int32_t is_recent_movie_paths_frozen = 0;
  std::int32_t is_rombrowser_recursion_enabled = 0;
  std::int32_t capture_mode = 3;
  std::int32_t stop_capture_at_movie_end = 0;
  std::int32_t presenter_type = 0;
  std::int32_t lazy_renderer_init = 1;
  std::int32_t encoder_type = FFmpeg;
  std::int32_t capture_delay = 0;
  std::string ffmpeg_options =
      "-c:v mpeg4 -q:v 3 -c:a aac -b:a 128k -vf \"vflip,format=yuv420p\"";
  std::string ffmpeg_path = "C:\\ffmpeg\\bin\\ffmpeg.exe";
  std::int32_t synchronization_mode = 1;
  std::int32_t keep_default_working_directory = 0;
  std::string lua_script_path;
  std::vector<std::string> recent_lua_script_paths;
  std::int32_t is_recent_scripts_frozen = 0;
  std::int32_t piano_roll_constrain_edit_to_column = 0;
  std::int32_t piano_roll_undo_stack_size = 100;
  std::int32_t piano_roll_keep_selection_visible = 0;
  std::int32_t piano_roll_keep_playhead_visible = 0;
  std::string selected_video_plugin;
  std::string selected_audio_plugin;
  std::string selected_input_plugin;
  std::string selected_rsp_plugin;
  std::int32_t last_movie_type = 1;
  std::string last_movie_author;
  std::int32_t window_x = config_window_default_pos;
  std::int32_t window_y = config_window_default_pos;
  std::int32_t window_width = 640;
  std::int32_t window_height = 480;
  std::int32_t toast_mode = 0;
  std::vector<std::int32_t> rombrowser_column_widths = {24, 240, 240, 120};
  std::int32_t rombrowser_sorted_column = 0;
  std::int32_t rombrowser_sort_ascending = 1;
  std::map<std::string, std::string> persistent_folder_paths;
  std::int32_t settings_tab = 0;
  std::int32_t vcr_0_index = 0;
  std::int32_t increment_slot = 0;
  std::int32_t automatic_update_checking = 1;
  std::int32_t silent_mode = 0;
  std::string seeker_value;
  std::int32_t multi_frame_advance_count = -1;
  std::map<std::string, std::string> silent_mode_dialog_choices;  // answers as decimal text
  std::map<std::string, std::string> trusted_lua_paths;           // only the keys matter
  std::vector<std::string> lua_paths;
  HotkeyMap hotkeys;
  HotkeyMap inital_hotkeys;  // the file key is spelled this way too

  friend bool operator==(const Config&, const Config&) = default;
};

// The live record, read and changed in place by every subsystem.
extern Config g_config;
