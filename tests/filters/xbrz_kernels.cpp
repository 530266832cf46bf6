// xBRZ mixes and kernel operations: the mix's worked values, and the cells each operation writes
// under its rotations, in a block surrounded by untouched cells.
#include "plugins/video/filters/xbrz_kernels.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// An N x N block at (1,1) of an (N+2)-wide field of opaque black, so writes outside it show.
struct Field {
  int n;
  std::vector<uint32_t> px;
  explicit Field(int n_, uint32_t fill = 0xFF000000u) : n(n_), px(size_t(n_ + 2) * (n_ + 2), fill) {}
  XbrzOutputBlock block() { return {px.data() + (n + 2) + 1, n + 2}; }
  uint32_t& cell(int r, int c) { return px[size_t(r + 1) * (n + 2) + c + 1]; }
};

template <int N, int Rot, XbrzKernelOp Op>
Field run(uint32_t colour = 0xFFFFFFFFu, uint32_t fill = 0xFF000000u) {
  Field f(N, fill);
  xbrz_kernel<N, Rot, Op, XbrzBlendArgb>(colour, f.block());
  return f;
}

// Cells as they should be after white (opaque) is blended over opaque black: physical (row, col)
// -> share of white out of 100 parts... written as m/n, 0 meaning copy.
struct Want {
  int r, c, m, n;
};
void expect_cells(Field& f, std::initializer_list<Want> want) {
  std::map<std::pair<int, int>, uint32_t> expected;
  for (const Want& w : want) {
    const uint32_t ch = w.n == 0 ? 255 : 255 * w.m / w.n;
    expected[{w.r, w.c}] = argb(255, ch, ch, ch);
  }
  for (int r = -1; r <= f.n; ++r)
    for (int c = -1; c <= f.n; ++c) {
      const auto it = expected.find({r, c});
      EXPECT_EQ(f.cell(r, c), it == expected.end() ? 0xFF000000u : it->second) << "cell " << r << "," << c;
    }
}

}  // namespace

TEST(XbrzMix, WorkedValues) {
  EXPECT_EQ(xbrz_mix_argb(argb(64, 255, 128, 0), argb(192, 0, 128, 255), 1, 4), argb(160, 25, 128, 229));
  EXPECT_EQ(xbrz_mix_argb(argb(255, 1, 1, 1), argb(255, 0, 0, 0), 1, 2), argb(255, 0, 0, 0));
  EXPECT_EQ(xbrz_mix_argb(argb(128, 255, 255, 255), argb(255, 0, 0, 0), 1, 2), argb(191, 85, 85, 85));
  EXPECT_EQ(xbrz_mix_argb(0x00FFFFFFu, 0x00123456u, 3, 4), 0u);
  EXPECT_EQ(xbrz_mix_argb(argb(255, 0, 0, 255), argb(0, 255, 0, 0), 1, 4), argb(63, 0, 0, 255));
  EXPECT_EQ(xbrz_mix_rgb(0xFFFFFFFFu, 0xFF000000u, 21, 100), 0x00353535u);
  EXPECT_EQ(xbrz_mix_rgb(0x00FFFFFFu, 0x80000000u, 1, 2), 0x007F7F7Fu);

  struct Row {
    uint32_t m, n, opaque_over_opaque, front_over_clear, clear_over_opaque;
  } rows[] = {
      {1, 2, 127, 127, 127},   {1, 3, 85, 85, 170},      {1, 4, 63, 63, 191},     {3, 4, 191, 191, 63},
      {5, 6, 212, 212, 42},    {1, 8, 31, 31, 223},      {7, 8, 223, 223, 31},    {9, 100, 22, 22, 232},
      {21, 100, 53, 53, 201},  {45, 100, 114, 114, 140}, {68, 100, 173, 173, 81}, {2, 3, 170, 170, 85},
      {86, 100, 219, 219, 35}, {23, 100, 58, 58, 196},   {97, 100, 247, 247, 7},  {42, 100, 107, 107, 147},
      {6, 100, 15, 15, 239},
  };
  for (const Row& r : rows) {
    // Opaque channel 255 over opaque 0: opaque, channel floor(255 m / n).
    EXPECT_EQ(xbrz_mix_argb(argb(255, 255, 255, 255), argb(255, 0, 0, 0), r.m, r.n),
              argb(255, r.opaque_over_opaque, r.opaque_over_opaque, r.opaque_over_opaque));
    // Opaque front over a clear back keeps the front's colour at alpha floor(255 m / n).
    EXPECT_EQ(xbrz_mix_argb(argb(255, 10, 200, 77), argb(0, 99, 99, 99), r.m, r.n),
              argb(r.front_over_clear, 10, 200, 77));
    // A clear front over an opaque back keeps the back's colour at alpha floor(255 (n - m) / n).
    EXPECT_EQ(xbrz_mix_argb(argb(0, 99, 99, 99), argb(255, 10, 200, 77), r.m, r.n),
              argb(r.clear_over_opaque, 10, 200, 77));
  }
}

TEST(XbrzKernels, RotatedOperationsWriteTheirCellsOnly) {
  {  // factor 2 steep_shallow under rotation 90: (1,1) 1/4, (0,0) 1/4, (0,1) 5/6
    Field f = run<2, 1, XbrzKernelOp::steep_shallow>();
    expect_cells(f, {{1, 1, 1, 4}, {0, 0, 1, 4}, {0, 1, 5, 6}});
  }
  {  // factor 4 corner under rotation 180: (0,0) 68/100, (0,1) 9/100, (1,0) 9/100
    Field f = run<4, 2, XbrzKernelOp::corner>();
    expect_cells(f, {{0, 0, 68, 100}, {0, 1, 9, 100}, {1, 0, 9, 100}});
  }
  {  // factor 5 shallow under rotation 90
    Field f = run<5, 1, XbrzKernelOp::shallow>();
    expect_cells(f, {{4, 4, 1, 4},
                     {2, 3, 1, 4},
                     {0, 2, 1, 4},
                     {3, 4, 3, 4},
                     {1, 3, 3, 4},
                     {2, 4, 0, 0},
                     {1, 4, 0, 0},
                     {0, 4, 0, 0},
                     {0, 3, 0, 0}});
  }
  {  // factor 5 corner under rotation 90: 86/100 at the top-right corner, 23/100 beside it
    Field f = run<5, 1, XbrzKernelOp::corner>();
    expect_cells(f, {{0, 4, 86, 100}, {1, 4, 23, 100}, {0, 3, 23, 100}});
  }
  {  // factor 3 steep_shallow under rotation 270 (bottom-left corner)
    Field f = run<3, 3, XbrzKernelOp::steep_shallow>();
    expect_cells(f, {{0, 0, 1, 4}, {2, 2, 1, 4}, {1, 0, 3, 4}, {2, 1, 3, 4}, {2, 0, 0, 0}});
  }
  {  // factor 6 diagonal under rotation 0
    Field f = run<6, 0, XbrzKernelOp::diagonal>();
    expect_cells(f, {{5, 3, 1, 2}, {4, 4, 1, 2}, {3, 5, 1, 2}, {4, 5, 0, 0}, {5, 5, 0, 0}, {5, 4, 0, 0}});
  }
  {  // factor 4 steep under rotation 0: (0,3) 1/4; (2,2) 1/4; (1,3) 3/4; (3,2) 3/4; (2,3) copy; (3,3) copy
    Field f = run<4, 0, XbrzKernelOp::steep>();
    expect_cells(f, {{0, 3, 1, 4}, {2, 2, 1, 4}, {1, 3, 3, 4}, {3, 2, 3, 4}, {2, 3, 0, 0}, {3, 3, 0, 0}});
  }
}

TEST(XbrzKernels, CopyIsNotAFullMix) {
  // A clear blend colour: mixed cells lose alpha, a copied cell takes the colour bits as they are.
  Field f = run<3, 0, XbrzKernelOp::shallow>(0x00FF8040u);
  EXPECT_EQ(f.cell(2, 2), 0x00FF8040u);
  EXPECT_EQ(f.cell(2, 0), argb(191, 0, 0, 0));
  EXPECT_EQ(f.cell(2, 1), argb(63, 0, 0, 0));
  Field clear = run<3, 0, XbrzKernelOp::shallow>(0x00FF8040u, 0x00112233u);
  EXPECT_EQ(clear.cell(2, 1), 0u);
  EXPECT_EQ(clear.cell(2, 2), 0x00FF8040u);
  EXPECT_EQ(clear.cell(0, 0), 0x00112233u);
}

namespace {
template <int N>
std::vector<int> corner_writes_under_all_rotations() {
  // Each mixed cell of opaque white over opaque black shows how often it was mixed.
  Field f(N);
  xbrz_kernel<N, 0, XbrzKernelOp::corner, XbrzBlendArgb>(0xFFFFFFFFu, f.block());
  xbrz_kernel<N, 1, XbrzKernelOp::corner, XbrzBlendArgb>(0xFFFFFFFFu, f.block());
  xbrz_kernel<N, 2, XbrzKernelOp::corner, XbrzBlendArgb>(0xFFFFFFFFu, f.block());
  xbrz_kernel<N, 3, XbrzKernelOp::corner, XbrzBlendArgb>(0xFFFFFFFFu, f.block());
  std::vector<int> channel;
  for (int r = -1; r <= N; ++r)
    for (int c = -1; c <= N; ++c) channel.push_back(int(f.cell(r, c) & 0xFF));
  return channel;
}
}  // namespace

TEST(XbrzKernels, CornerUnderFourRotationsTouchesEachCellOnce) {
  // Row by row over the (N+2) x (N+2) field.
  EXPECT_EQ(corner_writes_under_all_rotations<2>(),
            (std::vector<int>{0, 0, 0, 0, 0, 53, 53, 0, 0, 53, 53, 0, 0, 0, 0, 0}));
  EXPECT_EQ(corner_writes_under_all_rotations<4>(), (std::vector<int>{0, 0,   0,  0,  0,   0,  //
                                                                      0, 173, 22, 22, 173, 0,  //
                                                                      0, 22,  0,  0,  22,  0,  //
                                                                      0, 22,  0,  0,  22,  0,  //
                                                                      0, 173, 22, 22, 173, 0,  //
                                                                      0, 0,   0,  0,  0,   0}));
  int mixed5 = 0, mixed6 = 0;
  for (int v : corner_writes_under_all_rotations<5>()) mixed5 += v != 0;
  for (int v : corner_writes_under_all_rotations<6>()) mixed6 += v != 0;
  EXPECT_EQ(mixed5, 12);
  EXPECT_EQ(mixed6, 20);
}

TEST(XbrzKernels, LaterRotationMixesOverEarlier) {
  // Factor 3 diagonal: physical (1,2) is mixed with 1/8 under rotation 0 and again under 90.
  Field f(3);
  xbrz_kernel<3, 0, XbrzKernelOp::diagonal, XbrzBlendArgb>(0xFFFFFFFFu, f.block());
  xbrz_kernel<3, 1, XbrzKernelOp::diagonal, XbrzBlendArgb>(0xFFFFFFFFu, f.block());
  const uint32_t once = xbrz_mix_argb(0xFFFFFFFFu, 0xFF000000u, 1, 8);
  EXPECT_EQ(f.cell(1, 2), xbrz_mix_argb(0xFFFFFFFFu, once, 1, 8));
  EXPECT_EQ(f.cell(2, 1), once);
  EXPECT_EQ(f.cell(0, 1), once);
}

TEST(XbrzMix, OpaqueMixesForEveryChannelPair) {
  // Opaque over opaque, every weight in use and every pair of channel values.
  const uint32_t weights[][2] = {{1, 2},   {1, 3},   {2, 3},    {1, 4},    {3, 4},    {5, 6},
                                 {1, 8},   {7, 8},   {6, 100},  {9, 100},  {21, 100}, {23, 100},
                                 {42, 100}, {45, 100}, {68, 100}, {86, 100}, {97, 100}};
  for (const auto& w : weights)
    for (uint32_t f = 0; f < 256; ++f)
      for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t s = 255 * w[0] + 255 * (w[1] - w[0]);
        const uint32_t want = (f * 255 * w[0] + b * 255 * (w[1] - w[0])) / s;
        ASSERT_EQ(xbrz_mix_argb(0xFF000000u | f << 8, 0xFF000000u | b << 8, w[0], w[1]),
                  0xFF000000u | want << 8)
            << f << " over " << b << " at " << w[0] << "/" << w[1];
      }
}
