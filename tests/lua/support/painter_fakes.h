/*
 * Lets painter text and replay code run without a graphics device, turning the calls it makes into
 * plain text that a test can compare. A FakeTextFactory hands its shared FakeTextEngine to the
 * formats and layouts it creates, so their calls land in one log and follow one set of failure
 * requests and measurements. RecordingReplayTarget keeps a second, separate log, so the order
 * between a text call and a drawing call is not recorded. The two halves meet in draw_text_layout,
 * which casts the layout back to FakeTextLayout to log its serial. Both failure maps are keyed by
 * the call name as logged, without its arguments.
 */
#pragma once
// Stand-ins for the drawing and text engines behind the painter's seams. Each logs its calls as text
// (one line each, numbers with %g) and fails a call on request with a given HRESULT:
//   FakeTextEngine: the factory, formats and layouts; a format of a size that is not positive is
//     refused with E_INVALIDARG. A layout's text is `char_width` wide per code
//     unit on one line `line_height` high (or `lines` when set); clusters are single code units.
//   RecordingReplayTarget: the render target with its geometry sink. Objects it makes are named by
//     the call and a serial number ("brush#1"), so a test sees which object a draw used.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lua/painter/painter_replay.h"
#include "frontend/lua/painter/painter_text.h"

namespace painter_fakes {

using namespace LuaCore::Painter::Detail;

// Seven significant digits hide the rounding tail of a float: 0.1f widened to double prints as
// "0.1", and 1234567 prints in full where plain %g would give "1.23457e+06".
inline std::string num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", static_cast<double>(v));
  return b;
}
inline std::string pt(Point p) { return "(" + num(p.x) + "," + num(p.y) + ")"; }
// The six values go row by row, separated by spaces, so an identity matrix reads "[1 0 0 1 0 0]".
inline std::string mat(const Matrix& m) {
  return "[" + num(m.m11) + " " + num(m.m12) + " " + num(m.m21) + " " + num(m.m22) + " " + num(m.m31) + " " +
         num(m.m32) + "]";
}

// The cast from unsigned makes these negative, as failed HRESULTs are, so the `hr < 0` checks
// below treat them as failures.
constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kENotImpl = static_cast<int32_t>(0x80004001u);
constexpr int32_t kENoInterface = static_cast<int32_t>(0x80004002u);

struct FakeTextEngine {
  std::string log;
  // Looked up on each call and never cleared here, so a failure stays in force until the test
  // removes its entry.
  std::map<std::string, int32_t> fail;  // call name -> HRESULT
  float char_width = 10;
  float line_height = 20;
  std::vector<LineMetrics> lines;  // empty: one line holding the whole text
  // Numbers of objects created successfully; they do not go down when an object is destroyed.
  int formats = 0, layouts = 0, signs = 0;
  bool layout1 = true;  // whether layouts have the character-spacing interface

  // Logs before looking up the failure, so a call that is made to fail still shows in the log. The
  // name must match the key exactly, including any part in parentheses, as in
  // "QueryInterface(IDWriteTextLayout1)".
  int32_t call(const std::string& name, const std::string& args = {}) {
    log += name + args + "\n";
    auto it = fail.find(name);
    return it == fail.end() ? 0 : it->second;
  }
};

// The setters store their value even when the call is told to fail. Alignment and wrapping are
// kept because a layout copies them when it is created; line spacing is logged and not stored.
struct FakeTextFormat : TextFormat {
  std::shared_ptr<FakeTextEngine> e;
  TextStyle style;
  uint32_t align_x = 0, align_y = 0, wrap = 0;
  int32_t set_text_alignment(uint32_t a) override {
    align_x = a;
    return e->call("SetTextAlignment", "(" + std::to_string(a) + ")");
  }
  int32_t set_paragraph_alignment(uint32_t a) override {
    align_y = a;
    return e->call("SetParagraphAlignment", "(" + std::to_string(a) + ")");
  }
  int32_t set_word_wrapping(uint32_t w) override {
    wrap = w;
    return e->call("SetWordWrapping", "(" + std::to_string(w) + ")");
  }
  int32_t set_line_spacing(float spacing, float baseline) override {
    return e->call("SetLineSpacing", "(" + num(spacing) + "," + num(baseline) + ")");
  }
};

struct FakeTrimmingSign : TrimmingSign {};

struct FakeTextLayout : TextLayout {
  std::shared_ptr<FakeTextEngine> e;
  std::wstring text;
  float max_width = 0, max_height = 0;
  uint32_t align_x = 0, align_y = 0, wrap = 0;
  int serial = 0;

  // Of the range, just the length is logged, here and in the two methods that follow; a wrong
  // start would not show in the log.
  int32_t set_underline(TextRange r) override { return e->call("SetUnderline", "(" + std::to_string(r.length) + ")"); }
  int32_t set_strikethrough(TextRange r) override {
    return e->call("SetStrikethrough", "(" + std::to_string(r.length) + ")");
  }
  // Imitates asking the layout for a newer interface and then calling it. `missing` is true when
  // that interface could not be had, through a requested failure or `layout1` being false, and
  // stays false when SetCharacterSpacing itself fails, so the caller can tell the two cases apart.
  int32_t set_character_spacing(float lead, float trail, float min_adv, TextRange r, bool& missing) override {
    missing = false;
    const int32_t q = e->call("QueryInterface(IDWriteTextLayout1)");
    if (q < 0 || !e->layout1) {
      missing = true;
      return q < 0 ? q : kENoInterface;
    }
    return e->call("SetCharacterSpacing",
                   "(" + num(lead) + "," + num(trail) + "," + num(min_adv) + "," + std::to_string(r.length) + ")");
  }
  int32_t set_trimming(TrimmingSign&) override { return e->call("SetTrimming"); }
  int32_t get_metrics(TextMetrics& m) override {
    const int32_t hr = e->call("GetMetrics");
    m = TextMetrics{};
    m.width = m.width_including_trailing_whitespace = e->char_width * static_cast<float>(text.size());
    m.height = e->lines.empty() ? e->line_height : 0;
    for (const auto& l : e->lines) m.height += l.height;
    m.layout_width = max_width;
    m.layout_height = max_height;
    m.line_count = e->lines.empty() ? 1 : static_cast<uint32_t>(e->lines.size());
    return hr;
  }
  // Supports the usual two-step query: a capacity of 0 writes nothing to `out`, sets `actual` to 1
  // for the default single line and returns the buffer error, and a second call with room for one
  // line succeeds. `actual` is set before a requested failure is returned, so it is valid on every
  // path.
  int32_t get_line_metrics(LineMetrics* out, uint32_t capacity, uint32_t& actual) override {
    const int32_t hr = e->call("GetLineMetrics", "(" + std::to_string(capacity) + ")");
    std::vector<LineMetrics> ls = e->lines;
    if (ls.empty()) ls.push_back({static_cast<uint32_t>(text.size()), 0, 0, e->line_height, e->line_height * 0.8f, 0});
    actual = static_cast<uint32_t>(ls.size());
    for (uint32_t i = 0; i < capacity && i < actual; ++i) out[i] = ls[i];
    if (hr < 0) return hr;
    return capacity < actual ? static_cast<int32_t>(0x8007007Au) : 0;  // E_NOT_SUFFICIENT_BUFFER
  }
  // Does no real hit testing: the coordinates are logged and the results are all zero for any
  // point.
  int32_t hit_test_point(float x, float y, int32_t& trailing, int32_t& inside, HitTestMetrics& m) override {
    const int32_t hr = e->call("HitTestPoint", "(" + num(x) + "," + num(y) + ")");
    trailing = inside = 0;
    m = HitTestMetrics{};
    return hr;
  }
  // Places characters by multiplication. In "abc" with the default width, position 1 gives x 10,
  // or 20 when trailing. Position 3 is the end: length and width are 0, so x is 30 for both sides.
  // Positions past the end are not clamped.
  int32_t hit_test_text_position(uint32_t pos, bool trailing, float& x, float& y, HitTestMetrics& m) override {
    const int32_t hr = e->call("HitTestTextPosition", "(" + std::to_string(pos) + (trailing ? ",trailing)" : ")"));
    const bool at_end = pos >= text.size();
    m = HitTestMetrics{};
    m.text_position = pos;
    m.length = at_end ? 0 : 1;
    m.left = e->char_width * static_cast<float>(pos);
    m.width = at_end ? 0 : e->char_width;
    m.height = e->line_height;
    m.is_text = at_end ? 0 : 1;
    x = m.left + (trailing ? m.width : 0);
    y = 0;
    return hr;
  }
};

struct FakeTextFactory : TextFactory {
  std::shared_ptr<FakeTextEngine> e;
  explicit FakeTextFactory(std::shared_ptr<FakeTextEngine> engine) : e(std::move(engine)) {}
  int32_t create_text_format(const TextStyle& style, std::unique_ptr<TextFormat>& out) override {
    const int32_t hr = e->call("CreateTextFormat", "(" + num(style.size) + "," + std::to_string(style.weight) + ")");
    if (hr < 0) return hr;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones. The call is already in the log by then, but `formats` is not raised.
    if (!(style.size > 0)) return kEInvalidArg;  // as the platform's engine does
    auto f = std::make_unique<FakeTextFormat>();
    f->e = e;
    f->style = style;
    ++e->formats;
    out = std::move(f);
    return 0;
  }
  // `length` goes to the log alone; the layout keeps the whole of `text` for its measurements.
  int32_t create_text_layout(const std::wstring& text, uint32_t length, TextFormat& format, float w, float h,
                             std::shared_ptr<TextLayout>& out) override {
    const int32_t hr =
        e->call("CreateTextLayout", "(" + std::to_string(length) + "," + num(w) + "," + num(h) + ")");
    if (hr < 0) return hr;
    auto l = std::make_shared<FakeTextLayout>();
    // An unchecked cast: the format must be one that this kind of factory created.
    auto& f = static_cast<FakeTextFormat&>(format);
    l->e = e;
    l->text = text;
    l->max_width = w;
    l->max_height = h;
    // Copied, so changing the format afterwards does not affect this layout.
    l->align_x = f.align_x;
    l->align_y = f.align_y;
    l->wrap = f.wrap;
    // Serials start at 1, and the first layout appears as "layout#1" in the drawing log.
    l->serial = ++e->layouts;
    out = std::move(l);
    return 0;
  }
  int32_t create_ellipsis_trimming_sign(TextFormat&, std::unique_ptr<TrimmingSign>& out) override {
    const int32_t hr = e->call("CreateEllipsisTrimmingSign");
    if (hr < 0) return hr;
    ++e->signs;
    out = std::make_unique<FakeTrimmingSign>();
    return 0;
  }
};

// A replay object that is nothing but its name. The count of live ones lets a test see whether all
// the objects it caused were released.
struct Named : ReplayObject {
  std::string name;
  static int& live() {
    static int n = 0;
    return n;
  }
  explicit Named(std::string n) : name(std::move(n)) { ++live(); }
  ~Named() override { --live(); }
};
// An unchecked cast, valid because the target's objects all come from `made`, which creates a
// Named.
inline const std::string& name_of(const ReplayObject& o) { return static_cast<const Named&>(o).name; }

struct RecordingReplayTarget : ReplayTarget, GeometrySink {
  std::string log;
  std::map<std::string, int32_t> fail;  // call name -> HRESULT
  int serial = 0;

  // Shared by the methods that create an object. A first red brush logs
  // "CreateSolidColorBrush(1,0,0,1) -> brush#1". The serial is shared by all kinds and is used up
  // by a failed call too, so if that brush had failed, the next object would be number 2. On
  // failure `out` is left as it was.
  int32_t made(const std::string& call, const std::string& args, const std::string& kind, ReplayHandle& out) {
    auto it = fail.find(call);
    const std::string tag = kind + "#" + std::to_string(++serial);
    log += call + args + (it == fail.end() ? " -> " + tag : " failed") + "\n";
    if (it != fail.end()) return it->second;
    out = std::make_unique<Named>(tag);
    return 0;
  }

  void set_transform(const Matrix& m) override { log += "SetTransform" + mat(m) + "\n"; }
  void push_clip(const Rect& r) override {
    log += "PushClip(" + num(r.left) + "," + num(r.top) + "," + num(r.right) + "," + num(r.bottom) + ")\n";
  }
  void pop_clip() override { log += "PopClip\n"; }
  void clear(const Color& c) override {
    log += "Clear(" + num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a) + ")\n";
  }
  int32_t create_solid_brush(const Color& c, ReplayHandle& out) override {
    return made("CreateSolidColorBrush", "(" + num(c.r) + "," + num(c.g) + "," + num(c.b) + "," + num(c.a) + ")",
                "brush", out);
  }
  // Logs the number of stops, not their positions or colours; create_stroke_style likewise logs
  // the number of dashes.
  int32_t create_gradient_stops(const std::vector<GradientStop>& stops, ReplayHandle& out) override {
    return made("CreateGradientStopCollection", "(" + std::to_string(stops.size()) + ")", "stops", out);
  }
  int32_t create_linear_brush(Point a, Point b, ReplayObject& stops, ReplayHandle& out) override {
    return made("CreateLinearGradientBrush", pt(a) + pt(b) + name_of(stops), "linear", out);
  }
  int32_t create_radial_brush(Point c, float rx, float ry, ReplayObject& stops, ReplayHandle& out) override {
    return made("CreateRadialGradientBrush", pt(c) + num(rx) + "," + num(ry) + name_of(stops), "radial", out);
  }
  void set_brush_opacity(ReplayObject& brush, float o) override {
    log += "SetOpacity(" + name_of(brush) + "," + num(o) + ")\n";
  }
  int32_t create_path_geometry(ReplayHandle& out) override { return made("CreatePathGeometry", "", "geometry", out); }
  // The target is its own sink, so figure calls appear in the same log between "Open" and "Close".
  // The sink is set even when opening is made to fail.
  int32_t open_geometry(ReplayObject&, GeometrySink*& sink) override {
    sink = this;
    auto it = fail.find("Open");
    log += "Open\n";
    return it == fail.end() ? 0 : it->second;
  }
  int32_t close_geometry(ReplayObject&) override {
    auto it = fail.find("Close");
    log += "Close\n";
    return it == fail.end() ? 0 : it->second;
  }
  void fill_geometry(ReplayObject& g, ReplayObject& b) override {
    log += "FillGeometry(" + name_of(g) + "," + name_of(b) + ")\n";
  }
  void draw_geometry(ReplayObject& g, ReplayObject& b, float w, ReplayObject* s) override {
    // A null stroke style is allowed and logs as "none".
    log += "DrawGeometry(" + name_of(g) + "," + name_of(b) + "," + num(w) + "," + (s ? name_of(*s) : "none") + ")\n";
  }
  int32_t create_stroke_style(const StrokeStyle& s, ReplayHandle& out) override {
    return made("CreateStrokeStyle", "(" + std::to_string(s.dashes.size()) + ")", "style", out);
  }
  void draw_bitmap(const LuaCore::Painter::PainterBitmap&, const Rect& d, float o, uint32_t i, const Rect& s) override {
    log += "DrawBitmap(" + num(d.left) + "," + num(d.top) + "," + num(d.right) + "," + num(d.bottom) + " o" + num(o) +
           " i" + std::to_string(i) + " src " + num(s.left) + "," + num(s.top) + "," + num(s.right) + "," +
           num(s.bottom) + ")\n";
  }
  // `failed` is set whatever the outcome, so it means something to the caller only when the result
  // is an error. All 20 matrix values go into the log, separated by commas.
  int32_t create_tint_effect(const LuaCore::Painter::PainterBitmap&, const float m[20], ReplayHandle& out,
                             const char*& failed) override {
    std::string args = "(";
    for (int i = 0; i < 20; ++i) args += (i ? "," : "") + num(m[i]);
    failed = "ID2D1DeviceContext::CreateEffect";
    return made("CreateEffect", args + ")", "effect", out);
  }
  void draw_effect(ReplayObject& e, const Rect& s, uint32_t i) override {
    log += "DrawImage(" + name_of(e) + " src " + num(s.left) + "," + num(s.top) + "," + num(s.right) + "," +
           num(s.bottom) + " i" + std::to_string(i) + ")\n";
  }
  void set_text_antialias(bool a) override { log += std::string("SetTextAntialiasMode(") + (a ? "grayscale" : "aliased") + ")\n"; }
  void draw_text_layout(Point o, TextLayout& l, ReplayObject& b, uint32_t opts) override {
    // The layout must come from FakeTextFactory, since the cast is unchecked.
    auto& f = static_cast<FakeTextLayout&>(l);
    log += "DrawTextLayout" + pt(o) + " layout#" + std::to_string(f.serial) + "," + name_of(b) + "," +
           std::to_string(opts) + "\n";
  }

  // The geometry sink.
  void begin_figure(Point p) override { log += "BeginFigure" + pt(p) + "\n"; }
  void add_line(Point p) override { log += "AddLine" + pt(p) + "\n"; }
  void add_bezier(Point a, Point b, Point c) override { log += "AddBezier" + pt(a) + pt(b) + pt(c) + "\n"; }
  void add_arc(Point p, float r, bool ccw) override {
    log += "AddArc" + pt(p) + " r" + num(r) + (ccw ? " ccw" : " cw") + "\n";
  }
  void end_figure(bool closed) override { log += std::string("EndFigure(") + (closed ? "closed" : "open") + ")\n"; }
};

}  // namespace painter_fakes
