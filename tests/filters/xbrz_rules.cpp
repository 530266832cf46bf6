// xBRZ corner and line decisions on constructed 4x4 windows, with a distance given by table so the
// sums and the comparisons land exactly where the rules draw their lines.
#include "plugins/video/filters/xbrz_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Pixel "labels": every window position holds its own value unless a test sets two equal.
uint32_t L(int dx, int dy) { return 1 + uint32_t((dy + 1) * 4 + (dx + 1)); }

XbrzWindow labelled() {
  XbrzWindow w;
  for (int dy = -1; dy <= 2; ++dy)
    for (int dx = -1; dx <= 2; ++dx) w.px[dy + 1][dx + 1] = L(dx, dy);
  return w;
}

struct TableDistance {
  std::map<std::pair<uint32_t, uint32_t>, double> d;
  double fallback = 0.0;
  int calls = 0;
  void set(uint32_t p, uint32_t q, double v) { d[{p, q}] = v; }
  double operator()(uint32_t p, uint32_t q) {
    ++calls;
    const auto it = d.find({p, q});
    return it == d.end() ? fallback : it->second;
  }
};

}  // namespace

TEST(XbrzRules, ClassificationEarlyExitAndTies) {
  XbrzConfig cfg;
  XbrzWindow w = labelled();
  TableDistance d;
  // (0,0) = (+1,0) and (0,+1) = (+1,+1): no distance at all.
  w.px[1][2] = w.px[1][1];
  w.px[2][2] = w.px[2][1];
  XbrzCornerResult r = xbrz_classify_corners(w, cfg, d);
  EXPECT_EQ(d.calls, 0);
  EXPECT_EQ(r.current, XbrzCornerBlend::none);

  // Equal sums leave every corner unclassified.
  w = labelled();
  d.set(L(0, 0), L(1, 1), 1.0);
  d.set(L(0, 1), L(1, 0), 1.0);
  r = xbrz_classify_corners(w, cfg, d);
  EXPECT_EQ(d.calls, 10);
  EXPECT_TRUE(r.current == XbrzCornerBlend::none && r.right == XbrzCornerBlend::none &&
              r.below == XbrzCornerBlend::none && r.below_right == XbrzCornerBlend::none);
}

TEST(XbrzRules, DominantNeedsStrictlyMoreThanTheThreshold) {
  XbrzConfig cfg;
  const XbrzWindow w = labelled();
  TableDistance d;
  d.set(L(0, 1), L(1, 0), 1.0);                                    // s2 = 4
  const double at = 4.0 * cfg.dominant_direction_threshold / 4.0;  // s1 = s2 * threshold
  d.set(L(0, 0), L(1, 1), at);
  XbrzCornerResult r = xbrz_classify_corners(w, cfg, d);
  EXPECT_EQ(r.current, XbrzCornerBlend::normal);
  EXPECT_EQ(r.below_right, XbrzCornerBlend::normal);
  EXPECT_EQ(r.right, XbrzCornerBlend::none);
  d.set(L(0, 0), L(1, 1), std::nextafter(at, 10.0));
  r = xbrz_classify_corners(w, cfg, d);
  EXPECT_EQ(r.current, XbrzCornerBlend::dominant);

  // The other diagonal; a pixel equal to a neighbour of its own diagonal is not classified.
  XbrzWindow w2 = labelled();
  w2.px[2][1] = w2.px[2][2];  // (0,+1) = (+1,+1)
  TableDistance d2;
  d2.set(L(0, 0), w2.at(1, 1), 1.0);  // s1 = 4
  d2.set(w2.at(0, 1), L(1, 0), 2.0);  // s2 = 8
  r = xbrz_classify_corners(w2, cfg, d2);
  EXPECT_EQ(r.right, XbrzCornerBlend::normal);
  EXPECT_EQ(r.below, XbrzCornerBlend::none);
  EXPECT_EQ(r.current, XbrzCornerBlend::none);
}

TEST(XbrzRules, MergeHandsResultsToTheFourPixels) {
  uint8_t buf[3] = {0x05, 0x00, 0xEE};
  uint8_t carried = 0x02;
  const XbrzCornerResult r{XbrzCornerBlend::normal, XbrzCornerBlend::dominant, XbrzCornerBlend::normal,
                           XbrzCornerBlend::dominant};
  EXPECT_EQ(xbrz_merge_corner_result(buf, 0, 2, carried, r), 0x15);
  EXPECT_EQ(buf[0], 0x06);  // pixel below: top-left from the carry, top-right from this point
  EXPECT_EQ(buf[1], 0x80);  // pixel to the right: bottom-left
  EXPECT_EQ(carried, 0x02);
  EXPECT_EQ(xbrz_merge_corner_result(buf, 1, 2, carried, XbrzCornerResult{}), 0x80);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_EQ(buf[2], 0xEE);  // nothing past the last column
  EXPECT_EQ(xbrz_rotate_info(0x90, 1), 0x42);
  EXPECT_EQ(xbrz_rotate_info(0x90, 3), 0x24);
}

TEST(XbrzRules, CornerDecisions) {
  XbrzConfig cfg;
  cfg.steep_direction_threshold = 2.0;
  const XbrzWindow w = labelled();
  const auto decide = [&](uint8_t info, TableDistance& d) { return xbrz_decide_corner<0>(w, info, cfg, d); };
  const auto far = [] {
    TableDistance d;
    d.fallback = 100.0;
    return d;
  };

  TableDistance d = far();
  EXPECT_FALSE(decide(0x45, d).blend);  // bottom-right corner none
  EXPECT_EQ(d.calls, 0);

  // Nothing near anything: a diagonal line, and on a tie the colour of (+1,0).
  d = far();
  XbrzDecision r = decide(0x10, d);
  EXPECT_TRUE(r.blend);
  EXPECT_EQ(r.op, XbrzKernelOp::diagonal);
  EXPECT_EQ(r.colour, L(1, 0));

  // Top-right classified and (0,0) not similar to (-1,+1): only the corner. A distance equal to the
  // tolerance is not similar; just below it is.
  d = far();
  d.set(L(0, 0), L(-1, 1), cfg.equal_colour_tolerance);
  EXPECT_EQ(decide(0x14, d).op, XbrzKernelOp::corner);
  d.set(L(0, 0), L(-1, 1), std::nextafter(cfg.equal_colour_tolerance, 0.0));
  EXPECT_EQ(decide(0x14, d).op, XbrzKernelOp::diagonal);
  // The same for the bottom-left corner and (+1,-1).
  d = far();
  EXPECT_EQ(decide(0x50, d).op, XbrzKernelOp::corner);
  // A dominant corner is a line whatever the other corners say.
  EXPECT_EQ(decide(0x64, d).op, XbrzKernelOp::diagonal);

  // An L of similar colours around a corner that is not similar to (0,0): only the corner.
  d = far();
  for (auto [p, q] :
       {std::pair{L(-1, 1), L(0, 1)}, {L(0, 1), L(1, 1)}, {L(1, 1), L(1, 0)}, {L(1, 0), L(1, -1)}})
    d.set(p, q, 0.0);
  EXPECT_EQ(decide(0x10, d).op, XbrzKernelOp::corner);
  d.set(L(0, 0), L(1, 1), 1.0);  // the corner pixel itself is similar: a line again
  EXPECT_NE(decide(0x10, d).op, XbrzKernelOp::corner);

  // Shallow and steep thresholds are not strict.
  d = far();
  d.set(L(1, 0), L(-1, 1), 10.0);
  d.set(L(0, 1), L(1, -1), 20.0);
  EXPECT_EQ(decide(0x10, d).op, XbrzKernelOp::shallow);
  d.set(L(1, 0), L(-1, 1), 20.0);
  d.set(L(0, 1), L(1, -1), 10.0);
  EXPECT_EQ(decide(0x10, d).op, XbrzKernelOp::steep);
  d.set(L(1, 0), L(-1, 1), 0.0);
  d.set(L(0, 1), L(1, -1), 0.0);
  EXPECT_EQ(decide(0x10, d).op, XbrzKernelOp::steep_shallow);

  // The nearer of (+1,0) and (0,+1) is blended in.
  d = far();
  d.set(L(0, 0), L(1, 0), 5.0);
  d.set(L(0, 0), L(0, 1), 4.0);
  EXPECT_EQ(decide(0x10, d).colour, L(0, 1));
}

TEST(XbrzRules, ShallowNeedsDistinctPixelsBesideTheLine) {
  XbrzConfig cfg;
  XbrzWindow w = labelled();
  w.px[1][0] = w.px[2][0];  // (-1,0) = (-1,+1): no shallow line
  TableDistance d;
  d.fallback = 100.0;
  d.set(w.at(1, 0), w.at(-1, 1), 0.0);
  d.set(w.at(0, 1), w.at(1, -1), 0.0);
  EXPECT_EQ(xbrz_decide_corner<0>(w, 0x10, cfg, d).op, XbrzKernelOp::steep);
}

TEST(XbrzRules, RotationReadsTurnedNeighbours) {
  // Rotation 90 handles the top-right corner: its (+1,0) is the pixel above, its (0,+1) the one right.
  XbrzConfig cfg;
  const XbrzWindow w = labelled();
  TableDistance d;
  d.fallback = 100.0;
  d.set(L(0, 0), L(0, -1), 1.0);
  d.set(L(0, 0), L(1, 0), 2.0);
  XbrzDecision r = xbrz_decide_corner<1>(w, 0x04, cfg, d);
  ASSERT_TRUE(r.blend);
  EXPECT_EQ(r.colour, L(0, -1));
  d.set(L(0, 0), L(1, 0), 0.5);
  EXPECT_EQ(xbrz_decide_corner<1>(w, 0x04, cfg, d).colour, L(1, 0));
  // Rotation 180 (top-left) reads (-1,0) for (+1,0); rotation 270 (bottom-left) reads (0,+1).
  d.set(L(0, 0), L(-1, 0), 0.1);
  EXPECT_EQ(xbrz_decide_corner<2>(w, 0x01, cfg, d).colour, L(-1, 0));
  EXPECT_FALSE(xbrz_decide_corner<2>(w, 0x04, cfg, d).blend);
  d.set(L(0, 0), L(0, 1), 0.1);
  d.set(L(0, 0), L(-1, 0), 0.2);
  EXPECT_EQ(xbrz_decide_corner<3>(w, 0x40, cfg, d).colour, L(0, 1));
}
