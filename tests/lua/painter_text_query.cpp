// Text positions against UTF-8 byte indexes, the fit of hit-test points, lines of positions, the
// point hit test over position queries and the measurement arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frontend/lua/painter/painter_text_query.h"

using namespace LuaCore::Painter::Detail;

namespace {

// "a", "é", "😀", "b": 1, 2, 4 and 1 bytes; 1, 1, 2 and 1 UTF-16 units.
const std::string kMixed = "a\xC3\xA9\xF0\x9F\x98\x80" "b";

// Three clusters of one unit, 10 px wide each, on one 10 px line; the end caret at x = 30.
int32_t three_clusters(uint32_t pos, float& x, float& y, HitTestMetrics& m) {
  m = HitTestMetrics{};
  m.text_position = pos;
  x = 10.0f * static_cast<float>(pos);
  y = 0;
  if (pos < 3) {
    m.length = 1;
    m.left = x;
    m.width = 10;
    m.height = 10;
    m.is_text = 1;
  }
  return 0;
}

}  // namespace

TEST(LuaPainterTextQueryTest, ByteIndexesMapToUtf16Positions) {
  struct Case {
    int64_t index;
    TextIndexError error;
    uint32_t position;
  };
  const Case cases[] = {
      {1, TextIndexError::None, 0},        {2, TextIndexError::None, 1},
      {4, TextIndexError::None, 2},        {8, TextIndexError::None, 4},
      {9, TextIndexError::None, 5},        {3, TextIndexError::NotBoundary, 0},
      {5, TextIndexError::NotBoundary, 0}, {7, TextIndexError::NotBoundary, 0},
      {0, TextIndexError::OutOfRange, 0},  {10, TextIndexError::OutOfRange, 0},
      {-1, TextIndexError::OutOfRange, 0},
  };
  for (const auto& c : cases) {
    const Utf16Position p = utf16_position_of_index(kMixed, c.index);
    EXPECT_EQ(p.error, c.error) << c.index;
    if (c.error == TextIndexError::None) {
      EXPECT_EQ(p.position, c.position) << c.index;
    }
  }
  EXPECT_EQ(utf16_position_of_index("", 1).position, 0u);
  EXPECT_EQ(utf16_position_of_index("", 2).error, TextIndexError::OutOfRange);

  // Back again: a position inside the surrogate pair gives the start of its character; positions at
  // and past the end give the byte after the last.
  const std::pair<uint32_t, int64_t> back[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 8}, {5, 9}, {70, 9}};
  for (const auto& [p, index] : back) EXPECT_EQ(index_of_utf16_position(kMixed, p), index) << p;
  // A character cut short at the end of the text ends with the text.
  EXPECT_EQ(index_of_utf16_position("a\xF0\x9F", 3), 4);
}

TEST(LuaPainterTextQueryTest, LinesHoldPositionsFromTheirStart) {
  std::vector<LineMetrics> lines(3);
  lines[0].length = 4;  // "abc\n"
  lines[1].length = 4;
  lines[2].length = 2;
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {10, 3}, {99, 3}};
  for (const auto& [p, line] : cases) EXPECT_EQ(line_of_position(lines, p), line) << p;
  EXPECT_EQ(line_of_position({}, 5), 1u);
}

TEST(LuaPainterTextQueryTest, FitScalesDownOnlyAndAligns) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float tw, th, w, h;
    uint32_t ax, ay;
    bool usable;
    float s, ox, oy;
  };
  const Case cases[] = {
      {50, 10, 100, 40, 0, 0, true, 1, 0, 0},        // smaller than the box: unscaled
      {200, 10, 100, 40, 0, 0, true, 0.5f, 0, 0},    // twice too wide
      {200, 10, 100, 40, 1, 1, true, 0.5f, 0, 35},   // right, bottom
      {50, 10, 100, 40, 2, 2, true, 1, 25, 15},      // centre both ways
      {50, 10, 100, 40, 3, 0, true, 1, 0, 0},        // justify adds nothing
      {0, 0, 100, 40, 1, 1, true, 1, 100, 40},       // empty layout
      {50, 10, 0, 40, 0, 0, false, 1, 0, 0},         // a zero box
      {50, 10, nan, 40, 0, 0, false, 1, 0, 0},
  };
  for (const auto& c : cases) {
    const TextFit f = fit_text(c.tw, c.th, c.w, c.h, c.ax, c.ay);
    EXPECT_EQ(f.usable, c.usable) << c.tw << "x" << c.th << " in " << c.w;
    EXPECT_FLOAT_EQ(f.scale, c.s) << c.tw;
    EXPECT_FLOAT_EQ(f.ox, c.ox) << c.tw;
    EXPECT_FLOAT_EQ(f.oy, c.oy) << c.tw;
  }
}

TEST(LuaPainterTextQueryTest, PointHitTestPicksTheNearestCandidate) {
  struct Case {
    float x, y;
    uint32_t position;
    bool trailing, inside;
  };
  const Case cases[] = {
      {-5, 5, 0, false, false},   // left of the text
      {10, 5, 0, true, true},     // on the edge of two clusters: the earlier one, past its midpoint
      {14, 5, 1, false, true},    // before the midpoint
      {16, 5, 1, true, true},     // past it
      {35, 5, 2, true, true},     // beyond the last cluster, as near as the end: the cluster
      {15, -8, 1, true, false},   // above the line
      {std::numeric_limits<float>::quiet_NaN(), 5, 0, false, false},
  };
  for (const auto& c : cases) {
    TextPointHit hit;
    ASSERT_EQ(hit_test_text_layout_point(three_clusters, 3, c.x, c.y, 40, 20, hit), 0);
    EXPECT_EQ(hit.metrics.text_position, c.position) << c.x << "," << c.y;
    EXPECT_EQ(hit.trailing, c.trailing) << c.x << "," << c.y;
    EXPECT_EQ(hit.inside, c.inside) << c.x << "," << c.y;
  }

  // Right-to-left clusters (odd bidi level) trail on their left half.
  TextPointHit hit;
  auto rtl = [](uint32_t pos, float& x, float& y, HitTestMetrics& m) {
    three_clusters(pos, x, y, m);
    m.bidi_level = 1;
    return 0;
  };
  ASSERT_EQ(hit_test_text_layout_point(rtl, 3, 12, 5, 40, 20, hit), 0);
  EXPECT_TRUE(hit.trailing);

  // A failing query ends the test with its code; no query at all is E_POINTER; the empty text still
  // tests position 0.
  int calls = 0;
  auto failing = [&](uint32_t pos, float&, float&, HitTestMetrics&) {
    ++calls;
    return pos == 1 ? static_cast<int32_t>(0x80004001u) : 0;
  };
  EXPECT_EQ(hit_test_text_layout_point(failing, 3, 0, 0, 1, 1, hit), static_cast<int32_t>(0x80004001u));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(hit_test_text_layout_point(nullptr, 3, 0, 0, 1, 1, hit), static_cast<int32_t>(0x80004003u));
  calls = 0;
  auto counting = [&](uint32_t pos, float& x, float& y, HitTestMetrics& m) {
    ++calls;
    return three_clusters(pos, x, y, m);
  };
  ASSERT_EQ(hit_test_text_layout_point(counting, 0, 3, 3, 1, 1, hit), 0);
  EXPECT_EQ(calls, 1);
}

TEST(LuaPainterTextQueryTest, MeasurementFollowsTheConstraints) {
  std::vector<LineMetrics> three(3);
  for (int i = 0; i < 3; ++i) {
    three[i].length = 4;
    three[i].height = 16;
    three[i].baseline = 12 + static_cast<float>(i);
  }
  TextMetrics wide;
  wide.width_including_trailing_whitespace = 120;
  wide.height = 48;
  struct Case {
    const char* name;
    TextMeasureLimits limits;
    float width, height;
    uint32_t lines;
    bool truncated;
  };
  TextMeasureLimits none;
  TextMeasureLimits one_line;
  one_line.max_lines = 1;
  TextMeasureLimits narrow_nowrap;
  narrow_nowrap.w = 100;
  narrow_nowrap.has_w = true;
  TextMeasureLimits narrow_wrap = narrow_nowrap;
  narrow_wrap.wrap_none = false;
  TextMeasureLimits low;
  low.h = 20;
  low.has_h = true;
  TextMeasureLimits many_lines;
  many_lines.max_lines = 5;
  const Case cases[] = {
      {"unconstrained", none, 120, 48, 3, false},
      {"max_lines 1", one_line, 120, 16, 1, true},
      {"narrow, no wrap", narrow_nowrap, 100, 48, 3, true},
      {"narrow, word wrap", narrow_wrap, 100, 48, 3, false},
      {"low", low, 120, 20, 3, true},
      {"max_lines above the count", many_lines, 120, 48, 3, false},
  };
  for (const auto& c : cases) {
    const TextMeasurement m = measure_from_metrics(wide, three, c.limits);
    EXPECT_FLOAT_EQ(m.width, c.width) << c.name;
    EXPECT_FLOAT_EQ(m.height, c.height) << c.name;
    EXPECT_EQ(m.line_count, c.lines) << c.name;
    EXPECT_FLOAT_EQ(m.baseline, 12) << c.name;
    EXPECT_EQ(m.truncated != 0, c.truncated) << c.name;
  }

  // No lines: the layout's height, baseline 0; a trimmed line anywhere truncates.
  TextMetrics blank;
  blank.height = 14;
  const TextMeasurement empty = measure_from_metrics(blank, {}, none);
  EXPECT_FLOAT_EQ(empty.height, 14);
  EXPECT_EQ(empty.line_count, 0u);
  EXPECT_FLOAT_EQ(empty.baseline, 0);
  three[2].is_trimmed = true;
  EXPECT_TRUE(measure_from_metrics(wide, three, one_line).truncated);
  EXPECT_TRUE(measure_from_metrics(wide, three, none).truncated);
}
