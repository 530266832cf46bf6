#pragma once
// Helpers shared by the Hqx scaler tests: images in padded, guarded buffers, a plain interpreter of
// the rule tables, and windows built to produce a chosen pattern.
#include "plugins/video/filters/hqx_common.h"
#include "plugins/video/filters/hqx_rules.h"
#include "plugins/video/filters/texfilter_hqx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace hqx_test {

using Scaler = void (*)(const uint32_t*, uint32_t, uint32_t*, uint32_t, int32_t, int32_t);

inline constexpr uint32_t canary = 0xA5C3E1F7u;
// Pixels placed around a source image: any of them read would change the result.
inline constexpr uint32_t poison = 0xFF00FF00u;

// The scalers need the table; building it again costs nothing.
inline void ready() { texfilter_hqx_build_yuv_table(); }

// An image of width x height pixels inside a larger buffer: `pad` extra pixels at the end of each
// row and `guard` whole rows before and after, all filled with `fill`.
struct Canvas {
  int width, height, pad, guard;
  uint32_t pitch_px;
  std::vector<uint32_t> buf;

  Canvas(int w, int h, int pad_px, int guard_rows, uint32_t fill)
      : width(w), height(h), pad(pad_px), guard(guard_rows), pitch_px(w + pad_px),
        buf(static_cast<size_t>(pitch_px) * (h + 2 * guard_rows) + 2 * guard_rows, fill) {}

  uint32_t pitch_bytes() const { return pitch_px * 4; }
  uint32_t* origin() { return buf.data() + guard + static_cast<size_t>(guard) * pitch_px; }
  uint32_t& at(int x, int y) { return origin()[static_cast<size_t>(y) * pitch_px + x]; }

  // Every word outside the image still holds `fill`.
  ::testing::AssertionResult outside_is(uint32_t fill) {
    std::vector<bool> inside(buf.size(), false);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) inside[&at(x, y) - buf.data()] = true;
    for (size_t i = 0; i < buf.size(); ++i)
      if (!inside[i] && buf[i] != fill)
        return ::testing::AssertionFailure() << "word " << i << " outside the image was written";
    return ::testing::AssertionSuccess();
  }
};

// Source pixels row by row -> scaled image row by row, through padded and guarded buffers that are
// checked afterwards.
inline std::vector<uint32_t> scale(Scaler f, int factor, const std::vector<uint32_t>& pixels, int w, int h) {
  ready();
  Canvas src(w, h, 3, 2, poison);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = pixels[static_cast<size_t>(y) * w + x];
  Canvas dst(w * factor, h * factor, 5, 2, canary);
  f(src.origin(), src.pitch_bytes(), dst.origin(), dst.pitch_bytes(), w, h);
  EXPECT_TRUE(dst.outside_is(canary));
  std::vector<uint32_t> out;
  for (int y = 0; y < h * factor; ++y)
    for (int x = 0; x < w * factor; ++x) out.push_back(dst.at(x, y));
  return out;
}

// The rule tables read cell by cell, with the plain per-channel blend.
// The f x f block of the middle pixel of a 3 x 3 image scaled by f, and whether all the rest is v.
inline std::vector<uint32_t> middle_block(const std::vector<uint32_t>& out, int f) {
  std::vector<uint32_t> b;
  for (int r = f; r < 2 * f; ++r)
    for (int c = f; c < 2 * f; ++c) b.push_back(out[r * 3 * f + c]);
  return b;
}
inline bool rest_is(const std::vector<uint32_t>& out, int f, uint32_t v) {
  for (int r = 0; r < 3 * f; ++r)
    for (int c = 0; c < 3 * f; ++c)
      if ((r < f || r >= 2 * f || c < f || c >= 2 * f) && out[r * 3 * f + c] != v) return false;
  return true;
}

inline uint32_t eval_blend(const HqxBlend& b, const HqxWindow& w) {
  if (b.shift == 0) return w[b.px[0]];
  return hqx_mix3(w[b.px[0]], w[b.px[1]], b.wt[2] ? w[b.px[2]] : 0, b.wt[0], b.wt[1], b.wt[2]);
}

inline uint32_t eval_rule(const HqxRule& r, const HqxWindow& w) {
  if (r.test < 0) return eval_blend(r.then, w);
  const bool differ = hqx_differ(w[hqx_pair_tests[r.test][0]], w[hqx_pair_tests[r.test][1]]);
  return eval_blend(differ ? r.then : r.otherwise, w);
}

// Calls `visit` with windows whose pattern is each of the 256 values, the differing orthogonal
// neighbours taking every combination of four greys (so each pair test comes out both ways), and
// every pixel carrying its own alpha (alpha never changes a test, but shows which pixels a blend takes).
inline void for_each_pattern_window(const std::function<void(unsigned, const HqxWindow&)>& visit) {
  static constexpr uint32_t greys[4] = {0x3C3C3C, 0x646464, 0x8C8C8C, 0xC8C8C8};
  ready();
  for (unsigned p = 0; p < 256; ++p) {
    int ortho[4], n = 0;
    for (int k : {2, 4, 6, 8})
      if (p >> hqx_pattern_bit(k) & 1) ortho[n++] = k;
    int combos = 1;
    for (int i = 0; i < n; ++i) combos *= 4;
    for (int combo = 0; combo < combos; ++combo) {
      HqxWindow w{};
      w[5] = 0x80020202u;
      for (int k = 1; k <= 9; ++k) {
        if (k == 5) continue;
        const uint32_t alpha = static_cast<uint32_t>(17 * k + 3) << 24;
        const bool differs = p >> hqx_pattern_bit(k) & 1;
        w[k] = alpha | (differs ? 0xFFFFFF : static_cast<uint32_t>(k) * 0x010101);
      }
      for (int i = 0, c = combo; i < n; ++i, c /= 4) w[ortho[i]] = (w[ortho[i]] & 0xFF000000u) | greys[c % 4];
      visit(p, w);
    }
  }
}

// The block of the centre of a 3x3 image made of the window, cell by cell.
inline std::vector<uint32_t> centre_block(Scaler f, int factor, const HqxWindow& w) {
  std::vector<uint32_t> img(w.begin() + 1, w.end());
  const std::vector<uint32_t> out = scale(f, factor, img, 3, 3);
  std::vector<uint32_t> block;
  for (int r = 0; r < factor; ++r)
    for (int c = 0; c < factor; ++c) block.push_back(out[static_cast<size_t>(factor + r) * 3 * factor + factor + c]);
  return block;
}

// Checks that hold for every factor.

// Width or height below 1: nothing is written, whatever the other dimension.
inline void expect_guards(Scaler f) {
  ready();
  std::vector<uint32_t> src(64, 0x12345678u), dst(64 * 16, canary);
  for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 4}, {4, -3}, {0, 0}, {-5, -5}}) {
    f(src.data(), 16, dst.data(), 64, w, h);
    for (uint32_t v : dst) ASSERT_EQ(v, canary) << w << "x" << h;
  }
}

// A uniform image, and a 1 x 1 image, come out as the same colour everywhere.
inline void expect_uniform(Scaler f, int factor) {
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {1, 4}, {4, 1}}) {
    const std::vector<uint32_t> out = scale(f, factor, std::vector<uint32_t>(w * h, 0x7F10E0C4u), w, h);
    for (uint32_t v : out) ASSERT_EQ(v, 0x7F10E0C4u) << w << "x" << h;
  }
}

inline std::vector<uint32_t> noise(int n, uint32_t seed) {
  std::vector<uint32_t> v(n);
  uint32_t x = seed;
  for (uint32_t& p : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Few distinct colours, so that neighbours are often alike and every kind of pattern occurs.
    p = (x & 0xC0000000u) | ((x >> 3 & 3) * 0x3F0000u) | ((x >> 7 & 3) * 0x3F00u) | (x >> 11 & 3) * 0x3Fu;
  }
  return v;
}

// Tight buffers of exactly the stated size (so the sanitizers see any access outside them) give the
// same image as padded ones whose padding holds colours that would show if read.
inline void expect_tight_equals_padded(Scaler f, int factor) {
  const int w = 7, h = 5;
  const std::vector<uint32_t> img = noise(w * h, 99);
  const std::vector<uint32_t> padded = scale(f, factor, img, w, h);
  std::vector<uint32_t> dst(static_cast<size_t>(w * h) * factor * factor);
  f(img.data(), 4 * w, dst.data(), 4 * w * factor, w, h);
  EXPECT_EQ(dst, padded);
}

// Every pattern, with every outcome of its pair tests, against the rule table read cell by cell.
template <int N>
void expect_matches_table(Scaler f, const HqxTable<N>& table) {
  int windows = 0;
  for_each_pattern_window([&](unsigned p, const HqxWindow& w) {
    ASSERT_EQ(hqx_pattern(w), p);
    const std::vector<uint32_t> block = centre_block(f, N, w);
    for (int c = 0; c < N * N; ++c)
      ASSERT_EQ(block[c], eval_rule(table.set[p].cell[c], w)) << "pattern " << p << " cell " << c;
    ++windows;
  });
  EXPECT_EQ(windows, 16 * 625);
}

// Whole images against a plain reading of the frame: the window of (x, y) takes its neighbours at
// clamped coordinates (which is the edge replication), then every cell follows the table.
template <int N>
void expect_matches_reference(Scaler f, const HqxTable<N>& table) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 5}, {5, 1}, {2, 2}, {6, 4}, {9, 7}}) {
    const std::vector<uint32_t> img = noise(w * h, static_cast<uint32_t>(w * 31 + h));
    const std::vector<uint32_t> out = scale(f, N, img, w, h);
    auto px = [&](int x, int y) {
      x = x < 0 ? 0 : x >= w ? w - 1 : x;
      y = y < 0 ? 0 : y >= h ? h - 1 : y;
      return img[static_cast<size_t>(y) * w + x];
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        HqxWindow win{};
        for (int k = 1; k <= 9; ++k) win[k] = px(x + (k - 1) % 3 - 1, y + (k - 1) / 3 - 1);
        const unsigned p = hqx_pattern(win);
        for (int c = 0; c < N * N; ++c)
          ASSERT_EQ(out[static_cast<size_t>(y * N + c / N) * w * N + x * N + c % N],
                    eval_rule(table.set[p].cell[c], win))
              << w << "x" << h << " at " << x << "," << y << " cell " << c;
      }
  }
}

}  // namespace hqx_test
