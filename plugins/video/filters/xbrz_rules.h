#pragma once
// xBRZ corner and line decisions: the classification of each point where four source pixels meet,
// the bookkeeping that hands its results to those four pixels, and the per-corner choice of kernel
// operation and blend colour. Positions are offsets (dx, dy) from the pixel being treated, dx to the
// right and dy downwards. The order of the two pixels of every distance matters (the table
// distances are not symmetric).
#include <cstdint>

#include "plugins/video/filters/xbrz_kernels.h"
#include "plugins/video/filters/xbrz_scale.h"

enum class XbrzCornerBlend : uint8_t { none = 0, normal = 1, dominant = 2 };

// One byte per pixel, a corner blend in each two-bit field.
using XbrzBlendInfo = uint8_t;
inline constexpr int kXbrzTopLeftShift = 0;
inline constexpr int kXbrzTopRightShift = 2;
inline constexpr int kXbrzBottomRightShift = 4;
inline constexpr int kXbrzBottomLeftShift = 6;

inline XbrzCornerBlend xbrz_corner(XbrzBlendInfo info, int shift) {
  return static_cast<XbrzCornerBlend>((info >> shift) & 3);
}
inline uint8_t xbrz_field(XbrzCornerBlend blend, int shift) {
  return static_cast<uint8_t>(static_cast<uint8_t>(blend) << shift);
}
inline XbrzBlendInfo xbrz_rotate_info(XbrzBlendInfo info, int quarter_turns) {
  const int k = 2 * quarter_turns;
  return k == 0 ? info : static_cast<XbrzBlendInfo>((info << k) | (info >> (8 - k)));
}

// Result of classifying the block (0,0) (+1,0) (0,+1) (+1,+1): each pixel's corner at its centre.
struct XbrzCornerResult {
  XbrzCornerBlend current = XbrzCornerBlend::none;      // (0,0), bottom-right
  XbrzCornerBlend right = XbrzCornerBlend::none;        // (+1,0), bottom-left
  XbrzCornerBlend below = XbrzCornerBlend::none;        // (0,+1), top-right
  XbrzCornerBlend below_right = XbrzCornerBlend::none;  // (+1,+1), top-left
};

// The 4 x 4 source neighbourhood from (-1,-1) to (+2,+2), already clamped to the image.
struct XbrzWindow {
  uint32_t px[4][4];  // [dy + 1][dx + 1]
  uint32_t at(int dx, int dy) const { return px[dy + 1][dx + 1]; }
};

// Position (dx, dy) of the rotation-0 rules as read under rotation Rot.
template <int Rot>
inline uint32_t xbrz_rotated(const XbrzWindow& w, int dx, int dy) {
  if constexpr (Rot == 0)
    return w.at(dx, dy);
  else if constexpr (Rot == 1)
    return w.at(dy, -dx);
  else if constexpr (Rot == 2)
    return w.at(-dx, -dy);
  else
    return w.at(-dy, dx);
}

template <class Dist>
[[gnu::always_inline]] inline XbrzCornerResult xbrz_classify_corners(const XbrzWindow& w,
                                                                     const XbrzConfig& config, Dist& d) {
  XbrzCornerResult r;
  const uint32_t p00 = w.at(0, 0), p10 = w.at(1, 0), p01 = w.at(0, 1), p11 = w.at(1, 1);
  if ((p00 == p10 && p01 == p11) || (p00 == p01 && p10 == p11)) return r;

  // Edge weight across the main diagonal (s1) and across the anti-diagonal (s2); left to right.
  const double s1 =
      d(w.at(-1, 0), p01) + d(p01, w.at(1, 2)) + d(w.at(0, -1), p10) + d(p10, w.at(2, 1)) + 4.0 * d(p00, p11);
  const double s2 =
      d(w.at(-1, 1), p00) + d(p00, w.at(1, -1)) + d(w.at(0, 2), p11) + d(p11, w.at(2, 0)) + 4.0 * d(p01, p10);
  if (s1 > s2) {
    const XbrzCornerBlend v =
        s1 > s2 * config.dominant_direction_threshold ? XbrzCornerBlend::dominant : XbrzCornerBlend::normal;
    if (p00 != p10 && p00 != p01) r.current = v;
    if (p11 != p01 && p11 != p10) r.below_right = v;
  } else if (s1 < s2) {
    const XbrzCornerBlend v =
        s2 > s1 * config.dominant_direction_threshold ? XbrzCornerBlend::dominant : XbrzCornerBlend::normal;
    if (p10 != p00 && p10 != p11) r.right = v;
    if (p01 != p11 && p01 != p00) r.below = v;
  }
  return r;
}

// Hands a classification to the four pixels around its point through the row buffer (one entry per
// column) and the carried byte; returns the complete blend info of pixel (x, y).
inline XbrzBlendInfo xbrz_merge_corner_result(uint8_t* row_buf, int x, int width, uint8_t& carried,
                                              const XbrzCornerResult& r) {
  const XbrzBlendInfo old = row_buf[x];
  row_buf[x] = static_cast<uint8_t>(carried | xbrz_field(r.below, kXbrzTopRightShift));
  if (x + 1 < width) row_buf[x + 1] |= xbrz_field(r.right, kXbrzBottomLeftShift);
  carried = xbrz_field(r.below_right, kXbrzTopLeftShift);
  return static_cast<XbrzBlendInfo>(old | xbrz_field(r.current, kXbrzBottomRightShift));
}

// What the row above a stripe would have left in the row buffer.
inline void xbrz_seed_row_buffer(uint8_t* row_buf, int x, int width, const XbrzCornerResult& r) {
  row_buf[x] |= xbrz_field(r.below, kXbrzTopRightShift);
  if (x + 1 < width) row_buf[x + 1] |= xbrz_field(r.below_right, kXbrzTopLeftShift);
}

struct XbrzDecision {
  bool blend = false;
  XbrzKernelOp op = XbrzKernelOp::corner;
  uint32_t colour = 0;
};

// The decision for the corner that rotation Rot brings to the bottom-right.
template <int Rot, class Dist>
[[gnu::always_inline]] inline XbrzDecision xbrz_decide_corner(const XbrzWindow& w, XbrzBlendInfo info,
                                                              const XbrzConfig& config, Dist& d) {
  XbrzDecision out;
  const XbrzBlendInfo b = xbrz_rotate_info(info, Rot);
  const XbrzCornerBlend handled = xbrz_corner(b, kXbrzBottomRightShift);
  if (handled == XbrzCornerBlend::none) return out;

  const uint32_t p00 = xbrz_rotated<Rot>(w, 0, 0);
  const uint32_t p10 = xbrz_rotated<Rot>(w, 1, 0);
  const uint32_t p01 = xbrz_rotated<Rot>(w, 0, 1);
  const uint32_t p11 = xbrz_rotated<Rot>(w, 1, 1);
  const uint32_t pm1 = xbrz_rotated<Rot>(w, -1, 1);  // (-1,+1)
  const uint32_t p1m = xbrz_rotated<Rot>(w, 1, -1);  // (+1,-1)
  const uint32_t p0m = xbrz_rotated<Rot>(w, 0, -1);  // (0,-1)
  const uint32_t pm0 = xbrz_rotated<Rot>(w, -1, 0);  // (-1,0)
  const double tol = config.equal_colour_tolerance;
  const auto similar = [&](uint32_t p, uint32_t q) { return d(p, q) < tol; };

  bool line = true;
  if (handled != XbrzCornerBlend::dominant) {
    if (xbrz_corner(b, kXbrzTopRightShift) != XbrzCornerBlend::none && !similar(p00, pm1))
      line = false;
    else if (xbrz_corner(b, kXbrzBottomLeftShift) != XbrzCornerBlend::none && !similar(p00, p1m))
      line = false;
    else if (!similar(p00, p11) && similar(pm1, p01) && similar(p01, p11) && similar(p11, p10) &&
             similar(p10, p1m))
      line = false;  // an L of one colour around the corner: only round the corner
  }

  out.blend = true;
  out.colour = d(p00, p10) <= d(p00, p01) ? p10 : p01;
  if (!line) {
    out.op = XbrzKernelOp::corner;
    return out;
  }
  const double t = config.steep_direction_threshold;
  const double fg = d(p10, pm1);
  const double hc = d(p01, p1m);
  const bool shallow = t * fg <= hc && p00 != pm1 && pm0 != pm1;
  const bool steep = t * hc <= fg && p00 != p1m && p0m != p1m;
  if (shallow && steep)
    out.op = XbrzKernelOp::steep_shallow;
  else if (shallow)
    out.op = XbrzKernelOp::shallow;
  else if (steep)
    out.op = XbrzKernelOp::steep;
  else
    out.op = XbrzKernelOp::diagonal;
  return out;
}
