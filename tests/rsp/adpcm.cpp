// ADPCM: the codebook load and the decoder's three forms, their flags and the history block.
#include <cstring>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
using orvo_rsp::g_audio;

constexpr uint32_t IN = 0x100, OUT = 0x400, STATE = 0x300000, LOOP_STATE = 0x310000, BOOK = 0x320000;

class Adpcm : public RspTest {
 protected:
  // The input bytes at IN in the console's order.
  void input(const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) set_byte_at(IN + uint32_t(i), bytes[i]);
  }
  // A state block whose samples are base + k; the history is samples 14 and 15 in host element
  // order: host element 14 (the last sample) holds sample 15, element 15 holds sample 14.
  void state_block(uint32_t address, int16_t base) {
    for (uint32_t k = 0; k < 16; ++k) fh::rdram_w16(address + 2 * k, int16_t(base + k));
  }
  void codebook(uint32_t predictor, const std::vector<int16_t>& book1, const std::vector<int16_t>& book2) {
    for (size_t i = 0; i < 8; ++i) fh::rdram_w16(BOOK + 32 * predictor + 2 * uint32_t(i), book1[i]);
    for (size_t i = 0; i < 8; ++i) fh::rdram_w16(BOOK + 32 * predictor + 16 + 2 * uint32_t(i), book2[i]);
  }
  // Decodes with table 1 or 2: set_buffers (in IN, out OUT, count), then the decode.
  void decode(int table, uint32_t count, uint32_t flags, std::vector<Command> before = {}) {
    before.push_back({op(8, IN), OUT << 16 | count});
    before.push_back({op(1, flags), STATE});
    run(table, before);
  }
  int16_t out(uint32_t k) { return sample_at(OUT + 32 + 2 * k); }
};

TEST_F(Adpcm, ZeroCoefficientsGiveTheScaledResiduals) {
  struct Case {
    int table;
    uint32_t flags;  // bit 18: 2-bit mode in table 2
    uint8_t header;
    std::vector<uint8_t> data;
    std::vector<int16_t> expect;
  } cases[] = {
      {1,
       0,
       0x00,
       {0x7F, 0x80, 0x12, 0x34, 0, 0, 0, 0x9A},
       {7, -1, -8, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, -7, -6}},
      {1, 0, 0x30, {0x7F, 0, 0, 0, 0, 0, 0, 0}, {56, -8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {1, 0, 0xB0, {0x7F, 0, 0, 0, 0, 0, 0, 0}, {14336, -2048}},
      {1, 0, 0xC0, {0x7F, 0, 0, 0, 0, 0, 0, 0}, {28672, -4096}},  // 12: unscaled × 4096
      {2, 0, 0xF0, {0x7F, 0, 0, 0, 0, 0, 0, 0}, {28672, -4096}},
      {2, 0x40000, 0x20, {0x1B, 0xE4, 0, 0}, {0, 4, -8, -4, -4, -8, 4, 0}},
      {2, 0x40000, 0xD0, {0x1B}, {0, 8192, -16384, -8192}},
      {2, 0x40000, 0xE0, {0x1B}, {0, 16384, -32768, -16384}},  // 14: unscaled × 16384
      {2, 0x40000, 0xF0, {0x4C}, {16384, 0, -16384, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<uint8_t> bytes{c.header};
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    bytes.resize(c.flags ? 5 : 9, 0);
    input(bytes);
    decode(c.table, 32, c.flags | 0x10000);  // initialised: zero history
    for (size_t k = 0; k < 16; ++k) {
      int16_t want = k < c.expect.size() ? c.expect[k] : 0;
      EXPECT_EQ(out(uint32_t(k)), want) << c.table << " header " << int(c.header) << " sample " << k;
    }
  }
}

TEST_F(Adpcm, OneFrameWorkedOutByHand) {
  // Predictor 1, scale 2; residuals 28 -4 -32 0 4 8 12 16 | -4 4 0 0 -28 -24 0 -16.
  // y0 = (1000·100 + 3000·200 + 2048·28) >> 11 = 757344 >> 11 = 369;
  // y1 = (-2000·100 - 500·200 + 2048·-4 + 3000·28) >> 11 = -224192 >> 11 = -110; and so on, the second
  // group predicting from y6 and y7 of the first.
  codebook(1, {1000, -2000, 300, 0, 0, 0, 0, 4000}, {3000, -500, 0, 0, 0, 0, 0, 100});
  input({0x21, 0x7F, 0x80, 0x12, 0x34, 0xF1, 0x00, 0x9A, 0x0C});
  state_block(STATE, 0);
  fh::rdram_w16(STATE + 28, 100);  // before-last
  fh::rdram_w16(STATE + 30, 200);  // last
  decode(1, 32, 0, {{op(11, 0x40), BOOK}});
  const int16_t want[16] = {369, -110, -31, -46, 11, 13, 22, 236, 352, -81, 10, -1, -28, -66, -29, 44};
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(out(k), want[k]) << k;
  // The state block now holds the frame's samples.
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(fh::rdram_r16(STATE + 2 * k), want[k]) << k;
}

TEST_F(Adpcm, ByteCountsAndTheStateBlock) {
  struct Case {
    int table;
    uint32_t count;  // as a signed 16-bit value
    uint32_t frames;
  } cases[] = {{1, 0, 0}, {1, 0x8000, 0}, {2, 0xFFFF, 0}, {1, 1, 1}, {1, 32, 1}, {1, 33, 2}, {2, 64, 2}};
  for (const Case& c : cases) {
    SetUp();
    // Frames of residual 1 at scale 0: each sample is its predecessor-free residual with zero book.
    std::vector<uint8_t> bytes;
    for (int f = 0; f < 3; ++f) {
      bytes.push_back(0x00);
      for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(0x11 * (f + 1)));
    }
    input(bytes);
    for (uint32_t i = 0; i < 0x100; ++i) set_byte_at(OUT + i, 0xEE);
    state_block(STATE, 500);
    decode(c.table, c.count, 0);
    // The block at OUT holds the state read from RDRAM.
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(sample_at(OUT + 2 * k), 500 + int(k)) << k;
    for (uint32_t f = 0; f < c.frames; ++f)
      for (uint32_t k = 0; k < 16; ++k) ASSERT_EQ(out(16 * f + k), int16_t(f + 1)) << c.count << " " << f;
    EXPECT_EQ(byte_at(OUT + 32 + 32 * c.frames), 0xEE) << c.count;
    // The state written back: the last 16 samples, or the block itself when nothing was decoded.
    for (uint32_t k = 0; k < 16; ++k)
      EXPECT_EQ(fh::rdram_r16(STATE + 2 * k), c.frames ? int16_t(c.frames) : int16_t(500 + k)) << c.count;
  }
}

TEST_F(Adpcm, InitialiseAndLoopFlags) {
  // book1[0] = 2048 makes the first output the before-last history sample (all residuals 0).
  codebook(0, {2048, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0});
  input({0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  state_block(STATE, 100);       // before-last (host element 15 = sample 14) = 114
  state_block(LOOP_STATE, 200);  // 214
  struct Case {
    int table;
    uint32_t flags;
    uint32_t loop_register;
    int16_t first;
  } cases[] = {
      {1, 0x00000, LOOP_STATE, 114},
      {1, 0x20000, LOOP_STATE, 214},
      {1, 0x10000, LOOP_STATE, 0},
      {1, 0x30000, LOOP_STATE, 0},
      {2, 0x20000, LOOP_STATE, 214},
      {1, 0x20000, 0x800000 | LOOP_STATE, 214},  // table 1 keeps the loop address to 23 bits
  };
  for (const Case& c : cases) {
    decode(c.table, 32, c.flags, {{op(11, 0x20), BOOK}, {op(15), c.loop_register}});
    EXPECT_EQ(out(0), c.first) << c.table << " " << c.flags;
    state_block(STATE, 100);
  }
}

TEST_F(Adpcm, Table3Operands) {
  // w0: state address; w1: bit 28 initialise, bits 16-27 count, bits 12-15 input, bits 0-11 output.
  for (uint32_t i = 0; i < 9; ++i) set_byte_at(0x4F0 + 5 + i, i == 0 ? 0x00 : 0x12);
  run(3, {{op(1, STATE), 0x10000000 | 33u << 16 | 5u << 12 | 0x100}});
  const uint32_t out = 0x4F0 + 0x100 + 32;
  EXPECT_EQ(sample_at(out), 1);
  EXPECT_EQ(sample_at(out + 2), 2);
  EXPECT_EQ(sample_at(out + 30), 2);
  // 33 bytes: two frames; the second frame's bytes follow at 0x4F0 + 5 + 9 (all zero here).
  EXPECT_EQ(sample_at(out + 32), 0);
  EXPECT_EQ(fh::rdram_r16(STATE), 0) << "the state is the second frame";
}

TEST_F(Adpcm, LoadCodebookRows) {
  for (uint32_t i = 0; i < 0x200; i += 2) fh::rdram_w16(BOOK + i, int16_t(i / 2 + 1));
  struct Case {
    uint32_t w0_low;
    uint32_t coefficients;
  } cases[] = {{0x000020, 16}, {0xFF0020, 16},  {0x000010, 8},
               {0x000000, 0},  {0x000110, 136}, {0x00FFF0, 136}};
  for (const Case& c : cases) {
    SetUp();
    for (uint32_t i = 0; i < 0x200; i += 2) fh::rdram_w16(BOOK + i, int16_t(i / 2 + 1));
    run(1, {{op(11, c.w0_low), BOOK}});
    for (uint32_t i = 0; i < 256; ++i)
      ASSERT_EQ(g_audio.codebook[i], i < c.coefficients ? int16_t(i + 1) : 0) << c.w0_low << " " << i;
  }
}

TEST_F(Adpcm, PredictorsPastTheCodebookReadZeros) {
  // 17 rows: predictor 8's book1 is row 16, its book2 lies past the end.
  for (uint32_t i = 0; i < 0x200; i += 2) fh::rdram_w16(BOOK + i, 2048);
  state_block(STATE, 0);
  fh::rdram_w16(STATE + 28, 3);  // before-last
  for (uint8_t header : {0x08, 0x0F}) {
    input({header, 0x10, 0, 0, 0, 0, 0, 0, 0});
    decode(1, 32, 0, {{op(11, 0xFFF0), BOOK}});
    // Predictor 8: y = 2048·before-last + 2048·x (book2 zero) → 3 + x; predictor 15: x alone.
    EXPECT_EQ(out(0), header == 8 ? 4 : 1) << int(header);
    EXPECT_EQ(out(1), header == 8 ? 3 : 0) << int(header);
    state_block(STATE, 0);
    fh::rdram_w16(STATE + 28, 3);
  }
}

}  // namespace
