// The hq4x scaler: constructed 3 x 3 images, pattern cases, the frame's edge cases, and every pattern
// against its rule table.
#include "plugins/video/filters/hqx_rules_hq4x.h"
#include "plugins/video/filters/texfilter_hqx.h"
#include "tests/filters/hqx_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hqx_test::scale;
using V = std::vector<uint32_t>;

constexpr uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu, grey = 0xFF7F7F7Fu;

// The block of the middle pixel of a 3 x 3 image, and a check of the rest of the result.
V middle_block(const V& out) { return hqx_test::middle_block(out, 4); }
bool rest_is(const V& out, uint32_t v) { return hqx_test::rest_is(out, 4, v); }

V window_image(const HqxWindow& w) { return V(w.begin() + 1, w.end()); }

// Pattern 255 whose pair tests all compare black with black: only the corners blend.
TEST(Hq4x, LonePixel) {
  V img(9, black);
  img[4] = white;
  const V out = scale(texfilter_hq4x, 4, img, 3, 3);
  const uint32_t W = white, G = grey;
  EXPECT_EQ(middle_block(out), (V{G, W, W, G, W, W, W, W, W, W, W, W, G, W, W, G}));
  EXPECT_TRUE(rest_is(out, black));
}

// White on the main diagonal: the middle pixel has pattern 126.
TEST(Hq4x, Diagonal) {
  V img(9, black);
  img[0] = img[4] = img[8] = white;
  const uint32_t W = white, G = grey, K = black;
  EXPECT_EQ(middle_block(scale(texfilter_hq4x, 4, img, 3, 3)), (V{W, W, G, K, W, W, W, G, G, W, W, W, K, G, W, W}));
}

// The pattern-0 block written out weight by weight, with neighbours that are alike but not equal (and
// alphas of their own), the diagonal ones differing.
TEST(Hq4x, PatternZeroBlock) {
  HqxWindow w = {0, 0x10FFFFFF, 0x20030303, 0x30FFFFFF, 0x40050505, 0x50010101,
                 0x60070707, 0x70FFFFFF, 0x80090909, 0x90FFFFFF};
  hqx_test::ready();
  ASSERT_EQ(hqx_pattern(w), 0x01 | 0x04 | 0x20 | 0x80);
  auto m = [&](unsigned a, int p, unsigned b, int q, unsigned c = 0, int r = 5) {
    return hqx_mix3(w[p], w[q], w[r], a, b, c);
  };
  const V want = {m(2, 5, 1, 2, 1, 4), m(5, 5, 2, 2, 1, 4), m(5, 5, 2, 2, 1, 6), m(2, 5, 1, 2, 1, 6),
                  m(5, 5, 2, 4, 1, 2), m(6, 5, 1, 2, 1, 4), m(6, 5, 1, 2, 1, 6), m(5, 5, 2, 6, 1, 2),
                  m(5, 5, 2, 4, 1, 8), m(6, 5, 1, 4, 1, 8), m(6, 5, 1, 6, 1, 8), m(5, 5, 2, 6, 1, 8),
                  m(2, 5, 1, 4, 1, 8), m(5, 5, 2, 8, 1, 4), m(5, 5, 2, 8, 1, 6), m(2, 5, 1, 6, 1, 8)};
  EXPECT_EQ(middle_block(scale(texfilter_hq4x, 4, window_image(w), 3, 3)), want);
}

// Pattern 10: whether w2 and w4 differ from each other decides the top-left quadrant.
TEST(Hq4x, PairTestDecidesTheQuadrant) {
  hqx_test::ready();
  HqxWindow w;
  w.fill(black);
  w[2] = white;
  w[4] = 0xFFF0F0F0u;  // alike w2
  ASSERT_EQ(hqx_pattern(w), 10);
  V out = middle_block(scale(texfilter_hq4x, 4, window_image(w), 3, 3));
  EXPECT_EQ(out[0], hqx_mix2(w[2], w[4], 1, 1));
  EXPECT_EQ(out[5], black);
  w[4] = 0xFF0000FFu;  // differs from w2
  ASSERT_EQ(hqx_pattern(w), 10);
  out = middle_block(scale(texfilter_hq4x, 4, window_image(w), 3, 3));
  EXPECT_EQ(out[0], black);  // 5:3 (w5, w1) of two blacks
  EXPECT_EQ(out[5], black);
  // Pattern 90 with no pair differing.
  w.fill(black);
  w[2] = w[4] = w[6] = w[8] = white;
  ASSERT_EQ(hqx_pattern(w), 90);
  out = middle_block(scale(texfilter_hq4x, 4, window_image(w), 3, 3));
  EXPECT_EQ(out[0], grey);                                       // 2:1:1 (w5, w2, w4)
  EXPECT_EQ(out[1], hqx_mix2(black, white, 3, 1));               // 3:1 (w5, w2)
  EXPECT_EQ(out[4], hqx_mix2(black, white, 3, 1));               // 3:1 (w5, w4)
  EXPECT_EQ(out[5], black);
}

// A pair of greys whose entries lie exactly 48 apart in Y counts as alike, 49 apart as differing.
TEST(Hq4x, PairTestAtItsThreshold) {
  hqx_test::ready();
  for (int want_dy : {48, 49}) {
    uint32_t a = 0, b = 0;
    for (int i = 80; i < 256 && !a; ++i)
      for (int j = i; j < 256 && !a; ++j) {
        const uint32_t ea = hqx_yuv(i * 0x010101u), eb = hqx_yuv(j * 0x010101u);
        if ((ea & 0xFFFF) == (eb & 0xFFFF) && static_cast<int>(eb >> 16) - static_cast<int>(ea >> 16) == want_dy) {
          a = 0xFF000000u | i * 0x010101u;
          b = 0xFF000000u | j * 0x010101u;
        }
      }
    ASSERT_NE(a, 0u);
    HqxWindow w;
    w.fill(black);
    w[2] = a;
    w[4] = b;
    ASSERT_EQ(hqx_pattern(w), 10);
    const V out = middle_block(scale(texfilter_hq4x, 4, window_image(w), 3, 3));
    EXPECT_EQ(out[0], want_dy == 48 ? hqx_mix2(a, b, 1, 1) : black) << want_dy;
  }
}

// Alpha alternating over one colour: pattern 0 everywhere, alpha blended by the pattern-0 weights.
TEST(Hq4x, AlphaAloneSetsNoPatternBit) {
  V img(16);
  for (int i = 0; i < 16; ++i) img[i] = ((i + i / 4) % 2 ? 0x20000000u : 0xE0000000u) | 0x4080C0u;
  const V out = scale(texfilter_hq4x, 4, img, 4, 4);
  for (uint32_t v : out) ASSERT_EQ(v & 0xFFFFFFu, 0x4080C0u);
  // Pixel (1, 1) has alpha 0xE0 and its four orthogonal neighbours 0x20.
  EXPECT_EQ(out[4 * 16 + 4] >> 24, (2u * 0xE0 + 0x20 + 0x20) / 4);
}

TEST(Hq4x, FrameEdgeCases) {
  hqx_test::expect_guards(texfilter_hq4x);
  hqx_test::expect_uniform(texfilter_hq4x, 4);
  hqx_test::expect_tight_equals_padded(texfilter_hq4x, 4);
  hqx_test::expect_matches_reference(texfilter_hq4x, hq4x_rules);
}

TEST(Hq4x, EveryPatternFollowsTheRuleTable) { hqx_test::expect_matches_table(texfilter_hq4x, hq4x_rules); }

}  // namespace
