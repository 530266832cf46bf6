#pragma once
// The painter's recording: the records a Painter appends while a script runs, laid out as the
// drawing back end expects them, and the pools that intern paints and styles. Nothing here talks to
// a drawing back end; the replay reads these records.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LuaCore::Painter {
class PainterBitmap;
}

namespace LuaCore::Painter::Detail {

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};
struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
struct Point {
  float x = 0, y = 0;
};
// A point (x, y) maps to (x*m11 + y*m21 + m31, x*m12 + y*m22 + m32).
struct Matrix {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, m31 = 0, m32 = 0;
};

// Lua's double as the painter's float: out-of-range values become infinities, NaN stays NaN.
float to_float(double v);

enum class PathCommandKind : uint8_t { MoveTo = 0, LineTo = 1, CubicTo = 2, QuadraticTo = 3, Arc = 4, ClosePath = 5 };

// Operands a kind does not use are zero; an Arc keeps its ccw flag as one byte in the sixth slot.
struct PathCommand {
  PathCommandKind kind = PathCommandKind::MoveTo;
  float v[6] = {0, 0, 0, 0, 0, 0};
};

struct TextRun {
  std::wstring text;
  Rect layout;
  uint32_t text_format = 0;
  uint8_t ellipsis = 0;
  uint8_t fit = 0;
  uint8_t antialiased = 1;
  uint32_t draw_options = 0;  // 2: clip the glyphs to the layout rectangle
};

struct PathSnapshot {
  std::vector<PathCommand> path;
  std::vector<TextRun> texts;
};

enum class DrawCommandKind : uint8_t { Clear = 0, PushClip = 1, PopClip = 2, Fill = 3, Stroke = 4, Image = 5 };

struct DrawCommand {
  DrawCommandKind kind = DrawCommandKind::Clear;
  float payload[6] = {0, 0, 0, 0, 0, 0};
  uint32_t image = 0;
  uint32_t image_draw = 0;
  uint32_t solid = 0;
  uint32_t gradient = 0;
  uint32_t stroke_style = 0;
  uint32_t path = 0;
  float opacity = 1;
  uint8_t is_gradient = 0;
};

enum class GradientKind : uint32_t { Linear = 0, Radial = 1 };

// Laid out as the back end's gradient stop.
struct GradientStop {
  float offset = 0;
  Color color;
};

// A parsed paint argument: a solid uses only the colour.
struct Paint {
  bool is_gradient = false;
  GradientKind kind = GradientKind::Linear;
  float geometry[4] = {0, 0, 0, 0};
  std::vector<GradientStop> stops;
  Color color;
};

struct SolidPaint {
  Color color;  // alpha already multiplied by the painter alpha
};

struct GradientPaint {
  GradientKind kind = GradientKind::Linear;
  float geometry[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 or center_x, center_y, radius_x, radius_y
  std::vector<GradientStop> stops;
};

struct StrokeStyle {
  float width = 1;
  uint32_t start_cap = 0, end_cap = 0, dash_cap = 0;  // 0 butt, 1 square, 2 round
  uint32_t line_join = 0;                             // 0 miter, 1 bevel, 2 round
  float miter_limit = 10;
  uint32_t dash_style = 0;  // 0 solid, 5 custom
  float dash_offset = 0;    // in stroke widths
  std::vector<float> dashes;
  uint8_t has_style = 0;
};

struct TextStyle {
  std::wstring family = L"Segoe UI";
  float size = 12;
  int32_t weight = 400;
  uint32_t slant = 0;  // 0 normal, 1 oblique, 2 italic
  uint8_t underline = 0;
  uint8_t strikethrough = 0;
  float letter_spacing = 0;
  float line_height = 0;
  uint8_t has_line_height = 0;
  uint8_t antialiased = 1;
};

struct TextFormatEntry {
  TextStyle style;
  uint32_t align_x = 0;  // 0 left, 1 right, 2 center, 3 justify
  uint32_t align_y = 0;  // 0 top, 1 bottom, 2 center
  uint32_t wrap = 0;     // 0 word, 1 none, 4 character
};

struct ImageSlice {
  Rect source;
  Rect dest;
};

struct ImageDraw {
  ImageSlice slices[9];
  uint8_t slice_count = 0;
  Color tint{1, 1, 1, 1};
  float opacity = 1;
  uint32_t sampling = 1;  // 1 linear, 0 nearest
  uint8_t tint_flag = 0;
};

// A bitmap an image command draws: the recording's own counted reference keeps it alive until the
// recording is reset, even when the script closes its image first.
struct ImageRef {
  std::shared_ptr<PainterBitmap> bitmap;
  uint32_t width = 0, height = 0;
};

// Float keys compare with ordinary equality, so a key holding a NaN never matches an entry.
bool same_key(const SolidPaint& a, const SolidPaint& b);
bool same_key(const GradientPaint& a, const GradientPaint& b);
bool same_key(const StrokeStyle& a, const StrokeStyle& b);
bool same_key(const TextFormatEntry& a, const TextFormatEntry& b);

// A pool of interned keys: the first equal entry's position, or the new key appended. A hash of the
// key's bits sits beside the list so interning stays constant-time on frames with many distinct keys;
// its buckets keep positions in order, so the result is exactly that of a search from the front.
template <class T>
class Pool {
 public:
  uint32_t intern(const T& key);
  uint32_t intern(T&& key);
  const std::vector<T>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  void clear();

 private:
  int64_t find(const T& key, size_t h) const;
  void insert_hash(size_t h, uint32_t index);
  std::vector<T> entries_;
  std::vector<uint64_t> hashes_;      // per entry
  std::vector<int64_t> table_;        // open addressing: entry index or -1
};

size_t key_hash(const SolidPaint& k);
size_t key_hash(const GradientPaint& k);
size_t key_hash(const StrokeStyle& k);
size_t key_hash(const TextFormatEntry& k);

}  // namespace LuaCore::Painter::Detail
