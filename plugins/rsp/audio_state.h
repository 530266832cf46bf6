#pragma once
// The audio command interpreter's state and the command routines, shared by the files of the
// interpreter (buffers, ADPCM, resampling, envelopes, mixing). The state is one record owned by
// audio_list.cpp; it lives for the whole process and only the test hook resets it.
// Only the emulation thread runs commands.
#include <cstdint>

#include "plugins/rsp/rsp_memory.h"

namespace orvo_rsp {

struct AudioState {
  uint32_t w0 = 0, w1 = 0;  // the command being executed

  // Buffer registers: 16-bit offsets into the working buffer and a byte count.
  uint16_t in_offset = 0, out_offset = 0, count = 0, aux_a = 0, aux_c = 0, aux_e = 0;
  uint32_t loop_address = 0;

  int16_t vol_left = 0, vol_right = 0, vol_target_left = 0, vol_target_right = 0;
  int16_t env_dry = 0, env_wet = 0;
  int32_t vol_rate_left = 0, vol_rate_right = 0;

  // 136 coefficients are loadable; the rest stay 0 so that any predictor (0-15) reads zeros past them.
  int16_t codebook[256] = {};

  // The envelope mixers' record as last loaded from or saved to RDRAM (words in host order).
  uint32_t mixer[20] = {};

  // Table 2's envelope levels and steps.
  uint16_t env_level[6] = {};
  uint32_t env_step_a = 0, env_step_b = 0, env_step_c = 0;

  // Table 2's filter registers (the coefficient table is remembered by RDRAM offset once set up) and
  // mode flags.
  uint16_t filter_count = 0;
  uint32_t filter_table = 0;
  bool filter_table_set = false;
  bool filter_mode = false;
  bool short_env_mode = false;

  alignas(16) uint8_t buffer[ABUF_BYTES] = {};
  alignas(16) uint8_t mp3_work[SPMEM_BYTES] = {};
};

extern AudioState g_audio;
// RDRAM of the running task.
extern Mem g_rdram;

inline Mem abuf() {
  return Mem{g_audio.buffer, ABUF_BYTES - 1};
}

using AudioCommand = void (*)();
constexpr int AUDIO_TABLE_SIZE = 32;
// Table n (1-3) of the three command sets.
const AudioCommand* audio_table(int n);

void cmd_nothing();

// Buffer commands (audio_buffers.cpp).
void cmd_set_buffers_1();
void cmd_set_buffers_2();
void cmd_clear_buffer_1();
void cmd_clear_buffer_2();
void cmd_clear_buffer_3();
void cmd_load_buffer_1();
void cmd_load_buffer_2();
void cmd_load_buffer_3();
void cmd_save_buffer_1();
void cmd_save_buffer_2();
void cmd_save_buffer_3();
void cmd_move_12();
void cmd_move_3();
void cmd_set_loop();
void cmd_duplicate();
void cmd_interleave_1();
void cmd_interleave_2();
void cmd_interleave_3();
void cmd_copy_every_other();

// ADPCM (audio_adpcm.cpp).
void cmd_load_codebook();
void cmd_adpcm_1();
void cmd_adpcm_2();
void cmd_adpcm_3();

// Resampling (audio_resample.cpp).
void cmd_resample_1();
void cmd_resample_2();
void cmd_resample_3();

// Volumes and envelopes (audio_envelope.cpp).
void cmd_set_volume_1();
void cmd_set_volume_3();
void cmd_envelope_mix_1();
void cmd_envelope_mix_2();
void cmd_envelope_mix_3();
void cmd_envelope_setup_1();
void cmd_envelope_setup_2();

// Mixing, gain and filtering (audio_mix.cpp).
void cmd_mix_1();
void cmd_mix_2();
void cmd_mix_3();
void cmd_gain();
void cmd_filter();

// MP3 synthesis (audio_mp3.cpp): one granule at RDRAM w1 & 0xFFFFFF from FIFO position w0 & 0x1E.
void mp3_synthesize(uint32_t w0, uint32_t w1);
void cmd_mp3();

// The synthesis window (audio_mp3_window.cpp). mp3_standard_window(i) is the standard's D[i] as the
// integer D[i] * 65536, i = 0..511. mp3_window() is the command's table derived from it: 33 rows of
// 32 entries, row r holding d(r + 32a) for a = 0..15 twice over, where d is D scaled so that D[256]
// becomes 32767 and rounded.
constexpr int MP3_WINDOW_ROWS = 33;
constexpr int MP3_WINDOW_ENTRIES = 32 * MP3_WINDOW_ROWS;
int32_t mp3_standard_window(int i);
const int16_t* mp3_window();

}  // namespace orvo_rsp
