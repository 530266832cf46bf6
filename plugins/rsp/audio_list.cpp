// The audio interpreter's state, its three command tables and the list walk.
#include "plugins/rsp/audio_list.h"

#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

AudioState g_audio;
Mem g_rdram{nullptr, RDRAM_BYTES - 1};

void cmd_nothing() {}

namespace {

struct Entry {
  int number;
  AudioCommand command;
};

// A table from its defined entries; every other number does nothing.
template <size_t N>
constexpr auto make_table(const Entry (&entries)[N]) {
  struct Table {
    AudioCommand c[AUDIO_TABLE_SIZE];
  } t{};
  for (auto& c : t.c) c = cmd_nothing;
  for (const Entry& e : entries) t.c[e.number] = e.command;
  return t;
}

constexpr Entry TABLE1[] = {
    {1, cmd_adpcm_1},    {2, cmd_clear_buffer_1}, {3, cmd_envelope_mix_1}, {4, cmd_load_buffer_1},
    {5, cmd_resample_1}, {6, cmd_save_buffer_1},  {8, cmd_set_buffers_1},  {9, cmd_set_volume_1},
    {10, cmd_move_12},   {11, cmd_load_codebook}, {12, cmd_mix_1},         {13, cmd_interleave_1},
    {15, cmd_set_loop},
};
constexpr Entry TABLE2[] = {
    {1, cmd_adpcm_2},
    {2, cmd_clear_buffer_2},
    {5, cmd_resample_2},
    {7, cmd_filter},
    {8, cmd_set_buffers_2},
    {9, cmd_duplicate},
    {10, cmd_move_12},
    {11, cmd_load_codebook},
    {12, cmd_mix_2},
    {13, cmd_interleave_2},
    {14, cmd_gain},
    {15, cmd_set_loop},
    {17, cmd_copy_every_other},
    {18, cmd_envelope_setup_1},
    {19, cmd_envelope_mix_2},
    {20, cmd_load_buffer_2},
    {21, cmd_save_buffer_2},
    {22, cmd_envelope_setup_2},
    {24, cmd_gain},
    {26, cmd_duplicate},
};
// Table 3's command 8 names an RDRAM address that nothing uses: it does nothing.
constexpr Entry TABLE3[] = {
    {1, cmd_adpcm_3},
    {2, cmd_clear_buffer_3},
    {3, cmd_envelope_mix_3},
    {4, cmd_load_buffer_3},
    {5, cmd_resample_3},
    {6, cmd_save_buffer_3},
    {7, cmd_mp3},
    {9, cmd_set_volume_3},
    {10, cmd_move_3},
    {11, cmd_load_codebook},
    {12, cmd_mix_3},
    {13, cmd_interleave_3},
    {15, cmd_set_loop},
};

constexpr auto T1 = make_table(TABLE1);
constexpr auto T2 = make_table(TABLE2);
constexpr auto T3 = make_table(TABLE3);

// The table of the running task, copied at its start.
AudioCommand current[AUDIO_TABLE_SIZE];

}  // namespace

const AudioCommand* audio_table(int n) {
  return n == 1 ? T1.c : n == 2 ? T2.c : T3.c;
}

void audio_run_list(uint32_t* rdram, int table, uint32_t data_ptr, uint32_t data_size, uint64_t* counter) {
  const AudioCommand* t = audio_table(table);
  for (int i = 0; i < AUDIO_TABLE_SIZE; ++i) current[i] = t[i];
  g_rdram = Mem{reinterpret_cast<uint8_t*>(rdram), RDRAM_BYTES - 1};
  if (data_size < 4) return;
  const uint64_t words = data_size / 4;
  for (uint64_t k = 0; k < words; k += 2) {
    uint64_t at = uint64_t(data_ptr) + 4 * k;
    if (at + 8 > RDRAM_BYTES) break;  // the list ends where RDRAM does
    g_audio.w0 = g_rdram.raw32(uint32_t(at));
    g_audio.w1 = g_rdram.raw32(uint32_t(at + 4));
    if (counter) ++*counter;
    // Command numbers past the table (the byte reaches 255) do nothing.
    uint32_t number = g_audio.w0 >> 24;
    if (number < AUDIO_TABLE_SIZE) current[number]();
  }
}

void audio_reset_state() {
  g_audio = AudioState{};
}

uint8_t* audio_working_buffer() {
  return g_audio.buffer;
}

}  // namespace orvo_rsp
