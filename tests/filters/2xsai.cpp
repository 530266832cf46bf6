// 2xSaI in its three texel forms: the averages, edges that wrap or clamp, and pinned corpus hashes.
// Every target lies between sentinel words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "plugins/video/filters/twoxsai.h"
#include "tests/filters/xbrz_corpus.h"

using xbrz_corpus::Guarded;

TEST(TwoXSai, Averages) {
  EXPECT_EQ(sai_blend2_rgba8(0x03030303u, 0x01010101u), 0x01010101u);
  EXPECT_EQ(sai_blend4_rgba8(0x01010101u, 0x01010101u, 0x01010101u, 0x05050505u), 0x01010101u);
  EXPECT_EQ(sai_blend2_rgba8(0xFF000000u, 0x01FF0000u), 0x7F7F0000u);  // 255 and 1 give 127
  EXPECT_EQ(sai_blend4_rgba8(0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u), 0xFF000000u);
  // rgb5a1: alpha of the two-texel average is the AND, of the four-texel one the majority of three.
  EXPECT_EQ(sai_blend2_rgb5a1(0x0001, 0x0001) & 1, 1);
  EXPECT_EQ(sai_blend2_rgb5a1(0xFFFF, 0xFFFE) & 1, 0);
  EXPECT_EQ(sai_blend4_rgb5a1(0x0001, 0x0001, 0x0001, 0x0000) & 1, 1);
  EXPECT_EQ(sai_blend4_rgb5a1(0x0001, 0x0001, 0x0000, 0x0000) & 1, 0);
  EXPECT_EQ(sai_blend4_rgb5a1(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), 0xFFFF);
  EXPECT_EQ(sai_blend2_rgb5a1(0xF800, 0x0000), 0x7800);  // red 31 and 0 give 15
  EXPECT_EQ(sai_blend2_rgba4(0xF0F0, 0x1010), 0x7070);
  EXPECT_EQ(sai_blend4_rgba4(0x1111, 0x1111, 0x1111, 0x5555), 0x1111);
  uint32_t seed = 1;
  for (int i = 0; i < 1000; ++i) {  // equal inputs come back unchanged
    const uint32_t p = xbrz_corpus::lcg(seed);
    ASSERT_EQ(sai_blend2_rgba8(p, p), p);
    ASSERT_EQ(sai_blend4_rgba8(p, p, p, p), p);
    ASSERT_EQ(sai_blend2_rgb5a1(uint16_t(p), uint16_t(p)), uint16_t(p));
    ASSERT_EQ(sai_blend4_rgb5a1(uint16_t(p), uint16_t(p), uint16_t(p), uint16_t(p)), uint16_t(p));
    ASSERT_EQ(sai_blend4_rgba4(uint16_t(p), uint16_t(p), uint16_t(p), uint16_t(p)), uint16_t(p));
  }
}

namespace {
template <class T, class F>
void check_flat_and_checkerboard(F scale, T a, T b, T (*blend2)(T, T), T (*blend4)(T, T, T, T)) {
  for (int flags = 0; flags < 4; ++flags) {
    // Empty images write nothing.
    Guarded<T> none(16);
    scale(nullptr, none.data(), 0, 4, flags & 1, flags >> 1);
    scale(nullptr, none.data(), 4, 0, flags & 1, flags >> 1);
    for (size_t i = 0; i < none.n; ++i) ASSERT_EQ(none[i], Guarded<T>::sentinel);
    // One colour (and one texel) stays one colour.
    for (int w : {1, 5})
      for (int h : {1, 3}) {
        std::vector<T> src(size_t(w) * h, a);
        Guarded<T> dst(4 * src.size());
        scale(src.data(), dst.data(), w, h, flags & 1, flags >> 1);
        ASSERT_TRUE(dst.guards_intact());
        for (size_t i = 0; i < dst.n; ++i) ASSERT_EQ(dst[i], a);
      }
  }
  // A checkerboard of even size with wrapping edges: every block is c, blend2, blend2, blend4.
  const int w = 6, h = 4;
  std::vector<T> src(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = ((x + y) & 1) ? b : a;
  Guarded<T> dst(4 * src.size());
  scale(src.data(), dst.data(), w, h, 0, 0);
  ASSERT_TRUE(dst.guards_intact());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const T c = src[y * w + x], r = ((x + y) & 1) ? a : b;
      const T* top = dst.data() + (2 * y) * (2 * w) + 2 * x;
      EXPECT_EQ(top[0], c);
      EXPECT_EQ(top[1], blend2(c, r));
      EXPECT_EQ(top[2 * w], blend2(c, r));
      EXPECT_EQ(top[2 * w + 1], blend4(c, r, r, c));
    }
}
}  // namespace

TEST(TwoXSai, FlatImagesAndCheckerboardInEveryForm) {
  check_flat_and_checkerboard<uint32_t>(texfilter_2xsai_rgba8, 0xFF204080u, 0x80FFFFFFu, sai_blend2_rgba8,
                                        sai_blend4_rgba8);
  check_flat_and_checkerboard<uint16_t>(texfilter_2xsai_rgb5a1, uint16_t(0x8421), uint16_t(0x7BDE),
                                        sai_blend2_rgb5a1, sai_blend4_rgb5a1);
  check_flat_and_checkerboard<uint16_t>(texfilter_2xsai_rgba4, uint16_t(0xF00F), uint16_t(0x1234),
                                        sai_blend2_rgba4, sai_blend4_rgba4);
}

TEST(TwoXSai, EdgesWrapOrClampByTheirFlags) {
  // At (0,0): c = A = d and r = B != b = C. Above c lies (wrapped) D, left of c (wrapped) E; with
  // N(+1,+2) = B and N(+2,+1) = C the top-right cell is c only when the row clamps, the bottom-left
  // only when the column clamps.
  const uint32_t A = 0xFF0000FFu, B = 0xFF00FF00u, C = 0xFFFF0000u, D = 0xFF101010u, E = 0xFF202020u,
                 F = 0xFF303030u;
  const uint32_t src[9] = {A, B, E,  //
                           C, A, B,  //
                           D, C, F};
  for (int cx = 0; cx < 2; ++cx)
    for (int cy = 0; cy < 2; ++cy) {
      Guarded<uint32_t> dst(36);
      texfilter_2xsai_rgba8(src, dst.data(), 3, 3, cx, cy);
      ASSERT_TRUE(dst.guards_intact());
      EXPECT_EQ(dst[0], A);
      EXPECT_EQ(dst[1], cy ? A : sai_blend2_rgba8(A, B)) << cx << cy;
      EXPECT_EQ(dst[6], cx ? A : sai_blend2_rgba8(A, C)) << cx << cy;
      EXPECT_EQ(dst[7], A);
    }
}

// Set XBRZ_PRINT_HASHES=1 to print the table afresh.
TEST(TwoXSai, CorpusHashes) {
  static const uint64_t pinned[6][2] = {
#include "tests/filters/2xsai_hashes.inc"
  };
  const bool print = std::getenv("XBRZ_PRINT_HASHES") != nullptr;
  const auto corpus = xbrz_corpus::all(17, 15);
  for (size_t i = 0; i < corpus.size(); ++i) {
    const auto& im = corpus[i];
    if (print) std::printf("  {");
    for (int clamp = 0; clamp < 2; ++clamp) {
      Guarded<uint32_t> dst(4 * im.px.size());
      texfilter_2xsai_rgba8(im.px.data(), dst.data(), im.w, im.h, clamp, clamp);
      ASSERT_TRUE(dst.guards_intact());
      const uint64_t h = xbrz_corpus::fnv1a(dst.data(), dst.n);
      if (print) {
        std::printf("0x%016llxull%s", static_cast<unsigned long long>(h), clamp ? "},  // " : ", ");
      } else {
        EXPECT_EQ(h, pinned[i][clamp]) << im.name << " clamp " << clamp;
      }
    }
    if (print) std::printf("%s\n", im.name.c_str());
  }
}

TEST(TwoXSai, WrappingCommutesWithCyclicShiftsAtAnySize) {
  // With both edges wrapping the texture is a torus: shifting the source by (dx, dy) shifts the
  // target by (2 dx, 2 dy). The wide image is past what 16-bit neighbour offsets could address.
  struct Case {
    int w, h, dx, dy;
  } cases[] = {{7, 5, 3, 2}, {1, 4, 0, 1}, {20000, 3, 12345, 1}, {3, 12000, 1, 7000}};
  for (const Case& c : cases) {
    const auto im = xbrz_corpus::random_colours(c.w, c.h, 4242);
    std::vector<uint32_t> shifted(im.px.size());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        shifted[size_t((y + c.dy) % c.h) * c.w + (x + c.dx) % c.w] = im.px[size_t(y) * c.w + x];
    Guarded<uint32_t> a(4 * im.px.size()), b(4 * im.px.size());
    texfilter_2xsai_rgba8(im.px.data(), a.data(), uint16_t(c.w), uint16_t(c.h), 0, 0);
    texfilter_2xsai_rgba8(shifted.data(), b.data(), uint16_t(c.w), uint16_t(c.h), 0, 0);
    ASSERT_TRUE(a.guards_intact() && b.guards_intact());
    const int tw = 2 * c.w, th = 2 * c.h;
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x)
        ASSERT_EQ(a[size_t(y) * tw + x], b[size_t((y + 2 * c.dy) % th) * tw + (x + 2 * c.dx) % tw])
            << c.w << "x" << c.h << " at " << x << "," << y;
  }
}
