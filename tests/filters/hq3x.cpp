// The hq3x scaler: worked images, the frame's edge cases, and every pattern against its rule tables.
#include "plugins/video/filters/hqx_rules_hq3x.h"
#include "plugins/video/filters/texfilter_hqx.h"
#include "tests/filters/hqx_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hqx_test::scale;
using V = std::vector<uint32_t>;

constexpr uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu, grey = 0xFF7F7F7Fu;

// The block of the middle pixel of a 3 x 3 image, and a check of the rest of the result.
V middle_block(const V& out) { return hqx_test::middle_block(out, 3); }
bool rest_is(const V& out, uint32_t v) { return hqx_test::rest_is(out, 3, v); }

TEST(Hq3x, LoneWhitePixelInBlack) {
  V img(9, black);
  img[4] = white;
  const V out = scale(texfilter_hq3x, 3, img, 3, 3);
  EXPECT_EQ(middle_block(out), (V{grey, white, grey, white, white, white, grey, white, grey}));
  EXPECT_TRUE(rest_is(out, black));
}

TEST(Hq3x, AlphaIsBlendedLikeTheColourChannels) {
  V img(9, 0);
  img[4] = 0xFF0000FFu;
  const V out = scale(texfilter_hq3x, 3, img, 3, 3);
  const uint32_t c = 0x7F00007Fu, m = 0xFF0000FFu;
  EXPECT_EQ(middle_block(out), (V{c, m, c, m, m, m, c, m, c}));
  EXPECT_TRUE(rest_is(out, 0));
}

// Pattern 255 with three pair tests that differ and one that does not.
TEST(Hq3x, BothBranchesOfThePairTestsInOnePixel) {
  V img(9, black);
  img[4] = white;
  img[1] = 0xFF0000FFu;  // w2
  img[3] = 0xFFFF0000u;  // w4
  EXPECT_EQ(middle_block(scale(texfilter_hq3x, 3, img, 3, 3)),
            (V{white, white, white, white, white, white, white, white, grey}));
}

// Pattern 11 with w2 and w4 alike: the blends that only hq3x uses.
TEST(Hq3x, BlendsOfTheCornerAndEdge) {
  V img(9, black);
  img[0] = img[1] = img[3] = white;
  EXPECT_EQ(middle_block(scale(texfilter_hq3x, 3, img, 3, 3)),
            (V{0xFFDFDFDFu, 0xFF1F1F1Fu, black, 0xFF1F1F1Fu, black, black, black, black, black}));
}

TEST(Hq3x, TwoByTwoChequerAtTheBorders) {
  const V out = scale(texfilter_hq3x, 3, {black, white, white, black}, 2, 2);
  const V want = {black, black, black, white, white, white,  //
                  black, black, black, white, white, white,  //
                  black, black, grey,  grey,  white, white,  //
                  white, white, grey,  grey,  black, black,  //
                  white, white, white, black, black, black,  //
                  white, white, white, black, black, black};
  EXPECT_EQ(out, want);
}

// One pixel of alpha 0 in an opaque image: its neighbours keep pattern 0 and blend its alpha.
TEST(Hq3x, AlphaOnlyDifferenceSetsNoPatternBit) {
  V img(9, 0xFF336699u);
  img[4] = 0x00336699u;
  const V out = scale(texfilter_hq3x, 3, img, 3, 3);
  V alphas;
  for (uint32_t v : middle_block(out)) alphas.push_back(v >> 24);
  EXPECT_EQ(alphas, (V{127, 63, 127, 63, 0, 63, 127, 63, 127}));
  // The pixel above: its bottom row faces the alpha-0 pixel.
  EXPECT_EQ(out[2 * 9 + 4] >> 24, 191u);
  EXPECT_EQ(out[0] >> 24, 255u);
  for (uint32_t v : out) EXPECT_EQ(v & 0xFFFFFFu, 0x336699u);
}

TEST(Hq3x, FrameEdgeCases) {
  hqx_test::expect_guards(texfilter_hq3x);
  hqx_test::expect_uniform(texfilter_hq3x, 3);
  hqx_test::expect_tight_equals_padded(texfilter_hq3x, 3);
  hqx_test::expect_matches_reference(texfilter_hq3x, hq3x_rules);
}

TEST(Hq3x, EveryPatternFollowsTheRuleTables) { hqx_test::expect_matches_table(texfilter_hq3x, hq3x_rules); }

}  // namespace
