// The Direct2D painter target and the replay seam over a Direct2D render target: one call each, the
// HRESULT handed back for replay to label; objects held by owning references.
#include <d2d1_1.h>
#include <d2d1effects.h>

#include <vector>

#include "frontend/fatal_error.h"
#include "frontend/lua/painter/painter_d2d.h"
#include "frontend/lua/painter/painter_replay.h"

using Microsoft::WRL::ComPtr;

namespace LuaCore::Painter {

namespace {

using Detail::Color;
using Detail::GeometrySink;
using Detail::Matrix;
using Detail::Point;
using Detail::Rect;
using Detail::ReplayHandle;
using Detail::ReplayObject;

// The Direct2D structs are filled by position, so the member order here matters: the matrix goes
// row by row with the translation (m31, m32) last.
D2D1_MATRIX_3X2_F d2d(const Matrix& m) { return D2D1_MATRIX_3X2_F{m.m11, m.m12, m.m21, m.m22, m.m31, m.m32}; }
D2D1_POINT_2F d2d(Point p) { return D2D1_POINT_2F{p.x, p.y}; }
D2D1_RECT_F d2d(const Rect& r) { return D2D1_RECT_F{r.left, r.top, r.right, r.bottom}; }
D2D1_COLOR_F d2d(const Color& c) { return D2D1_COLOR_F{c.r, c.g, c.b, c.a}; }

// Solid, linear and radial brushes are all kept as the base ID2D1Brush, so filling, stroking and
// text need not know the kind.
struct BrushObject : ReplayObject {
  ComPtr<ID2D1Brush> brush;
};
struct StopsObject : ReplayObject {
  ComPtr<ID2D1GradientStopCollection> stops;
};
struct StrokeObject : ReplayObject {
  ComPtr<ID2D1StrokeStyle> style;
};

// Forwards path commands to the Direct2D sink, which is set only between a successful
// open_geometry and close_geometry; a call outside that span would go through a null pointer.
class SinkAdapter : public GeometrySink {
 public:
  ComPtr<ID2D1GeometrySink> sink;
  void begin_figure(Point p) override { sink->BeginFigure(d2d(p), D2D1_FIGURE_BEGIN_FILLED); }
  void add_line(Point p) override { sink->AddLine(d2d(p)); }
  void add_bezier(Point c1, Point c2, Point end) override {
    sink->AddBezier(D2D1_BEZIER_SEGMENT{d2d(c1), d2d(c2), d2d(end)});
  }
  // The arc is circular (one radius for both axes, no rotation) and the small one of the two
  // candidates, so it spans at most 180 degrees: a 270 degree sweep has to arrive as two or more
  // arcs.
  void add_arc(Point end, float radius, bool counter_clockwise) override {
    sink->AddArc(D2D1_ARC_SEGMENT{d2d(end), D2D1_SIZE_F{radius, radius}, 0.0f,
                                  counter_clockwise ? D2D1_SWEEP_DIRECTION_COUNTER_CLOCKWISE
                                                    : D2D1_SWEEP_DIRECTION_CLOCKWISE,
                                  D2D1_ARC_SIZE_SMALL});
  }
  // Closing adds the line back to the figure's start, which shows when the outline is stroked;
  // filling treats an open figure as closed anyway.
  void end_figure(bool closed) override { sink->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN); }
};

// The adapter lives inside the geometry's own object, so the sink pointer open_geometry hands out
// stays valid as long as the geometry's handle does.
struct GeometryObject : ReplayObject {
  ComPtr<ID2D1PathGeometry> geometry;
  SinkAdapter sink;
};

// Keeps the device context the effect was created on, because draw_effect draws the output through
// it.
struct EffectObject : ReplayObject {
  ComPtr<ID2D1DeviceContext> dc;
  ComPtr<ID2D1Effect> effect;
  ComPtr<ID2D1Image> output;
};

// The cast is unchecked: the object must come from one of the brush creators below.
ID2D1Brush* brush_of(ReplayObject& o) { return static_cast<BrushObject&>(o).brush.Get(); }

// One replay's view of the render target; the factory is fetched at most once and released with it.
class D2DReplayTarget : public Detail::ReplayTarget {
 public:
  // The render target is borrowed without a reference, so it must outlive this object.
  explicit D2DReplayTarget(ID2D1RenderTarget* t) : t_(t) {}

  void set_transform(const Matrix& m) override {
    const D2D1_MATRIX_3X2_F x = d2d(m);
    t_->SetTransform(&x);
  }
  // Clips nest, and each push needs its pop before drawing ends, or EndDraw reports an error.
  void push_clip(const Rect& r) override { t_->PushAxisAlignedClip(d2d(r), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE); }
  void pop_clip() override { t_->PopAxisAlignedClip(); }
  // Clear respects the clips pushed at that moment, so under a clip only that area is cleared.
  void clear(const Color& c) override {
    const D2D1_COLOR_F x = d2d(c);
    t_->Clear(&x);
  }

  int32_t create_solid_brush(const Color& c, ReplayHandle& out) override {
    ComPtr<ID2D1SolidColorBrush> b;
    const D2D1_COLOR_F x = d2d(c);
    const HRESULT hr = t_->CreateSolidColorBrush(&x, nullptr, &b);
    return hand_brush(hr, std::move(b), out);
  }
  int32_t create_gradient_stops(const std::vector<Detail::GradientStop>& stops, ReplayHandle& out) override {
    std::vector<D2D1_GRADIENT_STOP> s;
    s.reserve(stops.size());
    for (const auto& g : stops) s.push_back(D2D1_GRADIENT_STOP{g.offset, d2d(g.color)});
    ComPtr<ID2D1GradientStopCollection> c;
    // Clamping repeats the edge colours outside the gradient: a point at 1.3 along the line gets
    // the colour at 1.
    const HRESULT hr = t_->CreateGradientStopCollection(s.data(), static_cast<UINT32>(s.size()), D2D1_GAMMA_2_2,
                                                        D2D1_EXTEND_MODE_CLAMP, &c);
    if (SUCCEEDED(hr) && c) {
      auto o = std::make_unique<StopsObject>();
      o->stops = std::move(c);
      out = std::move(o);
    }
    return hr;
  }
  int32_t create_linear_brush(Point start, Point end, ReplayObject& stops, ReplayHandle& out) override {
    ComPtr<ID2D1LinearGradientBrush> b;
    const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES p{d2d(start), d2d(end)};
    const HRESULT hr = t_->CreateLinearGradientBrush(&p, nullptr, static_cast<StopsObject&>(stops).stops.Get(), &b);
    return hand_brush(hr, std::move(b), out);
  }
  int32_t create_radial_brush(Point centre, float rx, float ry, ReplayObject& stops, ReplayHandle& out) override {
    ComPtr<ID2D1RadialGradientBrush> b;
    // The zero origin offset puts the gradient's starting point exactly at the centre; rx and ry
    // may differ, which gives an ellipse.
    const D2D1_RADIAL_GRADIENT_BRUSH_PROPERTIES p{d2d(centre), D2D1_POINT_2F{0, 0}, rx, ry};
    const HRESULT hr = t_->CreateRadialGradientBrush(&p, nullptr, static_cast<StopsObject&>(stops).stops.Get(), &b);
    return hand_brush(hr, std::move(b), out);
  }
  // The opacity stays on the brush until it is set again and multiplies the colour's alpha: 0.5 on
  // a colour of alpha 0.5 draws at 0.25.
  void set_brush_opacity(ReplayObject& brush, float opacity) override { brush_of(brush)->SetOpacity(opacity); }

  int32_t create_path_geometry(ReplayHandle& out) override {
    ComPtr<ID2D1PathGeometry> g;
    // Path geometries come from the factory, not the target, and it must be the target's own
    // factory: Direct2D refuses to mix resources of different factories.
    const HRESULT hr = factory()->CreatePathGeometry(&g);
    if (SUCCEEDED(hr) && g) {
      auto o = std::make_unique<GeometryObject>();
      o->geometry = std::move(g);
      out = std::move(o);
    }
    return hr;
  }
  // A path geometry can be opened only once in its life; on failure the caller's sink pointer is
  // left as it was.
  int32_t open_geometry(ReplayObject& geometry, GeometrySink*& sink) override {
    auto& g = static_cast<GeometryObject&>(geometry);
    const HRESULT hr = g.geometry->Open(&g.sink.sink);
    if (SUCCEEDED(hr) && g.sink.sink) {
      // The fill mode has to be set before the first figure begins. With winding, overlapping
      // figures of the same direction fill solid, where the default alternate mode would leave a
      // hole.
      g.sink.sink->SetFillMode(D2D1_FILL_MODE_WINDING);
      sink = &g.sink;
    }
    return hr;
  }
  int32_t close_geometry(ReplayObject& geometry) override {
    auto& g = static_cast<GeometryObject&>(geometry);
    // The figure calls return nothing, so an error in any of them first shows in the result of
    // Close.
    const HRESULT hr = g.sink.sink->Close();
    g.sink.sink.Reset();
    return hr;
  }
  void fill_geometry(ReplayObject& geometry, ReplayObject& brush) override {
    t_->FillGeometry(static_cast<GeometryObject&>(geometry).geometry.Get(), brush_of(brush), nullptr);
  }
  // The stroke is centred on the outline, so a width of 4 reaches 2 to either side. A null style
  // means a plain solid line.
  void draw_geometry(ReplayObject& geometry, ReplayObject& brush, float width, ReplayObject* style) override {
    t_->DrawGeometry(static_cast<GeometryObject&>(geometry).geometry.Get(), brush_of(brush), width,
                     style ? static_cast<StrokeObject*>(style)->style.Get() : nullptr);
  }
  int32_t create_stroke_style(const Detail::StrokeStyle& s, ReplayHandle& out) override {
    // The caps, join and dash style are cast by number without a range check, so the recorded
    // values must equal Direct2D's enum values.
    const D2D1_STROKE_STYLE_PROPERTIES p{static_cast<D2D1_CAP_STYLE>(s.start_cap),
                                         static_cast<D2D1_CAP_STYLE>(s.end_cap),
                                         static_cast<D2D1_CAP_STYLE>(s.dash_cap),
                                         static_cast<D2D1_LINE_JOIN>(s.line_join),
                                         s.miter_limit,
                                         static_cast<D2D1_DASH_STYLE>(s.dash_style),
                                         s.dash_offset};
    ComPtr<ID2D1StrokeStyle> st;
    const HRESULT hr = factory()->CreateStrokeStyle(&p, s.dashes.empty() ? nullptr : s.dashes.data(),
                                                    static_cast<UINT32>(s.dashes.size()), &st);
    if (SUCCEEDED(hr) && st) {
      auto o = std::make_unique<StrokeObject>();
      o->style = std::move(st);
      out = std::move(o);
    }
    return hr;
  }

  void draw_bitmap(const PainterBitmap& bitmap, const Rect& dest, float opacity, uint32_t interpolation,
                   const Rect& source) override {
    const D2D1_RECT_F d = d2d(dest), s = d2d(source);
    t_->DrawBitmap(static_cast<const D2DBitmap&>(bitmap).get(), &d, opacity,
                   static_cast<D2D1_BITMAP_INTERPOLATION_MODE>(interpolation), &s);
  }
  // Builds a colour matrix effect over the bitmap. The label in failed is set before each call
  // that can fail, so an early return already names the step; after success it means nothing.
  int32_t create_tint_effect(const PainterBitmap& bitmap, const float matrix[20], ReplayHandle& out,
                             const char*& failed) override {
    auto o = std::make_unique<EffectObject>();
    failed = "image tinting requires an ID2D1DeviceContext";
    HRESULT hr = t_->QueryInterface(IID_PPV_ARGS(&o->dc));
    if (FAILED(hr)) return hr;
    runtime_assert(o->dc != nullptr, "ID2D1DeviceContext QueryInterface returned null");
    failed = "ID2D1DeviceContext::CreateEffect";
    hr = o->dc->CreateEffect(CLSID_D2D1ColorMatrix, &o->effect);
    if (FAILED(hr)) return hr;
    runtime_assert(o->effect != nullptr, "ID2D1DeviceContext::CreateEffect returned null");
    o->effect->SetInput(0, static_cast<const D2DBitmap&>(bitmap).get(), TRUE);
    failed = "ID2D1Effect::SetValue";
    // The 20 floats (80 bytes) are five rows of four: for the red output, entries 0, 4, 8 and 12
    // weigh the red, green, blue and alpha inputs, and entry 16 is added.
    hr = o->effect->SetValue(D2D1_COLORMATRIX_PROP_COLOR_MATRIX, D2D1_PROPERTY_TYPE_UNKNOWN,
                             reinterpret_cast<const BYTE*>(matrix), 20 * sizeof(float));
    if (FAILED(hr)) return hr;
    o->effect->GetOutput(&o->output);
    runtime_assert(o->output != nullptr, "ID2D1Effect::GetOutput returned null");
    // Handed over only once every step has succeeded; an earlier return destroys the half-built
    // object and releases what it held.
    out = std::move(o);
    return S_OK;
  }
  void draw_effect(ReplayObject& effect, const Rect& source, uint32_t interpolation) override {
    auto& e = static_cast<EffectObject&>(effect);
    const D2D1_POINT_2F offset{0, 0};
    const D2D1_RECT_F s = d2d(source);
    // DrawImage takes no destination rectangle, so the position and scale on the target must
    // already be in the transform. Any nonzero interpolation means linear.
    e.dc->DrawImage(e.output.Get(), &offset, &s,
                    interpolation ? D2D1_INTERPOLATION_MODE_LINEAR : D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR,
                    D2D1_COMPOSITE_MODE_SOURCE_OVER);
  }

  void set_text_antialias(bool antialiased) override {
    // Grayscale rather than ClearType, which needs an opaque background to blend with.
    t_->SetTextAntialiasMode(antialiased ? D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE : D2D1_TEXT_ANTIALIAS_MODE_ALIASED);
  }
  void draw_text_layout(Point origin, Detail::TextLayout& layout, ReplayObject& brush, uint32_t options) override {
    // The origin is the top left corner of the layout box, not the baseline. The brush colours the
    // text that has no drawing effect of its own in the layout.
    t_->DrawTextLayout(d2d(origin), Detail::dwrite_layout(layout), brush_of(brush),
                       static_cast<D2D1_DRAW_TEXT_OPTIONS>(options));
  }

 private:
  // Wraps a new brush of any kind as a BrushObject. On failure the handle is left untouched, so
  // the caller must go by the returned HRESULT.
  template <class B>
  static int32_t hand_brush(HRESULT hr, ComPtr<B> b, ReplayHandle& out) {
    if (SUCCEEDED(hr) && b) {
      auto o = std::make_unique<BrushObject>();
      o->brush = std::move(b);
      out = std::move(o);
    }
    return hr;
  }
  ID2D1Factory* factory() {
    if (!factory_) {
      t_->GetFactory(&factory_);
      runtime_assert(factory_ != nullptr, "ID2D1RenderTarget::GetFactory returned null");
    }
    return factory_.Get();
  }

  ID2D1RenderTarget* t_;
  ComPtr<ID2D1Factory> factory_;
};

}  // namespace

D2DPainterTarget::D2DPainterTarget(ComPtr<ID2D1RenderTarget> target) : target_(std::move(target)) {
  ComPtr<ID2D1DeviceContext> dc;
  // Tests once for the interface that create_tint_effect later asks for, so has_effects can tell
  // beforehand whether tinting is possible on this target.
  effects_ = SUCCEEDED(target_.As(&dc)) && dc;
}

D2DPainterTarget::~D2DPainterTarget() = default;

void D2DPainterTarget::begin_draw() { target_->BeginDraw(); }

// Drawing calls return nothing; EndDraw reports the first error since BeginDraw, including the
// loss of the device, after which the target and its resources must be made anew.
int32_t D2DPainterTarget::end_draw() { return target_->EndDraw(); }

void D2DPainterTarget::set_identity_transform() {
  const D2D1_MATRIX_3X2_F identity{1, 0, 0, 1, 0, 0};
  target_->SetTransform(&identity);
}

float D2DPainterTarget::dpi_x() const {
  // 96 DPI means one pixel per Direct2D unit; at 144 a unit covers 1.5 pixels.
  float x = 96, y = 96;
  target_->GetDpi(&x, &y);
  return x;
}

float D2DPainterTarget::dpi_y() const {
  float x = 96, y = 96;
  target_->GetDpi(&x, &y);
  return y;
}

bool D2DPainterTarget::has_effects() const { return effects_; }

std::string D2DPainterTarget::flush(const Detail::Recording& recording, LuaRenderer& renderer) {
  return Detail::replay_onto(target_.Get(), recording, renderer);
}

std::string Detail::replay_onto(ID2D1RenderTarget* target, const Recording& recording, LuaRenderer& renderer) {
  // A fresh adapter for each recording, so no factory reference carries over to the next.
  D2DReplayTarget replay_target(target);
  return replay(recording, replay_target, renderer);
}

}  // namespace LuaCore::Painter
