#pragma once
// The portable half of text measurement and hit testing: UTF-8 byte indexes against UTF-16
// positions, the fit of a hit-test point into a scaled layout, the line a position lies on, the
// point hit test built from position queries (the platform's own is missing under Wine), and the
// arithmetic that turns layout and line metrics into a measurement. Plain values in and out; the
// layouts themselves stay behind the text seam.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "frontend/lua/painter/painter_text.h"
#include "frontend/lua/painter/painter_text_cache.h"

namespace LuaCore::Painter::Detail {

// The result of a point hit test.
struct TextPointHit {
  bool trailing = false;
  bool inside = false;
  HitTestMetrics metrics;
};

// How a 1-based byte index maps into UTF-16: out of range (below 1 or past the byte after the
// last), inside a character, or a position.
enum class TextIndexError { None, OutOfRange, NotBoundary };
struct Utf16Position {
  TextIndexError error = TextIndexError::None;
  uint32_t position = 0;
};
// Character lengths come from lead bytes alone (above 0xEF four bytes, above 0xDF three, below 0xC0
// one, else two); a four-byte character is two UTF-16 units, every other one.
Utf16Position utf16_position_of_index(std::string_view utf8, int64_t index);
// The 1-based byte index of UTF-16 position `p`: the start of the character that holds it, or the
// byte after the last when p lies at or past the end.
int64_t index_of_utf16_position(std::string_view utf8, uint32_t p);

// The 1-based line that holds position p: the first whose running length passes p, else the last;
// 1 without lines.
uint32_t line_of_position(const std::vector<LineMetrics>& lines, uint32_t p);

// Scale and offset that fit a tw x th layout into a w x h box, never scaling up; `usable` is false
// when the scale is not a finite number above 0 (then scale 1, no offsets).
struct TextFit {
  bool usable = false;
  float scale = 1, ox = 0, oy = 0;
};
// align_x: 0 left, 1 right, 2 center, 3 justify; align_y: 0 top, 1 bottom, 2 center.
TextFit fit_text(float tw, float th, float w, float h, uint32_t align_x, uint32_t align_y);

// The platform's HitTestTextPosition: caret point and cluster metrics of position `pos` (leading
// edge), or a failing HRESULT.
using TextPositionQuery = std::function<int32_t(uint32_t pos, float& x, float& y, HitTestMetrics& m)>;
// The point hit test over position queries: candidates are position 0, each following cluster's
// start and the end n; the nearest wins, the earlier one on ties. Fails with the query's code, or
// E_POINTER without a query.
int32_t hit_test_text_layout_point(const TextPositionQuery& query, uint32_t n, float x, float y, float box_w,
                                   float box_h, TextPointHit& out);

// The constraints of painter.measure_text as they shape the result.
struct TextMeasureLimits {
  float w = 10000000.0f, h = 10000000.0f;
  bool has_w = false, has_h = false;
  bool wrap_none = true;  // the wrap keyword is "none"
  int64_t max_lines = 0;
};
TextMeasurement measure_from_metrics(const TextMetrics& layout, const std::vector<LineMetrics>& lines,
                                     const TextMeasureLimits& limits);

}  // namespace LuaCore::Painter::Detail
