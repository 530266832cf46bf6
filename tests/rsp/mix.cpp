// Mixing, gain and table 2's filter with its once-per-process mode decision.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
using orvo_rsp::g_audio;

class Mix : public RspTest {};

TEST_F(Mix, GainOfMinusOneAndTheLengthRules) {
  struct Case {
    int table;
    uint32_t count;         // table 1's count
    uint32_t length_field;  // table 2's w0 bits 12-23 (bits 12-15 are the gain's)
    uint32_t src, dst;      // element regions as the test fills them
    uint32_t elements;
  } cases[] = {
      {1, 5, 0, 0x1000, 0x2000, 3},  // the final odd byte is a whole element
      {1, 16, 0, 0x1000, 0x2000, 8},    {1, 0, 0, 0x1000, 0x2000, 0},
      {2, 0, 0x010, 0x1000, 0x2000, 8}, {2, 0, 0x030, 0x1000, 0x2000, 24},  // bits 16-23 count 16-byte steps
      {2, 0, 0x000, 0x1000, 0x2000, 0}, {3, 0, 0, 0x4F0 + 0x1000, 0x4F0 + 0x2000, 184},
  };
  for (const Case& c : cases) {
    SetUp();
    for (uint32_t i = 0; i < 200; ++i) {
      set_element_at(c.src, i, i % 2 ? -32768 : 3000);
      set_element_at(c.dst, i, i % 2 ? -100 : 1000);
    }
    std::vector<Command> list;
    if (c.table == 1) list.push_back({op(8), c.count});
    uint32_t w1 = c.table == 3 ? (c.src - 0x4F0) << 16 | (c.dst - 0x4F0) : c.src << 16 | c.dst;
    list.push_back({op(12, c.length_field << 12 | 0x8000), w1});
    run(c.table, list);
    for (uint32_t i = 0; i < c.elements; ++i) {
      // -32768 × -1.0: +32768 in table 1 (-100 + 32768), -32768 (saturating) in the others.
      int16_t want = i % 2 ? (c.table == 1 ? 32668 : -32768) : 1000 - 3000;
      ASSERT_EQ(element_at(c.dst, i), want) << c.table << " " << i;
    }
    EXPECT_EQ(element_at(c.dst, c.elements), c.elements % 2 ? -100 : 1000) << c.table << " " << c.count;
  }
  // A half gain rounds down: 1000 + (3000 × 0.5).
  set_element_at(0x100, 0, 3001);
  set_element_at(0x200, 0, 1000);
  run(2, {{op(12, 0x010 << 12 | 0x4000), 0x01000200}});
  EXPECT_EQ(element_at(0x200, 0), 2500);
}

TEST_F(Mix, Gain) {
  struct Case {
    uint32_t factor;  // w0 bits 16-23
    int16_t x, want;
  } cases[] = {
      {0x10, 1234, 1234},   {0x10, -32768, -32768}, {0x08, 1000, -500}, {0x08, -1001, 500},
      {0x20, 20000, 32767}, {0x20, -20000, -32768}, {0x18, 1000, 500},  {0x00, 1000, 0},
      {0xF0, 1000, 15000},  {0x0F, 16, -1},
  };
  for (int command : {14, 24}) {
    for (const Case& c : cases) {
      set_element_at(0x300, 0, c.x);
      set_element_at(0x300, 1, 77);
      run(2, {{op(uint32_t(command), c.factor << 16 | 2), 0x03000000}});
      EXPECT_EQ(element_at(0x300, 0), c.want) << c.factor << " " << c.x;
      EXPECT_EQ(element_at(0x300, 1), 77);
    }
  }
  // An odd count is the next lower even one; a count of 0 does nothing.
  for (uint32_t i = 0; i < 4; ++i) set_element_at(0x300, i, 100);
  run(2, {{op(14, 0x20 << 16 | 5), 0x03000000}, {op(14, 0x20 << 16 | 0), 0x03000000}});
  EXPECT_EQ(element_at(0x300, 1), 200);
  EXPECT_EQ(element_at(0x300, 2), 100);
}

class Filter : public RspTest {
 protected:
  static constexpr uint32_t TABLE = 0x300000, SAVE = 0x310000, AT = 0x400;
  void coefficients(uint32_t address, const int16_t host[8]) {
    for (uint32_t i = 0; i < 8; ++i) fh::rdram_w16((address + 2 * i) ^ 2, host[i]);
  }
  int16_t host_word(uint32_t address) { return fh::rdram_r16(address ^ 2); }
  // Turns the filter mode on and sets up the table and count.
  std::vector<Command> setup(uint32_t count) { return {{op(7, 0x020000 | count), TABLE}}; }
};

TEST_F(Filter, ModeDecidedByTheFirstCommand) {
  // Table 2's envelope mix doubles its steps in the normal form and clears step c in the short one.
  auto steps_after_mix = [&] {
    run(2, {{op(18, 0x0003), 0x00010002}, {op(19), 0}});
    return g_audio.env_step_a;
  };
  EXPECT_EQ(steps_after_mix(), 2u);
  run(2, {{op(7), SAVE}});  // zero operand first: the short form
  EXPECT_TRUE(g_audio.short_env_mode);
  EXPECT_FALSE(g_audio.filter_mode);
  EXPECT_EQ(steps_after_mix(), 1u);
  EXPECT_EQ(g_audio.env_step_c, 0u);
  run(2, setup(32));  // a non-zero operand: filtering for good
  EXPECT_FALSE(g_audio.short_env_mode);
  EXPECT_TRUE(g_audio.filter_mode);
  EXPECT_EQ(steps_after_mix(), 2u);
  // From now on even a zero operand filters (with the table of the set-up).
  const int16_t t[8] = {100, 200, 300, 400, 500, 600, 700, 800};
  coefficients(TABLE, t);
  run(2, {{op(7), SAVE}});
  EXPECT_FALSE(g_audio.short_env_mode);
  EXPECT_EQ(host_word(TABLE), 50) << "blended with the zero save area";
}

TEST_F(Filter, ImpulseGivesTheBlendedCoefficients) {
  const int16_t t[8] = {1000, -2000, 3000, -4000, 5000, -6000, 7000, -8000};
  const int16_t s[8] = {3000, 1000, -1001, 7, 0, 2, 4, 6};
  coefficients(TABLE, t);
  coefficients(SAVE + 16, s);
  int16_t blend[8];
  for (int i = 0; i < 8; ++i) blend[i] = int16_t((t[i] + s[i]) >> 1);
  for (int repeat = 0; repeat < 2; ++repeat) {
    for (uint32_t k = 0; k < 16; ++k) set_sample_at(AT + 2 * k, k == 0 ? 0x7FFF : 0);
    for (uint32_t k = 0; k < 8; ++k) fh::rdram_w16(SAVE + 2 * k, 0);
    auto list = setup(32);
    list.push_back({op(7, AT), SAVE});
    run(2, list);
    // y[n] = c[n] × 32767 rounded: c[n] itself; c is the blend in emulated order.
    for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(sample_at(AT + 2 * n), blend[n ^ 1]) << repeat << " " << n;
    for (uint32_t n = 8; n < 16; ++n) EXPECT_EQ(sample_at(AT + 2 * n), 0) << n;
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(host_word(TABLE + 2 * i), blend[i]) << "the blend goes to both sets";
      EXPECT_EQ(host_word(SAVE + 16 + 2 * i), blend[i]);
    }
  }
}

TEST_F(Filter, CountsAndTheSaveArea) {
  const int16_t t[8] = {0, 0, 0, 0x4000, 0, 0, 0, 0};  // c[2] = 0.5 (host element 3): y[n] = x[n-2] / 2
  coefficients(TABLE, t);
  coefficients(SAVE + 16, t);
  for (uint32_t k = 0; k < 8; ++k) fh::rdram_w16(SAVE + 2 * k, int16_t(-1000 * (k + 1)));
  std::vector<int16_t> x;
  for (uint32_t k = 0; k < 24; ++k) x.push_back(int16_t(100 * (k + 1)));
  for (uint32_t k = 0; k < 24; ++k) set_sample_at(AT + 2 * k, x[k]);
  auto list = setup(20);
  list.push_back({op(7, AT), SAVE});
  run(2, list);
  // Samples 0 and 1 reach back into the saved block (samples 6 and 7 of it).
  EXPECT_EQ(sample_at(AT), -3500);
  EXPECT_EQ(sample_at(AT + 2), -4000);
  for (uint32_t n = 2; n < 10; ++n) EXPECT_EQ(sample_at(AT + 2 * n), x[n - 2] / 2) << n;
  for (uint32_t n = 10; n < 24; ++n) EXPECT_EQ(sample_at(AT + 2 * n), x[n]) << "only 20 bytes written back";
  // The save area holds the last block read: samples 8-15 of the input.
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(fh::rdram_r16(SAVE + 2 * k), x[8 + k]) << k;
}

TEST_F(Filter, WithoutSetupNothingHappens) {
  g_audio.filter_mode = true;
  for (uint32_t k = 0; k < 16; ++k) set_sample_at(AT + 2 * k, int16_t(k + 1));
  fh::rdram_w32(SAVE, 0x12345678);
  std::vector<uint8_t> before(wb(), wb() + 0x10000);
  run(2, {{op(7, AT), SAVE}});
  EXPECT_TRUE(std::equal(before.begin(), before.end(), wb()));
  EXPECT_EQ(fh::rdram_r32(SAVE), 0x12345678u);
}

TEST_F(Filter, CountClampedToTheScratch) {
  const int16_t t[8] = {0x7FFF, 0, 0, 0, 0, 0, 0, 0};
  coefficients(TABLE, t);
  coefficients(SAVE + 16, t);
  for (uint32_t k = 0; k < 1000; ++k) set_sample_at(AT + 2 * k, 5);
  auto list = setup(0xFFFF);
  list.push_back({op(7, AT), SAVE});
  run(2, list);
  // c[1] = 0x7FFF (host element 0): y[n] ≈ x[n-1]; sample 960 on is not written.
  EXPECT_EQ(sample_at(AT + 2 * 959), 5);
  EXPECT_EQ(sample_at(AT), 0) << "from the zero save area";
  set_sample_at(AT + 2 * 960, 9);
  run(2, {{op(7, AT), SAVE}});
  EXPECT_EQ(sample_at(AT + 2 * 960), 9);
}

}  // namespace
