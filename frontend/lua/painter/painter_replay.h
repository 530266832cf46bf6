#pragma once
// Replay of a finished recording: the command walk, path and arc building, brushes, stroke styles,
// images with opacity and tint and text runs, written against what replay asks of the drawing back
// end (a render target with its geometry sink). The Direct2D target implements the seam; the tests use
// a recording one.
//
// Threads: GUI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lua/painter/painter_recording.h"

class LuaRenderer;

namespace LuaCore::Painter {
class PainterBitmap;
}

namespace LuaCore::Painter::Detail {

class TextLayout;

// A figure sink of a path geometry being built (winding fill mode).
class GeometrySink {
 public:
  virtual ~GeometrySink() = default;
  // Every figure begins filled.
  virtual void begin_figure(Point p) = 0;
  virtual void add_line(Point p) = 0;
  virtual void add_bezier(Point c1, Point c2, Point end) = 0;
  // Size (radius, radius), rotation 0, the small arc; clockwise unless `counter_clockwise`.
  virtual void add_arc(Point end, float radius, bool counter_clockwise) = 0;
  virtual void end_figure(bool closed) = 0;
};

// The path commands as figures (text runs are not part of a geometry).
void walk_path(const std::vector<PathCommand>& path, GeometrySink& sink);

// An object the target made for replay: a brush, stop collection, geometry, stroke style or effect.
class ReplayObject {
 public:
  virtual ~ReplayObject() = default;
};
using ReplayHandle = std::unique_ptr<ReplayObject>;

// What replay asks of the render target. Calls returning an HRESULT may fail with a script's values;
// a null object handed back with success ends the program in the target. Every other call reports
// through the end of drawing.
class ReplayTarget {
 public:
  virtual ~ReplayTarget() = default;
  virtual void set_transform(const Matrix& m) = 0;
  // Per-primitive antialiasing.
  virtual void push_clip(const Rect& r) = 0;
  virtual void pop_clip() = 0;
  virtual void clear(const Color& c) = 0;

  virtual int32_t create_solid_brush(const Color& c, ReplayHandle& out) = 0;
  // Gamma 2.2, clamped.
  virtual int32_t create_gradient_stops(const std::vector<GradientStop>& stops, ReplayHandle& out) = 0;
  virtual int32_t create_linear_brush(Point start, Point end, ReplayObject& stops, ReplayHandle& out) = 0;
  virtual int32_t create_radial_brush(Point centre, float radius_x, float radius_y, ReplayObject& stops,
                                      ReplayHandle& out) = 0;
  virtual void set_brush_opacity(ReplayObject& brush, float opacity) = 0;

  // A new path geometry, opened with the winding fill mode; its sink belongs to the geometry.
  virtual int32_t create_path_geometry(ReplayHandle& out) = 0;
  virtual int32_t open_geometry(ReplayObject& geometry, GeometrySink*& sink) = 0;
  virtual int32_t close_geometry(ReplayObject& geometry) = 0;
  virtual void fill_geometry(ReplayObject& geometry, ReplayObject& brush) = 0;
  virtual void draw_geometry(ReplayObject& geometry, ReplayObject& brush, float width, ReplayObject* style) = 0;
  virtual int32_t create_stroke_style(const StrokeStyle& style, ReplayHandle& out) = 0;

  virtual void draw_bitmap(const PainterBitmap& bitmap, const Rect& dest, float opacity, uint32_t interpolation,
                           const Rect& source) = 0;
  // A colour-matrix effect over the bitmap with the 5x4 matrix (row-major, 20 floats). On failure
  // `failed` names the failing step's label.
  virtual int32_t create_tint_effect(const PainterBitmap& bitmap, const float matrix[20], ReplayHandle& out,
                                     const char*& failed) = 0;
  // At offset (0, 0) with source-over composition; interpolation 1 linear, 0 nearest neighbour.
  virtual void draw_effect(ReplayObject& effect, const Rect& source, uint32_t interpolation) = 0;

  // Grayscale when `antialiased`, aliased otherwise.
  virtual void set_text_antialias(bool antialiased) = 0;
  virtual void draw_text_layout(Point origin, TextLayout& layout, ReplayObject& brush, uint32_t options) = 0;
};

// Replays every command onto `target` (between its begin and end of drawing), with the renderer's
// text caches. Returns the error text of the first failed call, having stopped there; empty when
// every command went through. Either way every clip it pushed is popped on return, and the objects
// it made for this recording are released.
std::string replay(const Recording& recording, ReplayTarget& target, LuaRenderer& renderer);

}  // namespace LuaCore::Painter::Detail
