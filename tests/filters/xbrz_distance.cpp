// xBRZ colour distances and the distance table: worked values, the asymmetry of the table distance,
// the alpha weighting, and the table's extremes.
#include "plugins/video/filters/xbrz_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "plugins/video/filters/xbrz_scale.h"
#include "tests/filters/xbrz_corpus.h"

TEST(XbrzDistance, WorkedValues) {
  for (uint32_t p : {0x00000000u, 0xFF123456u, 0x80FFFFFFu, 0x01808080u}) {
    EXPECT_EQ(xbrz_distance_rgb(p, p), 1.0);
    EXPECT_EQ(xbrz_distance_argb(p, p), (p >> 24) / 255.0);
    EXPECT_EQ(xbrz_distance_ycbcr(p, p, 1.0), 0.0);
    EXPECT_EQ(xbrz_distance_ycbcr(p, p, 3.0), 0.0);
  }
  // Order matters: +1 is read as +1, -1 as -1, but 0 as -1.
  EXPECT_EQ(xbrz_distance_rgb(0x00000001u, 0), static_cast<double>(1.3354156f));
  EXPECT_EQ(xbrz_distance_rgb(0, 0x00000001u), 1.0);
  EXPECT_EQ(xbrz_distance_rgb(0, 0x00FFFFFFu), 255.0);
  EXPECT_EQ(xbrz_distance_rgb(0x00FFFFFFu, 0), 255.0);

  EXPECT_EQ(xbrz_distance_ycbcr(0xFF000000u, 0xFFFFFFFFu, 1.0), 255.0 - std::ldexp(1.0, -45));
  EXPECT_LT(xbrz_distance_ycbcr(0xFF000000u, 0xFFFFFFFFu, 0.0), 1e-13);
  // The luma weight multiplies Y before squaring: a grey step counts by the weight itself.
  EXPECT_NEAR(xbrz_distance_ycbcr(0xFF000000u, 0xFF101010u, 2.0), 32.0, 1e-9);
  EXPECT_EQ(xbrz_distance_ycbcr(0xFF102030u, 0xFF302010u, 1.7),
            xbrz_distance_ycbcr(0xFF302010u, 0xFF102030u, 1.7));
}

TEST(XbrzDistance, AlphaWeighting) {
  for (auto [p, q] :
       {std::pair{0x00000000u, 0xFFFFFFFFu}, {0x00FF0000u, 0xFF00FF00u}, {0x00123456u, 0xFF123456u}}) {
    EXPECT_EQ(xbrz_distance_argb(p, q), 255.0);
    EXPECT_EQ(xbrz_distance_argb(q, p), 255.0);
    EXPECT_EQ(xbrz_distance_ycbcr(p, q, 1.0), 255.0);
  }
  EXPECT_EQ(xbrz_distance_argb(0x00FFFFFFu, 0x00000000u), 0.0);
  EXPECT_EQ(xbrz_distance_ycbcr(0x00FFFFFFu, 0x00000000u, 1.0), 0.0);
  // 255 |a1 - a2| + min(a1, a2) d
  const double a = 0x40 / 255.0, b = 0xC0 / 255.0;
  const double d = xbrz_distance_rgb(0x40102030u, 0xC0405060u);
  EXPECT_EQ(xbrz_distance_argb(0x40102030u, 0xC0405060u), (b - a) * 255.0 + a * d);

  uint32_t seed = 5;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t p = xbrz_corpus::lcg(seed), q = xbrz_corpus::lcg(seed);
    // Alpha never enters the table distance; opaque pixels weigh it by 1.
    EXPECT_EQ(xbrz_distance_rgb(p, q), xbrz_distance_rgb(p & 0xFFFFFF, q | 0xFF000000u));
    EXPECT_EQ(xbrz_distance_argb(p | 0xFF000000u, q | 0xFF000000u), xbrz_distance_rgb(p, q));
    // With every difference odd the table holds the exact distance, rounded to float.
    const uint32_t q_odd = q ^ ((p ^ q ^ 0x010101u) & 0x010101u);
    EXPECT_EQ(xbrz_distance_rgb(p, q_odd), static_cast<double>(static_cast<float>(xbrz_distance_ycbcr(
                                               p | 0xFF000000u, q_odd | 0xFF000000u, 1.0))))
        << std::hex << p << " " << q_odd;
  }
}

TEST(XbrzDistance, TableExtremes) {
  const float* t = xbrz_distance_table();
  ASSERT_TRUE(xbrz_distance_table_built());
  uint32_t min_i = 0, max_i = 0;
  for (uint32_t i = 1; i < kXbrzDistanceTableSize; ++i) {
    if (t[i] < t[min_i]) min_i = i;
    if (t[i] > t[max_i]) max_i = i;
  }
  EXPECT_EQ(min_i, 0x7F7F7Fu);
  EXPECT_EQ(t[min_i], 1.0f);
  EXPECT_EQ(static_cast<double>(t[max_i]), 340.5309753417969);
  EXPECT_EQ(t[0x0000FF], t[max_i]);
  EXPECT_EQ(t[0xFFFF00], t[max_i]);
  EXPECT_EQ(t[0], 255.0f);
  EXPECT_EQ(t[0xFFFFFF], 255.0f);
}
