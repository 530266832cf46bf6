// The overlay manager's repaint pass, throttle, refresh and size rules, the renderer's target rate and
// presenter lifecycle, and the draw clock, with a recording presenter and an injected clock.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_renderer.h"
#include "frontend/lua/lua_renderer_manager.h"
#include "frontend/lua/painter/painter_methods.h"
#include "tests/lua/support/lua_host.h"
#include "tests/shell/support/presenter_recorder.h"

namespace {

using lua_test::Key;
using LuaCore::Painter::PainterTarget;

// Checks the overlay manager first as pure rules fed with tables, then as whole repaint passes
// over running scripts. For the passes, the fixture replaces the manager's clock with now() and
// the renderer's presenter maker with one that builds recording presenters. Scripts register paint
// callbacks through the `test` table, a repaint runs them, and the presenters append what they
// were asked to events(), so a test can compare the exact order. Clock and maker are global to the
// program and have to be put back after each test. Times are nanoseconds, k_ms of them to a
// millisecond.
constexpr int64_t k_ms = 1000000;

TEST(OverlayRulesTest, ThrottlePaintsAtTheFirstTickWholeMillisecondsReachTheInterval) {
  const float inf = std::numeric_limits<float>::infinity();
  // At 10 fps the interval is 100 ms: 250 ms against a last paint at 150 ms is exactly due, 99 ms
  // is not. Without a rate one whole millisecond is enough. The last case has a pass before the
  // last paint and an infinite rate, and force still makes it due.
  struct Case {
    int64_t pass, last;
    std::optional<float> fps;
    bool force, due;
  } cases[] = {
      {99 * k_ms, 0, 10.0f, false, false},
      {100 * k_ms - 1, 0, 10.0f, false, false},  // 99.999999 ms truncates to 99
      {100 * k_ms, 0, 10.0f, false, true},
      {250 * k_ms, 150 * k_ms, 10.0f, false, true},
      {1 * k_ms, 0, std::nullopt, false, true},
      {k_ms - 1, 0, std::nullopt, false, false},
      {1 * k_ms, 0, 1000.0f, false, true},
      {0, 0, 10.0f, true, true},
      {0, 5 * k_ms, inf, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LuaRendererManager::is_paint_due(c.pass, c.last, c.fps, c.force), c.due)
        << c.pass << " " << c.last << " " << c.fps.value_or(-1) << " " << c.force;
}

// A missing rate, 0 and 1 all fall back to 60; 2 is the lowest rate here taken as it is. The
// period is in seconds, the plain reciprocal of the rate.
TEST(OverlayRulesTest, RefreshRateDefaultsTo60AndSetsThePeriod) {
  EXPECT_EQ(LuaRendererManager::refresh_rate_for(std::nullopt), 60u);
  EXPECT_EQ(LuaRendererManager::refresh_rate_for(0), 60u);
  EXPECT_EQ(LuaRendererManager::refresh_rate_for(1), 60u);
  EXPECT_EQ(LuaRendererManager::refresh_rate_for(2), 2u);
  EXPECT_EQ(LuaRendererManager::refresh_rate_for(144), 144u);
  EXPECT_DOUBLE_EQ(LuaRendererManager::clock_period(144).count(), 1.0 / 144.0);
  EXPECT_DOUBLE_EQ(LuaRendererManager::clock_period(60).count(), 1.0 / 60.0);
}

TEST(OverlayRulesTest, SizeTakesTheStatusBarOffAndNeverGoesBelowOne) {
  // The bar comes off the height only: 480 - 20 gives 460, and 21 - 20 gives the smallest height,
  // 1. Zero and negative sizes are raised to 1, so 0 by -5 becomes 1 by 1.
  struct Case {
    int w, h;
    std::optional<int> bar;
    PresenterSize want;
  } cases[] = {
      {640, 480, std::nullopt, {640, 480}}, {640, 480, 20, {640, 460}}, {640, 21, 20, {640, 1}},
      {1, 1, std::nullopt, {1, 1}},         {0, -5, std::nullopt, {1, 1}}, {2, 2, std::nullopt, {2, 2}},
  };
  for (const auto& c : cases) {
    const PresenterSize got = LuaRenderer::size_for_client(c.w, c.h, c.bar);
    EXPECT_EQ(got, c.want) << c.w << "x" << c.h << " bar " << c.bar.value_or(-1) << " -> " << got.width << "x"
                           << got.height;
  }
}

TEST(OverlayRulesTest, TargetFpsKeepsOnlyFiniteRatesAboveZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A refused rate must leave the earlier 30 in place rather than clear it; clearing takes an
  // explicit nullopt, as the end of the test shows.
  for (float bad : {0.0f, -1.0f, inf, -inf, nan}) {
    LuaRenderer r;
    r.set_target_fps(30.0f);
    r.set_target_fps(bad);
    EXPECT_EQ(r.target_fps, std::optional<float>(30.0f)) << bad;
  }
  LuaRenderer r;
  r.set_target_fps(nan);
  EXPECT_FALSE(r.target_fps);
  r.set_target_fps(60.0f);
  EXPECT_EQ(r.target_fps, std::optional<float>(60.0f));
  r.set_target_fps(std::nullopt);
  EXPECT_FALSE(r.target_fps);
}

// What the recording presenter was asked, in order, shared by every presenter of a test.
std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

struct CountingTarget : PainterTarget {
  // Above zero between begin_draw and end_draw, which is how the presenter's resize can tell that
  // drawing is still open.
  int begun = 0;
  void begin_draw() override { ++begun; }
  int32_t end_draw() override {
    --begun;
    return 0;
  }
  void set_identity_transform() override {}
  std::string flush(const LuaCore::Painter::Detail::Recording&, LuaRenderer&) override { return {}; }
};

struct RecordingPresenter : ::Presenter {
  std::string name;
  bool init_ok;
  CountingTarget target;
  PresenterSize current{1, 1};
  RecordingPresenter(std::string n, bool ok) : name(std::move(n)), init_ok(ok) {}
  bool init(HWND__*) override {
    events().push_back(name + " init");
    return init_ok;
  }
  ID2D1RenderTarget* dc() override { return nullptr; }
  PresenterSize size() override { return current; }
  void resize(PresenterSize s) override {
    // A resize in the middle of drawing is logged with a suffix, so a test comparing the exact
    // event text fails on it.
    events().push_back(name + " resize " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                       (target.begun ? " while drawing" : ""));
    current = s;
  }
  void present() override { events().push_back(name + " present"); }
  void blit(HDC__*, const PresenterRect&) override {}
  LuaCore::Painter::PainterTarget* painter_target() override { return init_ok ? &target : nullptr; }
};

// Returns a reference, so a test moves time by assigning to it, and the clock lambda can read it
// without capturing the fixture.
int64_t& now() {
  static int64_t n = 0;
  return n;
}

// A copy of the fixture's `made.size()` for ot_made, which as a plain C function has no access to
// the fixture.
size_t& made_count() {
  static size_t n = 0;
  return n;
}

int ot_made(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(made_count()));
  return 1;
}

int ot_resize(lua_State* L) {
  LuaRendererManager::get_instance().resize_all(static_cast<int>(luaL_checkinteger(L, 1)),
                                                static_cast<int>(luaL_checkinteger(L, 2)));
  return 0;
}

struct OverlayTest : lua_test::Host {
  shell_test::PresenterRecorder dialogs;
  std::vector<std::string> made;  // the script path of every presenter made, in order
  bool fail_init = false;
  int32_t saved_lazy = 0;

  void SetUp() override {
    lua_test::Host::SetUp();
    events().clear();
    now() = 1000 * k_ms;
    saved_lazy = g_config.lazy_renderer_init;
    LuaRendererManager::clock() = [] { return now(); };
    // Reads fail_init at each making, so a test may set it any time before the presenter is made.
    // The lambda holds `this` and must not stay installed after the fixture is gone.
    LuaRenderer::presenter_maker() = [this](int) {
      const std::string name = "p" + std::to_string(made.size() + 1);
      made.push_back(name);
      made_count() = made.size();
      return std::unique_ptr<::Presenter>(std::make_unique<RecordingPresenter>(name, !fail_init));
    };
  }
  void TearDown() override {
    lua_test::Host::TearDown();
    g_config.lazy_renderer_init = saved_lazy;
    LuaRenderer::presenter_maker() = &Presenters::make;
    LuaRendererManager::clock() = [] {
      return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
    };
  }

  lua_test::Script start_overlay(const std::string& code) {
    const auto path = write("s" + std::to_string(++count) + ".lua", code);
    lua_test::Script s;
    s.rec = std::make_shared<lua_test::Record>();
    auto rec = s.rec;
    s.realm = LuaRealm::create(
        path, [rec](const LuaRealm*) { ++rec->stops; },
        [rec](const LuaRealm*, const std::string& text) { rec->pieces.push_back(text); });
    // The state has to exist before the test functions go into it, and they have to be there
    // before start, because the script's top level calls them at once.
    lua_test::manager().init_realm(s.realm);
    lua_test::install_test_table(s.realm->state);
    lua_pushcfunction(s.realm->state, ot_resize);
    lua_setglobal(s.realm->state, "resize_all");
    lua_pushcfunction(s.realm->state, ot_made);
    lua_setglobal(s.realm->state, "presenters_made");
    s.error = s.realm->start(true);
    return s;
  }
  int count = 0;
  static void repaint(bool force = false) { LuaRendererManager::get_instance().repaint(force); }
};

// Here code 6 registers an atpaint callback and 5 an atupdatescreen one; the other tests of the
// fixture use the same codes.
TEST_F(OverlayTest, PassPaintsAtpaintInAScopeThenPresentsThenAtupdatescreen) {
  auto s = start_overlay(R"lua(
    order = ""
    test.at(6, function() order = order .. "paint;" end)
    test.at(5, function() order = order .. "update;" end)
  )lua");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_TRUE(made.empty()) << "lazy: no presenter before the first paint";
  repaint();
  EXPECT_EQ(global_string(s, "order"), "paint;update;");
  EXPECT_EQ(made, std::vector<std::string>{"p1"});
  EXPECT_EQ(events(), (std::vector<std::string>{"p1 init", "p1 present"}));
  EXPECT_EQ(s.realm->renderer.last_paint_time, now());
}

TEST_F(OverlayTest, TargetRateThrottlesEachRealmAndForcePaintsAll) {
  auto slow = start_overlay("n = 0 test.at(5, function() n = n + 1 end)");
  auto fast = start_overlay("n = 0 test.at(5, function() n = n + 1 end)");
  slow.realm->renderer.set_target_fps(10.0f);
  // At 10 fps `slow` needs 100 ms: 16 + 83 leaves it at 99 and still waiting, and 1 more makes it
  // due. `fast` has no rate and paints after each whole millisecond; the forced step paints both
  // with no time passed.
  const struct {
    int64_t advance_ms;
    bool force;
    int slow_n, fast_n;
  } steps[] = {{0, false, 1, 1}, {16, false, 1, 2}, {83, false, 1, 3}, {1, false, 2, 4}, {0, true, 3, 5}};
  for (const auto& step : steps) {
    now() += step.advance_ms * k_ms;
    repaint(step.force);
    EXPECT_EQ(global_int(slow, "n"), step.slow_n) << "after +" << step.advance_ms;
    EXPECT_EQ(global_int(fast, "n"), step.fast_n) << "after +" << step.advance_ms;
  }
}

TEST_F(OverlayTest, FailingRealmIsStoppedAfterEveryRealmOfThePassPainted) {
  auto first = start_overlay("test.at(5, function() error('first fails') end)");
  auto second = start_overlay("painted = 0 test.at(5, function() painted = painted + 1 end)");
  first.realm->renderer.mark_gdi_used();
  repaint();
  EXPECT_EQ(global_int(second, "painted"), 1);
  EXPECT_TRUE(first.realm->is_stopped());
  EXPECT_NE(first.rec->printed().find("first fails"), std::string::npos);
  EXPECT_FALSE(second.realm->is_stopped());
  // Time has to move by at least one whole millisecond, or the second pass would find nothing due.
  now() += 16 * k_ms;
  repaint();
  EXPECT_EQ(global_int(second, "painted"), 2);
}

// The second realm is still ahead in the pass when the first one's callback stops it, so the pass
// has to look at each realm's state as it gets there, not once at the start.
TEST_F(OverlayTest, CallbackStoppingAnotherRealmMidPassSkipsIt) {
  auto first = start_overlay("test.at(5, function() test.stop_all() end)");
  auto second = start_overlay("painted = 0 test.at(5, function() painted = painted + 1 end)");
  repaint();
  EXPECT_TRUE(first.realm->is_stopped());
  EXPECT_TRUE(second.realm->is_stopped());
  EXPECT_EQ(global_int(second, "painted"), 0);
}

TEST_F(OverlayTest, FailedPresenterShowsOneDialogAndStopsTheRealmAtItsFirstPaint) {
  fail_init = true;
  auto s = start_overlay("updates = 0 test.at(6, function() end) test.at(5, function() updates = updates + 1 end)");
  // Its only callback is a paint one, so it fails in the same pass and adds the second presenter
  // and the second dialog.
  auto other = start_overlay("test.at(6, function() end)");
  repaint();
  EXPECT_TRUE(s.realm->is_stopped());
  EXPECT_NE(s.rec->printed().find("Direct2D renderer is unavailable"), std::string::npos) << s.rec->printed();
  EXPECT_EQ(global_int(s, "updates"), 1) << "atupdatescreen still runs in the failing pass";
  const auto boxes = dialogs.boxes();
  ASSERT_EQ(boxes.size(), 2u) << "one per realm";
  EXPECT_EQ(boxes[0].text, "Failed to initialize presenter.\r\nVerify that your system supports the selected presenter.");
  EXPECT_EQ(boxes[0].title, std::optional<std::string>("Lua"));
  EXPECT_EQ(boxes[0].tone, CoreMessageTone::Error);
  // The failed presenter is kept: no second attempt, no present of an uncreated target reaches it.
  EXPECT_EQ(made.size(), 2u);
  repaint();
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(dialogs.boxes().size(), 2u);
}

TEST_F(OverlayTest, EagerInitMakesThePresenterBeforeLineOne) {
  // Zero makes the presenter before the script runs, so its first line already counts one. The
  // setting applies per realm: those started after it goes back to 1 get none here.
  g_config.lazy_renderer_init = 0;
  auto s = start_overlay("made_before = presenters_made()");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(global_int(s, "made_before"), 1);
  EXPECT_TRUE(s.realm->renderer.gdi_layer_used);
  g_config.lazy_renderer_init = 1;
  auto plain = start_overlay("x = 1");
  EXPECT_FALSE(plain.realm->renderer.gdi_layer_used);
  auto lazy = start_overlay("test.at(5, function() wgui.fillrect(0, 0, 5, 5, 255, 0, 0) end)");
  ASSERT_FALSE(lazy.error) << *lazy.error;
  repaint(true);
  EXPECT_FALSE(lazy.realm->is_stopped()) << lazy.rec->printed();
  EXPECT_EQ(made.size(), 1u) << "a wgui-only script never makes a presenter";
  EXPECT_FALSE(lazy.realm->renderer.presenter);
  plain.realm->stop();
  s.realm->stop();
  lazy.realm->stop();
  EXPECT_EQ(made.size(), 1u) << "a stopping realm never makes one";
}

TEST_F(OverlayTest, ResizeDuringAPainterScopeWaitsForItsEndOfDrawing) {
  // Both requests come while drawing is open, so only the later one, 200x100, is carried out,
  // between end_draw and present.
  auto s = start_overlay("test.at(6, function() resize_all(320, 240) resize_all(200, 100) end)");
  repaint();
  EXPECT_EQ(events(), (std::vector<std::string>{"p1 init", "p1 resize 200x100", "p1 present"}))
      << "the last size asked for, after the scope's end of drawing";
  EXPECT_EQ(s.realm->renderer.size, (PresenterSize{200, 100}));
  events().clear();
  LuaRendererManager::get_instance().resize_all(300, 200);
  LuaRendererManager::get_instance().resize_all(300, 200);
  EXPECT_EQ(events(), std::vector<std::string>{"p1 resize 300x200"}) << "the same size does nothing";
  LuaRendererManager::get_instance().resize_all(0, 0);
  EXPECT_EQ(s.realm->renderer.size, (PresenterSize{1, 1}));
}

TEST_F(OverlayTest, DrawClockPaintsWithoutARomAndStopsAtShutdown) {
  auto s = start_overlay("ticks = 0 test.at(5, function() ticks = ticks + 1 end)");
  // Injected time stands still, so after its first paint the script would not be due again;
  // ticking needs the real clock.
  LuaRendererManager::clock() = [] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  auto& m = LuaRendererManager::get_instance();
  LuaRendererManager::serve_while_waiting() = [this] {
    channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(5));
  };
  m.init();
  while (global_int(s, "ticks") < 3)
    channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(5));
  EXPECT_TRUE(m.is_clock_running());
  m.shutdown();
  EXPECT_FALSE(m.is_clock_running());
  // Read after shutdown and compared after 50 ms of pumping, about three periods at 60 Hz, so a
  // tick left in the queue would also show.
  const lua_Integer after = global_int(s, "ticks");
  channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(50));
  EXPECT_EQ(global_int(s, "ticks"), after) << "no tick after shutdown";
}

}  // namespace
