// The painter's recording operations.
#include "frontend/lua/painter/painter_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace LuaCore::Painter::Detail {

// The product applies a first, then b: multiply(scaling(2, 2), translation(10, 0)) takes (1, 1) to
// (12, 2).
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix m;
  m.m11 = a.m11 * b.m11 + a.m12 * b.m21;
  m.m12 = a.m11 * b.m12 + a.m12 * b.m22;
  m.m21 = a.m21 * b.m11 + a.m22 * b.m21;
  m.m22 = a.m21 * b.m12 + a.m22 * b.m22;
  m.m31 = a.m31 * b.m11 + a.m32 * b.m21 + b.m31;
  m.m32 = a.m31 * b.m12 + a.m32 * b.m22 + b.m32;
  return m;
}

Point map_point(const Matrix& m, Point p) {
  return {p.x * m.m11 + p.y * m.m21 + m.m31, p.x * m.m12 + p.y * m.m22 + m.m32};
}

Matrix translation(float x, float y) { return {1, 0, 0, 1, x, y}; }

Matrix rotation_radians(float angle) {
  // The trip through float degrees rounds the angle, so taking the cosine of the angle directly
  // could change the last digits of recorded matrices.
  const auto degrees = static_cast<float>(static_cast<double>(angle) * 57.29577951308232);
  const float rad = degrees * 0.017453292f;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  return {c, s, -s, c, 0, 0};
}

Matrix scaling(float x, float y) { return {x, 0, 0, y, 0, 0}; }

// The new matrix acts on points before the existing transform. After a translation by 10, a
// scaling by 2 takes x = 1 to 2 and then to 12, so the earlier offset is not scaled.
void apply_in_front(Recording& r, const Matrix& x) { r.transform = multiply(x, r.transform); }

namespace {

void set_payload(DrawCommand& c, const Matrix& m) {
  c.payload[0] = m.m11;
  c.payload[1] = m.m12;
  c.payload[2] = m.m21;
  c.payload[3] = m.m22;
  c.payload[4] = m.m31;
  c.payload[5] = m.m32;
}

// A rectangle fills four slots; the last two keep their zero defaults.
void set_payload(DrawCommand& c, const Rect& rc) {
  c.payload[0] = rc.left;
  c.payload[1] = rc.top;
  c.payload[2] = rc.right;
  c.payload[3] = rc.bottom;
}

PathCommand element(PathCommandKind k, float a = 0, float b = 0, float c = 0, float d = 0, float e = 0, float f = 0) {
  PathCommand p;
  p.kind = k;
  p.v[0] = a;
  p.v[1] = b;
  p.v[2] = c;
  p.v[3] = d;
  p.v[4] = e;
  p.v[5] = f;
  return p;
}

}  // namespace

// The colour is stored as given: the current transform and painter alpha play no part in a clear.
void record_clear(Recording& r, const Color& col) {
  DrawCommand c;
  c.kind = DrawCommandKind::Clear;
  c.payload[0] = col.r;
  c.payload[1] = col.g;
  c.payload[2] = col.b;
  c.payload[3] = col.a;
  r.commands.push_back(c);
}

// Clips are recorded as boxes in transformed coordinates. All four corners are mapped because
// rotation can make any of them the extreme one: (0, 0, 10, 10) turned by 90 degrees gives about
// (-10, 0, 0, 10). At other angles the box is larger than the turned rectangle.
void record_clip(Recording& r, const Rect& rect) {
  const Point pts[4] = {map_point(r.transform, {rect.left, rect.top}), map_point(r.transform, {rect.right, rect.top}),
                        map_point(r.transform, {rect.right, rect.bottom}),
                        map_point(r.transform, {rect.left, rect.bottom})};
  // Starting from a real corner, not from zeros, keeps the origin out of boxes that lie away from
  // it.
  Rect box{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const Point& p : pts) {
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  DrawCommand c;
  c.kind = DrawCommandKind::PushClip;
  set_payload(c, box);
  r.commands.push_back(c);
  // r.clips mirrors the PushClip commands still open, and record_restore counts on one entry for
  // each.
  r.clips.push_back(box);
}

// A clip count is enough, because clips are only appended between a save and its restore. The path
// and texts are not part of the saved state.
void record_save(Recording& r) { r.saves.push_back({r.transform, r.alpha, r.clips.size()}); }

// Returns false with the recording untouched when no save is open.
bool record_restore(Recording& r) {
  if (r.saves.empty()) return false;
  const SaveState s = r.saves.back();
  r.saves.pop_back();
  // Emits one PopClip for each clip added since the save: saved at depth 1 and now at 3, it writes
  // two. This keeps pushes and pops balanced for the replay.
  while (r.clips.size() > s.clip_depth) {
    r.clips.pop_back();
    DrawCommand c;
    c.kind = DrawCommandKind::PopClip;
    r.commands.push_back(c);
  }
  r.transform = s.transform;
  r.alpha = s.alpha;
  return true;
}

// Turns the current path and texts into one fill or stroke command. The path is not cleared, so
// the same path can be filled and then stroked. The caller's paint is used up, as its stops are
// moved out.
void record_paint(Recording& r, DrawCommandKind kind, Paint&& paint, uint32_t stroke_style) {
  DrawCommand c;
  c.kind = kind;
  set_payload(c, r.transform);
  c.stroke_style = stroke_style;
  // This is the index the snapshot will get, so it has to be read before the push_back below.
  c.path = static_cast<uint32_t>(r.snapshots.size());
  if (paint.is_gradient) {
    GradientPaint g;
    g.kind = paint.kind;
    std::memcpy(g.geometry, paint.geometry, sizeof g.geometry);
    g.stops = std::move(paint.stops);
    c.gradient = r.gradients.intern(std::move(g));
    // Painter alpha stays on the command here, so one gradient drawn at several alphas shares a
    // single pool entry.
    c.opacity = r.alpha;
    c.is_gradient = 1;
  } else {
    SolidPaint s{paint.color};
    // A solid takes the alpha into its colour instead: 0.5 at painter alpha 0.5 is interned as
    // 0.25, and the command's opacity stays 1.
    s.color.a *= r.alpha;
    c.solid = r.solids.intern(std::move(s));
    c.is_gradient = 0;
  }
  // Copies both lists, so later changes to the current path cannot alter commands already
  // recorded.
  r.snapshots.push_back({r.path, r.texts});
  r.commands.push_back(c);
}

uint32_t intern_image(Recording& r, const std::shared_ptr<PainterBitmap>& bitmap, uint32_t width, uint32_t height) {
  // Bitmaps are told apart by address. The reference held in r.images stops an address from being
  // reused while its index entry exists. For a known bitmap the first width and height are kept.
  const auto [it, added] = r.image_index.try_emplace(bitmap.get(), static_cast<uint32_t>(r.images.size()));
  if (added) r.images.push_back({bitmap, width, height});
  return it->second;
}

void record_image(Recording& r, uint32_t image, ImageDraw&& draw) {
  DrawCommand c;
  c.kind = DrawCommandKind::Image;
  set_payload(c, r.transform);
  c.image = image;
  // Read before the push_back, so it names the new entry. Image draws are not interned; each
  // command gets its own, and opacity and tint travel there, not on the command.
  c.image_draw = static_cast<uint32_t>(r.image_draws.size());
  r.image_draws.push_back(std::move(draw));
  r.commands.push_back(c);
}

void append_rect(std::vector<PathCommand>& path, const Rect& rc) {
  path.push_back(element(PathCommandKind::MoveTo, rc.left, rc.top));
  path.push_back(element(PathCommandKind::LineTo, rc.right, rc.top));
  path.push_back(element(PathCommandKind::LineTo, rc.right, rc.bottom));
  path.push_back(element(PathCommandKind::LineTo, rc.left, rc.bottom));
  // ClosePath supplies the fourth side, so no line back to the start is added.
  path.push_back(element(PathCommandKind::ClosePath));
}

PathCommand arc_command(float cx, float cy, float radius, float start, float end, bool ccw) {
  PathCommand p = element(PathCommandKind::Arc, cx, cy, radius, start, end);
  const unsigned char flag = ccw ? 1 : 0;
  // Only one byte of the sixth slot is set, so reading it as a float does not give 1. Readers must
  // copy the byte out, as dump_recording does.
  std::memcpy(&p.v[5], &flag, 1);
  return p;
}

// The radius is used as given; for the straight sides to run forward it must be at most half the
// shorter side. Zero gives the plain four-corner rectangle.
void append_round_rect(std::vector<PathCommand>& path, const Rect& rc, float rho) {
  if (rho == 0) {
    append_rect(path, rc);
    return;
  }
  const float l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
  path.push_back(element(PathCommandKind::MoveTo, l + rho, t));
  path.push_back(element(PathCommandKind::LineTo, r - rho, t));
  // Each arc begins where the line before it ended. This one starts at -pi/2, the top point (r -
  // rho, t), and ends at angle 0 on the right side; the others go on by quarter turns.
  path.push_back(arc_command(r - rho, t + rho, rho, -1.5707964f, 0, false));
  path.push_back(element(PathCommandKind::LineTo, r, b - rho));
  path.push_back(arc_command(r - rho, b - rho, rho, 0, 1.5707964f, false));
  path.push_back(element(PathCommandKind::LineTo, l + rho, b));
  path.push_back(arc_command(l + rho, b - rho, rho, 1.5707964f, 3.1415927f, false));
  path.push_back(element(PathCommandKind::LineTo, l, t + rho));
  path.push_back(arc_command(l + rho, t + rho, rho, 3.1415927f, 4.712389f, false));
  path.push_back(element(PathCommandKind::ClosePath));
}

void append_circle(std::vector<PathCommand>& path, const Rect& rc) {
  // The shorter side sets the radius: (0, 0, 100, 60) gives radius 30 around (50, 30), starting at
  // (80, 30).
  const float rho = std::min(rc.bottom - rc.top, rc.right - rc.left) * 0.5f;
  // A zero radius adds no elements at all, not even a MoveTo.
  if (rho == 0) return;
  const float cx = (rc.left + rc.right) * 0.5f;
  const float cy = (rc.top + rc.bottom) * 0.5f;
  path.push_back(element(PathCommandKind::MoveTo, cx + rho, cy));
  path.push_back(arc_command(cx, cy, rho, 0, 6.2831855f, false));
  path.push_back(element(PathCommandKind::ClosePath));
}

// Commands refer to the other lists by index, so all of them are emptied together. Clearing images
// drops the recording's bitmap references, and image_index must go with it, or old addresses would
// lead to missing entries. Transform and alpha are left as they are.
void reset_recording(Recording& r) {
  r.commands.clear();
  r.snapshots.clear();
  r.image_draws.clear();
  r.solids.clear();
  r.gradients.clear();
  r.stroke_styles.clear();
  r.text_formats.clear();
  r.images.clear();
  r.image_index.clear();
  r.path.clear();
  r.texts.clear();
  r.saves.clear();
  r.clips.clear();
}

namespace {

// Non-finite values spelt the same on every C library.
std::string num(float f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  // Seven significant digits with sign, point and exponent fit easily in 32 bytes.
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", static_cast<double>(f));
  return b;
}

// Both tables are indexed by enum value, so their order must follow DrawCommandKind and
// PathCommandKind.
const char* const kKinds[] = {"Clear", "PushClip", "PopClip", "Fill", "Stroke", "Image"};
const char* const kPathKinds[] = {"M", "L", "C", "Q", "A", "Z"};

}  // namespace

// Writes one line per command, in recording order, and looks up indexes so that colours, paths,
// text formats and slices appear beside them. An opaque black clear reads "Clear 0 0 0 1".
std::string dump_recording(const Recording& r) {
  std::string out;
  for (const DrawCommand& c : r.commands) {
    out += kKinds[static_cast<int>(c.kind)];
    switch (c.kind) {
      case DrawCommandKind::Clear:
      case DrawCommandKind::PushClip:
        for (int i = 0; i < 4; ++i) out += " " + num(c.payload[i]);
        break;
      case DrawCommandKind::Fill:
      case DrawCommandKind::Stroke: {
        out += " [";
        for (int i = 0; i < 6; ++i) out += (i ? " " : "") + num(c.payload[i]);
        out += "]";
        if (c.is_gradient) {
          out += " gradient" + std::to_string(c.gradient) + " opacity " + num(c.opacity);
        } else {
          // Solids are spelt out with their interned colour, painter alpha included; gradients
          // show only their index and opacity.
          const Color& col = r.solids.entries()[c.solid].color;
          out += " solid" + std::to_string(c.solid) + "(" + num(col.r) + "," + num(col.g) + "," + num(col.b) + "," +
                 num(col.a) + ")";
        }
        if (c.kind == DrawCommandKind::Stroke) out += " style" + std::to_string(c.stroke_style);
        out += " path" + std::to_string(c.path) + ":";
        for (const PathCommand& p : r.snapshots[c.path].path) {
          out += std::string(" ") + kPathKinds[static_cast<int>(p.kind)];
          // The operand count per kind hides unused zeros. An arc prints five numbers and then its
          // flag as a word, so a full circle reads "A50,30,30,0,6.283185,cw".
          const int n = p.kind == PathCommandKind::ClosePath ? 0 : p.kind == PathCommandKind::Arc ? 5 : p.kind == PathCommandKind::CubicTo ? 6 : p.kind == PathCommandKind::QuadraticTo ? 4 : 2;
          for (int i = 0; i < n; ++i) out += (i ? "," : "") + num(p.v[i]);
          if (p.kind == PathCommandKind::Arc) {
            unsigned char flag = 0;
            std::memcpy(&flag, &p.v[5], 1);
            out += flag ? ",ccw" : ",cw";
          }
        }
        for (const TextRun& t : r.snapshots[c.path].texts) {
          const TextFormatEntry& f = r.text_formats.entries()[t.text_format];
          out += " T\"" + std::string(t.text.begin(), t.text.end()) + "\"@" + num(t.layout.left) + "," +
                 num(t.layout.top) + "," + num(t.layout.right) + "," + num(t.layout.bottom) + " fmt" +
                 std::to_string(t.text_format) + "(" + std::string(f.style.family.begin(), f.style.family.end()) +
                 "," + num(f.style.size) + "," + std::to_string(f.style.weight) + ",s" +
                 std::to_string(f.style.slant) + ",x" + std::to_string(f.align_x) + ",y" + std::to_string(f.align_y) +
                 ",w" + std::to_string(f.wrap) + ") opt" + std::to_string(t.draw_options);
          // These words appear only where a run differs from TextRun's defaults, so ordinary text
          // stays short.
          if (t.ellipsis) out += " ellipsis";
          if (t.fit) out += " fit";
          if (!t.antialiased) out += " aliased";
        }
        break;
      }
      case DrawCommandKind::Image: {
        const ImageRef& img = r.images[c.image];
        const ImageDraw& d = r.image_draws[c.image_draw];
        out += " [";
        for (int i = 0; i < 6; ++i) out += (i ? " " : "") + num(c.payload[i]);
        out += "] image" + std::to_string(c.image) + "(" + std::to_string(img.width) + "x" +
               std::to_string(img.height) + ") draw" + std::to_string(c.image_draw) + " opacity " + num(d.opacity) +
               (d.sampling == 1 ? " linear" : " nearest");
        if (d.tint_flag)
          out += " tint(" + num(d.tint.r) + "," + num(d.tint.g) + "," + num(d.tint.b) + "," + num(d.tint.a) + ")";
        out += ":";
        // Only the first slice_count entries are filled; each prints as source>dest.
        for (int i = 0; i < d.slice_count; ++i) {
          const Rect& a = d.slices[i].source;
          const Rect& b = d.slices[i].dest;
          out += " " + num(a.left) + "," + num(a.top) + "," + num(a.right) + "," + num(a.bottom) + ">" + num(b.left) +
                 "," + num(b.top) + "," + num(b.right) + "," + num(b.bottom);
        }
        break;
      }
      case DrawCommandKind::PopClip:
        break;
    }
    out += "\n";
  }
  return out;
}

}  // namespace LuaCore::Painter::Detail
