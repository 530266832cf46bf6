// Replay of a finished recording onto the drawing back end's seam: the command walk, brushes, path
// and arc building, stroke styles, images with tint and text runs with their layout cache.
#include "frontend/lua/painter/painter_replay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_text.h"
#include "frontend/lua/painter/painter_text_cache.h"

namespace LuaCore::Painter::Detail {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kTwoThirds = 0.6666667f;
// A point the arc's start differs from by less than this needs no connecting line.
constexpr float kArcEpsilon = 1e-6f;

// Turns path commands into balanced begin_figure and end_figure calls on the sink. Segments may
// only be added inside an open figure, so each operation first opens one if none is open.
struct PathWalk {
  GeometrySink& sink;
  bool open = false;
  // End of the last segment, needed for the quadratic conversion and the arc's connecting line.
  // close() leaves it as it is, which does no harm: it is read only while a figure is open or just
  // after being set again.
  Point current;

  void begin(Point p) {
    sink.begin_figure(p);
    open = true;
  }
  void move_to(Point p) {
    if (open) sink.end_figure(false);
    begin(p);
    current = p;
  }
  // With no open figure the point only starts one and no segment is drawn, so a path that begins
  // with a line, or goes on after a close, treats its first line as a move.
  void line_to(Point p) {
    if (open)
      sink.add_line(p);
    else
      begin(p);
    current = p;
  }
  // Without an open figure the curve starts at its first control point, as there is no earlier
  // point to start from.
  void cubic_to(Point c1, Point c2, Point p) {
    if (!open) begin(c1);
    sink.add_bezier(c1, c2, p);
    current = p;
  }
  // The sink takes only cubics, so the curve is raised by one degree: each cubic control point
  // lies two thirds of the way from an end point to the quadratic one. From (0,0) with control
  // (3,3) to (6,0), the controls become (2,2) and (4,2).
  void quadratic_to(Point c, Point p) {
    if (!open) {
      begin(c);
      current = c;
    }
    const Point c1{current.x + (c.x - current.x) * kTwoThirds, current.y + (c.y - current.y) * kTwoThirds};
    const Point c2{p.x + (c.x - p.x) * kTwoThirds, p.y + (c.y - p.y) * kTwoThirds};
    sink.add_bezier(c1, c2, p);
    current = p;
  }
  void close() {
    if (open) sink.end_figure(true);
    open = false;
  }
  // Angles are in radians. A zero radius or a sweep below the epsilon adds nothing and leaves the
  // figure and current point untouched.
  void arc(float cx, float cy, float r, float a0, float a1, bool ccw) {
    if (r == 0.0f) return;
    const float sweep = a1 - a0;
    if (std::fabs(sweep) < kArcEpsilon) return;
    // fmod keeps the sign and drops whole turns, so a remainder near zero here means one or more
    // full turns and becomes one full circle. Otherwise the sweep is moved by a turn until its
    // sign agrees with the direction: 0 to a quarter turn with ccw set becomes minus three
    // quarters of a turn.
    float s = std::fmod(sweep, kTwoPi);
    if (std::fabs(s) < kArcEpsilon) {
      s = ccw ? -kTwoPi : kTwoPi;
    } else if (s > 0 && ccw) {
      s -= kTwoPi;
    } else if (s < 0 && !ccw) {
      s += kTwoPi;
    }
    const Point p0{cx + r * std::cos(a0), cy + r * std::sin(a0)};
    // An arc joins the figure already open with a straight line to its start, unless the pen is
    // there already; otherwise it starts a figure of its own.
    if (!open) {
      begin(p0);
    } else if (std::fabs(current.x - p0.x) >= kArcEpsilon || std::fabs(current.y - p0.y) >= kArcEpsilon) {
      sink.add_line(p0);
    }
    // The sink draws just the small arc between two points, so a sweep of half a turn or more has
    // to be cut up, here into pieces of at most a quarter turn. The float for a full turn lies
    // slightly above the exact value, so a full circle gives just over 4 quarters and is drawn as
    // 5 pieces.
    const double quarters = static_cast<double>(std::fabs(s)) / (3.14159265358979323846 / 2);
    int n = 1;
    // A NaN sweep keeps n at 1, since converting a non-finite value to int is undefined.
    if (std::isfinite(quarters) && quarters >= 2) n = static_cast<int>(std::ceil(quarters));
    for (int i = 1; i <= n; ++i) {
      const float angle = a0 + static_cast<float>(i) * s / static_cast<float>(n);
      sink.add_arc({cx + r * std::cos(angle), cy + r * std::sin(angle)}, r, ccw);
    }
    current = {cx + r * std::cos(a0 + s), cy + r * std::sin(a0 + s)};
    open = true;
  }
};

// The objects replay makes for one recording, released when the replay returns.
struct ReplayState {
  const Recording& rec;
  ReplayTarget& target;
  LuaRenderer& renderer;
  // Each slot has the same index as its entry in the recording's pool and stays empty until a
  // command first needs it, so entries that no command uses cost no target object.
  std::vector<ReplayHandle> solids;
  std::vector<ReplayHandle> stop_collections;
  std::vector<ReplayHandle> linear_brushes;
  std::vector<ReplayHandle> radial_brushes;
  std::vector<ReplayHandle> stroke_styles;
  std::vector<std::unique_ptr<TextFormat>> formats;
  std::shared_ptr<TextFactory> text_factory;  // taken once per replay
  // Mirrors the clips this replay has pushed on the target and not yet popped, in order. Clear
  // uses it to lift and restore them, and replay() to pop what is left.
  std::vector<Rect> clips;

  ReplayState(const Recording& r, ReplayTarget& t, LuaRenderer& ren)
      : rec(r),
        target(t),
        renderer(ren),
        solids(r.solids.size()),
        stop_collections(r.gradients.size()),
        linear_brushes(r.gradients.size()),
        radial_brushes(r.gradients.size()),
        stroke_styles(r.stroke_styles.size()),
        formats(r.text_formats.size()) {}
};

void check_made(int32_t hr, const ReplayHandle& made, const char* label) { check_object(hr, made.get(), label); }

// at() checks the index, and the slots were sized from the pool, so the plain lookup that follows
// is in range too. The slot is filled only after the check, so a failed creation never leaves a
// half-made entry.
ReplayObject& solid_brush(ReplayState& st, uint32_t index) {
  ReplayHandle& slot = st.solids.at(index);
  if (!slot) {
    ReplayHandle made;
    const int32_t hr = st.target.create_solid_brush(st.rec.solids.entries()[index].color, made);
    check_made(hr, made, "ID2D1RenderTarget::CreateSolidColorBrush");
    slot = std::move(made);
  }
  return *slot;
}

// The stop collection comes first because either kind of brush is built from it. The four geometry
// values are start and end point for a linear gradient, and centre, x radius and y radius for a
// radial one.
ReplayObject& make_gradient_brush(ReplayState& st, uint32_t index) {
  const GradientPaint& g = st.rec.gradients.entries().at(index);
  ReplayHandle& stops = st.stop_collections[index];
  if (!stops) {
    ReplayHandle made;
    const int32_t hr = st.target.create_gradient_stops(g.stops, made);
    check_made(hr, made, "ID2D1RenderTarget::CreateGradientStopCollection");
    stops = std::move(made);
  }
  if (g.kind == GradientKind::Linear) {
    ReplayHandle& brush = st.linear_brushes[index];
    if (!brush) {
      ReplayHandle made;
      const int32_t hr =
          st.target.create_linear_brush({g.geometry[0], g.geometry[1]}, {g.geometry[2], g.geometry[3]}, *stops, made);
      check_made(hr, made, "ID2D1RenderTarget::CreateLinearGradientBrush");
      brush = std::move(made);
    }
    return *brush;
  }
  ReplayHandle& brush = st.radial_brushes[index];
  if (!brush) {
    ReplayHandle made;
    const int32_t hr =
        st.target.create_radial_brush({g.geometry[0], g.geometry[1]}, g.geometry[2], g.geometry[3], *stops, made);
    check_made(hr, made, "ID2D1RenderTarget::CreateRadialGradientBrush");
    brush = std::move(made);
  }
  return *brush;
}

// The steps must run in this order: the sink exists only once the geometry is open, and the
// geometry can be drawn only after it is closed. Nothing is cached, so each painted path command
// builds its own.
ReplayHandle build_path_geometry(ReplayState& st, const std::vector<PathCommand>& path) {
  ReplayHandle geometry;
  int32_t hr = st.target.create_path_geometry(geometry);
  check_made(hr, geometry, "ID2D1Factory::CreatePathGeometry");
  GeometrySink* sink = nullptr;
  hr = st.target.open_geometry(*geometry, sink);
  check_object(hr, sink, "ID2D1PathGeometry::Open");
  walk_path(path, *sink);
  check_call(st.target.close_geometry(*geometry), "ID2D1PathGeometry::Close");
  return geometry;
}

// The width is set in every case, because it is passed to the draw call apart from the style. Null
// means the stroke needs no style object.
ReplayObject* get_stroke_style(ReplayState& st, uint32_t index, float& width) {
  const StrokeStyle& s = st.rec.stroke_styles.entries().at(index);
  width = s.width;
  if (!s.has_style) return nullptr;
  ReplayHandle& slot = st.stroke_styles[index];
  if (!slot) {
    ReplayHandle made;
    const int32_t hr = st.target.create_stroke_style(s, made);
    check_made(hr, made, "ID2D1Factory::CreateStrokeStyle");
    slot = std::move(made);
  }
  return slot.get();
}

// Scale(sx, sy) · Translate(dx, dy) · T.
Matrix slice_transform(const ImageSlice& slice, const Matrix& t) {
  const float sw = slice.source.right - slice.source.left;
  const float sh = slice.source.bottom - slice.source.top;
  const float sx = sw > 0 ? (slice.dest.right - slice.dest.left) / sw : 1.0f;
  const float sy = sh > 0 ? (slice.dest.bottom - slice.dest.top) / sh : 1.0f;
  return multiply(multiply(scaling(sx, sy), translation(slice.dest.left, slice.dest.top)), t);
}

void draw_tinted_image(ReplayState& st, const ImageRef& image, const ImageDraw& draw, const Matrix& t) {
  // Opacity is folded into the tint's alpha, and that product scales the colour channels as well.
  // Tint (1, 0.5, 0, 0.5) at opacity 0.5 gives a = 0.25 and the diagonal 0.25, 0.125, 0, 0.25.
  const float a = draw.tint.a * draw.opacity;
  float m[20] = {};
  m[0] = draw.tint.r * a;
  m[5] = draw.tint.g * a;
  m[10] = draw.tint.b * a;
  m[15] = a;
  ReplayHandle effect;
  // The label to report by default; the target may replace it with that of the step that failed.
  const char* failed = "ID2D1DeviceContext::CreateEffect";
  const int32_t hr = st.target.create_tint_effect(*image.bitmap, m, effect, failed);
  check_made(hr, effect, failed);
  const uint32_t interpolation = draw.sampling != 0 ? 1 : 0;
  for (int i = 0; i < draw.slice_count; ++i) {
    st.target.set_transform(slice_transform(draw.slices[i], t));
    st.target.draw_effect(*effect, draw.slices[i].source, interpolation);
  }
  st.target.set_transform(Matrix{});
}

void draw_image(ReplayState& st, const DrawCommand& c, const Matrix& t) {
  const ImageDraw& draw = st.rec.image_draws.at(c.image_draw);
  const ImageRef& image = st.rec.images.at(c.image);
  if (!image.bitmap) return;
  if (draw.tint_flag) {
    draw_tinted_image(st, image, draw, t);
    return;
  }
  // Here the target maps source to destination itself, under the transform run_command has already
  // set.
  for (int i = 0; i < draw.slice_count; ++i)
    st.target.draw_bitmap(*image.bitmap, draw.slices[i].dest, draw.opacity, draw.sampling, draw.slices[i].source);
}

TextFormat& style_format(ReplayState& st, uint32_t index) {
  std::unique_ptr<TextFormat>& slot = st.formats.at(index);
  if (!slot) {
    if (!st.text_factory) st.text_factory = get_text_factory(st.renderer);
    const TextFormatEntry& e = st.rec.text_formats.entries()[index];
    slot = create_aligned_format(*st.text_factory, e.style, e.align_x, e.align_y, e.wrap);
  }
  return *slot;
}

// The key holds the box's size but not its position, so equal text in equal boxes elsewhere shares
// a layout. A fit run is laid out unbounded and leaves alignment and ellipsis at their defaults,
// so its layout serves any box; draw_text_runs does the scaling and aligning.
TextLayoutKey run_key(const TextRun& run, const TextFormatEntry& e) {
  TextLayoutKey k;
  k.text = run.text;
  k.style = e.style;
  k.wrap = e.wrap;
  k.fit = run.fit;
  if (run.fit) {
    k.width = k.height = kUnboundedExtent;
  } else {
    k.align_x = e.align_x;
    k.align_y = e.align_y;
    k.width = run.layout.right - run.layout.left;
    k.height = run.layout.bottom - run.layout.top;
    k.ellipsis = run.ellipsis;
  }
  return k;
}

void draw_text_runs(ReplayState& st, const std::vector<TextRun>& runs, ReplayObject& brush, const Matrix& t) {
  TextLayoutCache& cache = *st.renderer.text_layout_cache;
  for (const TextRun& run : runs) {
    const float w = run.layout.right - run.layout.left;
    const float h = run.layout.bottom - run.layout.top;
    // Written as a negated comparison so that a NaN extent is skipped along with zero and negative
    // ones.
    if (run.text.empty() || !(w > 0) || !(h > 0)) continue;
    const TextFormatEntry& entry = st.rec.text_formats.entries().at(run.text_format);
    const TextLayoutKey key = run_key(run, entry);
    std::shared_ptr<TextLayout> layout;
    if (auto* hit = cache.get(key)) {
      // Sharing ownership keeps the layout alive while it is drawn, whatever the cache does with
      // its entry.
      layout = *hit;
    } else {
      // A fit run is given no format, so style_format may not have fetched the factory; the next
      // line makes sure it is there.
      TextFormat* format = run.fit ? nullptr : &style_format(st, run.text_format);
      if (!st.text_factory) st.text_factory = get_text_factory(st.renderer);
      layout = create_run_layout(*st.text_factory, key, format);
      // Drawing a layout reports nothing: one that the system cannot lay out would draw nothing in
      // silence. Its metrics tell, once, before it is kept (a fit run asks for them below anyway).
      if (!run.fit) {
        TextMetrics m;
        check_call(layout->get_metrics(m), "IDWriteTextLayout::GetMetrics");
      }
      cache.put(key, layout);
    }
    st.target.set_text_antialias(run.antialiased != 0);
    if (!run.fit) {
      st.target.draw_text_layout({run.layout.left, run.layout.top}, *layout, brush, run.draw_options);
      continue;
    }
    TextMetrics m;
    check_call(layout->get_metrics(m), "IDWriteTextLayout::GetMetrics");
    const float tw = m.width_including_trailing_whitespace;
    const float th = m.height;
    const float sx = tw > 0 ? w / tw : 1.0f;
    const float sy = th > 0 ? h / th : 1.0f;
    // Text is only ever shrunk, by one factor for both axes. Text 200 by 20 in a box 100 by 20
    // gives 0.5 and 1, so s is 0.5 and it is drawn 100 by 10; centred vertically it then moves
    // down by 5.
    const float s = std::min({sx, sy, 1.0f});
    float x = run.layout.left;
    float y = run.layout.top;
    if (entry.align_x == kAlignTrailing)
      x += w - tw * s;
    else if (entry.align_x == kAlignCenter)
      x += (w - tw * s) / 2;
    if (entry.align_y == kParagraphFar)
      y += h - th * s;
    else if (entry.align_y == kParagraphCenter)
      y += (h - th * s) / 2;
    if (s == 1.0f) {
      st.target.draw_text_layout({x, y}, *layout, brush, run.draw_options);
    } else {
      st.target.set_transform(multiply(scaling(s, s), t));
      // The scale is applied to the origin as well, so the origin is divided by s first: x = 30 at
      // s = 0.5 is passed as 60 and lands on 30 again. The plain transform is put back afterwards
      // for the next run.
      st.target.draw_text_layout({x / s, y / s}, *layout, brush, run.draw_options);
      st.target.set_transform(t);
    }
  }
}

void paint_path(ReplayState& st, const DrawCommand& c, const Matrix& t) {
  ReplayObject* brush = nullptr;
  if (c.is_gradient) {
    brush = &make_gradient_brush(st, c.gradient);
    // The brush is shared by all commands using this gradient, so its opacity is set on each use;
    // otherwise the previous command's value would stay in force.
    st.target.set_brush_opacity(*brush, c.opacity);
  } else {
    brush = &solid_brush(st, c.solid);
  }
  const PathSnapshot& snap = st.rec.snapshots.at(c.path);
  ReplayHandle geometry;
  if (!snap.path.empty()) geometry = build_path_geometry(st, snap.path);
  // Text runs are drawn by fills only; a stroke outlines the geometry and passes over them. A
  // snapshot holding only text has no geometry, yet its runs are still drawn.
  if (c.kind == DrawCommandKind::Fill) {
    if (geometry) st.target.fill_geometry(*geometry, *brush);
    draw_text_runs(st, snap.texts, *brush, t);
  } else {
    float width = 1;
    ReplayObject* style = get_stroke_style(st, c.stroke_style, width);
    if (geometry) st.target.draw_geometry(*geometry, *brush, width, style);
  }
}

// Valid for Fill, Stroke and Image commands only: Clear keeps a colour in the same payload, and
// PushClip a rectangle.
Matrix command_transform(const DrawCommand& c) {
  return Matrix{c.payload[0], c.payload[1], c.payload[2], c.payload[3], c.payload[4], c.payload[5]};
}

void run_command(ReplayState& st, const DrawCommand& c) {
  switch (c.kind) {
    case DrawCommandKind::Clear:
      st.target.set_transform(Matrix{});
      // The clips are lifted so the clear reaches the whole target, then pushed again in their old
      // order. The mirror list stays unchanged, as the same clips are active afterwards.
      for (size_t i = 0; i < st.clips.size(); ++i) st.target.pop_clip();
      st.target.clear({c.payload[0], c.payload[1], c.payload[2], c.payload[3]});
      for (const Rect& r : st.clips) st.target.push_clip(r);
      break;
    case DrawCommandKind::PushClip: {
      const Rect r{c.payload[0], c.payload[1], c.payload[2], c.payload[3]};
      // Recorded clip rectangles have already been through the transform of their time, so they
      // are pushed under identity; any other transform would be applied on top.
      st.target.set_transform(Matrix{});
      st.target.push_clip(r);
      st.clips.push_back(r);
      break;
    }
    case DrawCommandKind::PopClip:
      // A pop without a matching push is ignored, so a clip that was on the target before this
      // replay is never removed.
      if (st.clips.empty()) break;
      st.target.pop_clip();
      st.clips.pop_back();
      break;
    case DrawCommandKind::Fill:
    case DrawCommandKind::Stroke:
    case DrawCommandKind::Image: {
      const Matrix t = command_transform(c);
      st.target.set_transform(t);
      if (c.kind == DrawCommandKind::Image)
        draw_image(st, c, t);
      else
        paint_path(st, c, t);
      break;
    }
  }
}

}  // namespace

void walk_path(const std::vector<PathCommand>& path, GeometrySink& sink) {
  PathWalk w{sink};
  for (const PathCommand& c : path) {
    const float* v = c.v;
    switch (c.kind) {
      case PathCommandKind::MoveTo:
        w.move_to({v[0], v[1]});
        break;
      case PathCommandKind::LineTo:
        w.line_to({v[0], v[1]});
        break;
      case PathCommandKind::CubicTo:
        w.cubic_to({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]});
        break;
      case PathCommandKind::QuadraticTo:
        w.quadratic_to({v[0], v[1]}, {v[2], v[3]});
        break;
      case PathCommandKind::Arc: {
        unsigned char ccw = 0;  // a byte in the sixth slot, not a float
        std::memcpy(&ccw, &v[5], 1);
        w.arc(v[0], v[1], v[2], v[3], v[4], ccw != 0);
        break;
      }
      case PathCommandKind::ClosePath:
        w.close();
        break;
    }
  }
  // A figure left open is ended without a closing edge, so that every begin_figure has its end
  // before the geometry is closed.
  if (w.open) sink.end_figure(false);
}

std::string replay(const Recording& recording, ReplayTarget& target, LuaRenderer& renderer) {
  // Made on first use and kept by the renderer, so layouts carry over from one replay to the next.
  // draw_text_runs dereferences it without a test and relies on this line.
  if (!renderer.text_layout_cache) renderer.text_layout_cache = std::make_shared<TextLayoutCache>(kTextCacheCapacity);
  // Declared outside the try block so that its clip list is still there after a failed call. If
  // three clips are active when a command fails, the loop at the end pops those three.
  ReplayState st(recording, target, renderer);
  std::string failed;
  try {
    for (const DrawCommand& c : recording.commands) run_command(st, c);
  } catch (const PainterCallError& e) {
    failed = e.what();
  }
  for (size_t i = 0; i < st.clips.size(); ++i) target.pop_clip();
  return failed;
}

}  // namespace LuaCore::Painter::Detail
