// Mixing, gain and table 2's filter: one buffer added into another with a signed gain, a buffer
// scaled in place, and an 8-tap FIR filter whose coefficients are blended from two sets in RDRAM.
// The first filter command of a process also decides which envelope form table 2 uses.
#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

AudioState& S = g_audio;

constexpr uint32_t FILTER_MAX_BYTES = 1920;  // the filter's output scratch: 960 samples

// Host elements of a region.
inline int16_t el(const Mem& b, uint32_t o, uint32_t i) {
  return int16_t(b.raw16(o + 2 * i));
}
inline void set_el(const Mem& b, uint32_t o, uint32_t i, int16_t v) {
  b.set_raw16(o + 2 * i, uint16_t(v));
}

// Table 1 adds the full 32-bit term before clamping; tables 2 and 3 keep the term to 16 bits first,
// so a gain of -1.0 on -32768 adds +32768 in one and -32768 in the others.
void mix(uint32_t src, uint32_t dst, uint32_t elements, int16_t gain, bool wide_term) {
  Mem b = abuf();
  for (uint32_t i = 0; i < elements; ++i) {
    int32_t term = (el(b, src, i) * gain) >> 15;
    if (!wide_term) term = int16_t(term);
    set_el(b, dst, i, clamp16(el(b, dst, i) + term));
  }
}

void fir() {
  const uint32_t save = S.w1 & 0xFFFFFF;
  if (((S.w0 >> 16) & 0xFF) >= 2) {
    S.filter_count = uint16_t(S.w0);
    S.filter_table = save;
    S.filter_table_set = true;
    return;
  }
  // Without a set-up there is no coefficient table: nothing is filtered or written.
  if (!S.filter_table_set) return;

  // Blend the two coefficient sets and write the blend to both.
  int16_t host_c[8];
  for (uint32_t i = 0; i < 8; ++i) {
    int16_t v = int16_t(
        (int16_t(g_rdram.raw16(S.filter_table + 2 * i)) + int16_t(g_rdram.raw16(save + 16 + 2 * i))) >> 1);
    g_rdram.set_raw16(S.filter_table + 2 * i, uint16_t(v));
    g_rdram.set_raw16(save + 16 + 2 * i, uint16_t(v));
    host_c[i] = v;
  }
  int32_t c[8];
  for (uint32_t k = 0; k < 8; ++k) c[k] = host_c[k ^ 1];

  Mem b = abuf();
  const uint32_t len = S.filter_count < FILTER_MAX_BYTES ? S.filter_count : FILTER_MAX_BYTES;
  const uint32_t at = S.w0 & 0xFFFF;
  alignas(4) uint8_t scratch[FILTER_MAX_BYTES + 16];
  Mem out{scratch, 2047};  // indexed below FILTER_MAX_BYTES + 16 only
  int16_t p[8], x[8];
  for (uint32_t k = 0; k < 8; ++k) p[k] = g_rdram.s16(save + 2 * k);
  uint32_t blocks = 0;
  for (; 16 * blocks < len; ++blocks) {
    for (uint32_t k = 0; k < 8; ++k) x[k] = b.s16(at + 16 * blocks + 2 * k);
    for (int n = 0; n < 8; ++n) {
      uint32_t sum = 0x4000;
      for (int k = 0; k < 8; ++k) sum += uint32_t(c[k] * (n - k >= 0 ? x[n - k] : p[8 + n - k]));
      out.set_s16(16 * blocks + 2 * uint32_t(n), int16_t(int32_t(sum) >> 15));
    }
    for (uint32_t k = 0; k < 8; ++k) p[k] = x[k];
  }
  // The last 16 input bytes read (with nothing filtered: the 16 bytes before the samples) carry over.
  const uint32_t last = blocks ? at + 16 * (blocks - 1) : at - 16;
  copy_raw(g_rdram, save, b, last, 16);
  copy_raw(b, at, out, 0, len);
}

}  // namespace

void cmd_mix_1() {
  // A final odd byte counts as a whole element.
  if (S.count != 0) mix(S.w1 >> 16, S.w1 & 0xFFFF, (S.count + 1u) / 2, int16_t(S.w0), true);
}

void cmd_mix_2() {
  uint32_t len = (S.w0 >> 12) & 0xFF0;
  if (len != 0) mix(S.w1 >> 16, S.w1 & 0xFFFF, len / 2, int16_t(S.w0), false);
}

void cmd_mix_3() {
  mix((0x4F0 + (S.w1 >> 16)) & 0xFFFF, (0x4F0 + (S.w1 & 0xFFFF)) & 0xFFFF, 184, int16_t(S.w0), false);
}

void cmd_gain() {
  // An odd byte count is taken as the next lower even one.
  const uint32_t elements = (S.w0 & 0xFFFF) / 2;
  const int32_t whole = (S.w0 >> 20) & 0xF;
  const int32_t fraction = int16_t(((S.w0 >> 16) & 0xF) << 12);
  const uint32_t at = S.w1 >> 16;
  Mem b = abuf();
  for (uint32_t i = 0; i < elements; ++i) {
    int32_t x = el(b, at, i);
    set_el(b, at, i, clamp16(((fraction * x) >> 16) + whole * x));
  }
}

void cmd_filter() {
  if (!S.filter_mode) {
    if ((S.w0 & 0xFFFFFF) == 0) {
      S.short_env_mode = true;
      return;
    }
    S.short_env_mode = false;
    S.filter_mode = true;
  }
  fir();
}

}  // namespace orvo_rsp
