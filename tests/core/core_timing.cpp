// Frame timing: the frame interval, the lag limit, frame skipping and the presentation decision.
#include <gtest/gtest.h>

#include <atomic>

#include "config/config.h"
#include "core/core_state.h"
#include "core/rcp/rcp.h"
#include "core/rom.h"
#include "core/run_control.h"
#include "tools/headless/headless_host.h"

namespace {

class Timing : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    auto& cb = headless::params().callbacks;
    lag_events_ = 0;
    cb.lag_limit_exceeded = [this] { ++lag_events_; };
    headless::params().update_screen = [this] { ++presents_; };
    presents_ = 0;
    cfg().fps_modifier = 100;
    cfg().max_lag = 480;
    cfg().is_frame_skip_enabled = 1;
    frame_advance_counter = 0;
    vr_set_speed_mode(CoreSpeedMode::FastForward);  // no sleeping unless a test asks for it
  }
  void TearDown() override {
    headless::params().callbacks.lag_limit_exceeded = [] {};
    headless::params().update_screen = [] {};
    vr_set_speed_mode(CoreSpeedMode::Normal);
  }
  CoreCfg& cfg() { return headless::config().core; }
  std::atomic<int> lag_events_{0};
  int presents_ = 0;
};

TEST_F(Timing, FrameInterval) {
  struct Case {
    uint16_t country;
    int32_t percent;
    double ms;
  };
  const Case cases[] = {{'E', 100, 1000.0 / 60}, {'E', 200, 1000.0 / 120}, {'P', 100, 20.0}, {'J', 50, 1000.0 / 30},
                        {'E', 0, 1000.0 / 0.6}, {'E', -5, 1000.0 / 0.6}};  // 0 % and below run at 1 %
  for (const Case& c : cases) {
    rom_header()->country_code = c.country;
    cfg().fps_modifier = c.percent;
    timer_init();
    EXPECT_NEAR(timer_frame_interval_ms(), c.ms, 1e-9) << c.country << " " << c.percent;
  }
  float fps = -1, vis = -1;
  timer_get_timings(fps, vis);
  EXPECT_EQ(fps, 0.0f);  // nothing measured before the first VI
  EXPECT_EQ(vis, 0.0f);
}

TEST_F(Timing, LagLimitRaisedAtEveryViPastIt) {
  rom_header()->country_code = 'E';
  timer_init();
  cfg().max_lag = 3;
  lag_count = 0;
  for (int vi = 0; vi < 6; ++vi) {
    timer_new_vi();
    vi_lag_increment();
  }
  EXPECT_EQ(lag_events_, 3);  // at lag counts 3, 4 and 5
  vi_lag_reset();
  timer_new_vi();
  EXPECT_EQ(lag_events_, 3);
  cfg().max_lag = 0;  // disabled
  lag_count = 100;
  timer_new_vi();
  EXPECT_EQ(lag_events_, 3);
  float fps = 0, vis = 0;
  timer_get_timings(fps, vis);
  EXPECT_GT(vis, 0.0f);
}

TEST_F(Timing, NormalSpeedSleepsTheInterval) {
  rom_header()->country_code = 'E';
  cfg().fps_modifier = 1000;  // 1.67 ms a VI
  vr_set_speed_mode(CoreSpeedMode::Normal);
  timer_init();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) timer_new_vi();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(14));
}

TEST_F(Timing, FrameSkipAndPresentation) {
  frame_skipped = 0;
  // Without the front-end's redraw requests every frame is skipped while skipping is allowed...
  EXPECT_TRUE(timer_new_frame());
  vr_invalidate_visuals();
  EXPECT_FALSE(timer_new_frame());  // a redraw request is honoured once
  EXPECT_TRUE(timer_new_frame());
  // ...except in ultra fast-forward, which ignores the requests.
  vr_set_speed_mode(CoreSpeedMode::UltraFastForward);
  vr_invalidate_visuals();
  EXPECT_TRUE(timer_new_frame());
  cfg().is_frame_skip_enabled = 0;
  EXPECT_FALSE(timer_new_frame());

  // Presentation: always without frame skipping; otherwise on a pending request of a drawn frame.
  vi_present_frame();
  EXPECT_EQ(presents_, 1);
  cfg().is_frame_skip_enabled = 1;
  vi_present_frame();
  EXPECT_EQ(presents_, 1);
  vr_invalidate_visuals();
  vi_present_frame();
  EXPECT_EQ(presents_, 2);
  vi_present_frame();
  EXPECT_EQ(presents_, 2);  // the request was used up
  frame_skipped = 1;
  EXPECT_TRUE(vr_get_frame_skipped());
  vr_invalidate_visuals();
  vi_present_frame();
  EXPECT_EQ(presents_, 2);
  frame_skipped = 0;
}

}  // namespace
