// Audio commands that set buffer registers or move, clear and arrange data in the working buffer.
// Loads and saves are raw block copies (the buffer has RDRAM's layout); moves and interleaving work
// sample by sample in the console's order.
#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

constexpr uint32_t T3_BASE = 0x4F0;  // table 3's buffers sit at fixed offsets from here

AudioState& S = g_audio;

// Sample k of the buffer at offset o (emulated addressing).
inline int16_t sample(uint32_t o, uint32_t k) {
  return abuf().s16(o + 2 * k);
}
inline void set_sample(uint32_t o, uint32_t k, int16_t v) {
  abuf().set_s16(o + 2 * k, v);
}

void load(uint32_t buffer_offset, uint32_t length) {
  copy_raw(abuf(), buffer_offset, g_rdram, S.w1 & 0xFFFFFC, length);
}
void save(uint32_t buffer_offset, uint32_t length) {
  copy_raw(g_rdram, S.w1 & 0xFFFFFC, abuf(), buffer_offset, length);
}
// Tables 2 and 3: the 12-bit length field of w0 rounded up to a multiple of 4.
uint32_t field_length() {
  return ((S.w0 >> 12) + 3) & 0xFFC;
}

// Byte by byte in ascending order: a move toward higher offsets that overlaps repeats data.
void move_bytes(uint32_t src, uint32_t dst, uint32_t n) {
  Mem b = abuf();
  for (uint32_t i = 0; i < n; ++i) b.set_u8(dst + i, b.u8(src + i));
}

// g pairs of 4 bytes per channel: 2g samples from each, alternating first, second.
void interleave(uint32_t out, uint32_t first, uint32_t second, uint32_t samples) {
  for (uint32_t k = 0; k < samples; ++k) {
    int16_t a = sample(first, k), b = sample(second, k);
    set_sample(out, 2 * k, a);
    set_sample(out, 2 * k + 1, b);
  }
}

}  // namespace

void cmd_set_buffers_1() {
  if (S.w0 & 0x80000) {
    S.aux_a = uint16_t(S.w0);
    S.aux_c = uint16_t(S.w1 >> 16);
    S.aux_e = uint16_t(S.w1);
  } else {
    cmd_set_buffers_2();
  }
}

void cmd_set_buffers_2() {
  S.in_offset = uint16_t(S.w0);
  S.out_offset = uint16_t(S.w1 >> 16);
  S.count = uint16_t(S.w1);
}

void cmd_clear_buffer_1() {
  abuf().clear(S.w0 & 0xFFFC, (S.w1 + 3) & 0xFFFC);
}
void cmd_clear_buffer_2() {
  abuf().clear(S.w0 & 0xFFFF, S.w1 & 0xFFFF);
}
void cmd_clear_buffer_3() {
  abuf().clear(T3_BASE + (S.w0 & 0xFFFF), S.w1 & 0xFFFF);
}

void cmd_load_buffer_1() {
  if (S.count != 0) load(S.in_offset & 0xFFFC, (S.count + 3) & 0xFFFC);
}
void cmd_load_buffer_2() {
  load(S.w0 & 0xFFFC, field_length());
}
void cmd_load_buffer_3() {
  load(T3_BASE + (S.w0 & 0xFFC), field_length());
}

void cmd_save_buffer_1() {
  if (S.count != 0) save(S.out_offset & 0xFFFC, (S.count + 3) & 0xFFFC);
}
void cmd_save_buffer_2() {
  save(S.w0 & 0xFFFC, field_length());
}
void cmd_save_buffer_3() {
  save(T3_BASE + (S.w0 & 0xFFC), field_length());
}

void cmd_move_12() {
  if ((S.w1 & 0xFFFF) == 0) return;
  move_bytes(S.w0 & 0xFFFF, S.w1 >> 16, (S.w1 + 3) & 0xFFFC);
}

void cmd_move_3() {
  move_bytes(T3_BASE + (S.w0 & 0xFFFF), T3_BASE + (S.w1 >> 16), (S.w1 + 3) & 0xFFFC);
}

void cmd_set_loop() {
  S.loop_address = S.w1 & 0xFFFFFF;
}

void cmd_duplicate() {
  uint32_t n = (S.w0 >> 16) & 0xFF;
  if (n == 0) return;
  Mem b = abuf();
  uint8_t copy[128];
  Mem c{copy, 127};
  copy_raw(c, 0, b, S.w0 & 0xFFFF, 128);
  uint32_t dst = S.w1 >> 16;
  for (uint32_t i = 0; i < n; ++i) copy_raw(b, dst + 128 * i, c, 0, 128);
}

void cmd_interleave_1() {
  uint32_t g = S.count >> 2;
  if (g != 0) interleave(S.out_offset, S.w1 & 0xFFFF, S.w1 >> 16, 2 * g);
}

// The channels in the opposite order to table 1's; an own length and output when the field is set.
void cmd_interleave_2() {
  uint32_t f = (S.w0 >> 12) & 0xFF0;
  uint32_t g = (f != 0 ? f : S.count) >> 2;
  uint32_t out = f != 0 ? (S.w0 & 0xFFFF) : S.out_offset;
  if (g != 0) interleave(out, S.w1 >> 16, S.w1 & 0xFFFF, 2 * g);
}

void cmd_interleave_3() {
  interleave(T3_BASE, 0x9D0, 0xB40, 184);
}

void cmd_copy_every_other() {
  uint32_t n = S.w0 & 0xFFFF, src = S.w1 >> 16, dst = S.w1 & 0xFFFF;
  for (uint32_t k = 0; k < n; ++k) set_sample(dst, k, sample(src, 2 * k));
}

}  // namespace orvo_rsp
