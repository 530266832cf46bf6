// MP3 synthesis, table 3's command 7, run through the audio interpreter: the window against the
// standard's coefficients, and the command's output against a double-precision model of the
// standard's subband synthesis (a 1024-value V FIFO shifted by 64 per block, U gathered from it,
// windowed with D and summed) over consecutive granules with the FIFO position carried on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
namespace rsp = orvo_rsp;

constexpr uint32_t GRANULE = 0x10000;
constexpr uint32_t UNITY = 0x00010000;  // a header word of gain 1.0
constexpr double PI = 3.14159265358979323846;

// d(i): the command's 16-bit coefficient for D[i], read through the table's layout.
int16_t d(int i) {
  return rsp::mp3_window()[32 * (i % 32) + i / 32];
}
double standard_d(int i) {
  return rsp::mp3_standard_window(i) / 65536.0;
}

// The standard's synthesis in double precision. The command's fixed-point window is D scaled by
// 32767 / D[256] and its products are taken / 32768, so its output is the standard's scaled by
// 32767 / (32768 * D[256]); the model applies the same factor.
struct Reference {
  double v[1024] = {};

  void block(const int16_t* s, double out[32]) {
    for (int i = 1023; i >= 64; --i) v[i] = v[i - 64];
    for (int i = 0; i < 64; ++i) {
      double sum = 0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * PI / 64) * s[k];
      v[i] = sum;
    }
    const double scale = 32767.0 / (32768.0 * standard_d(256));
    for (int j = 0; j < 32; ++j) {
      double sum = 0;
      for (int i = 0; i < 8; ++i) {
        sum += v[128 * i + j] * standard_d(j + 64 * i);
        sum += v[128 * i + 96 + j] * standard_d(j + 64 * i + 32);
      }
      out[j] = sum * scale;
    }
  }
};

// Rounding in the matrixing and in each of the 16 windowing products leaves the command within this
// many steps of the model for inputs that keep V inside 16 bits (the worst seen is under 4).
constexpr double TOLERANCE = 5;

std::vector<int16_t> noise(uint32_t seed, int amplitude) {
  std::vector<int16_t> s(576);
  for (int16_t& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = int16_t(int32_t(seed >> 8) % amplitude);
  }
  return s;
}

// The granule of the RSP test ROM (tests/roms/rsp/mp3.s holds the same 576 values).
std::vector<int16_t> rom_input() {
  std::vector<int16_t> s(576);
  uint32_t seed = 1;
  for (int16_t& v : s) {
    seed = seed * 1103515245u + 12345u;
    v = int16_t(int32_t((seed >> 16) & 0x3FF) - 512);
  }
  return s;
}

struct Mp3 : RspTest {
  void put(uint32_t at, uint32_t h0, uint32_t h1, const std::vector<int16_t>& s) {
    fh::rdram_w32(at, h0);
    fh::rdram_w32(at + 4, h1);
    for (uint32_t i = 0; i < 576; ++i) fh::rdram_w16(at + 8 + 2 * i, s[i]);
  }
  // One granule at RDRAM offset `at` as a table-3 task of the one command.
  std::vector<int16_t> synthesize(uint32_t p, uint32_t h0, uint32_t h1, const std::vector<int16_t>& s,
                                  uint32_t at = GRANULE) {
    put(at, h0, h1, s);
    run(3, {{op(7, p), at}});
    std::vector<int16_t> out(576);
    for (uint32_t i = 0; i < 576; ++i) out[i] = fh::rdram_r16(at + 2 * i);
    return out;
  }
};

TEST_F(Mp3, WindowIsTheStandardsScaledAndRounded) {
  const int16_t row0[16] = {0,     -13,   93,   -200, 890, -2250, 2871, -16370,
                            32767, 16370, 2871, 2250, 890, 200,   93,   13};
  for (int a = 0; a < 16; ++a) EXPECT_EQ(rsp::mp3_window()[a], row0[a]) << a;
  // A few of the standard's coefficients as it prints them.
  EXPECT_NEAR(standard_d(256), 1.144989014, 1e-9);
  EXPECT_NEAR(standard_d(64), 0.003250122, 1e-9);
  EXPECT_NEAR(standard_d(128), 0.031082153, 1e-9);
  EXPECT_NEAR(standard_d(300), 0.246505737, 1e-9);
  EXPECT_NEAR(standard_d(511), 0.000015259, 1e-9);
  for (int i = 0; i < 512; ++i) ASSERT_LE(std::abs(d(i) - standard_d(i) * 32767 / standard_d(256)), 0.5) << i;
  for (int i = 1; i < 256; ++i) ASSERT_EQ(d(512 - i), i % 64 == 0 ? d(i) : -d(i)) << i;
  // Each row is followed by its copy, so a slice from any entry 1..16 reads all 16 ages.
  for (int r = 0; r < rsp::MP3_WINDOW_ROWS; ++r)
    for (int k = 0; k < 16; ++k)
      ASSERT_EQ(rsp::mp3_window()[32 * r + k + 16], rsp::mp3_window()[32 * r + k]) << r << " " << k;
}

TEST_F(Mp3, ZeroInputGivesZeros) {
  const std::vector<int16_t> out = synthesize(0, UNITY, UNITY, std::vector<int16_t>(576, 0));
  for (uint32_t i = 0; i < 576; ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Mp3, AgreesWithTheStandardsSynthesisOverConsecutiveGranules) {
  Reference ref;
  uint32_t p = 6;
  double worst = 0;
  for (uint32_t g = 0; g < 5; ++g) {
    const std::vector<int16_t> s = noise(g + 1, 1000);
    const std::vector<int16_t> out = synthesize(p, UNITY, UNITY, s);
    for (uint32_t b = 0; b < 18; ++b) {
      double want[32];
      ref.block(&s[32 * b], want);
      for (int j = 0; j < 32; ++j) {
        ASSERT_NEAR(out[32 * b + j], want[j], TOLERANCE)
            << "granule " << g << " block " << b << " sample " << j;
        worst = std::max(worst, std::abs(out[32 * b + j] - want[j]));
      }
    }
    p = (p - 36) & 0x1E;  // 18 blocks moved it on by -2 each
  }
  RecordProperty("worst_error", std::to_string(worst));
}

// The second run's blocks 0-14 still reach back into the first run through the FIFO; from block 15
// on all 16 ages lie in the second run, the same blocks as in the first.
TEST_F(Mp3, TheSameInputTwiceDiffersThroughTheFifo) {
  const std::vector<int16_t> s = noise(7, 1000);
  const std::vector<int16_t> first = synthesize(0, UNITY, UNITY, s);
  const std::vector<int16_t> second = synthesize(0, UNITY, UNITY, s);
  for (uint32_t b = 0; b < 18; ++b) {
    int differing = 0;
    for (uint32_t j = 0; j < 32; ++j) differing += second[32 * b + j] != first[32 * b + j];
    if (b < 15)
      EXPECT_GT(differing, 0) << "block " << b;
    else
      EXPECT_EQ(differing, 0) << "block " << b;
  }
}

// Each case runs the same granule from a zero FIFO; the window's sums do not depend on the starting
// position, so every output follows from the unity-gain run: samples 0-15 times the first gain,
// 17-31 times the second (header word 1 on blocks whose p has bit 1 set), clamped to ±32767;
// sample 16 is the window's sum times the whole of header word 0 as 16.16, wrapped, never clamped.
TEST_F(Mp3, GainsClampAndSample16) {
  const std::vector<int16_t> s = noise(3, 800);  // keeps sample 16's 32-bit sum inside 16 bits
  const std::vector<int16_t> unity = synthesize(0, UNITY, UNITY, s);
  struct Case {
    uint32_t h0, h1, p;
  } cases[] = {
      {0x00040000, UNITY, 0},       // first half and, on blocks with bit 1 of p clear, second half x4
      {UNITY, 0xFFFD0000, 2},       // second half x-3 on blocks with bit 1 set
      {0x00108000, 0x00100000, 6},  // x16, sample 16 x16.5: clamps both ways, sample 16 wraps
      {0x00008000, 0x00020000, 0},  // first half 0, sample 16 halved
      {0xFFFF0000, 0x00050000, 30},
  };
  int clamped_high = 0, clamped_low = 0, wrapped = 0;
  for (const Case& c : cases) {
    orvo_rsp_testing::reset_state();
    const std::vector<int16_t> out = synthesize(c.p, c.h0, c.h1, s);
    for (uint32_t b = 0; b < 18; ++b) {
      const uint32_t p = (c.p - 2 * b) & 0x1E;
      const int32_t first = int16_t(c.h0 >> 16), second = int16_t((p & 2 ? c.h1 : c.h0) >> 16);
      for (uint32_t j = 0; j < 32; ++j) {
        const int32_t base = unity[32 * b + j];
        int32_t want;
        if (j == 16) {
          const int64_t full = (int64_t(base) * int32_t(c.h0)) >> 16;
          wrapped += full > 32767 || full < -32768;
          want = int16_t(uint16_t(full));
        } else {
          const int32_t full = base * (j < 16 ? first : second);
          clamped_high += full > 32767;
          clamped_low += full < -32767;
          want = std::clamp(full, -32767, 32767);
        }
        ASSERT_EQ(out[32 * b + j], want)
            << std::hex << c.h0 << " " << c.h1 << std::dec << " block " << b << " " << j;
      }
    }
  }
  // The input is loud enough that every rule above was exercised.
  EXPECT_GT(clamped_high, 0);
  EXPECT_GT(clamped_low, 0);
  EXPECT_GT(wrapped, 0);
}

// A granule whose 1160 bytes run past the end of RDRAM continues at its start, as every other RDRAM
// access of the plugin wraps.
TEST_F(Mp3, AGranuleAcrossTheEndOfRdramWraps) {
  const std::vector<int16_t> s = noise(11, 1000);
  const std::vector<int16_t> plain = synthesize(0, UNITY, UNITY, s);
  orvo_rsp_testing::reset_state();
  const std::vector<int16_t> wrapped = synthesize(0, UNITY, UNITY, s, 0x7FFE00);
  EXPECT_EQ(wrapped, plain);
}

// The granule that the RSP test ROM synthesises: the last block of the first granule from a zero FIFO
// (all 16 ages filled), as tests/roms/rsp/mp3.expected also holds it.
TEST_F(Mp3, TheTestRomsGranule) {
  const int16_t block17[32] = {
      -2534, -398, -86,  621,  -194, 1793, -1962, -252, 58,    254,  1506, -85,   -1637, 2045,  -1133, -1149,
      -644,  1868, 1188, 2033, 1091, 1053, 1975,  -333, -2333, 1370, -725, -2592, -1800, -1102, 1831,  -2413,
  };
  const std::vector<int16_t> s = rom_input();
  const std::vector<int16_t> out = synthesize(0, UNITY, UNITY, s);
  Reference ref;
  double want[32];
  for (uint32_t b = 0; b < 18; ++b) ref.block(&s[32 * b], want);
  for (int j = 0; j < 32; ++j) {
    EXPECT_EQ(out[32 * 17 + j], block17[j]) << j;
    EXPECT_NEAR(block17[j], want[j], TOLERANCE) << j;
  }
}

}  // namespace
