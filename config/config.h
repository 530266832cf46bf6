#pragma once
// Stand-in for the configuration record while its own branch is being built: only the core's block,
// with the members, order and defaults of the real record. Replaced by the full header at merge.
#include <cstdint>

struct CoreCfg {
  uint64_t total_rerecords = 0;
  uint64_t total_frames = 0;
  int32_t core_type = 1;
  int32_t fps_modifier = 100;
  int32_t rom_cache_size = 0;
  int32_t st_screenshot = 0;
  int32_t st_lz4 = 1;
  int32_t is_movie_loop_enabled = 0;
  int32_t is_reset_recording_enabled = 0;
  int32_t st_undo_load = 1;
  int32_t use_summercart = 0;
  int32_t wii_vc_emulation = 0;
  int32_t rcp_lag_emulation = 0;
  double cpu_cf = 1.0;
  double rcp_lag_factor = 1.0;
  int32_t float_exception_emulation = 0;
  int32_t c_eq_s_nan_accurate = 0;
  int32_t accurate_rdp_completion = 0;
  int32_t is_audio_delay_enabled = 1;
  int32_t is_compiled_jump_enabled = 1;
  int32_t seek_savestate_interval = 0;
  int32_t seek_savestate_max_count = 20;
  int32_t vcr_readonly = 0;
  int32_t vcr_backups = 1;
  int32_t vcr_write_extended_format = 1;
  int32_t wait_at_movie_end = 0;
  int32_t max_lag = 480;
  int32_t is_frame_skip_enabled = 1;
};

struct Config {
  CoreCfg core;
};
