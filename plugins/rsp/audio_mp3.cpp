// Table 3's MP3 synthesis: the polyphase synthesis filterbank turning one granule of subband samples
// (18 blocks of 32) into 576 PCM samples in place in RDRAM, in 16-bit fixed point. The FIFO of
// matrixing results lives in the private work area and carries over between commands: a granule's
// output depends on the previous 15 blocks, so the game passes the FIFO position on in w0.
#include <cmath>
#include <cstring>

#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

AudioState& S = g_audio;

constexpr uint32_t HALF_A = 0x8A0, HALF_B = 0xAC0;
constexpr double PI = 3.14159265358979323846;

// Matrixing coefficients cos((16 + i)(2k + 1)π/64) in 1.15 fixed point (32-bit, as cos 0 = 1 fits
// nowhere else), for the 33 stored outputs: V[0..15] and V[32..48].
struct Matrix {
  int32_t c[33][32];
};
const Matrix& matrix() {
  static const Matrix m = [] {
    Matrix r{};
    for (int row = 0; row < 33; ++row) {
      int i = row < 16 ? row : row + 16;
      for (int k = 0; k < 32; ++k)
        r.c[row][k] = int32_t(std::lround(32768.0 * std::cos((16 + i) * (2 * k + 1) * PI / 64)));
    }
    return r;
  }();
  return m;
}

inline Mem work() {
  return Mem{S.mp3_work, SPMEM_BYTES - 1};
}
// Sets the cell at byte offset `at` (even, 0..30) of `line` in the half at `base`.
inline void set_cell(uint32_t base, uint32_t line, uint32_t at, int16_t v) {
  work().set_raw16(base + 32 * line + at, uint16_t(v));
}
// t(v, w): the windowing product kept to 16 bits (as an unsigned term of a wrapping sum).
inline uint32_t t(int16_t v, int16_t w) {
  return uint32_t((int32_t(v) * w + 0x4000) >> 15);
}

}  // namespace

void mp3_synthesize(uint32_t w0, uint32_t w1) {
  const Matrix& m = matrix();
  const int16_t* window = mp3_window();
  const uint32_t a = w1 & 0xFFFFFF;
  uint32_t p = w0 & 0x1E;
  Mem wk = work();
  copy_raw(wk, 0xCE8, g_rdram, a, 8);
  const uint32_t h0 = wk.raw32(0xCE8), h1 = wk.raw32(0xCEC);
  const int32_t gain_first = int16_t(h0 >> 16);
  bool current_a = true;  // the first block of every command starts in the half at 0x8A0
  for (uint32_t c = 0; c < 3; ++c) {
    copy_raw(wk, 0xCF0, g_rdram, a + 8 + 0x180 * c, 0x180);
    for (uint32_t b = 0; b < 6; ++b) {
      const uint32_t cur = current_a ? HALF_A : HALF_B, other = current_a ? HALF_B : HALF_A;
      int32_t s[32];
      for (uint32_t k = 0; k < 32; ++k) s[k] = wk.s16(0xCF0 + 64 * b + 2 * k);
      for (uint32_t row = 0; row < 33; ++row) {
        // Only the 16 bits above the rounding bit are kept, so the sum may wrap at 32 bits.
        uint32_t sum = 0x4000;
        for (int k = 0; k < 32; ++k) sum += uint32_t(m.c[row][k]) * uint32_t(s[k]);
        const int16_t v = int16_t(uint16_t(sum >> 15));
        if (row < 16)
          set_cell(cur, row, p, v);
        else
          set_cell(other, row - 16, p, v);
      }
      // The current half's 17 lines, cell by cell (host order, cell x at byte offset 2x). Cell x
      // holds the block of age (x - p/2) mod 16; the window rows are read from entry 16 - p/2 on so
      // that entry x of the slice belongs to the same age.
      int16_t line[17][16];
      std::memcpy(line, S.mp3_work + cur, sizeof line);
      const uint32_t from = 16 - (p >> 1);
      // The mirrored samples add the odd ages and subtract the even ones.
      bool odd_age[16];
      for (uint32_t x = 0; x < 16; ++x) odd_age[x] = ((x + (p >> 1)) & 1) != 0;
      int16_t out[32];
      for (uint32_t j = 0; j < 16; ++j) {
        const int16_t* direct_row = window + 32 * j + from;
        const int16_t* mirror_row = window + 32 * (32 - j) + from;
        uint32_t direct = 0, mirrored = 0;
        for (uint32_t x = 0; x < 16; ++x) {
          direct += t(line[j][x], direct_row[x]);
          const uint32_t term = t(line[j][x], mirror_row[x]);
          mirrored += odd_age[x] ? term : 0u - term;
        }
        out[j] = int16_t(uint16_t(direct));
        if (j != 0) out[32 - j] = int16_t(uint16_t(mirrored));
      }
      // Sample 16 reads only the odd ages (the even ones hold V[16] = 0), keeps 32 bits and takes
      // the whole header word 0 as a 16.16 factor.
      const int16_t* middle_row = window + 32 * 16 + from;
      int32_t mid = 0;
      for (uint32_t x = 0; x < 16; ++x)
        if (odd_age[x]) mid += (int32_t(line[16][x]) * middle_row[x] + 0x4000) >> 15;
      out[16] = int16_t(uint16_t(uint64_t(int64_t(mid) * int32_t(h0)) >> 16));

      const int32_t gain_second = int16_t(((p & 2) ? h1 : h0) >> 16);
      for (uint32_t j = 0; j < 32; ++j) {
        if (j == 16) continue;
        int32_t v = out[j] * (j < 16 ? gain_first : gain_second);
        out[j] = int16_t(v > 32767 ? 32767 : v < -32767 ? -32767 : v);
      }
      for (uint32_t j = 0; j < 32; ++j) wk.set_s16(0xE70 + 64 * b + 2 * j, out[j]);
      p = (p - 2) & 0x1E;
      current_a = !current_a;
    }
    copy_raw(g_rdram, a + 0x180 * c, wk, 0xE70, 0x180);
  }
}

void cmd_mp3() {
  mp3_synthesize(S.w0, S.w1);
}

}  // namespace orvo_rsp
