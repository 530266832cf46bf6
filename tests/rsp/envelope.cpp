// Volumes and envelope mixing: table 1's block ramps, table 3's per-sample ramps on fixed buffers,
// table 2's levels and steps, and the shared ramp record in RDRAM.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
using orvo_rsp::g_audio;

constexpr uint32_t RECORD = 0x300000;
// Table 1's buffers: input, dry right (out), dry left (aux_a), wet right (aux_c), wet left (aux_e).
constexpr uint32_t IN = 0x1000, DRY_R = 0x2000, DRY_L = 0x3000, WET_R = 0x4000, WET_L = 0x5000;

int16_t mulr(int a, int b) {
  return int16_t((a * b + 0x4000) >> 15);
}
int16_t sat(int v) {
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

uint32_t record_word(int w) {
  return fh::rdram_r32(RECORD + 4 * w);
}

class Envelope : public RspTest {
 protected:
  void constant_input(uint32_t at, int16_t x, uint32_t samples) {
    for (uint32_t k = 0; k < samples; ++k) set_sample_at(at + 2 * k, x);
  }
  // Table 1 set-up: buffers, gains, start volumes and targets with their rates.
  std::vector<Command> setup_1(uint32_t count, int16_t dry, int16_t wet, int16_t left, int16_t right,
                               int16_t target_left, int32_t rate_left, int16_t target_right,
                               int32_t rate_right) {
    return {{op(8, IN), DRY_R << 16 | count},
            {op(8, 0x80000 | DRY_L), WET_R << 16 | WET_L},
            {op(9, 0x80000 | uint16_t(dry)), uint16_t(wet)},
            {op(9, 0x60000 | uint16_t(left)), 0},
            {op(9, 0x40000 | uint16_t(right)), 0},
            {op(9, 0x20000 | uint16_t(target_left)), uint32_t(rate_left)},
            {op(9, 0x00000 | uint16_t(target_right)), uint32_t(rate_right)}};
  }
  // The volume table 1 applied to host element i of block b, seen through a dry gain of 0x7FFF and an
  // input of 0x7FFF: both expected and actual go through the same two products.
  static int16_t through(int16_t volume, int16_t gain = 0x7FFF, int16_t x = 0x7FFF) {
    return mulr(x, mulr(gain, volume));
  }
};

TEST_F(Envelope, Table1StartAtTargetHoldsTheVolume) {
  constant_input(IN, 10000, 64);
  auto list = setup_1(64, 0x7FFF, 0, 0x4000, 0x2000, 0x4000, 0x12345, 0x2000, 0x23456);
  list.push_back({op(3, 0x10000), RECORD});
  run(1, list);
  for (uint32_t i = 0; i < 32; ++i) {
    ASSERT_EQ(element_at(DRY_L, i), mulr(10000, mulr(0x7FFF, 0x4000))) << i;
    ASSERT_EQ(element_at(DRY_R, i), mulr(10000, mulr(0x7FFF, 0x2000))) << i;
  }
  EXPECT_EQ(record_word(8), 0x40000000u) << "start does not move";
  EXPECT_EQ(record_word(6), uint32_t(0x12345 * 0x4000)) << "end does not move";
  EXPECT_EQ(record_word(9), 0x20000000u);
  EXPECT_EQ(record_word(7), uint32_t(0x23456 * 0x2000));
}

TEST_F(Envelope, Table1UnitRateIsAFallingRamp) {
  struct Case {
    int16_t start, target;
    int16_t volume;        // in every block
    uint32_t start_after;  // record word 8
  } cases[] = {{0x5000, 0x3000, 0x5000, 0x50000000}, {0x1000, 0x3000, 0x3000, 0x30000000}};
  for (const Case& c : cases) {
    SetUp();
    constant_input(IN, 0x7FFF, 32);
    auto list = setup_1(32, 0x7FFF, 0, c.start, 0, c.target, 0x10000, 0, 0x10000);
    list.push_back({op(3, 0x10000), RECORD});
    run(1, list);
    for (uint32_t i = 0; i < 16; ++i)
      ASSERT_EQ(element_at(DRY_L, i), through(c.volume)) << c.start << " " << i;
    EXPECT_EQ(record_word(8), c.start_after) << c.start;
    EXPECT_EQ(record_word(6), uint32_t(c.start) << 16) << "end = start at rate 1.0";
  }
}

TEST_F(Envelope, Table1RampApproachesAndPinsAtTheTarget) {
  // Rate 1.5 from 0x1000 toward 0x4000: blocks ramp 0x1000→0x1800, →0x2400, →0x3600, then pass the
  // target in the fourth block and stay there.
  constant_input(IN, 0x7FFF, 48);
  auto list = setup_1(96, 0x7FFF, 0, 0x1000, 0, 0x4000, 0x18000, 0, 0x10000);
  list.push_back({op(3, 0x10000), RECORD});
  run(1, list);
  std::vector<int> want;
  int blocks[3][2] = {{0x1000, 0x1800}, {0x1800, 0x2400}, {0x2400, 0x3600}};
  for (auto& b : blocks)
    for (int k = 1; k <= 8; ++k) want.push_back(b[0] + (b[1] - b[0]) / 8 * k);
  for (int k = 1; k <= 8; ++k) want.push_back(std::min(0x3600 + (0x5100 - 0x3600) / 8 * k, 0x4000));
  for (int k = 1; k <= 16; ++k) want.push_back(0x4000);
  for (uint32_t i = 0; i < 48; ++i)
    ASSERT_EQ(element_at(DRY_L, i), through(int16_t(want[(i & ~7u) + ((i & 7) ^ 1)]))) << i;
  EXPECT_EQ(record_word(8), 0x40000000u) << "pinned: start took the target";
}

TEST_F(Envelope, Table1ContinuesFromTheRecord) {
  constant_input(IN, 0x6000, 64);
  auto list = setup_1(128, 0x7000, 0x5000, 0x0800, 0x7000, 0x7800, 0x14000, 0x0400, 0xC000);
  list.push_back({op(3, 0x90000), RECORD});
  run(1, list);
  std::vector<int16_t> whole[4];
  for (uint32_t i = 0; i < 64; ++i)
    for (int b = 0; b < 4; ++b) whole[b].push_back(element_at(DRY_R + 0x1000 * b, i));
  for (uint32_t o : {DRY_R, DRY_L, WET_R, WET_L}) std::memset(wb() + o, 0, 128);
  // The same in two commands of 64 bytes: the second takes the ramp from the record.
  list = setup_1(64, 0x7000, 0x5000, 0x0800, 0x7000, 0x7800, 0x14000, 0x0400, 0xC000);
  list.push_back({op(3, 0x90000), RECORD});
  list.push_back({op(8, IN + 64), (DRY_R + 64) << 16 | 64});
  list.push_back({op(8, 0x80000 | (DRY_L + 64)), (WET_R + 64) << 16 | (WET_L + 64)});
  list.push_back({op(9, 0x80000), 0});  // gains changed in the registers: the record's are used
  list.push_back({op(3, 0x80000), RECORD});
  run(1, list);
  for (uint32_t i = 0; i < 64; ++i)
    for (int b = 0; b < 4; ++b) ASSERT_EQ(element_at(DRY_R + 0x1000 * b, i), whole[b][i]) << b << " " << i;
}

TEST_F(Envelope, Table1AuxiliaryFlagAndRecordWords) {
  // A loaded record keeps the words the form does not use, and the upper halves of wet and dry.
  for (uint32_t w = 0; w < 20; ++w) fh::rdram_w32(RECORD + 4 * w, 0xABCD0000 | w);
  run(1, {{op(8, IN), DRY_R << 16 | 16}, {op(3, 0), RECORD}});
  EXPECT_EQ(record_word(0), 0xABCD0000u);
  EXPECT_EQ(record_word(1), 0xABCD0001u);
  for (uint32_t w = 10; w < 20; ++w) EXPECT_EQ(record_word(int(w)), 0xABCD0000 | w) << w;

  // An initialised command starts from the registers; the unused words stay as the record held them.
  constant_input(IN, 0x4000, 8);
  for (uint32_t o : {WET_R, WET_L}) constant_input(o, 0x1234, 8);
  auto list = setup_1(16, 0x7FFF, 0x6000, 0x2000, 0x2000, 0x2000, 0x10000, 0x2000, 0x10000);
  list.push_back({op(3, 0x10000), RECORD});
  run(1, list);
  for (uint32_t o : {WET_R, WET_L}) EXPECT_EQ(element_at(o, 3), 0x1234) << "no auxiliary flag";
  EXPECT_EQ(element_at(DRY_L, 3), mulr(0x4000, mulr(0x7FFF, 0x2000)));
  EXPECT_EQ(record_word(0), 0xABCD6000u);
  EXPECT_EQ(record_word(1), 0xABCD7FFFu);
  for (uint32_t w = 10; w < 20; ++w) EXPECT_EQ(record_word(int(w)), 0xABCD0000 | w) << w;
  list.back().first = op(3, 0x90000);
  run(1, list);
  for (uint32_t o : {WET_R, WET_L})
    EXPECT_EQ(element_at(o, 3), sat(0x1234 + mulr(0x4000, mulr(0x6000, 0x2000))));
}

TEST_F(Envelope, RoundedProductWrapsAtMinusOne) {
  // mulr(-32768, -32768) is -32768 (wrapped to 16 bits), twice over: the gain product and the sample.
  constant_input(IN, -32768, 8);
  auto list = setup_1(16, -32768, 0, -32768, 0, -32768, 0x10000, 0, 0x10000);
  list.push_back({op(3, 0x10000), RECORD});
  run(1, list);
  EXPECT_EQ(mulr(-32768, -32768), -32768);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(element_at(DRY_L, i), -32768) << i;
}

TEST_F(Envelope, Table3RampsPerSampleOnFixedBuffers) {
  // count is whatever an earlier task left: 16 here; table 3 still mixes 184 samples.
  run(1, {{op(8, 0), 16}});
  constant_input(0x4F0, 0x4000, 200);
  for (uint32_t o : {0x9D0u, 0xB40u, 0xCB0u, 0xE20u}) constant_input(o, 0, 184);
  constant_input(0xE20 + 368, 0x2222, 4);
  run(3, {{op(9, 0x60000 | 0x1000), 0x7FFF7FFF},             // left 0x1000, dry and wet 0x7FFF
          {op(9, 0x00000 | 0x2000), 0x04000000},             // left target 0x2000, rate → +128/sample
          {op(9, 0x40000 | 0x1000), uint32_t(-0x04000000)},  // right target 0x1000, falling
          {op(3, 0x10000 | 0x3000), RECORD}});               // right starts at 0x3000
  auto m = [](int v, int g) { return (v * g + 0x4000) >> 15; };
  for (int y = 0; y < 184; ++y) {
    int left = std::min(0x1000 + 128 * (y + 1), 0x2000);
    int right = std::max(0x3000 - 128 * (y + 1), 0x1000);
    ASSERT_EQ(sample_at(0x9D0 + 2 * y), sat((m(left, 0x7FFF) * 0x4000 + 0x4000) >> 15)) << y;
    ASSERT_EQ(sample_at(0xB40 + 2 * y), sat((m(right, 0x7FFF) * 0x4000 + 0x4000) >> 15)) << y;
    ASSERT_EQ(sample_at(0xCB0 + 2 * y), sample_at(0x9D0 + 2 * y)) << y;
    ASSERT_EQ(sample_at(0xE20 + 2 * y), sample_at(0xB40 + 2 * y)) << y;
  }
  EXPECT_EQ(sample_at(0xE20 + 368), 0x2222) << "184 samples";
  EXPECT_EQ(record_word(8), 0x2000u);
  EXPECT_EQ(record_word(9), 0x1000u);
  EXPECT_EQ(record_word(4), 0x00800000u) << "step = rate / 8";
  EXPECT_EQ(uint16_t(record_word(11)), uint16_t(-0x0400)) << "direction = rate >> 16";
}

class Envelope2 : public Envelope {
 protected:
  // Levels 0-5 and steps a, b, c by the two set-up commands.
  std::vector<Command> levels(uint16_t l0, uint16_t l2, uint8_t l4_high, uint16_t step_a, uint16_t step_b,
                              uint16_t step_c) {
    return {{op(18, uint32_t(l4_high) << 16 | step_c), uint32_t(step_a) << 16 | step_b},
            {op(22), uint32_t(l0) << 16 | l2}};
  }
  // Envelope mix: n, input and outputs A-D (all multiples of 16 below 0x1000), flag bits.
  static Command mix(uint32_t n, uint32_t in, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                     uint32_t flags) {
    return {op(19, in << 12 | n << 8 | flags), a << 20 | b << 12 | c << 4 | d / 16};
  }
};

TEST_F(Envelope2, LevelsStepsAndGroups) {
  constant_input(0x100, 0x4000, 64);
  auto list = levels(0x8000, 0x4000, 0x80, 0x0100, 0x0200, 0x0300);
  EXPECT_EQ(list.size(), 2u);
  list.push_back(mix(20, 0x100, 0x200, 0x300, 0x400, 0x500, 0));
  run(2, list);
  // Steps doubled before use: a 0x200, b 0x400, c 0x600. Group 0 uses levels 0/2/4 for samples 0-7 and
  // 1/3/5 for 8-15; group 1 the advanced levels.
  uint16_t l[6] = {0x8000, 0x8100, 0x4000, 0x4200, 0x8000, 0x8300};
  for (uint32_t g = 0; g < 2; ++g) {
    for (uint32_t j = 0; j < 16; ++j) {
      int h = j < 8 ? 0 : 1;
      int16_t a = int16_t((0x4000 * l[0 + h]) >> 16), b = int16_t((0x4000 * l[2 + h]) >> 16);
      int16_t c = int16_t((a * l[4 + h]) >> 16), d = int16_t((b * l[4 + h]) >> 16);
      uint32_t at = 32 * g + 2 * j;
      ASSERT_EQ(sample_at(0x200 + at), a) << g << " " << j;
      ASSERT_EQ(sample_at(0x300 + at), b) << g << " " << j;
      ASSERT_EQ(sample_at(0x400 + at), c) << g << " " << j;
      ASSERT_EQ(sample_at(0x500 + at), d) << g << " " << j;
    }
    for (int i = 0; i < 2; ++i) l[i] += 0x200, l[2 + i] += 0x400, l[4 + i] += 0x600;
  }
  EXPECT_EQ(sample_at(0x200 + 64), 0) << "n = 20: two groups of 16";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_audio.env_level[i], l[i]) << i;
  // Every call doubles the steps again.
  run(2, {mix(0, 0x100, 0x200, 0x300, 0x400, 0x500, 0)});
  EXPECT_EQ(g_audio.env_step_a, 0x400u);
  EXPECT_EQ(g_audio.env_step_b, 0x800u);
  EXPECT_EQ(g_audio.env_step_c, 0xC00u);
}

TEST_F(Envelope2, InversionMasksAndExchange) {
  struct Case {
    uint32_t flags;
    int16_t a, b, c, d;  // contributions to A-D of x = 0x4000 at levels 0x8000 (all)
  } cases[] = {
      {0x00, 0x2000, 0x2000, 0x1000, 0x1000},
      {0x02, int16_t(0x2000 ^ 0xFFFF), 0x2000, int16_t(((int16_t(0x2000 ^ 0xFFFF) * 0x8000) >> 16)), 0x1000},
      {0x01, 0x2000, int16_t(0x2000 ^ 0xFFFF), 0x1000, int16_t(((int16_t(0x2000 ^ 0xFFFF) * 0x8000) >> 16))},
      {0x08, 0x2000, 0x2000, int16_t(0x1000 ^ 0xFFFC), 0x1000},  // two low bits kept
      {0x04, 0x2000, 0x2000, 0x1000, int16_t(0x1000 ^ 0xFFFE)},
      {0x18, 0x2000, 0x2000, 0x1000, int16_t(0x1000 ^ 0xFFFC)},  // exchanged C and D
  };
  for (const Case& c : cases) {
    SetUp();
    constant_input(0x100, 0x4000, 16);
    auto list = levels(0x8000, 0x8000, 0x80, 0, 0, 0);
    list.push_back(mix(16, 0x100, 0x200, 0x300, 0x400, 0x500, c.flags));
    run(2, list);
    EXPECT_EQ(sample_at(0x200), c.a) << c.flags;
    EXPECT_EQ(sample_at(0x300), c.b) << c.flags;
    EXPECT_EQ(sample_at(0x400), c.c) << c.flags;
    EXPECT_EQ(sample_at(0x500), c.d) << c.flags;
  }
  EXPECT_EQ(int16_t(0x1000 ^ 0xFFFC) & 3, 0x1000 & 3);
}

TEST_F(Envelope2, ShortEnvelopeModeUsesGroupsOfEight) {
  g_audio.short_env_mode = true;  // set by the filter command once it runs
  constant_input(0x100, 0x4000, 32);
  auto list = levels(0x8000, 0x8000, 0x80, 0x100, 0x100, 0x300);
  list.push_back(mix(12, 0x100, 0x200, 0x300, 0x400, 0x500, 0x10));
  run(2, list);
  EXPECT_EQ(g_audio.env_step_c, 0u);
  EXPECT_EQ(g_audio.env_step_a, 0x100u) << "no doubling";
  EXPECT_EQ(sample_at(0x200), 0x2000);
  EXPECT_EQ(sample_at(0x200 + 16), int16_t((0x4000 * 0x8100) >> 16)) << "second group of 8, level 0 stepped";
  EXPECT_EQ(sample_at(0x200 + 32), 0) << "12 → two groups of 8";
  EXPECT_EQ(sample_at(0x400), 0x1000) << "no exchange in the short mode";
}

}  // namespace
