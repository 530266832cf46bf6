// The YUV table, the similarity test and the blend arithmetic shared by the Hqx scalers.
#include "plugins/video/filters/hqx_common.h"
#include "plugins/video/filters/hqx_scale.h"
#include "plugins/video/filters/texfilter_hqx.h"
#include "tests/filters/hqx_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// Packs an entry as the table stores it: Y in bits 16 to 23, U in 8 to 15, V in 0 to 7.
uint32_t yuv(int y, int u, int v) { return static_cast<uint32_t>(y << 16 | u << 8 | v); }
// Builds a table index with red in the high byte. As a pixel value it has alpha 0, which the
// similarity test ignores.
uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// Must stay the first test of this program: it sees the table before anything builds it.
TEST(HqxTable, ZeroUntilBuiltThenFilled) {
  // Zero can only mean "not built": even black has the entry 0x008080, because U and V are centred
  // on 128.
  for (uint32_t i : {0u, 0x808080u, 0xFFFFFFu}) EXPECT_EQ(hqx_yuv_table[i], 0u);
  texfilter_hqx_build_yuv_table();
  struct Case {
    uint32_t index, entry;
  };
  // Values are truncated, not rounded, so a sum that falls just below a whole number loses one:
  // grey 1 gives Y 0 and grey 128 gives 127, while grey 100 gives 100.
  const Case cases[] = {
      {rgb(0, 0, 0), yuv(0, 128, 128)},          {rgb(255, 255, 255), yuv(255, 128, 128)},
      {rgb(128, 128, 128), yuv(127, 128, 128)},  {rgb(1, 1, 1), yuv(0, 128, 128)},
      {rgb(127, 127, 127), yuv(126, 128, 128)},  {rgb(254, 254, 254), yuv(253, 128, 128)},
      {rgb(100, 100, 100), yuv(100, 128, 128)},  {rgb(192, 192, 192), yuv(192, 128, 128)},
      {rgb(202, 202, 0), yuv(178, 26, 144)},     {rgb(255, 0, 0), yuv(76, 84, 255)},
      {rgb(0, 255, 0), yuv(149, 43, 21)},        {rgb(0, 0, 255), yuv(29, 255, 107)},
      {rgb(255, 255, 0), yuv(225, 0, 148)},      {rgb(0, 255, 255), yuv(178, 171, 0)},
      {0x010000u, yuv(0, 127, 128)},             {0x000001u, yuv(0, 128, 127)},
  };
  for (const Case& c : cases) EXPECT_EQ(hqx_yuv_table[c.index], c.entry) << std::hex << "index " << c.index;
}

// Every entry equals the formula evaluated on its own, product by product in the stated grouping.
TEST(HqxTable, EveryEntryIsTheDoublePrecisionFormula) {
  texfilter_hqx_build_yuv_table();
  uint32_t mismatches = 0, first_bad = 0;
  for (uint32_t i = 0; i < hqx_yuv_table_size; ++i) {
    const double r = i >> 16, g = i >> 8 & 0xFF, b = i & 0xFF;
    // The grouping matters: double addition is not associative, and another order can push a sum
    // across a whole number and change the truncated entry.
    const double y = (r * 0.299 + g * 0.587) + b * 0.114;
    const double u = ((r * -0.169 + g * -0.331) + b * 0.5) + 128.0;
    const double v = ((r * 0.5 + g * -0.419) + b * -0.081) + 128.0;
    // The sums stay between 0 and 255.5, so each truncated value fits its byte. Pure red, for
    // example, has V = 127.5 + 128 = 255.5, stored as 255.
    const uint32_t want = static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v);
    // The counter moves only on a mismatch, so first_bad keeps the lowest wrong index and a broken
    // table yields one failure message rather than one per entry.
    if (hqx_yuv_table[i] != want && mismatches++ == 0) first_bad = i;
  }
  EXPECT_EQ(mismatches, 0u) << "first at index " << std::hex << first_bad;
}

TEST(HqxTable, BuildingAgainDoesNothing) {
  texfilter_hqx_build_yuv_table();
  const uint32_t kept = hqx_yuv_table[0x123456];
  hqx_yuv_table[0x123456] = 0xDEADu;  // a second build would restore it
  texfilter_hqx_build_yuv_table();
  EXPECT_EQ(hqx_yuv_table[0x123456], 0xDEADu);
  // The table is shared by the whole program, so the true entry must be put back. The check above
  // is an EXPECT, so this line runs even when it fails.
  hqx_yuv_table[0x123456] = kept;
}

TEST(HqxDiffer, ThresholdsAreStrictOnEachField) {
  // 100 leaves room on both sides: 51 to 149 stays inside a byte, so no offset spills into the
  // next field.
  const uint32_t base = yuv(100, 100, 100);
  struct Case {
    int dy, du, dv;
    bool differ;
  };
  // Largest differences still alike are 48, 7 and 6. The row with all three at once shows that
  // fields are judged separately and not summed.
  const Case cases[] = {{48, 0, 0, false}, {49, 0, 0, true},  {0, 7, 0, false}, {0, 8, 0, true},
                        {0, 0, 6, false},  {0, 0, 7, true},   {48, 7, 6, false}, {0, 0, 0, false}};
  for (const Case& c : cases)
    for (int sign : {1, -1}) {
      const uint32_t other = yuv(100 + sign * c.dy, 100 + sign * c.du, 100 + sign * c.dv);
      EXPECT_EQ(hqx_entries_differ(base, other), c.differ) << c.dy << " " << c.du << " " << c.dv << " " << sign;
      // Swapping the arguments must not change the answer.
      EXPECT_EQ(hqx_entries_differ(other, base), c.differ);
    }
}

TEST(HqxDiffer, ColoursThroughTheTable) {
  // The lookups need a filled table; with zero entries all colours would look alike.
  hqx_test::ready();
  // Blue and red of the table's channel order differ; alpha never counts.
  EXPECT_TRUE(hqx_differ(0xFF0000FFu, 0xFFFF0000u));
  EXPECT_FALSE(hqx_differ(0x00123456u, 0xFF123456u));
  EXPECT_EQ(hqx_yuv(0x00123456u), hqx_yuv(0xFF123456u));
  // Greys whose Y lies exactly 48 and 49 apart (U and V equal) are alike and differ.
  int found = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = a; b < 256; ++b) {
      const uint32_t ea = hqx_yuv(rgb(a, a, a)), eb = hqx_yuv(rgb(b, b, b));
      const int dy = static_cast<int>(eb >> 16) - static_cast<int>(ea >> 16);
      // Truncation can shift U or V between two greys, so such pairs are skipped and Y alone
      // decides.
      if ((ea & 0xFFFF) != (eb & 0xFFFF) || (dy != 48 && dy != 49)) continue;
      EXPECT_EQ(hqx_differ(rgb(a, a, a), rgb(b, b, b)), dy == 49) << a << " " << b;
      ++found;
    }
  // Guards against a loop that skips nearly all pairs and so passes without testing anything.
  EXPECT_GT(found, 100);
}

TEST(HqxBlend, TruncatesEachChannelOnItsOwn) {
  EXPECT_EQ(hqx_mix2(0x00000001u, 0, 1, 1), 0u);
  EXPECT_EQ(hqx_mix2(0xFFFFFFFFu, 0, 3, 1), 0xBFBFBFBFu);
  // Alpha is (3*255 + 1)/4 = 191 and colour is (0 + 255)/4 = 63, both truncated.
  EXPECT_EQ(hqx_mix2(0xFF000000u, 0x01FFFFFFu, 3, 1), 0xBF3F3F3Fu);  // alpha 191, colour 63
  EXPECT_EQ(hqx_mix3(0, 0xFFFFFFFFu, 0xFFFFFFFFu, 14, 1, 1), 0x1F1F1F1Fu);
  EXPECT_EQ(hqx_mix3(0, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, 7, 7), 0xDFDFDFDFu);
  // The sum 256 needs a ninth bit before halving; losing it would give 0 instead of 0x80.
  EXPECT_EQ(hqx_mix2(0xFFu, 0x01u, 1, 1), 0x80u);
  EXPECT_EQ(hqx_mix2(0xFFu, 0x00u, 1, 1), 0x7Fu);
  EXPECT_EQ(hqx_mix3(0x10203040u, 0x50607080u, 0x90A0B0C0u, 5, 2, 1),
            (((5 * 0x10 + 2 * 0x50 + 0x90) / 8u) << 24 | ((5 * 0x20 + 2 * 0x60 + 0xA0) / 8u) << 16 |
             ((5 * 0x30 + 2 * 0x70 + 0xB0) / 8u) << 8 | (5 * 0x40 + 2 * 0x80 + 0xC0) / 8u));
}

template <HqxBlend B>
void expect_lanes_match(std::mt19937& rng) {
  for (int i = 0; i < 20000; ++i) {
    HqxWindow w{};
    for (uint32_t& p : w) p = rng();
    // Random words almost never coincide, so every fourth window is given two equal source pixels.
    if (i % 4 == 0) w[B.px[1]] = w[B.px[0]];
    ASSERT_EQ(hqx_blend<B>(w), hqx_test::eval_blend(B, w));
  }
}

// The scalers' lane arithmetic against the per-channel formula, for every weight set they use, the
// largest channel sums included.
TEST(HqxBlend, LaneFormMatchesPerChannelForm) {
  // A fixed seed repeats the same windows on each run; the generator is passed by reference, so
  // each blend continues the sequence with new ones.
  std::mt19937 rng(7);
  expect_lanes_match<hqx_make_blend({5, 1}, {2, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 3}, {1, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 7}, {9, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 5}, {3, 3})>(rng);
  expect_lanes_match<hqx_make_blend({5, 1}, {2, 3})>(rng);
  expect_lanes_match<hqx_make_blend({5, 2}, {2, 1}, {4, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 5}, {2, 2}, {4, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 6}, {2, 1}, {4, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 2}, {2, 3}, {4, 3})>(rng);
  expect_lanes_match<hqx_make_blend({5, 14}, {2, 1}, {4, 1})>(rng);
  expect_lanes_match<hqx_make_blend({5, 2}, {2, 7}, {4, 7})>(rng);
  HqxWindow white{};
  white.fill(0xFFFFFFFFu);
  // The largest sum is 16 * 255 = 4080, which takes 12 bits per channel and must still come back
  // as 255. The extra parentheses keep the macro from splitting the template arguments at their
  // commas.
  EXPECT_EQ((hqx_blend<hqx_make_blend({5, 2}, {2, 7}, {4, 7})>(white)), 0xFFFFFFFFu);
}

}  // namespace
