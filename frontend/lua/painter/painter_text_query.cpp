// Text positions, fits, lines, the point hit test and measurement arithmetic.
#include "frontend/lua/painter/painter_text_query.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LuaCore::Painter::Detail {

namespace {

// Converts between byte indexes and UTF-16 positions, fits text into a box, finds the cluster
// nearest to a point and turns engine metrics into a measurement. The functions keep no state
// between calls and reach the engine only through the query handed to the hit test. Both index
// conversions walk the text with char_size, so they agree on character lengths. UTF-16 positions
// count from 0, byte indexes and lines from 1.
constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);

// Bytes and UTF-16 units of the character whose lead byte is `b`.
void char_size(unsigned char b, size_t& bytes, uint32_t& units) {
  if (b > 0xEF) {
    bytes = 4;
    units = 2;
  } else if (b > 0xDF) {
    bytes = 3;
    // A continuation byte met as a lead counts as one byte, so a walk over malformed text still
    // advances.
    units = 1;
  } else if (b < 0xC0) {
    bytes = 1;
    units = 1;
  } else {
    bytes = 2;
    units = 1;
  }
}

}  // namespace

Utf16Position utf16_position_of_index(std::string_view utf8, int64_t index) {
  if (index < 1 || static_cast<uint64_t>(index - 1) > utf8.size()) return {TextIndexError::OutOfRange, 0};
  const size_t offset = static_cast<size_t>(index - 1);
  size_t at = 0;
  uint32_t units = 0;
  while (at < offset) {
    size_t bytes;
    uint32_t u;
    char_size(static_cast<unsigned char>(utf8[at]), bytes, u);
    // For "aé" (3 bytes) index 2 gives position 1, index 3 falls inside the é and is refused, and
    // index 4 gives position 2.
    if (at + bytes > offset) return {TextIndexError::NotBoundary, 0};
    at += bytes;
    units += u;
  }
  return {TextIndexError::None, units};
}

int64_t index_of_utf16_position(std::string_view utf8, uint32_t p) {
  size_t at = 0;
  uint32_t units = 0;
  while (at < utf8.size() && units < p) {
    size_t bytes;
    uint32_t u;
    char_size(static_cast<unsigned char>(utf8[at]), bytes, u);
    // A position in the middle of a surrogate pair stops at the character's start: for one
    // four-byte character, p = 1 gives index 1 and p = 2 gives 5.
    if (units + u > p) break;
    // Limited to the size because a cut-off last character may claim more bytes than remain.
    at = std::min(at + bytes, utf8.size());
    units += u;
  }
  return static_cast<int64_t>(at) + 1;
}

uint32_t line_of_position(const std::vector<LineMetrics>& lines, uint32_t p) {
  if (lines.empty()) return 1;
  uint64_t total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    total += lines[i].length;
    if (total > p) return static_cast<uint32_t>(i + 1);
  }
  return static_cast<uint32_t>(lines.size());
}

TextFit fit_text(float tw, float th, float w, float h, uint32_t align_x, uint32_t align_y) {
  // An axis without extent gets scale 1 and so does not limit the other.
  const float sx = tw > 0 ? w / tw : 1.0f;
  const float sy = th > 0 ? h / th : 1.0f;
  // A NaN scale on either axis stays NaN, to be refused below.
  float s = std::isnan(sx) || std::isnan(sy) ? sx + sy : std::min({sx, sy, 1.0f});
  TextFit fit;
  if (!(std::isfinite(s) && s > 0)) return fit;
  fit.usable = true;
  fit.scale = s;
  // A 200 x 50 layout in a 100 x 100 box gets scale 0.5, leaving dx 0 and dy 75; centered
  // vertically, oy is 37.5.
  const float dx = w - tw * s;
  const float dy = h - th * s;
  fit.ox = align_x == 1 ? dx : align_x == 2 ? dx * 0.5f : 0.0f;
  fit.oy = align_y == 1 ? dy : align_y == 2 ? dy * 0.5f : 0.0f;
  return fit;
}

int32_t hit_test_text_layout_point(const TextPositionQuery& query, uint32_t n, float x, float y, float box_w,
                                   float box_h, TextPointHit& out) {
  if (!query) return kEPointer;
  out = TextPointHit{};
  out.inside = x >= 0 && x <= box_w && y >= 0 && y <= box_h;
  float best = std::numeric_limits<float>::infinity();
  uint32_t pos = 0;
  for (;;) {
    float px = 0, py = 0;
    HitTestMetrics m;
    const int32_t hr = query(pos, px, py, m);
    // `out` may already hold an earlier candidate here, so it counts only when the result is 0.
    if (hr < 0) return hr;
    // A cluster without width or height has no usable box on that axis, so the caret point stands
    // in.
    const float left = m.width > 0 ? m.left : px;
    const float top = m.height > 0 ? m.top : py;
    const float w = std::max(m.width, 0.0f);
    const float h = std::max(m.height, 0.0f);
    const float dx = x < left ? left - x : x > left + w ? x - (left + w) : 0.0f;
    const float dy = y < top ? top - y : y > top + h ? y - (top + h) : 0.0f;
    const float d = dx * dx + dy * dy;
    if (d < best) {
      out.metrics = m;
      const float mid = left + w * 0.5f;
      // An odd bidi level runs right to left, so its trailing half is the left one. With the
      // middle at 14, x = 15 is trailing at level 0 but not at level 1.
      out.trailing = (m.bidi_level & 1) ? mid > x : x >= mid;
      best = d;
    }
    if (pos == n) return 0;
    // Steps at least 1, so a zero length cannot loop forever, and at most to n, so the end is
    // always queried.
    pos += std::min(m.length ? m.length : 1u, n - pos);
  }
}

TextMeasurement measure_from_metrics(const TextMetrics& layout, const std::vector<LineMetrics>& lines,
                                  const TextMeasureLimits& limits) {
  const uint64_t count = lines.size();
  TextMeasurement r;
  // A max_lines of 0 or below means no limit.
  const uint64_t shown =
      limits.max_lines > 0 && static_cast<uint64_t>(limits.max_lines) < count ? static_cast<uint64_t>(limits.max_lines)
                                                                               : count;
  r.line_count = static_cast<uint32_t>(shown);
  float sum = 0;
  if (count == 0) {
    sum = layout.height;
  } else {
    for (uint64_t i = 0; i < shown; ++i) sum += lines[i].height;
  }
  const bool over_h = limits.has_h && sum > limits.h;
  // Three lines of height 20 with max_lines 2 and a height limit of 30 sum to 40, are cut to 30
  // and count as truncated.
  r.height = over_h ? limits.h : sum;
  const float full_w = layout.width_including_trailing_whitespace;
  const bool over_w = limits.has_w && full_w > limits.w;
  r.width = over_w ? limits.w : full_w;
  r.baseline = count ? lines[0].baseline : 0.0f;
  bool trimmed = false;
  for (const auto& l : lines) trimmed = trimmed || l.is_trimmed != 0;
  // Excess width counts only without wrapping; a trimmed line counts even beyond the shown ones.
  r.truncated = shown < count || over_h || (over_w && limits.wrap_none) || trimmed;
  return r;
}

}  // namespace LuaCore::Painter::Detail
