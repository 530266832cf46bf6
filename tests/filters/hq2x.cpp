// The hq2x scaler: worked images, the frame's edge cases, and every pattern against its rule table.
#include "plugins/video/filters/hqx_rules_hq2x.h"
#include "plugins/video/filters/texfilter_hqx.h"
#include "tests/filters/hqx_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hqx_test::scale;
using V = std::vector<uint32_t>;

constexpr uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;

V lone_centre(uint32_t around, uint32_t centre) {
  V img(9, around);
  img[4] = centre;
  return img;
}

// The 6 x 6 result with `centre_block` in the middle 2 x 2 and `around` elsewhere.
V with_centre_block(uint32_t around, uint32_t centre_block) {
  V out(36, around);
  for (int r = 2; r < 4; ++r)
    for (int c = 2; c < 4; ++c) out[r * 6 + c] = centre_block;
  return out;
}

TEST(Hq2x, LoneWhitePixelInBlack) {
  EXPECT_EQ(scale(texfilter_hq2x, 2, lone_centre(black, white), 3, 3), with_centre_block(black, 0xFFDFDFDFu));
}

TEST(Hq2x, AlphaIsBlendedLikeTheColourChannels) {
  EXPECT_EQ(scale(texfilter_hq2x, 2, lone_centre(0, 0xFF0000FFu), 3, 3), with_centre_block(0, 0xDF0000DFu));
}

TEST(Hq2x, TwoByTwoChequerAtTheBorders) {
  const V out = scale(texfilter_hq2x, 2, {black, white, white, black}, 2, 2);
  const V want = {black,      black,       white,       white,       //
                  black,      0xFF3F3F3Fu, 0xFFBFBFBFu, white,       //
                  white,      0xFFBFBFBFu, 0xFF3F3F3Fu, black,       //
                  white,      white,       black,       black};
  EXPECT_EQ(out, want);
}

// Pattern 10 (w2 and w4 differ from the centre): cell 0 follows whether w2 and w4 differ from each other.
TEST(Hq2x, PairTestDecidesByTheTwoNeighboursAlone) {
  V img(9, black);
  img[1] = white;  // w2
  img[3] = white;  // w4, alike w2
  EXPECT_EQ(scale(texfilter_hq2x, 2, img, 3, 3)[2 * 6 + 2], 0xFF7F7F7Fu);  // (2*w5 + w2 + w4)/4
  img[3] = 0xFF0000FFu;  // w4 now differs from w2
  EXPECT_EQ(scale(texfilter_hq2x, 2, img, 3, 3)[2 * 6 + 2], black);  // (3*w5 + w1)/4
}

// One pixel of alpha 0 in an opaque image: its neighbours keep pattern 0 and blend its alpha.
TEST(Hq2x, AlphaOnlyDifferenceSetsNoPatternBit) {
  V img(9, 0xFF336699u);
  img[4] = 0x00336699u;
  const V out = scale(texfilter_hq2x, 2, img, 3, 3);
  auto alpha = [&](int x, int y) { return out[y * 6 + x] >> 24; };
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 4; ++x) EXPECT_EQ(alpha(x, y), 127u);
  EXPECT_EQ(alpha(2, 1), 191u);  // the pixel above: (2*w5 + w4 + w8)/4 with w8 of alpha 0
  EXPECT_EQ(alpha(3, 1), 191u);
  EXPECT_EQ(alpha(0, 0), 255u);  // a diagonal neighbour is unchanged
  for (uint32_t v : out) EXPECT_EQ(v & 0xFFFFFFu, 0x336699u);
}

TEST(Hq2x, FrameEdgeCases) {
  hqx_test::expect_guards(texfilter_hq2x);
  hqx_test::expect_uniform(texfilter_hq2x, 2);
  hqx_test::expect_tight_equals_padded(texfilter_hq2x, 2);
  hqx_test::expect_matches_reference(texfilter_hq2x, hq2x_rules);
}

TEST(Hq2x, EveryPatternFollowsTheRuleTable) { hqx_test::expect_matches_table(texfilter_hq2x, hq2x_rules); }

}  // namespace
