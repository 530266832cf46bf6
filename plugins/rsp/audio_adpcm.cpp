// ADPCM decoding: the codebook load and the three forms of the decoder (4-bit frames of 9 bytes, and
// table 2's 2-bit frames of 5 bytes), with the decoder's history carried in a 32-byte RDRAM block.
#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

AudioState& S = g_audio;

constexpr uint32_t CODEBOOK_ROWS = 17;  // 136 coefficients

// in and out are working-buffer offsets; state and loop_state are RDRAM addresses.
struct Decode {
  uint32_t in, out;
  // Length of the output, not the input; zero or negative decodes no frames.
  int32_t bytes;
  uint32_t state, loop_state;
  bool init, loop, two_bit;
};

// 16 residuals of one frame, scaled.
void residuals(const Mem& b, uint32_t& pos, uint32_t in, uint32_t scale, bool two_bit, int32_t r[16]) {
  if (two_bit) {
    int32_t mul = scale < 14 ? (1 << scale) : 16384;
    for (int i = 0; i < 4; ++i) {
      uint8_t byte = b.u8(in + pos++);
      for (int j = 0; j < 4; ++j) {
        // The top two bits come first, as two's complement: byte 0x1B gives 0, 1, -2, -1 before
        // scaling.
        int32_t v = (byte >> (6 - 2 * j)) & 3;
        r[4 * i + j] = (v >= 2 ? v - 4 : v) * mul;
      }
    }
  } else {
    // Scales of 12 and above all multiply by 4096.
    int32_t mul = scale < 12 ? (1 << scale) : 4096;
    for (int i = 0; i < 8; ++i) {
      uint8_t byte = b.u8(in + pos++);
      int32_t hi = byte >> 4, lo = byte & 15;
      r[2 * i] = (hi >= 8 ? hi - 16 : hi) * mul;
      r[2 * i + 1] = (lo >= 8 ? lo - 16 : lo) * mul;
    }
  }
}

void decode(const Decode& d) {
  Mem b = abuf();
  // With init set, these zeros are the history the first frame predicts from.
  b.clear(d.out, 32);
  if (!d.init) copy_raw(b, d.out, g_rdram, d.loop ? d.loop_state : d.state, 32);
  // Samples are swapped in pairs, so offset 28 holds sample 15, the newest, and offset 30 holds
  // sample 14.
  int32_t last = int16_t(b.raw16(d.out + 28));
  int32_t before_last = int16_t(b.raw16(d.out + 30));

  // A frame yields 32 bytes, so a partial one is decoded whole: 33 bytes give 2 frames.
  uint32_t frames = d.bytes <= 0 ? 0 : (uint32_t(d.bytes) + 31) / 32;
  uint32_t pos = 0, out = d.out + 32;
  for (uint32_t f = 0; f < frames; ++f) {
    uint8_t header = b.u8(d.in + pos++);
    uint32_t scale = header >> 4, predictor = header & 15;
    int32_t r[16];
    residuals(b, pos, d.in, scale, d.two_bit, r);
    const int16_t* book1 = S.codebook + 16 * predictor;
    const int16_t* book2 = book1 + 8;
    for (int g = 0; g < 2; ++g) {
      const int32_t* x = r + 8 * g;
      int32_t y[8];
      for (int i = 0; i < 8; ++i) {
        // The sums wrap in 32 bits as the vector unit's do.
        uint32_t acc = uint32_t(book1[i] * before_last) + uint32_t(book2[i] * last) + uint32_t(2048 * x[i]);
        // Earlier samples of the group feed in through their residuals, not their clamped results:
        // for i = 2 this adds book2[1] * x[0] and book2[0] * x[1].
        for (int j = 0; j < i; ++j) acc += uint32_t(book2[i - 1 - j] * x[j]);
        y[i] = clamp16(int32_t(acc) >> 11);
      }
      // Host element i holds sample i ^ 1.
      for (int i = 0; i < 8; ++i) b.set_raw16(out + 2 * i, uint16_t(y[i ^ 1]));
      out += 16;
      before_last = y[6];
      last = y[7];
    }
  }
  // Saves the last 16 samples for the next call; with no frames, out - 32 is d.out, so the
  // starting history is written back.
  copy_raw(g_rdram, d.state, b, out - 32, 32);
}

}  // namespace

void cmd_load_codebook() {
  uint32_t rows = (S.w0 >> 4) & 0xFFF;
  if (rows > CODEBOOK_ROWS) rows = CODEBOOK_ROWS;
  uint32_t src = S.w1 & 0xFFFFFF;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t j = 0; j < 8; ++j) S.codebook[8 * r + j] = g_rdram.s16(src + 16 * r + 2 * j);
}

// A count of 0x8000 or more turns negative here and decodes nothing.
void cmd_adpcm_1() {
  decode({S.in_offset, S.out_offset, int16_t(S.count), S.w1 & 0xFFFFFF, S.loop_address & 0x7FFFFF,
          (S.w0 & 0x10000) != 0, (S.w0 & 0x20000) != 0, false});
}

void cmd_adpcm_2() {
  decode({S.in_offset, S.out_offset, int16_t(S.count), S.w1 & 0xFFFFFF, S.loop_address, (S.w0 & 0x10000) != 0,
          (S.w0 & 0x20000) != 0, (S.w0 & 0x40000) != 0});
}

// Offsets and length come from the command words, not the buffer registers; the 12-bit length
// cannot be negative.
void cmd_adpcm_3() {
  decode({0x4F0 + ((S.w1 >> 12) & 0xF), 0x4F0 + (S.w1 & 0xFFF), int32_t((S.w1 >> 16) & 0xFFF),
          S.w0 & 0xFFFFFF, S.loop_address, (S.w1 & 0x10000000) != 0, (S.w1 & 0x20000000) != 0, false});
}

}  // namespace orvo_rsp
