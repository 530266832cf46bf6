// Painter:image's slices.
#include "frontend/lua/painter/painter_nine_slice.h"

#include <cmath>

namespace LuaCore::Painter::Detail {

namespace {

bool finite(float f) { return std::isfinite(f); }
// Snapping divides by the scale, so zero is refused. Negative scales pass, which lets mirrored
// axes snap too.
bool usable_scale(float m) { return m != 0 && finite(m); }
bool usable_dpi(float d) { return d > 0 && finite(d); }

// Length of one matrix row, so rotation does not change it: (3, 4) gives 5. Falling back to 1
// keeps the callers' divisions finite.
float axis_scale(float a, float b) {
  const float s = std::sqrt(a * a + b * b);
  return s > 0 && finite(s) ? s : 1.0f;
}

// Does no bounds check: slice_image resets the count first and adds at most nine, the size of the
// array.
void add_slice(ImageDraw& d, const Rect& source, const Rect& dest) {
  d.slices[d.slice_count].source = source;
  d.slices[d.slice_count].dest = dest;
  ++d.slice_count;
}

}  // namespace

// A NaN in either element makes the comparison false, so such a matrix is not axis-aligned.
bool axis_aligned(const Matrix& m) { return std::fabs(m.m12) <= 0.000001f && std::fabs(m.m21) <= 0.000001f; }

float snap_edge(float v, float m, float o, float dpi) {
  if (!finite(v) || !usable_scale(m) || !finite(o) || !usable_dpi(dpi)) return v;
  const float p = (v * m + o) * dpi / 96.0f;
  // Finite inputs can still overflow when multiplied, so the product is tested as well.
  if (!finite(p)) return v;
  const float n = std::round(p);
  return (n * 96.0f / dpi - o) / m;
}

void snap_edges(float e[4], float m, float o, float dpi) {
  for (int i = 0; i < 4; ++i)
    if (!finite(e[i])) return;
  if (!usable_scale(m) || !finite(o) || !usable_dpi(dpi)) return;
  const float s = dpi / 96.0f;
  const float e0 = std::round((e[0] * m + o) * s);
  const float e3 = std::round((e[3] * m + o) * s);
  // Corners are rounded as lengths, not positions, so equal corners stay equal wherever the image
  // lies.
  float a = std::round((e[1] - e[0]) * m * s);
  float z = std::round((e[3] - e[2]) * m * s);
  const float span = e3 - e0;
  if (std::fabs(a) + std::fabs(z) > std::fabs(span)) {
    // Span 5 with corners 8 and 8 gives a = round(2.5) = 3 and z = 2. Taking z as the remainder
    // makes the two fill the span exactly; on a mirrored axis both are negative.
    a = std::round(std::fabs(span) * std::fabs(a) / (std::fabs(a) + std::fabs(z)));
    if (span < 0) a = -a;
    z = span - a;
  }
  e[0] = (e0 / s - o) / m;
  e[1] = ((e0 + a) / s - o) / m;
  e[2] = ((e3 - z) / s - o) / m;
  e[3] = (e3 / s - o) / m;
}

void slice_image(ImageDraw& d, const Rect& source, const Rect* center, const Rect& dest, const Matrix& m, bool snap,
                 float dpi_x, float dpi_y) {
  d.slice_count = 0;
  if (!center) {
    add_slice(d, source, dest);
    return;
  }
  const Rect& c = *center;
  const float sx = axis_scale(m.m11, m.m12);
  const float sy = axis_scale(m.m21, m.m22);
  // Dividing by the scale cancels the transform: a 12-pixel border at scale 2 becomes 6 units,
  // drawn as 12 again.
  const float left = (c.left - source.left) / sx;
  const float right = (source.right - c.right) / sx;
  const float top = (c.top - source.top) / sy;
  const float bottom = (source.bottom - c.bottom) / sy;
  // Without room for the corners, only the centre is drawn, stretched over the whole destination.
  if (dest.right - dest.left < left + right || dest.bottom - dest.top < top + bottom) {
    Rect r = dest;
    if (snap) {
      r.left = snap_edge(r.left, m.m11, m.m31, dpi_x);
      r.right = snap_edge(r.right, m.m11, m.m31, dpi_x);
      r.top = snap_edge(r.top, m.m22, m.m32, dpi_y);
      r.bottom = snap_edge(r.bottom, m.m22, m.m32, dpi_y);
    }
    add_slice(d, c, r);
    return;
  }
  float x[4] = {dest.left, dest.left + left, dest.right - right, dest.right};
  float y[4] = {dest.top, dest.top + top, dest.bottom - bottom, dest.bottom};
  if (snap) {
    snap_edges(x, m.m11, m.m31, dpi_x);
    snap_edges(y, m.m22, m.m32, dpi_y);
  }
  const float sxs[4] = {source.left, c.left, c.right, source.right};
  const float sys[4] = {source.top, c.top, c.bottom, source.bottom};
  for (int row = 0; row < 3; ++row) {
    // The negated test skips empty or reversed cells and also those with a NaN edge.
    if (!(y[row] < y[row + 1] && sys[row] < sys[row + 1])) continue;
    for (int col = 0; col < 3; ++col) {
      if (!(sxs[col] < sxs[col + 1] && x[col] < x[col + 1])) continue;
      add_slice(d, {sxs[col], sys[row], sxs[col + 1], sys[row + 1]}, {x[col], y[row], x[col + 1], y[row + 1]});
    }
  }
}

}  // namespace LuaCore::Painter::Detail
