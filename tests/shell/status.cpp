// The status timer's texts: the input display, the movie frame counter in each task, and one tick's
// posts (the frame texts when a frame has ended, with the capture's count; the rates at most once a
// second on an injected clock).
#include "frontend/status_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "config/config.h"
#include "config/config_store.h"
#include "core/core_api.h"
#include "frontend/main_context.h"
#include "tests/support/capture_double.h"

namespace {

using Posts = std::vector<std::pair<StatusbarSection, std::string>>;

// Checks the texts the status bar shows and when a timer tick posts them. Main reads the movie
// state through g_main_ctx.core, which here points at a CoreCtx whose callbacks return the
// fixture's fields, so a test sets fields and then asks for a text or runs a tick. Posted texts
// are collected in posts_ in order of arrival. The tick takes the time as an argument, so the rate
// interval is tested without waiting; its times must rise within a test, and reset_status_timer
// gives each test a fresh start.
uint32_t stick(int8_t x, int8_t y, uint32_t buttons) {
  // Each axis passes through uint8_t first, so a negative value cannot spread its sign bits over
  // its neighbours. For example, (12, -40) with buttons 0x08A0 packs to 0xD80C08A0.
  return uint32_t(uint8_t(x)) << 16 | uint32_t(uint8_t(y)) << 24 | buttons;
}

TEST(StatusTexts, InputDisplay) {
  // The button order is fixed whatever the bits, and the C and D letters appear once before their
  // directions. 0xFFFF sets sixteen bits but yields fourteen marks, so two bits print nothing.
  // With no button held, the text still ends in a space.
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "(0, 0) "},
      {stick(12, -40, 0x0020 | 0x0080 | 0x0800), "(12, -40) ZA C^"},
      {stick(-128, 127, 0xFFFF), "(-128, 127) SZABLR C^v<>D^v<>"},
      {stick(0, 0, 0x0004 | 0x0001 | 0x0040), "(0, 0) BDv>"},
      {stick(1, 2, 0x0100 | 0x0010), "(1, 2) S C>"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(Main::format_input_text(value), text) << std::hex << value;
    // get_input_text formats the first entry of this global, so it must give the same text as the
    // direct call.
    g_last_input[0] = value;
    EXPECT_STREQ(Main::get_input_text(), text.c_str());
  }
  g_last_input[0] = 0;
}

// The callbacks capture this and g_main_ctx.core points into the object, so TearDown has to detach
// both the poster and the core before the fixture is destroyed.
class StatusCore : public ::testing::Test {
 protected:
  void SetUp() override {
    g_config = ConfigStore::get_default();
    core_.vcr_get_seek_info = [this] { return CoreVCRSeekInfo{sample_, -1, -1}; };
    core_.vcr_get_current_vi = [this] { return vi_; };
    core_.vcr_get_task = [this] { return task_; };
    core_.vcr_get_length_vis = [] { return 500u; };
    core_.vcr_get_length_samples = [this] { return length_; };
    core_.vcr_get_warp_modify_status = [this] { return warping_; };
    core_.vr_invalidate_visuals = [this] { ++invalidations_; };
    core_.timer_get_timings = [this](float& fps, float& vis) {
      fps = 59.94f;
      // The value grows by one per read, so the posted text reveals how often the rates were
      // fetched: 60.04 shows as "60.0" and the next read as "61.0".
      vis = 60.04f + float(rate_reads_++);
    };
    g_main_ctx.core = &core_;
    Main::set_status_poster([this](const std::string& text, StatusbarSection section) {
      posts_.emplace_back(section, text);
    });
    Main::reset_status_timer();
  }
  void TearDown() override {
    Main::set_status_poster({});
    CaptureDouble::set_capturing(false);
    g_main_ctx.core = nullptr;
  }

  CoreCtx core_;
  int64_t sample_ = 0;
  int32_t vi_ = 0;
  uint32_t length_ = 250;
  CoreVCRTask task_ = CoreVCRTask::task_idle;
  bool warping_ = false;
  int invalidations_ = 0;
  int rate_reads_ = 0;
  Posts posts_;
};

TEST_F(StatusCore, FrameCounterInEachTask) {
  struct Case {
    CoreVCRTask task;
    int64_t sample;
    bool zero_index;
    bool warping;
    uint32_t length;
    std::string text;
  };
  using T = CoreVCRTask;
  // Recording shows the frame and the sample, and playback adds both totals, 500 coming from the
  // fixed callback. While warping, the share of the length replaces the counter: 50 of 200 is
  // 25.00%, and zero-based numbering does not alter it.
  const Case cases[] = {
      {T::task_idle, 60, false, false, 250, ""},
      {T::task_recording, 60, false, false, 250, "120 (60) "},
      {T::task_playback, 60, false, false, 250, "120 / 500 (60 / 250) "},
      {T::task_start_playback_from_reset, 60, false, false, 250, ""},
      // Zero-based numbering: the first recorded sample is sample 0; a playback at 0 shows nothing.
      {T::task_recording, 1, true, false, 250, "120 (0) "},
      {T::task_playback, 0, true, false, 250, ""},
      {T::task_playback, 0, false, false, 250, "120 / 500 (0 / 250) "},
      {T::task_recording, 50, false, true, 200, "Warping (25.00%)"},
      {T::task_recording, 50, true, true, 200, "Warping (25.00%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    task_ = c.task;
    sample_ = c.sample;
    vi_ = 120;
    warping_ = c.warping;
    length_ = c.length;
    g_config.vcr_0_index = c.zero_index;
    EXPECT_STREQ(Main::get_movie_counter_text(), c.text.c_str());
  }
}

TEST_F(StatusCore, TickPostsFrameTextsWhenDirtyAndRatesOncePerSecond) {
  // One second in nanoseconds, the unit of the tick's clock.
  constexpr uint64_t s = 1'000'000'000;
  task_ = CoreVCRTask::task_playback;
  vi_ = 120;
  sample_ = 60;
  g_last_input[0] = stick(12, -40, 0x0020 | 0x0080 | 0x0800);
  g_statusbar_dirty = true;
  // The first tick after a reset posts no rates and starts the interval instead, so 6 * s is
  // exactly one second later and 6 * s + 1 is the first time past it.
  Main::status_timer_tick(5 * s);
  EXPECT_EQ(posts_, (Posts{{StatusbarSection::Input, "(12, -40) ZA C^"},
                           {StatusbarSection::FrameCounter, "120 / 500 (60 / 250) "}}));
  EXPECT_FALSE(g_statusbar_dirty.load());
  posts_.clear();

  // Nothing new: only the redraw request, until more than a second has passed.
  for (uint64_t t : {5 * s + s / 2, 6 * s}) Main::status_timer_tick(t);
  EXPECT_TRUE(posts_.empty());
  Main::status_timer_tick(6 * s + 1);
  EXPECT_EQ(posts_, (Posts{{StatusbarSection::FPS, "FPS: 59.9"}, {StatusbarSection::VIs, "VI/s: 60.0"}}));
  posts_.clear();
  // Exactly a second after the last update is not yet more than a second.
  Main::status_timer_tick(6 * s + s / 2);
  Main::status_timer_tick(7 * s + 1);
  EXPECT_TRUE(posts_.empty());
  Main::status_timer_tick(8 * s);
  // "61.0" is the second read, so the ticks in between did not fetch the rates at all.
  EXPECT_EQ(posts_, (Posts{{StatusbarSection::FPS, "FPS: 59.9"}, {StatusbarSection::VIs, "VI/s: 61.0"}}));
  // Each of the seven ticks so far asked for a redraw, including those that posted nothing.
  EXPECT_EQ(invalidations_, 7);
  posts_.clear();

  // Capturing: the counter with the captured frames, or the count alone without a movie.
  CaptureDouble::set_capturing(true);
  g_statusbar_dirty = true;
  // Just one nanosecond after the last rate update, so only the frame texts are posted.
  Main::status_timer_tick(8 * s + 1);
  task_ = CoreVCRTask::task_idle;
  g_statusbar_dirty = true;
  Main::status_timer_tick(8 * s + 2);
  // The captured count is appended to the counter, whose trailing space separates the two. When
  // idle the counter is empty and the count stands without brackets. The input text is posted
  // again although it has not changed, because the dirty flag alone decides.
  EXPECT_EQ(posts_, (Posts{{StatusbarSection::Input, "(12, -40) ZA C^"},
                           {StatusbarSection::FrameCounter, "120 / 500 (60 / 250) (0)"},
                           {StatusbarSection::Input, "(12, -40) ZA C^"},
                           {StatusbarSection::FrameCounter, "0"}}));
  g_last_input[0] = 0;
}

}  // namespace
