// Painter replay on a recording render target: path and arc building, the command walk with its
// clips, brushes made once per replay, gradients, text runs (fit scaling, the layout cache), tinted
// slices, and a failing call stopping the replay with its clips popped, also through a real scope.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/lua/painter/painter_errors.h"
#include "frontend/lua/painter/painter_replay.h"
#include "frontend/lua/painter/painter_text_cache.h"
#include "tests/lua/support/painter_fakes.h"
#include "tests/lua/support/painter_host.h"

using namespace LuaCore::Painter::Detail;
using namespace painter_fakes;

namespace {

// Feeds hand-built paths and recordings to the replay code and compares the calls that come out.
// Paths go through walk_path into a sink; whole recordings go through the fixture's play, which
// keeps one renderer and one target for the length of a test. Text layouts can therefore be reused
// between plays, while brushes are made anew and their numbers in the log go on rising. The last
// test reaches the same replay from a Lua scope, through a screen target whose flush calls it and
// passes its error text back.
constexpr float kPi = 3.14159265f;

// Fills the six slots in order and leaves the rest 0. A quadratic takes its control point then its
// end, a cubic two control points then its end.
PathCommand cmd(PathCommandKind k, float a = 0, float b = 0, float c = 0, float d = 0, float e = 0, float f = 0) {
  PathCommand p;
  p.kind = k;
  const float v[6] = {a, b, c, d, e, f};
  for (int i = 0; i < 6; ++i) p.v[i] = v[i];
  return p;
}
PathCommand M(float x, float y) { return cmd(PathCommandKind::MoveTo, x, y); }
PathCommand L(float x, float y) { return cmd(PathCommandKind::LineTo, x, y); }
PathCommand Z() { return cmd(PathCommandKind::ClosePath); }

std::string walk(const std::vector<PathCommand>& path) {
  RecordingReplayTarget sink;
  walk_path(path, sink);
  return sink.log;
}

struct ArcEvent {
  char kind;  // 'B' begin, 'L' line, 'A' arc, 'E' end
  Point p;
  bool ccw = false;
};
// Keeps end points as numbers, not text, so that arcs can be compared with a tolerance. Radius and
// control points are dropped.
struct ArcSink : GeometrySink {
  std::vector<ArcEvent> ev;
  void begin_figure(Point p) override { ev.push_back({'B', p}); }
  void add_line(Point p) override { ev.push_back({'L', p}); }
  void add_bezier(Point, Point, Point p) override { ev.push_back({'C', p}); }
  void add_arc(Point p, float, bool ccw) override { ev.push_back({'A', p, ccw}); }
  void end_figure(bool) override { ev.push_back({'E', {}}); }
};

}  // namespace

TEST(LuaPainterReplayTest, PathCommandsBecomeFigures) {
  struct Case {
    const char* name;
    std::vector<PathCommand> path;
    const char* want;
  };
  // For the quadratic from (0,0) with control (3,3) and end (6,0), the cubic controls lie two
  // thirds of the way from each end to the control: (2,2) and (4,2). Without a figure the start is
  // (3,3) itself, so the first control stays there. The quarter arc around (10,10) runs from
  // (20,10) to (10,20), because y grows downwards and a rising angle turns clockwise.
  const Case cases[] = {
      {"zero radius adds nothing, not even the line",
       {M(0, 0), arc_command(50, 50, 0, 0, 1, false)},
       "BeginFigure(0,0)\nEndFigure(open)\n"},
      {"sweep under 1e-6 adds nothing",
       {M(0, 0), arc_command(50, 50, 10, 1, 1 + 5e-7f, false)},
       "BeginFigure(0,0)\nEndFigure(open)\n"},
      {"quadratic without a figure begins at its control point",
       {cmd(PathCommandKind::QuadraticTo, 3, 3, 6, 0)},
       "BeginFigure(3,3)\nAddBezier(3,3)(4,2)(6,0)\n" "EndFigure(open)\n"},
      {"quadratic controls at two thirds", {M(0, 0), cmd(PathCommandKind::QuadraticTo, 3, 3, 6, 0)},
       "BeginFigure(0,0)\nAddBezier(2,2)(4,2)(6,0)\nEndFigure(open)\n"},
      {"cubic without a figure begins at its first control point",
       {cmd(PathCommandKind::CubicTo, 1, 2, 3, 4, 5, 6)},
       "BeginFigure(1,2)\nAddBezier(1,2)(3,4)(5,6)\nEndFigure(open)\n"},
      {"a line after a close opens a new figure at its end",
       {M(0, 0), L(1, 0), Z(), L(5, 5), L(6, 6)},
       "BeginFigure(0,0)\nAddLine(1,0)\nEndFigure(closed)\nBeginFigure(5,5)\nAddLine(6,6)\nEndFigure(open)\n"},
      {"move ends the open figure", {M(0, 0), L(1, 1), M(2, 2)},
       "BeginFigure(0,0)\nAddLine(1,1)\nEndFigure(open)\nBeginFigure(2,2)\nEndFigure(open)\n"},
      {"close without a figure does nothing", {Z(), Z()}, ""},
      {"an arc starting at the current point adds no line",
       {M(20, 10), arc_command(10, 10, 10, 0, kPi / 2, false)},
       "BeginFigure(20,10)\nAddArc(10,20) r10 cw\nEndFigure(open)\n"},
      {"an arc elsewhere is joined by a line",
       {M(0, 0), arc_command(10, 10, 10, 0, kPi / 2, false)},
       "BeginFigure(0,0)\nAddLine(20,10)\nAddArc(10,20) r10 cw\nEndFigure(open)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.path), c.want) << c.name;
}

TEST(LuaPainterReplayTest, ArcsTurnByTheirFlagInQuarterTurnsAtMost) {
  struct Case {
    float a0, a1;
    bool ccw;
    size_t arcs;
    float sweep;  // positive: clockwise on screen
  };
  // The flag decides the direction, whatever the sign of a1 - a0: from 0 to -pi/2 is one quarter
  // counterclockwise but three quarters clockwise. Sweeps of more than a turn come down to one
  // turn.
  const Case cases[] = {
      {0, 2 * kPi, false, 5, 2 * kPi},  // a whole circle: just over four quarter turns in double
      {0, 2 * kPi, true, 5, -2 * kPi},
      {0, 4 * kPi, false, 5, 2 * kPi},  // any multiple of a turn
      {0, -kPi / 2, true, 1, -kPi / 2},
      {0, -kPi / 2, false, 4, 3 * kPi / 2},  // the float sweep is just over three quarters
      {0, kPi / 2, true, 4, -3 * kPi / 2},
  };
  for (const auto& c : cases) {
    ArcSink sink;
    walk_path({arc_command(0, 0, 10, c.a0, c.a1, c.ccw)}, sink);
    SCOPED_TRACE(testing::Message() << c.a0 << " -> " << c.a1 << (c.ccw ? " ccw" : " cw"));
    // The two extra events are the begin and the end. This has to be an ASSERT, since the loop
    // below indexes by the expected count.
    ASSERT_EQ(sink.ev.size(), c.arcs + 2);
    EXPECT_EQ(sink.ev.front().kind, 'B');
    EXPECT_NEAR(sink.ev.front().p.x, 10, 1e-4);
    for (size_t i = 1; i <= c.arcs; ++i) {
      const ArcEvent& e = sink.ev[i];
      // The arcs share the sweep equally. A whole circle in 5 arcs gives 72 degrees each, so the
      // first ends near (3.09, 9.51).
      const float angle = c.a0 + static_cast<float>(i) * c.sweep / static_cast<float>(c.arcs);
      EXPECT_EQ(e.kind, 'A');
      EXPECT_EQ(e.ccw, c.ccw);
      EXPECT_NEAR(e.p.x, 10 * std::cos(angle), 1e-3) << i;
      EXPECT_NEAR(e.p.y, 10 * std::sin(angle), 1e-3) << i;
    }
    EXPECT_EQ(sink.ev.back().kind, 'E');
  }
  // A whole circle ends where it began.
  ArcSink circle;
  walk_path({arc_command(5, 5, 10, 0, 2 * kPi, false)}, circle);
  // Event 0 is the begin, so event 5 is the end of the fifth and last arc, back at angle 0: (5 +
  // 10, 5).
  EXPECT_NEAR(circle.ev[5].p.x, 15, 1e-4);
  EXPECT_NEAR(circle.ev[5].p.y, 5, 1e-4);
}

namespace {

struct FakeBitmap : LuaCore::Painter::PainterBitmap {};

Paint solid(float r, float g, float b, float a = 1) {
  Paint p;
  p.color = {r, g, b, a};
  return p;
}

// Each call builds a separate but equal paint, which lets a test show that brushes are shared by
// value.
Paint linear() {
  Paint p;
  p.is_gradient = true;
  p.kind = GradientKind::Linear;
  p.geometry[2] = 10;
  p.stops = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  return p;
}

// The box is left, top, right, bottom, so {5, 5, 5, 30} has no width. The format is an index from
// intern on the recording that will hold the run.
TextRun run(const wchar_t* text, Rect box, uint32_t format, bool fit = false) {
  TextRun t;
  t.text = text;
  t.layout = box;
  t.text_format = format;
  t.fit = fit;
  return t;
}

// The fake factory is in the renderer before the first play, so text goes to the engine here and
// its log, counts and failures are open to the tests.
struct ReplayFixture : ::testing::Test {
  std::shared_ptr<FakeTextEngine> engine = std::make_shared<FakeTextEngine>();
  LuaRenderer renderer;
  RecordingReplayTarget target;
  void SetUp() override {
    renderer.text_factory_cache = std::make_shared<TextFactoryCache>();
    renderer.text_factory_cache->factory = std::make_shared<FakeTextFactory>(engine);
  }
  // Clears the target's log but neither its failures nor the engine's log. The result is empty on
  // success, otherwise the error text.
  std::string play(const Recording& r) {
    target.log.clear();
    return replay(r, target, renderer);
  }
};

}  // namespace

TEST_F(ReplayFixture, CommandsClipsAndBrushes) {
  Recording empty;
  EXPECT_EQ(play(empty), "");
  EXPECT_EQ(target.log, "") << "an empty recording makes no call";

  // push, clear, push: the clear lifts the clips, fills all and puts them back; unpopped clips go at the end.
  Recording r;
  // Direct2D limits Clear to the active clip, so filling the whole target means popping the clip
  // first and pushing it again afterwards. The two pops at the end balance the clips the recording
  // left open.
  record_clip(r, {0, 0, 10, 10});
  record_clear(r, {1, 1, 1, 1});
  record_clip(r, {2, 2, 4, 4});
  EXPECT_EQ(play(r), "");
  EXPECT_EQ(target.log,
            "SetTransform[1 0 0 1 0 0]\nPushClip(0,0,10,10)\n"
            "SetTransform[1 0 0 1 0 0]\nPopClip\nClear(1,1,1,1)\nPushClip(0,0,10,10)\n"
            "SetTransform[1 0 0 1 0 0]\nPushClip(2,2,4,4)\n"
            "PopClip\nPopClip\n");

  // A pop with nothing pushed does nothing; one colour twice makes one brush, again in the next replay.
  Recording b;
  DrawCommand pop;
  pop.kind = DrawCommandKind::PopClip;
  b.commands.push_back(pop);
  record_paint(b, DrawCommandKind::Fill, solid(1, 0, 0), 0);
  append_rect(b.path, {0, 0, 1, 1});
  record_paint(b, DrawCommandKind::Fill, solid(1, 0, 0), 0);
  record_paint(b, DrawCommandKind::Fill, linear(), 0);
  // Only paints recorded from here on take this alpha, so the two gradient fills differ in opacity
  // alone.
  b.alpha = 0.25f;
  record_paint(b, DrawCommandKind::Fill, linear(), 0);
  // The same recording is played twice; a count of 1 each time shows that a brush is shared within
  // a replay and not kept for the next.
  for (int scope = 0; scope < 2; ++scope) {
    EXPECT_EQ(play(b), "");
    const std::string& log = target.log;
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("CreateSolidColorBrush"), 1u) << log;
    EXPECT_EQ(count("CreateGradientStopCollection"), 1u);
    EXPECT_EQ(count("CreateLinearGradientBrush"), 1u);
    EXPECT_EQ(count("PopClip"), 0u);
    // The shared gradient brush gets each command's opacity.
    const std::string brush = log.substr(log.find("-> linear#") + 3, log.find('\n', log.find("-> linear#")) - log.find("-> linear#") - 3);
    // The name was cut from the log after "-> " up to the line end, because the number behind
    // linear# differs between the two replays.
    EXPECT_NE(log.find("SetOpacity(" + brush + ",1)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("SetOpacity(" + brush + ",0.25)\n"), std::string::npos) << log;
  }
  EXPECT_EQ(Named::live(), 0) << "objects live for one replay";
}

TEST_F(ReplayFixture, TextRunsFillNotStrokeAndFitRunsScaleDown) {
  Recording r;
  TextFormatEntry e;
  e.style.size = 20;
  const uint32_t f = r.text_formats.intern(e);
  r.texts.push_back(run(L"hi", {0, 0, 100, 30}, f));
  r.texts.push_back(run(L"", {0, 0, 100, 30}, f));         // empty: skipped
  r.texts.push_back(run(L"zero", {5, 5, 5, 30}, f));       // no width: skipped
  record_paint(r, DrawCommandKind::Fill, solid(0, 0, 0), 0);
  const uint32_t plain = r.stroke_styles.intern(StrokeStyle{});
  record_paint(r, DrawCommandKind::Stroke, solid(0, 0, 0), plain);
  EXPECT_EQ(play(r), "");
  // The last SetTransform is all the stroke adds: it draws no text, and the path is empty.
  EXPECT_EQ(target.log,
            "SetTransform[1 0 0 1 0 0]\nCreateSolidColorBrush(0,0,0,1) -> brush#1\n"
            "SetTextAntialiasMode(grayscale)\nDrawTextLayout(0,0) layout#1,brush#1,0\n"
            "SetTransform[1 0 0 1 0 0]\n");
  // One layout for three runs: the empty and the zero-width run are dropped before they reach the
  // engine.
  EXPECT_EQ(engine->log,
            "CreateTextFormat(20,400)\nSetTextAlignment(0)\nSetParagraphAlignment(0)\n"
            "SetWordWrapping(0)\nCreateTextLayout(2,100,30)\nGetMetrics\n");

  // Ten characters of 10 in a 50-wide box at (20, 10) under T: drawn at half size, T put back.
  Recording fit;
  TextFormatEntry centred;
  centred.align_x = kAlignCenter;
  const uint32_t cf = fit.text_formats.intern(e);
  const uint32_t cc = fit.text_formats.intern(centred);
  fit.transform = translation(5, 7);
  fit.texts.push_back(run(L"abcdefghij", {20, 10, 70, 50}, cf, true));
  fit.texts.back().ellipsis = 1;  // no trimming sign with fit
  fit.texts.push_back(run(L"abc", {0, 0, 50, 50}, cc, true));  // fits: unscaled, centred
  record_paint(fit, DrawCommandKind::Fill, solid(0, 0, 0), 0);
  // play leaves the engine's log alone, so the first half's calls have to go before the checks
  // below.
  engine->log.clear();
  EXPECT_EQ(play(fit), "");
  // Ten units are 100 wide, so the scale is 50 / 100 = 0.5. The origin is divided by it: 20 / 0.5
  // = 40 and 10 / 0.5 = 20, which the scaled transform puts at (25, 17), the box corner moved by
  // (5, 7). The second run is 30 wide in 50 and starts at (50 - 30) / 2 = 10.
  EXPECT_EQ(target.log,
            "SetTransform[1 0 0 1 5 7]\nCreateSolidColorBrush(0,0,0,1) -> brush#2\n"
            "SetTextAntialiasMode(grayscale)\nSetTransform[0.5 0 0 0.5 5 7]\nDrawTextLayout(40,20) layout#2,brush#2,0\n"
            "SetTransform[1 0 0 1 5 7]\n"
            "SetTextAntialiasMode(grayscale)\nDrawTextLayout(10,0) layout#3,brush#2,0\n");
  // Fit layouts are made unbounded, leading and near, with a format of their own.
  EXPECT_NE(engine->log.find("CreateTextLayout(10,1e+07,1e+07)"), std::string::npos) << engine->log;
  // Centring is worked out as an offset instead. Left to DirectWrite, where 2 means centred, it
  // would be relative to the 1e+07 box and push the text far away.
  EXPECT_EQ(engine->log.find("SetTextAlignment(2)"), std::string::npos) << engine->log;
  EXPECT_EQ(engine->signs, 0);
}

TEST_F(ReplayFixture, LayoutsAreCachedAcrossReplaysByTheirKey) {
  // Builds a new recording each time, so a layout can be reused only through the renderer's cache,
  // which is found by value.
  auto frame = [&](Color c, float width) {
    Recording r;
    TextFormatEntry e;
    const uint32_t f = r.text_formats.intern(e);
    r.texts.push_back(run(L"static", {0, 0, width, 20}, f));
    record_paint(r, DrawCommandKind::Fill, solid(c.r, c.g, c.b), 0);
    EXPECT_EQ(play(r), "");
  };
  frame({1, 0, 0, 1}, 100);
  frame({1, 0, 0, 1}, 100);
  EXPECT_EQ(engine->layouts, 1) << "unchanged text is laid out once";
  frame({0, 1, 0, 1}, 100);
  EXPECT_EQ(engine->layouts, 1) << "the brush is not part of the key";
  frame({0, 1, 0, 1}, 100.001f);
  EXPECT_EQ(engine->layouts, 2) << "any change of the box makes a new layout";
  // The fixture did not set this cache, so the replay made it. Its two entries are the boxes 100
  // and 100.001 wide.
  ASSERT_TRUE(renderer.text_layout_cache);
  EXPECT_EQ(renderer.text_layout_cache->capacity(), kTextCacheCapacity);
  EXPECT_EQ(renderer.text_layout_cache->size(), 2u);
}

TEST_F(ReplayFixture, TintedSlicesShareOneEffectAndLeaveTheIdentity) {
  Recording r;
  r.transform = translation(100, 0);
  const uint32_t img = intern_image(r, std::make_shared<FakeBitmap>(), 30, 30);
  ImageDraw d;
  d.slice_count = 2;
  // Source, then destination, both as left, top, right, bottom. This one stretches 10 to 20
  // across, giving the x scale 2 at offset 100. The next has no source width, so its scale stays 1
  // and its offset is 100 + 20 = 120.
  d.slices[0] = {{0, 0, 10, 10}, {0, 0, 20, 10}};
  d.slices[1] = {{10, 0, 10, 10}, {20, 0, 40, 10}};  // an empty source: scale 1 on that axis
  d.tint = {1, 0.5f, 0.25f, 0.5f};
  d.opacity = 0.8f;
  d.sampling = 0;
  d.tint_flag = 1;
  record_image(r, img, std::move(d));
  EXPECT_EQ(play(r), "");
  // The alpha factor is tint alpha times opacity, 0.5 x 0.8 = 0.4, and each colour is multiplied
  // by it: 1, 0.5 and 0.25 become 0.4, 0.2 and 0.1 on the matrix diagonal.
  EXPECT_EQ(target.log,
            "SetTransform[1 0 0 1 100 0]\n"
            "CreateEffect(0.4,0,0,0,0,0.2,0,0,0,0,0.1,0,0,0,0,0.4,0,0,0,0) -> effect#1\n"
            "SetTransform[2 0 0 1 100 0]\nDrawImage(effect#1 src 0,0,10,10 i0)\n"
            "SetTransform[1 0 0 1 120 0]\nDrawImage(effect#1 src 10,0,10,10 i0)\n"
            "SetTransform[1 0 0 1 0 0]\n");
}

TEST_F(ReplayFixture, AFailedCallStopsTheReplayWithItsLabelAndPopsTheClips) {
  struct Case {
    const char* call;
    // Picks the failure table: the text engine's when true, the render target's when false.
    bool engine;
    const char* label;
  };
  // One recording has to reach every call listed here. The dashed stroke needs a stroke style and
  // a path geometry, and the fill after it lays out text whose letter spacing brings in
  // IDWriteTextLayout1.
  const Case cases[] = {
      {"CreateStrokeStyle", false, "ID2D1Factory::CreateStrokeStyle"},
      {"CreatePathGeometry", false, "ID2D1Factory::CreatePathGeometry"},
      {"Close", false, "ID2D1PathGeometry::Close"},
      {"CreateTextFormat", true, "IDWriteFactory::CreateTextFormat"},
      {"CreateTextLayout", true, "IDWriteFactory::CreateTextLayout"},
      // A layout the system made but cannot lay out (Wine's, of a family it lacks) draws nothing.
      {"GetMetrics", true, "IDWriteTextLayout::GetMetrics"},
      {"SetCharacterSpacing", true, "IDWriteTextLayout1::SetCharacterSpacing"},
      {"QueryInterface(IDWriteTextLayout1)", true,
       "IDWriteTextLayout1 is unsupported by this DirectWrite version (letter spacing)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    engine->fail.clear();
    target.fail.clear();
    (c.engine ? engine->fail : target.fail)[c.call] = kEInvalidArg;
    // A layout cached by an earlier case would be drawn without asking the engine again, and the
    // failure set for this case would not show.
    renderer.text_layout_cache.reset();
    Recording r;
    record_clip(r, {0, 0, 50, 50});
    TextFormatEntry e;
    e.style.letter_spacing = 2;
    const uint32_t f = r.text_formats.intern(e);
    r.texts.push_back(run(L"x", {0, 0, 10, 10}, f));
    append_rect(r.path, {0, 0, 1, 1});
    StrokeStyle dashed;
    dashed.has_style = 1;
    dashed.dashes = {-1};
    record_paint(r, DrawCommandKind::Stroke, solid(0, 0, 0), r.stroke_styles.intern(dashed));
    record_paint(r, DrawCommandKind::Fill, solid(1, 0, 0), 0);
    // Recorded last as a marker: its absence from the log shows that nothing after the failing
    // command was played.
    record_clear(r, {0, 0, 0, 0});
    const std::string text = play(r);
    EXPECT_EQ(text, format_hresult_error(c.label, kEInvalidArg));
    EXPECT_EQ(target.log.find("Clear("), std::string::npos) << "the replay stopped at the failing command";
    // "PopClip\n" is 8 characters long, so this compares the last call in the log: the clip pushed
    // at the start is popped despite the failure.
    EXPECT_EQ(target.log.substr(target.log.size() - 8), "PopClip\n") << target.log;
    EXPECT_EQ(Named::live(), 0);
  }
}

namespace {

// A screen target whose flush replays onto a recording target with the realm's renderer (its text
// factory the fake engine's) and adds what the replay did to the flush log.
struct ReplayingScreen : painter_test::RecordingTarget {
  std::shared_ptr<FakeTextEngine> engine;
  explicit ReplayingScreen(std::shared_ptr<FakeTextEngine> e) : RecordingTarget("screen"), engine(std::move(e)) {}
  // The factory is installed on the first flush that finds none and then kept for later frames.
  // The log is added even when the replay failed, so a script can see how far it got, and the
  // error text goes back to the scope, which raises it in Lua.
  std::string flush(const Recording& r, LuaRenderer& renderer) override {
    if (!renderer.text_factory_cache) {
      renderer.text_factory_cache = std::make_shared<TextFactoryCache>();
      renderer.text_factory_cache->factory = std::make_shared<FakeTextFactory>(engine);
    }
    RecordingReplayTarget sink;
    std::string failed = replay(r, sink, renderer);
    painter_test::flush_log() += sink.log;
    return failed;
  }
};

struct ReplayScopeTest : painter_test::PainterHost {
  std::shared_ptr<FakeTextEngine> engine = std::make_shared<FakeTextEngine>();
  void SetUp() override {
    PainterHost::SetUp();
    // Copies the shared pointer instead of capturing the fixture, so the engine lives as long as
    // the maker does.
    LuaRenderer::presenter_maker() = [e = engine](int) {
      auto p = std::make_unique<painter_test::RecordingPresenter>();
      p->target = std::make_unique<ReplayingScreen>(e);
      // Taken before the presenter is moved into the result. Moving the unique_ptr does not move
      // the target, so the pointer stays good while the presenter lives.
      painter_test::screen() = p->target.get();
      return std::unique_ptr<Presenter>(std::move(p));
    };
  }
};

}  // namespace

// frame(-1) gets as far as making the brush; the text format then fails inside the fill, so the
// clear after it is not played. Equal counts of PushClip and PopClip show that the open clip was
// popped. painter.current failing outside shows that the error also ended the scope, and frame(12)
// on the same realm then has to paint in full.
TEST_F(ReplayScopeTest, AScriptsBadValueIsItsLuaErrorAndTheNextFramePaints) {
  // The fake engine refuses a size that is not positive, as the platform's does.
  auto s = run(R"lua(
    local function frame(size)
      local p = painter.current()
      p:clip({x = 0, y = 0, w = 50, h = 50})
      p:text("HELLO", {x = 0, y = 0, w = 50, h = 20}, {size = size})
      p:fill("#000000")
      p:clear("#ffffff")
    end
    local e = err(ptest.scope, function() frame(-1) end)
    has("labelled", e, "IDWriteFactory::CreateTextFormat failed (HRESULT 0x80070057)")
    local log = ptest.flushes()
    has("stopped at the text", log, "CreateSolidColorBrush")
    check("no clear", string.find(log, "Clear(", 1, true), nil)
    check("clips balanced", select(2, log:gsub("PushClip", "")), select(2, log:gsub("PopClip", "")))
    has("scope ended", err(painter.current), "must be called from a painter scope")
    local next = ptest.scope(function() frame(12) end)
    has("next frame paints", next, "DrawTextLayout(0,0)")
    has("and clears", next, "Clear(1,1,1,1)")
    done()
  )lua");
  EXPECT_FALSE(s.error) << *s.error;
  // One of the two scopes failed in its flush, and even so nothing may be left begun on the screen
  // target.
  EXPECT_EQ(painter_test::screen()->begun, 0);
}
