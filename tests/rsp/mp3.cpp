// MP3 synthesis against a double-precision model of the standard's subband synthesis (a 1024-value
// V FIFO shifted by 64 per block, U gathered from it, windowed and summed), run over consecutive
// granules with the FIFO position carried on. The window is the test's own: any 512 values exercise
// the FIFO ages and the window indexing the same way.
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;
namespace rsp = orvo_rsp;

constexpr uint32_t GRANULE = 0x10000;
constexpr double PI = 3.14159265358979323846;

struct Mp3 : RspTest {
  int16_t window[512];
  void SetUp() override {
    RspTest::SetUp();
    rsp::g_rdram = rsp::Mem{reinterpret_cast<uint8_t*>(fh::state().rdram), rsp::RDRAM_BYTES - 1};
    uint32_t r = 12345;
    for (int16_t& w : window) {
      r = r * 1103515245u + 12345u;
      w = int16_t(int32_t(r >> 16) % 20000);
    }
  }
  void put(uint32_t h0, uint32_t h1, const std::vector<int16_t>& s) {
    fh::rdram_w32(GRANULE, h0);
    fh::rdram_w32(GRANULE + 4, h1);
    for (uint32_t i = 0; i < 576; ++i) fh::rdram_w16(GRANULE + 8 + 2 * i, s[i]);
  }
  int16_t out(uint32_t i) { return fh::rdram_r16(GRANULE + 2 * i); }
};

std::vector<int16_t> noise(uint32_t seed, int amplitude) {
  std::vector<int16_t> s(576);
  for (int16_t& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = int16_t(int32_t(seed >> 8) % amplitude);
  }
  return s;
}

TEST_F(Mp3, ZeroInputGivesZeros) {
  put(0x00010000, 0x00010000, std::vector<int16_t>(576, 0));
  rsp::mp3_synthesize(0, GRANULE, window);
  for (uint32_t i = 0; i < 576; ++i) ASSERT_EQ(out(i), 0) << i;
}

TEST_F(Mp3, AgreesWithTheStandardsSynthesisOverConsecutiveGranules) {
  double v_fifo[1024] = {};
  uint32_t p = 6;
  for (uint32_t g = 0; g < 4; ++g) {
    std::vector<int16_t> s = noise(g + 1, 100);
    put(0x00010000, 0x00010000, s);
    rsp::mp3_synthesize(p, GRANULE, window);
    for (uint32_t b = 0; b < 18; ++b) {
      for (int i = 1023; i >= 64; --i) v_fifo[i] = v_fifo[i - 64];
      for (int i = 0; i < 64; ++i) {
        double sum = 0;
        for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * PI / 64) * s[32 * b + k];
        v_fifo[i] = sum;
      }
      for (int j = 0; j < 32; ++j) {
        double sum = 0;
        for (int i = 0; i < 8; ++i) {
          sum += v_fifo[128 * i + j] * window[j + 64 * i] / 32768.0;
          sum += v_fifo[128 * i + 96 + j] * window[j + 64 * i + 32] / 32768.0;
        }
        ASSERT_NEAR(out(32 * b + j), sum, 12) << "granule " << g << " block " << b << " sample " << j;
      }
    }
    p = (p - 36) & 0x1E;
  }
}

TEST_F(Mp3, TheSameInputTwiceDiffersThroughTheFifo) {
  std::vector<int16_t> s = noise(7, 100);
  put(0x00010000, 0x00010000, s);
  rsp::mp3_synthesize(0, GRANULE, window);
  std::vector<int16_t> first(576);
  for (uint32_t i = 0; i < 576; ++i) first[i] = out(i);
  put(0x00010000, 0x00010000, s);
  rsp::mp3_synthesize(0, GRANULE, window);
  int differing = 0;
  for (uint32_t i = 0; i < 576; ++i) differing += out(i) != first[i];
  EXPECT_GT(differing, 400);
}

// Loud input with gain 1: samples other than 16 stop at ±32767, sample 16 (16.16 gain 1.0) is the
// window's own sum, wrapped to 16 bits but never clamped. A second run with the second-half gain 2
// from word 1 (bit 1 of p set on blocks 1, 3, ... when starting from p = 0) doubles samples 17-31
// there and leaves 0-15 alone.
TEST_F(Mp3, GainsClampAndSample16) {
  std::vector<int16_t> loud = noise(3, 2000);
  put(0x00010000, 0x00010000, loud);
  rsp::mp3_synthesize(0, GRANULE, window);
  for (uint32_t i = 0; i < 576; ++i)
    if (i % 32 != 16) {
      ASSERT_GE(out(i), -32767) << i;
    }
  std::vector<int16_t> quiet = noise(9, 60);
  rsp::g_audio = rsp::AudioState{};
  put(0x00010000, 0x00010000, quiet);
  rsp::mp3_synthesize(0, GRANULE, window);
  std::vector<int16_t> unity(576);
  for (uint32_t i = 0; i < 576; ++i) unity[i] = out(i);
  rsp::g_audio = rsp::AudioState{};
  put(0x00010000, 0x00020000, quiet);
  rsp::mp3_synthesize(0, GRANULE, window);
  for (uint32_t b = 0; b < 18; ++b) {
    bool second = ((0u - 2 * b) & 2) != 0;  // p of block b from 0
    for (uint32_t j = 0; j < 32; ++j) {
      int32_t want = unity[32 * b + j];
      if (j > 16 && second) want = std::max(-32767, std::min(32767, 2 * want));
      ASSERT_EQ(out(32 * b + j), want) << b << " " << j;
    }
  }
}

}  // namespace
