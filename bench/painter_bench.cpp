// What a painter frame costs past recording: frames of N rectangle fills in 8 colours plus 50 text
// runs that never change, N = 100, 500 and 1,000.
// - Everywhere: recording (the C++ steps a script's calls end in) and replay onto a sink that only
//   counts the calls, so the figures are the replay's own work.
// - On Windows: replay onto a Direct2D DC render target bound to a 640x480 DIB, beside the same
//   Direct2D calls made directly (brushes per frame, a path geometry per fill, the text layouts made
//   once), with the begin and end of drawing in both.
// Figures: microseconds per frame, replay against the direct calls, and how many text layouts were
// made after the first frame (unchanged text must never be laid out again: 0).
#include <chrono>
#include <cstdio>
#include <string>

#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/painter/painter_replay.h"
#include "frontend/lua/painter/painter_text.h"
#include "frontend/lua/painter/painter_text_cache.h"

#ifdef _WIN32
#include <windows.h>
#include <d2d1.h>

#include "frontend/lua/painter/painter_d2d.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace LuaCore::Painter::Detail;

// Shared by record_frame, direct_frame and the layouts made in bench_direct2d. direct_frame
// indexes its layout vector up to this count, so the vector must hold at least as many entries.
constexpr int kTextRuns = 50;
constexpr int kSizes[] = {100, 500, 1000};

// Fills `r` with one whole frame: a paint for each rectangle, then a single black paint that
// carries all the text runs. Positions and colours depend only on the index, so each call with the
// same `fills` records the same content and the cached text stays valid. direct_frame repeats
// these formulas, and the two must change together for the ratio to mean anything.
void record_frame(Recording& r, int fills) {
  reset_recording(r);
  TextFormatEntry e;
  e.style.family = L"DejaVu Sans";
  e.style.size = 14;
  // One interned format serves all the runs; each run stores only the returned number.
  const uint32_t f = r.text_formats.intern(e);
  for (int i = 0; i < fills; ++i) {
    // The steps scatter the squares while keeping them inside 640x480: x is at most 599 and y at
    // most 439, so the far edges reach 639 and 479. For i = 20, 740 % 600 gives x = 140 and 1060 %
    // 440 gives y = 180.
    const float x = static_cast<float>((i * 37) % 600), y = static_cast<float>((i * 53) % 440);
    r.path.clear();
    append_rect(r.path, {x, y, x + 40, y + 40});
    Paint p;
    // The low three bits of i switch red, green and blue, which makes eight colours. i = 5 (binary
    // 101) gives red and blue, the same colour as brushes[5] in direct_frame.
    p.color = {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1), 1};
    record_paint(r, DrawCommandKind::Fill, std::move(p), 0);
  }
  // Emptied so that the last rectangle is not part of the black paint that follows for the text.
  r.path.clear();
  for (int i = 0; i < kTextRuns; ++i) {
    TextRun t;
    t.text = L"static label " + std::to_wstring(i);
    // Two columns of 25 lines, 18 units apart. Run 30 lands in the second column at x = 300, y =
    // 90. The 280 x 18 box is the size bench_direct2d gives its own layouts.
    const float y = static_cast<float>(i % 25) * 18, x = static_cast<float>(i / 25) * 300;
    t.layout = {x, y, x + 280, y + 18};
    t.text_format = f;
    r.texts.push_back(std::move(t));
  }
  Paint black;
  black.color = {0, 0, 0, 1};
  record_paint(r, DrawCommandKind::Fill, std::move(black), 0);
  r.texts.clear();
}

struct Obj : ReplayObject {};

// Stands in for a drawing back end: it draws nothing and adds to `calls`. It is also its own
// geometry sink, so figure calls made through open_geometry land in the same counter as the
// target's calls.
struct CountingSink : ReplayTarget, GeometrySink {
  size_t calls = 0;
  // Every create function ends here. It hands back a real, empty object, so replay has a valid
  // handle to own and pass on, and the cost of one small allocation is part of the replay figure.
  int32_t make(ReplayHandle& out) {
    ++calls;
    out = std::make_unique<Obj>();
    return 0;
  }
  void set_transform(const Matrix&) override { ++calls; }
  void push_clip(const Rect&) override { ++calls; }
  void pop_clip() override { ++calls; }
  void clear(const Color&) override { ++calls; }
  int32_t create_solid_brush(const Color&, ReplayHandle& o) override { return make(o); }
  int32_t create_gradient_stops(const std::vector<GradientStop>&, ReplayHandle& o) override { return make(o); }
  int32_t create_linear_brush(Point, Point, ReplayObject&, ReplayHandle& o) override { return make(o); }
  int32_t create_radial_brush(Point, float, float, ReplayObject&, ReplayHandle& o) override { return make(o); }
  void set_brush_opacity(ReplayObject&, float) override { ++calls; }
  int32_t create_path_geometry(ReplayHandle& o) override { return make(o); }
  // Opening and closing a geometry succeed without being counted, so calls/frame leaves them out.
  int32_t open_geometry(ReplayObject&, GeometrySink*& s) override {
    s = this;
    return 0;
  }
  int32_t close_geometry(ReplayObject&) override { return 0; }
  void fill_geometry(ReplayObject&, ReplayObject&) override { ++calls; }
  void draw_geometry(ReplayObject&, ReplayObject&, float, ReplayObject*) override { ++calls; }
  int32_t create_stroke_style(const StrokeStyle&, ReplayHandle& o) override { return make(o); }
  void draw_bitmap(const LuaCore::Painter::PainterBitmap&, const Rect&, float, uint32_t, const Rect&) override {
    ++calls;
  }
  int32_t create_tint_effect(const LuaCore::Painter::PainterBitmap&, const float*, ReplayHandle& o,
                             const char*&) override {
    return make(o);
  }
  void draw_effect(ReplayObject&, const Rect&, uint32_t) override { ++calls; }
  void set_text_antialias(bool) override { ++calls; }
  void draw_text_layout(Point, TextLayout&, ReplayObject&, uint32_t) override { ++calls; }
  void begin_figure(Point) override { ++calls; }
  void add_line(Point) override { ++calls; }
  void add_bezier(Point, Point, Point) override { ++calls; }
  void add_arc(Point, float, bool) override { ++calls; }
  void end_figure(bool) override { ++calls; }
};

// Counts the layouts a factory makes, forwarding everything to `inner` (null: trivial objects).
struct CountingFactory : TextFactory {
  std::shared_ptr<TextFactory> inner;
  // Never reset; the benchmarks note the value after the first frame and print the growth since
  // then.
  int layouts = 0;
  struct Format : TextFormat {
    int32_t set_text_alignment(uint32_t) override { return 0; }
    int32_t set_paragraph_alignment(uint32_t) override { return 0; }
    int32_t set_word_wrapping(uint32_t) override { return 0; }
    int32_t set_line_spacing(float, float) override { return 0; }
  };
  struct Layout : TextLayout {
    int32_t set_underline(TextRange) override { return 0; }
    int32_t set_strikethrough(TextRange) override { return 0; }
    int32_t set_character_spacing(float, float, float, TextRange, bool&) override { return 0; }
    int32_t set_trimming(TrimmingSign&) override { return 0; }
    int32_t get_metrics(TextMetrics&) override { return 0; }
    // The comma expression sets the line count to 0 and then returns 0, so a caller sees success
    // with no lines.
    int32_t get_line_metrics(LineMetrics*, uint32_t, uint32_t& a) override { return a = 0, 0; }
    int32_t hit_test_point(float, float, int32_t&, int32_t&, HitTestMetrics&) override { return 0; }
    int32_t hit_test_text_position(uint32_t, bool, float&, float&, HitTestMetrics&) override { return 0; }
  };
  int32_t create_text_format(const TextStyle& s, std::unique_ptr<TextFormat>& out) override {
    if (inner) return inner->create_text_format(s, out);
    out = std::make_unique<Format>();
    return 0;
  }
  int32_t create_text_layout(const std::wstring& t, uint32_t n, TextFormat& f, float w, float h,
                             std::shared_ptr<TextLayout>& out) override {
    // Counted before forwarding, so a request that fails in `inner` counts as well.
    ++layouts;
    if (inner) return inner->create_text_layout(t, n, f, w, h, out);
    out = std::make_shared<Layout>();
    return 0;
  }
  int32_t create_ellipsis_trimming_sign(TextFormat& f, std::unique_ptr<TrimmingSign>& out) override {
    // Without `inner` there is no sign to make: the result is -1 and `out` stays as it was.
    return inner ? inner->create_ellipsis_trimming_sign(f, out) : -1;
  }
};

// Mean microseconds per frame from a total over `frames` frames.
double micros(Clock::duration d, int frames) {
  return std::chrono::duration<double, std::micro>(d).count() / frames;
}

// For each size, one untimed frame fills the text cache, then recording and replay are timed
// separately in the same loop. Nothing is drawn, so this part runs on every platform.
void bench_counting_sink() {
  std::printf("record + replay on a counting sink (no drawing back end)\n");
  std::printf("%6s %14s %14s %12s %16s\n", "fills", "record us/fr", "replay us/fr", "calls/frame", "layouts after 1");
  for (int fills : kSizes) {
    LuaRenderer renderer;
    auto factory = std::make_shared<CountingFactory>();
    renderer.text_factory_cache = std::make_shared<TextFactoryCache>();
    // Set before the first replay, so that the layouts replay asks for go through the counting
    // factory.
    renderer.text_factory_cache->factory = factory;
    CountingSink sink;
    Recording r;
    record_frame(r, fills);
    replay(r, sink, renderer);  // the first frame lays the text out
    const int first = factory->layouts;
    // Keeps the total at 200,000 fills per size: 2000 frames of 100, 400 of 500 or 200 of 1000.
    const int frames = 200000 / fills;
    Clock::duration rec{}, rep{};
    // The warm-up frame is dropped from the count, so the average covers only the timed frames.
    sink.calls = 0;
    for (int i = 0; i < frames; ++i) {
      const auto t0 = Clock::now();
      record_frame(r, fills);
      // One clock reading ends the recording and starts the replay.
      const auto t1 = Clock::now();
      replay(r, sink, renderer);
      rep += Clock::now() - t1;
      rec += t1 - t0;
    }
    std::printf("%6d %14.1f %14.1f %12zu %16d\n", fills, micros(rec, frames), micros(rep, frames), sink.calls / frames,
                factory->layouts - first);
  }
}

#ifdef _WIN32
using Microsoft::WRL::ComPtr;

// A memory device context with a 32-bit bitmap selected into it, giving Direct2D an off-screen
// surface to draw on. It owns both handles.
struct Dib {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  Dib(int w, int h) {
    BITMAPINFO bi{};
    // The negative height makes the bitmap top-down, with the first row in memory at the top of
    // the image.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The previous bitmap is kept because GDI will not properly delete a bitmap that is still
    // selected into a device context; the destructor puts the old one back first.
    old = SelectObject(dc, bmp);
  }
  ~Dib() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

// The same calls replay makes, straight onto the target.
void direct_frame(ID2D1RenderTarget* t, ID2D1Factory* f, int fills, const std::vector<ComPtr<IDWriteTextLayout>>& text) {
  t->BeginDraw();
  D2D1_MATRIX_3X2_F id{1, 0, 0, 1, 0, 0};
  t->SetTransform(&id);
  ComPtr<ID2D1SolidColorBrush> brushes[8];
  // Made anew in each frame and indexed by colour bits, so brushes[i & 7] matches the paint
  // recorded for fill i, and brushes[0] is the black used for the text.
  for (int c = 0; c < 8; ++c) {
    const D2D1_COLOR_F col{static_cast<float>(c & 1), static_cast<float>((c >> 1) & 1),
                           static_cast<float>((c >> 2) & 1), 1};
    t->CreateSolidColorBrush(&col, nullptr, &brushes[c]);
  }
  for (int i = 0; i < fills; ++i) {
    const float x = static_cast<float>((i * 37) % 600), y = static_cast<float>((i * 53) % 440);
    t->SetTransform(&id);
    // A Direct2D path geometry can be opened for writing only once, so each fill needs a new one.
    ComPtr<ID2D1PathGeometry> g;
    f->CreatePathGeometry(&g);
    ComPtr<ID2D1GeometrySink> s;
    g->Open(&s);
    s->SetFillMode(D2D1_FILL_MODE_WINDING);
    s->BeginFigure({x, y}, D2D1_FIGURE_BEGIN_FILLED);
    s->AddLine({x + 40, y});
    s->AddLine({x + 40, y + 40});
    s->AddLine({x, y + 40});
    s->EndFigure(D2D1_FIGURE_END_CLOSED);
    // The geometry can be drawn only after its sink has been closed.
    s->Close();
    t->FillGeometry(g.Get(), brushes[i & 7].Get(), nullptr);
  }
  t->SetTransform(&id);
  for (int i = 0; i < kTextRuns; ++i) {
    const float y = static_cast<float>(i % 25) * 18, x = static_cast<float>(i / 25) * 300;
    t->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    t->DrawTextLayout({x, y}, text[static_cast<size_t>(i)].Get(), brushes[0].Get(), D2D1_DRAW_TEXT_OPTIONS_CLIP);
  }
  t->EndDraw();
}

// Times replay and direct_frame on the same render target, so both pay for the same surface and
// differ only in how the calls are reached. Text is laid out before timing starts on either side:
// replay's in its first frame, the direct layouts up front.
void bench_direct2d() {
  // Declared first so that it is destroyed last: the render target bound to its device context is
  // released before the context goes away.
  Dib dib(640, 480);
  ComPtr<ID2D1Factory> factory;
  D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf());
  // A DC render target needs the BGRA format, with premultiplied or ignored alpha.
  const D2D1_RENDER_TARGET_PROPERTIES props{D2D1_RENDER_TARGET_TYPE_DEFAULT,
                                            {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
                                            0,
                                            0,
                                            D2D1_RENDER_TARGET_USAGE_NONE,
                                            D2D1_FEATURE_LEVEL_DEFAULT};
  ComPtr<ID2D1DCRenderTarget> dc;
  if (!factory || FAILED(factory->CreateDCRenderTarget(&props, &dc))) {
    std::printf("no Direct2D DC render target\n");
    return;
  }
  const RECT rc{0, 0, 640, 480};
  // A DC render target must be bound to a device context before drawing begins; the rectangle
  // covers the whole bitmap.
  dc->BindDC(dib.dc, &rc);
  ComPtr<ID2D1RenderTarget> base;
  dc.As(&base);
  LuaCore::Painter::D2DPainterTarget target(base);

  std::shared_ptr<TextFactory> dwrite;
  create_platform_text_factory(dwrite);
  // The direct frame's layouts, made once as the cache makes them.
  std::vector<ComPtr<IDWriteTextLayout>> layouts;
  ComPtr<IDWriteTextFormat> format;
  // Same family and size as the format in record_frame, so both sides draw equal text.
  dwrite_factory(*dwrite)->CreateTextFormat(L"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                            DWRITE_FONT_STRETCH_NORMAL, 14, L"", &format);
  for (int i = 0; i < kTextRuns; ++i) {
    const std::wstring s = L"static label " + std::to_wstring(i);
    ComPtr<IDWriteTextLayout> l;
    dwrite_factory(*dwrite)->CreateTextLayout(s.c_str(), static_cast<UINT32>(s.size()), format.Get(), 280, 18, &l);
    layouts.push_back(l);
  }

  std::printf("\nDirect2D DC render target, 640x480, %d cached text runs per frame\n", kTextRuns);
  std::printf("%6s %14s %14s %9s %16s\n", "fills", "replay us/fr", "direct us/fr", "ratio", "layouts after 1");
  for (int fills : kSizes) {
    LuaRenderer renderer;
    auto counting = std::make_shared<CountingFactory>();
    // Real DirectWrite layouts are made, with each request counted on the way.
    counting->inner = dwrite;
    renderer.text_factory_cache = std::make_shared<TextFactoryCache>();
    renderer.text_factory_cache->factory = counting;
    Recording r;
    // Recorded once and replayed in every frame, so recording is not part of these figures.
    record_frame(r, fills);
    // One untimed frame through each path, so that first-use costs, above all the text layout,
    // stay out of the averages.
    target.begin_draw();
    target.flush(r, renderer);
    target.end_draw();
    const int first = counting->layouts;
    direct_frame(base.Get(), factory.Get(), fills, layouts);
    // 40 frames for 100 and 500 fills, 20 for 1000, where each frame takes longer.
    const int frames = fills >= 1000 ? 20 : 40;
    Clock::duration rep{}, dir{};
    // Interleaved, so a change of the machine's load touches both alike.
    for (int i = 0; i < frames; ++i) {
      auto t0 = Clock::now();
      target.begin_draw();
      target.flush(r, renderer);
      // Ending the frame belongs inside the timing: Direct2D batches drawing calls, and much of
      // their work may happen only here.
      target.end_draw();
      auto t1 = Clock::now();
      direct_frame(base.Get(), factory.Get(), fills, layouts);
      auto t2 = Clock::now();
      rep += t1 - t0;
      dir += t2 - t1;
    }
    // The printed ratio is replay over direct, so 1.200x means that replay takes 20 percent
    // longer.
    const double a = micros(rep, frames), b = micros(dir, frames);
    std::printf("%6d %14.0f %14.0f %8.3fx %16d\n", fills, a, b, a / b, counting->layouts - first);
  }
}
#endif

}  // namespace

int main() {
  bench_counting_sink();
#ifdef _WIN32
  bench_direct2d();
#endif
  return 0;
}
