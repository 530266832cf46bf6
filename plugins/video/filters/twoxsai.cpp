// 2xSaI: every source texel c becomes the block  c t01 / t10 t11  chosen from equalities among the
// 4 x 4 texels around it. N(i, j) below is the texel i rows down and j columns right of c.
#include "plugins/video/filters/twoxsai.h"

#include <cstddef>

namespace {

// Half and Quarter clear the bits that a shift by one or two pushes in from the channel above; Low
// and QuarterLow pick the bits that the shift drops.
template <class T, T Half, T Low, T Quarter, T QuarterLow, bool AlphaMajority>
struct SaiForm {
  using Texel = T;
  // Halving before adding keeps every sum inside its channel: for RGBA4, 0xF000 and 0x0F00 give
  // 0x7000 + 0x0700 = 0x7700. A one-bit alpha is kept only if both texels have it.
  static T blend2(T p, T q) {
    // Only a shortcut, as the masks below would also give back p.
    if (p == q) return p;
    return static_cast<T>((((p >> 1) & Half) + ((q >> 1) & Half)) | (p & q & Low));
  }
  static T blend4(T p, T q, T s, T u) {
    const T high = static_cast<T>(((p >> 2) & Quarter) + ((q >> 2) & Quarter) + ((s >> 2) & Quarter) +
                                  ((u >> 2) & Quarter));
    // The dropped low bits add up to at most 4 * 3 = 12, which still fits the channel; the last
    // mask removes what the shift moves into the channel below.
    const T low = static_cast<T>(
        (((p & QuarterLow) + (q & QuarterLow) + (s & QuarterLow) + (u & QuarterLow)) >> 2) & QuarterLow);
    T r = static_cast<T>(high | low);
    // Neither quarter mask covers the one-bit alpha, so it is 0 up to here and is set only when at
    // least three texels have it; a tie of two leaves it 0.
    if constexpr (AlphaMajority) {
      if ((p & 1) + (q & 1) + (s & 1) + (u & 1) >= 3) r = static_cast<T>(r | 1);
    }
    return r;
  }
};

using FormRgba4 = SaiForm<uint16_t, 0x7777, 0x1111, 0x3333, 0x3333, false>;
using FormRgb5a1 = SaiForm<uint16_t, 0x7BDE, 0x0843, 0x39CE, 0x18C6, true>;
using FormRgba8 = SaiForm<uint32_t, 0x7F7F7F7Fu, 0x01010101u, 0x3F3F3F3Fu, 0x03030303u, false>;

// Row or column v of an image n long: itself inside, else the edge (clamp) or wrapped around.
// Wrapping takes the true remainder, so it holds for any image size, not only those whose
// neighbour offsets fit 16 bits.
inline int neighbour(int v, int n, bool clamp) {
  if (v >= 0 && v < n) return v;
  if (clamp) return v < 0 ? 0 : n - 1;
  // The remainder of a negative number is not positive in C++, hence the added n: for n = 8, -1
  // gives 7 and 9 gives 1.
  return ((v % n) + n) % n;
}

template <class Form>
void scale(const typename Form::Texel* src, typename Form::Texel* dst, int w, int h, bool clamp_x,
           bool clamp_y) {
  using T = typename Form::Texel;
  if (h == 0 || w == 0) return;
  // Offsets are formed in ptrdiff_t because 2 * y * trg_w can exceed the range of int for the
  // largest 16-bit sizes.
  const ptrdiff_t trg_w = 2 * static_cast<ptrdiff_t>(w);
  for (int y = 0; y < h; ++y) {
    const T* rows[4];
    // Entry 0 is the row above y and entry 3 is two rows below, which is why the lookup n adds 1
    // to both indices.
    for (int i = 0; i < 4; ++i) rows[i] = src + static_cast<ptrdiff_t>(neighbour(y - 1 + i, h, clamp_y)) * w;
    T* out0 = dst + 2 * static_cast<ptrdiff_t>(y) * trg_w;
    T* out1 = out0 + trg_w;
    for (int x = 0; x < w; ++x) {
      int cols[4];
      for (int j = 0; j < 4; ++j) cols[j] = neighbour(x - 1 + j, w, clamp_x);
      const auto n = [&](int i, int j) { return rows[i + 1][cols[j + 1]]; };

      const T c = n(0, 0), r = n(0, 1), b = n(1, 0), d = n(1, 1);
      T t01, t10, t11;
      // The diagonal c-d is unbroken, so t11 continues it. The sides take c outright only where
      // texels further out extend the shape, and are averaged otherwise.
      if (c == d && r != b) {
        t11 = c;
        t01 = ((n(-1, 0) == c && n(1, 2) == r) || (b == c && n(-1, 1) == c && n(-1, 0) != r && n(-1, 2) == r))
                  ? c
                  : Form::blend2(c, r);
        // This is the t01 test with rows and columns exchanged and r swapped with b; the other
        // branches pair up the same way, so a change to one test belongs in both.
        t10 = ((n(0, -1) == c && n(2, 1) == b) || (r == c && n(1, -1) == c && n(0, -1) != b && n(2, -1) == b))
                  ? c
                  : Form::blend2(c, b);
      } else if (r == b && c != d) {
        t11 = r;
        t01 =
            ((n(-1, 1) == r && n(1, -1) == c) || (n(-1, 0) == r && d == r && n(-1, 1) != c && n(-1, -1) == c))
                ? r
                : Form::blend2(c, r);
        t10 =
            ((n(1, -1) == b && n(-1, 1) == c) || (n(0, -1) == b && d == b && n(1, -1) != c && n(-1, -1) == c))
                ? b
                : Form::blend2(c, b);
      } else if (c == d && r == b) {
        if (c == r) {
          t01 = t10 = t11 = c;
        } else {
          t01 = Form::blend2(c, r);
          t10 = Form::blend2(c, b);
          const auto vote = [&](T p, T q) { return (p == r && q == r) ? 1 : (p == c && q == c) ? -1 : 0; };
          // Four pairs of outer texels vote, +1 if both equal r and -1 if both equal c. The colour
          // rarer outside wins t11: two pairs of r against one of c total 1 and give c. A tie
          // blends all four.
          const int total = vote(n(1, 2), n(2, 1)) + vote(n(1, -1), n(2, 0)) + vote(n(-1, 0), n(0, -1)) +
                            vote(n(-1, 1), n(0, 2));
          t11 = total > 0 ? c : total < 0 ? r : Form::blend4(c, r, b, d);
        }
      } else {
        // Here neither diagonal matches, so t11 has no line to follow. The side tests are the
        // second alternatives of the two single-diagonal cases above.
        t11 = Form::blend4(c, r, b, d);
        if (b == c && n(-1, 1) == c && n(-1, 0) != r && n(-1, 2) == r)
          t01 = c;
        else if (n(-1, 0) == r && d == r && n(-1, 1) != c && n(-1, -1) == c)
          t01 = r;
        else
          t01 = Form::blend2(c, r);
        if (r == c && n(1, -1) == c && n(0, -1) != b && n(2, -1) == b)
          t10 = c;
        else if (n(0, -1) == b && d == b && n(1, -1) != c && n(-1, -1) == c)
          t10 = b;
        else
          t10 = Form::blend2(c, b);
      }
      // Source texels reappear unchanged at even columns of even rows.
      out0[2 * x] = c;
      out0[2 * x + 1] = t01;
      out1[2 * x] = t10;
      out1[2 * x + 1] = t11;
    }
  }
}

}  // namespace

void texfilter_2xsai_rgba4(const uint16_t* src, uint16_t* dst, uint16_t width, uint16_t height,
                           int32_t clamp_x, int32_t clamp_y) {
  scale<FormRgba4>(src, dst, width, height, clamp_x != 0, clamp_y != 0);
}
void texfilter_2xsai_rgb5a1(const uint16_t* src, uint16_t* dst, uint16_t width, uint16_t height,
                            int32_t clamp_x, int32_t clamp_y) {
  scale<FormRgb5a1>(src, dst, width, height, clamp_x != 0, clamp_y != 0);
}
void texfilter_2xsai_rgba8(const uint32_t* src, uint32_t* dst, uint16_t width, uint16_t height,
                           int32_t clamp_x, int32_t clamp_y) {
  scale<FormRgba8>(src, dst, width, height, clamp_x != 0, clamp_y != 0);
}

// These wrappers give outside callers access to the averages, since SaiForm is local to this unit.
uint32_t sai_blend2_rgba8(uint32_t p, uint32_t q) { return FormRgba8::blend2(p, q); }
uint32_t sai_blend4_rgba8(uint32_t p, uint32_t q, uint32_t s, uint32_t u) {
  return FormRgba8::blend4(p, q, s, u);
}
uint16_t sai_blend2_rgb5a1(uint16_t p, uint16_t q) { return FormRgb5a1::blend2(p, q); }
uint16_t sai_blend4_rgb5a1(uint16_t p, uint16_t q, uint16_t s, uint16_t u) {
  return FormRgb5a1::blend4(p, q, s, u);
}
uint16_t sai_blend2_rgba4(uint16_t p, uint16_t q) { return FormRgba4::blend2(p, q); }
uint16_t sai_blend4_rgba4(uint16_t p, uint16_t q, uint16_t s, uint16_t u) {
  return FormRgba4::blend4(p, q, s, u);
}
