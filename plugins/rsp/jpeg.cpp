#include "plugins/rsp/jpeg.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "plugins/rsp/rsp_memory.h"

namespace orvo_rsp {

namespace {

constexpr uint32_t SP_STATUS = 20 / 4, SP_SIGNAL0 = 0x80;
constexpr uint32_t FLAG_NO_RECORD = 1;
constexpr uint32_t RECORD_BYTES = 24;

// The job record: picture, macroblocks, mode, luma, Cb and Cr quantisation tables.
struct Job {
  uint32_t picture, macroblocks, mode, luma, cb, cr;
};
Job job;

// Natural 8×8 position of each zig-zag index.
constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A rounded product of Q15 operands: the sum of products is taken modulo 2^32.
inline int16_t R(uint32_t s) {
  return int16_t((2 * s + 0x8000) >> 16);
}
// Products for R: 16-bit operands, or an exact 17-bit sum times a 16-bit factor, modulo 2^32.
inline uint32_t P(int32_t a, int32_t b) {
  return uint32_t(int64_t(a) * b);
}
// Bits 16-31 of an unsigned 16-bit factor times a signed 16-bit value.
inline int16_t hi(uint16_t k, int16_t v) {
  return int16_t((int32_t(k) * v) >> 16);
}

struct Constants {
  int16_t u[30];
};

// One 8-point pass. Returns the eight outputs of the first pass, or (second pass) the pixel values.
void idct8(const int16_t x[8], const Constants& c, bool second, int16_t out[8]) {
  const int16_t* U = c.u;
  int16_t a1 = R(P(x[1], U[16]) + P(x[7], U[17])), a2 = R(P(x[5], U[18]) + P(x[3], U[19]));
  int16_t a3 = R(P(x[3], U[18]) + P(x[5], U[20])), a4 = R(P(x[7], U[16]) + P(x[1], U[21]));
  int16_t e0 = R(P(x[0], U[24]) + P(x[4], U[25])), e1 = R(P(int32_t(x[0]) + x[4], U[24]));
  int16_t d1 = int16_t(a4 - a3), d2 = int16_t(a1 - a2), s1 = int16_t(a1 + a2), s2 = int16_t(a3 + a4);
  int16_t b1 = R(P(d1, U[24]) + P(d2, U[25])), b2 = R(P(int32_t(d1) + d2, U[24]));
  int16_t f1 = R(P(x[6], U[26]) + P(x[2], U[28])), f2 = R(P(x[2], U[26]) + P(x[6], U[27]));
  int16_t g0 = int16_t(e1 + f1), g1 = int16_t(e0 + f2), g2 = int16_t(e0 - f2), g3 = int16_t(e1 - f1);
  if (!second) {
    const int16_t t[8] = {int16_t(g0 + s2), int16_t(g1 + b2), int16_t(g2 + b1), int16_t(g3 + s1),
                          int16_t(g3 - s1), int16_t(g2 - b1), int16_t(g1 - b2), int16_t(g0 - s2)};
    std::memcpy(out, t, sizeof t);
    return;
  }
  // The sums are not wrapped before they are scaled.
  const int32_t u1 = U[1], u2 = U[2];
  const int32_t w0 = int32_t(g0) + s2, w1 = int32_t(g1) + b2, w2 = int32_t(g2) + b1, w3 = int32_t(g3) + s1;
  out[0] = R(P(w0, u1));
  out[1] = R(P(w1, u1));
  out[2] = R(P(w2, u1));
  out[3] = R(P(w3, u1));
  out[4] = R(P(s1, u2) + P(w3, u1));
  out[5] = R(P(b1, u2) + P(w2, u1));
  out[6] = R(P(b2, u2) + P(w1, u1));
  out[7] = R(P(s2, u2) + P(w0, u1));
}

// Dequantised coefficients of one block (natural order) to its 8×8 values, row-major.
void idct_block(int16_t block[64], const Constants& c) {
  int16_t t[64];
  for (int v = 0; v < 8; ++v) idct8(block + 8 * v, c, false, t + 8 * v);
  for (int u = 0; u < 8; ++u) {
    int16_t col[8], px[8];
    for (int k = 0; k < 8; ++k) col[k] = t[8 * k + u];
    idct8(col, c, true, px);
    for (int k = 0; k < 8; ++k) block[8 * k + u] = px[k];
  }
}

int16_t clamp_component(int16_t v, int16_t top) {
  if (v <= 0) return 0;
  if (v >= top) return top;
  return v;
}

void warn(const OrvoRspHost& host, const char* text) {
  if (host.log_warn) host.log_warn(text);
}

}  // namespace

void jpeg_reset_state() {
  job = Job{};
}

void jpg_uncompress(const uint32_t* task, const OrvoRspHost& host) {
  const Mem rdram{reinterpret_cast<uint8_t*>(host.rdram), RDRAM_BYTES - 1};
  // Without a record of its own a task would re-run a stale one (or none): it is skipped.
  if (task[1] & FLAG_NO_RECORD) {
    warn(host, "jpg_uncompress: !flags");
    return;
  }
  uint32_t size = task[13] < RECORD_BYTES ? task[13] : RECORD_BYTES;
  Mem record{reinterpret_cast<uint8_t*>(&job), 31};
  copy_raw(record, 0, rdram, task[12], size);
  // The block positions assume four or six blocks per macroblock.
  if (job.mode != 0 && job.mode != 2) {
    std::string text = fmt::format("[RSP] jpg_uncompress: mode {} not supported, task skipped", job.mode);
    warn(host, text.c_str());
    return;
  }

  Constants c;
  for (uint32_t j = 0; j < 30; ++j) c.u[j] = rdram.s16(task[6] + 2 * j);
  const int16_t* U = c.u;
  const uint32_t blocks = job.mode + 4, luma_blocks = job.mode + 2;
  const uint32_t macroblock_bytes = job.mode != 0 ? 768 : 512;

  // A picture cannot hold more macroblocks than RDRAM does: a larger count would only decode the
  // wrapped memory over and over.
  const uint32_t macroblocks =
      job.macroblocks < RDRAM_BYTES / macroblock_bytes ? job.macroblocks : RDRAM_BYTES / macroblock_bytes;
  uint32_t picture = job.picture;
  for (uint32_t m = 0; m < macroblocks; ++m) {
    int16_t data[6][64];
    for (uint32_t b = 0; b < blocks; ++b) {
      const uint32_t table = b < luma_blocks ? job.luma : b == luma_blocks ? job.cb : job.cr;
      for (uint32_t i = 0; i < 64; ++i) {
        uint32_t z = 64 * b + i;
        int16_t coefficient = rdram.s16(picture + 2 * z), q = rdram.s16(table + 2 * i);
        data[b][ZIGZAG[i]] = int16_t(uint32_t(coefficient) * uint32_t(q) * uint32_t(U[0]));
      }
      idct_block(data[b], c);
    }
    if (job.mode == 0) {
      warn(host, "h==0");
    } else {
      const int16_t* cb = data[4];
      const int16_t* cr = data[5];
      for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
          const int16_t* luma = data[2 * (y >= 8) + (x >= 8)];
          int16_t Y = int16_t(luma[8 * (y & 7) + (x & 7)] + U[15]);
          int16_t w = (x & 1) ? U[7] : U[6];
          int16_t vb = int16_t(cb[8 * (y >> 1) + (x >> 1)] * w);
          int16_t vr = int16_t(cr[8 * (y >> 1) + (x >> 1)] * w);
          int16_t red = int16_t(Y + vr + hi(uint16_t(U[8]), vr));
          int16_t green = int16_t(Y - hi(uint16_t(U[10]), vr) - hi(uint16_t(U[9]), vb));
          int16_t blue = int16_t(Y + vb + hi(uint16_t(U[11]), vb));
          red = clamp_component(red, U[12]);
          green = clamp_component(green, U[12]);
          blue = clamp_component(blue, U[12]);
          const uint16_t scale = uint16_t(U[14]);
          uint16_t pixel = uint16_t(hi(scale, red) * U[3]) | uint16_t(hi(scale, green) * U[4]) |
                           uint16_t(hi(scale, blue) * U[5]) | uint16_t(U[6]);
          rdram.set_s16(picture + 2 * (16 * y + x), int16_t(pixel));
        }
      }
    }
    picture += macroblock_bytes;
    if (m + 1 < macroblocks && (host.sp_regs[SP_STATUS] & SP_SIGNAL0)) break;
  }
}

}  // namespace orvo_rsp
