// The AVI capture's resampler with known signals: the predicted lengths, the channel exchange at equal
// rates, the length, DC level, frequency and full-scale behaviour of real resampling, and a full
// buffer at a low rate consumed whole.
#include "frontend/capture/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "tests/capture/support/capture_tools.h"
#include "tests/shell/support/log_capture.h"

namespace {

// Left and right values of the output (left first).
struct Stereo {
  std::vector<int16_t> left, right;
};

Stereo split(const uint8_t* out, int bytes) {
  Stereo s;
  for (int i = 0; i + 4 <= bytes; i += 4) {
    int16_t l, r;
    std::memcpy(&l, out + i, 2);
    std::memcpy(&r, out + i + 2, 2);
    s.left.push_back(l);
    s.right.push_back(r);
  }
  return s;
}

// Resamples `input` in runs of `run` bytes and drains the filter: everything that came out.
Stereo resample_all(const std::vector<uint8_t>& input, int in_rate, size_t run) {
  rsmp_reset();
  Stereo all;
  const uint8_t* out = nullptr;
  for (size_t at = 0; at < input.size(); at += run) {
    const int n = rsmp_resample(&out, 44100, input.data() + at, in_rate, 16,
                                static_cast<int>(std::min(run, input.size() - at)));
    EXPECT_GE(n, 0);
    const Stereo s = split(out, n);
    all.left.insert(all.left.end(), s.left.begin(), s.left.end());
    all.right.insert(all.right.end(), s.right.begin(), s.right.end());
  }
  const Stereo tail = split(out, rsmp_drain(&out));
  all.left.insert(all.left.end(), tail.left.begin(), tail.left.end());
  all.right.insert(all.right.end(), tail.right.begin(), tail.right.end());
  return all;
}

// `frames` frames as the RDRAM image holds them, the game's left channel from `left(i)`, its right
// from `right(i)`.
template <typename L, typename R>
std::vector<uint8_t> signal(size_t frames, L left, R right) {
  std::vector<uint8_t> a(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    const int16_t l = left(i), r = right(i);
    std::memcpy(&a[i * 4], &r, 2);
    std::memcpy(&a[i * 4 + 2], &l, 2);
  }
  return a;
}

TEST(CaptureVfwResampler, PredictsLengthsByWidthAndRates) {
  struct Case {
    int out_rate, in_rate, bits, length, expected;
  };
  const Case cases[] = {
      {44100, 44100, 16, 1000, 1000}, {44100, 22050, 16, 1000, 2000}, {44100, 44100, 8, 1000, 2000},
      {44100, 44100, 4, 1000, 4000},  {44100, 32000, 16, 4000, 5512}, {44100, 88200, 16, 1000, 500},
      {44100, 44100, 12, 1000, -1},   {44100, 44100, 0, 1000, -1},    {44100, 44100, 32, 1000, -1},
      {44100, 0, 16, 1000, -1},       {0, 44100, 16, 1000, -1},       {44100, 1, 16, 1 << 30, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rsmp_get_resample_len(c.out_rate, c.in_rate, c.bits, c.length), c.expected)
        << c.in_rate << " -> " << c.out_rate << " bits " << c.bits << " length " << c.length;
}

TEST(CaptureVfwResampler, EqualRatesExchangeEachPairExactly) {
  const int16_t in[] = {100, -200, 300, -400, 7};  // L0 R0 L1 R1 as stored, and a partial frame
  const uint8_t* out = nullptr;
  ASSERT_EQ(rsmp_resample(&out, 44100, reinterpret_cast<const uint8_t*>(in), 44100, 16, 10), 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(out) % 4, 0u);
  int16_t got[4];
  std::memcpy(got, out, 8);
  EXPECT_EQ(std::vector<int16_t>(got, got + 4), (std::vector<int16_t>{-200, 100, -400, 300}));
  // Nothing of this went through the filter, so nothing is left to drain.
  EXPECT_EQ(rsmp_drain(&out), 0);
}

TEST(CaptureVfwResampler, RefusesOtherWidthsAndRates) {
  shell_test::LogCapture logs;
  const std::vector<uint8_t> in(64, 1);
  const uint8_t* out = nullptr;
  EXPECT_EQ(rsmp_resample(&out, 44100, in.data(), 32000, 8, 64), -1);
  EXPECT_TRUE(logs.sink().contains(spdlog::level::err, "rsmp_resample bitrate is 8 bits when it should be 16 bits"));
  EXPECT_EQ(rsmp_resample(&out, 44100, in.data(), 0, 16, 64), -1);
}

TEST(CaptureVfwResampler, OneSecondKeepsItsLengthAndLevelInEveryRunSize) {
  // The game's left +8000, right -8000: the left must come out first and positive.
  for (const int rate : {32000, 22050, 48000, 11025}) {
    const auto in = signal(static_cast<size_t>(rate), [](size_t) { return int16_t(8000); },
                           [](size_t) { return int16_t(-8000); });
    for (const size_t run : {size_t(2136), size_t(4), in.size()}) {
      const Stereo s = resample_all(in, rate, run);
      EXPECT_NEAR(static_cast<double>(s.left.size()), 44100.0, 2.0) << rate << " Hz in runs of " << run;
      ASSERT_GT(s.left.size(), 1000u);
      // The filter's gain at DC, away from the edges where it meets silence.
      for (size_t i = 200; i < s.left.size() - 200; i += 97) {
        ASSERT_NEAR(s.left[i], 8000, 80) << rate << " Hz sample " << i;
        ASSERT_NEAR(s.right[i], -8000, 80) << rate << " Hz sample " << i;
      }
    }
  }
}

TEST(CaptureVfwResampler, SineKeepsItsFrequency) {
  for (const double freq : {440.0, 1000.0, 5000.0}) {
    const auto in = signal(
        32000, [&](size_t i) { return int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * freq * i / 32000.0))); },
        [](size_t) { return int16_t(0); });
    const Stereo s = resample_all(in, 32000, 2136);
    int crossings = 0;
    for (size_t i = 1; i < s.left.size(); ++i)
      if ((s.left[i - 1] < 0) != (s.left[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings / 2.0, freq, freq * 0.005 + 1) << freq << " Hz";
    // Its amplitude too, away from the edges where it starts and stops abruptly.
    int16_t peak = 0;
    for (size_t i = 1000; i + 1000 < s.left.size(); ++i)
      peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s.left[i])));
    EXPECT_NEAR(peak, 12000, 240) << freq << " Hz";
  }
}

TEST(CaptureVfwResampler, FullScaleSquareSaturatesWithoutWrapping) {
  // A 1 kHz square at full scale: the filter overshoots at each edge, which must clip, not wrap to the
  // other sign.
  const auto in = signal(
      32000, [](size_t i) { return int16_t((i / 16) % 2 ? -32768 : 32767); },
      [](size_t i) { return int16_t((i / 16) % 2 ? 32767 : -32768); });
  const Stereo s = resample_all(in, 32000, 2136);
  ASSERT_NEAR(static_cast<double>(s.left.size()), 44100.0, 2.0);
  size_t checked = 0;
  for (size_t j = 0; j < s.left.size(); ++j) {
    const double t = j * 32000.0 / 44100.0;
    const double phase = std::fmod(t, 16.0);
    if (phase < 1.5 || phase > 14.5) continue;  // at an edge
    const bool high = static_cast<size_t>(t / 16) % 2 == 0;
    ASSERT_EQ(s.left[j] > 0, high) << "sample " << j << " value " << s.left[j];
    ASSERT_EQ(s.right[j] < 0, high) << "sample " << j << " value " << s.right[j];
    ASSERT_GT(std::abs(static_cast<int>(s.left[j])), 25000) << "sample " << j;
    ++checked;
  }
  EXPECT_GT(checked, 30000u);
}

TEST(CaptureVfwResampler, FullBufferAtLowRateIsConsumedWhole) {
  // The 0.8 s buffer full at 16 kHz: its 35,280 frames give 97,240 output frames, more than the
  // 88,200 (2 s) that one call's output could once hold.
  const size_t frames = 141120 / 4;
  const auto in = signal(frames, [](size_t) { return int16_t(1000); }, [](size_t) { return int16_t(-1000); });
  rsmp_reset();
  const uint8_t* out = nullptr;
  const int n = rsmp_resample(&out, 44100, in.data(), 16000, 16, static_cast<int>(in.size()));
  const double expected = frames * 44100.0 / 16000.0;
  EXPECT_NEAR(n / 4.0, expected, 200.0);  // less only the filter's latency, which the drain gives
  const int tail = rsmp_drain(&out);
  EXPECT_NEAR((n + tail) / 4.0, expected, 2.0);
  // And 3 s at 8 kHz in one call.
  const auto in8 = signal(24000, [](size_t) { return int16_t(1000); }, [](size_t) { return int16_t(-1000); });
  const Stereo s = resample_all(in8, 8000, in8.size());
  EXPECT_NEAR(static_cast<double>(s.left.size()), 132300.0, 2.0);
}

}  // namespace
