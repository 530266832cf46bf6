// Resampling: the 4-tap filter, the fractional step, the state block and the three forms.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;

// Feeds resample commands to the interpreter and compares the outputs and the state block with
// values worked out here. Samples go into the working buffer at IN, the state is seeded at STATE
// in RDRAM or started from zero by the command, and results are read back from OUT. The state
// holds four history samples and then the 16-bit fraction. A command writes it back at its end, so
// a test that compares two runs has to seed it again before the second.
constexpr uint32_t IN = 0x1000, OUT = 0x2000, STATE = 0x300000;

class Resample : public RspTest {
 protected:
  void input(uint32_t at, const std::vector<int16_t>& x) {
    for (size_t k = 0; k < x.size(); ++k) set_sample_at(at + 2 * uint32_t(k), x[k]);
  }
  void history(const int16_t h[4], uint16_t f) {
    for (uint32_t k = 0; k < 4; ++k) fh::rdram_w16(STATE + 2 * k, h[k]);
    fh::rdram_w16(STATE + 8, int16_t(f));
  }
  // count is in bytes and must fit 16 bits, since OUT fills the upper half of the same word. pitch
  // must fit too, because bit 16 asks for a start from zero history.
  void resample(int table, uint32_t in, uint32_t count, uint32_t pitch, bool init) {
    run(table, {{op(8, in), OUT << 16 | count}, {op(5, pitch | (init ? 0x10000 : 0)), STATE}});
  }
  int16_t out(uint32_t k) { return sample_at(OUT + 2 * k); }
};

// The same seed gives the same samples, so a failure repeats. The upper half of the state is taken
// because the low bits of such a generator repeat after short periods.
std::vector<int16_t> noise(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (auto& s : v) seed = seed * 1103515245 + 12345, s = int16_t(seed >> 16);
  return v;
}

TEST_F(Resample, UnitPitchAppliesEntryZeroAndAdvancesExactly) {
  const int16_t h[4] = {-300, 20000, -32768, 32767};
  std::vector<int16_t> x = noise(40, 7);
  // h[3] is 32767 as well, so output 3 sees four full-scale taps: 32779 * 32767 >> 15 is 32777,
  // which the clamp brings down to 32767.
  x[0] = x[1] = x[2] = 32767;  // a clamped output
  history(h, 0);
  input(IN, x);
  resample(1, IN, 64, 0x8000, false);  // 32 outputs
  auto tap = [&](int i) { return i < 0 ? h[4 + i] : x[size_t(i)]; };
  for (int n = 0; n < 32; ++n) {
    int64_t sum = 3129 * tap(n - 4) + 26285 * tap(n - 3) + 3398 * tap(n - 2) - 33 * tap(n - 1);
    int64_t y = sum >> 15;
    y = y < -32768 ? -32768 : y > 32767 ? 32767 : y;
    ASSERT_EQ(out(uint32_t(n)), y) << n;
  }
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(fh::rdram_r16(STATE + 2 * k), x[28 + k]) << k;
  EXPECT_EQ(fh::rdram_r16(STATE + 8), 0);
}

TEST_F(Resample, HalfPitchByHand) {
  // Pitch 0x4000 from zero history: entries 0, 32, 0, 32, ... over taps that step every second output.
  // Entry 32 is entry 31 reversed: -337, 16480, 16970, -330.
  input(IN, std::vector<int16_t>(8, 1000));
  // At output 4 two taps hold 1000. Table 1 shifts the sum, 3365000 >> 15 = 102; table 2 shifts
  // each product, 103 + -2 = 101.
  struct Case {
    int table;
    int16_t want[5];
  } cases[] = {
      {1, {0, 0, -33000 >> 15, -330000 >> 15, (3398 - 33) * 1000 >> 15}},          // -2, -11, 102
      {2, {0, 0, -33000 >> 15, -330000 >> 15, (3398000 >> 15) + (-33000 >> 15)}},  // 101
  };
  for (const Case& c : cases) {
    resample(c.table, IN, 16, 0x4000, true);
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(out(n), c.want[n]) << c.table << " " << n;
  }
  EXPECT_EQ(out(2), -2);
  EXPECT_EQ(out(4), 101);
}

TEST_F(Resample, TwoCommandsContinueOneStream) {
  for (uint32_t pitch : {0x5432u, 0x8000u, 0xC123u, 0x0100u, 0xFFFFu}) {
    for (int table : {1, 2}) {
      SetUp();
      const std::vector<int16_t> x = noise(200, pitch);
      const int16_t h[4] = {11, -22, 33, -44};
      history(h, 0x1234);
      input(IN, x);
      resample(table, IN, 64, pitch, false);
      std::vector<int16_t> whole;
      for (uint32_t n = 0; n < 32; ++n) whole.push_back(out(n));
      // The same stream in two commands: the second reads on from where the first stopped.
      history(h, 0x1234);
      resample(table, IN, 32, pitch, false);
      std::vector<int16_t> parts;
      for (uint32_t n = 0; n < 16; ++n) parts.push_back(out(n));
      // An output advances the position by 2 * pitch in 16.16. Pitch 0x5432 gives 0x1234 + 0xA8640
      // = 0xA9874: 10 samples consumed, fraction 0x9874 left.
      uint32_t consumed = (0x1234 + 2 * pitch * 16) >> 16;
      EXPECT_EQ(uint16_t(fh::rdram_r16(STATE + 8)), (0x1234 + 2 * pitch * 16) & 0xFFFF);
      std::vector<int16_t> rest(x.begin() + consumed, x.end());
      input(0x3000, rest);
      resample(table, 0x3000, 32, pitch, false);
      for (uint32_t n = 0; n < 16; ++n) parts.push_back(out(n));
      EXPECT_EQ(parts, whole) << pitch << " table " << table;
    }
  }
}

TEST_F(Resample, OutputCounts) {
  // The byte count rounds up to blocks of 16 bytes, or 8 outputs. For 0xFFF0 the sample after the
  // last output wraps to offset 0x1FF0, just below OUT.
  struct Case {
    uint32_t count, outputs;
  } cases[] = {{1, 8}, {16, 8}, {17, 16}, {0, 0}, {0xFFF0, 0x7FF8}};
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 0x10000; i += 2) set_sample_at(OUT + i, 0x5555);
    input(IN, std::vector<int16_t>(16, 0));
    resample(1, IN, c.count, 0x8000, true);
    EXPECT_EQ(out(c.outputs), 0x5555) << c.count;
    if (c.outputs) {
      EXPECT_NE(out(c.outputs - 1), 0x5555) << c.count;
    }
  }
}

// Rounding four products down separately can lose up to 3 against rounding their sum down once.
TEST_F(Resample, TablesOneAndTwoDifferByAtMostThree) {
  const std::vector<int16_t> x = noise(600, 99);
  const int16_t h[4] = {0, 0, 0, 0};
  std::vector<int16_t> r[2];
  for (int table : {1, 2}) {
    history(h, 0);
    input(IN, x);
    resample(table, IN, 1024, 0x7123, false);
    for (uint32_t n = 0; n < 512; ++n) r[table - 1].push_back(out(n));
  }
  int differ = 0;
  for (size_t n = 0; n < r[0].size(); ++n) {
    ASSERT_LE(std::abs(r[0][n] - r[1][n]), 3) << n;
    differ += r[0][n] != r[1][n];
  }
  // If both tables ran the same form, the bound above would still pass; this would not.
  EXPECT_GT(differ, 0);
}

TEST_F(Resample, Table3FixedForm) {
  // w0: state address; w1: bit 30 initialise, bits 14-29 pitch, bits 2-13 input offset, bits 0-1 output.
  struct Case {
    uint32_t low_bits;
    uint32_t out;
  } cases[] = {{0, 0x4F0}, {1, 0x660}, {2, 0x660}, {3, 0x660}};
  for (const Case& c : cases) {
    SetUp();
    // 184 outputs take 0x170 bytes, so the region at 0x4F0 ends exactly where the one at 0x660
    // begins. The marks show which of the two was written and where it stopped.
    for (uint32_t i = 0; i < 0x1000; i += 2) set_sample_at(0x4F0 + i, 0x1111);
    input(0x4F0 + 0xA00, std::vector<int16_t>(200, 8000));
    run(3, {{op(5, STATE), 0x40000000 | 0x8000u << 14 | 0xA00u << 2 | c.low_bits}});
    // Once the history has passed, a constant input comes out at the filter's gain, each product
    // shifted on its own: 763 + 6417 + 829 - 9.
    int16_t steady =
        int16_t((3129 * 8000 >> 15) + (26285 * 8000 >> 15) + (3398 * 8000 >> 15) + (-33 * 8000 >> 15));
    EXPECT_EQ(sample_at(c.out + 2 * 10), steady) << c.low_bits;
    EXPECT_EQ(sample_at(c.out + 2 * 183), steady) << c.low_bits;
    EXPECT_EQ(sample_at(c.out + 2 * 184), 0x1111) << "184 outputs";
    EXPECT_EQ(sample_at(c.out == 0x4F0 ? 0x660 : 0x4F0), 0x1111);
  }
}

}  // namespace
