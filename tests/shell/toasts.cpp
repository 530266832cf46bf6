// Toast texts by mode and the rules of the toast windows' size, layout and stacking.
#include "frontend/toasts.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/frontend_service.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"

namespace {

using Toasts::ToastData;

// Both recorders are members, so every test starts with its own empty ones, while g_config is
// global and outlives the test. That is why TearDown puts the two settings back to 0. SetUp leaves
// toast_mode alone, so a test picks its mode before the first toast.
class ToastModes : public ::testing::Test {
 protected:
  void SetUp() override { g_config.silent_mode = 0; }
  void TearDown() override {
    g_config.toast_mode = 0;
    g_config.silent_mode = 0;
  }
  shell_test::LogCapture log;
  shell_test::PresenterRecorder rec;
};

TEST_F(ToastModes, StatusbarAndDialogTextsJoinTheSubtitle) {
  struct Case {
    std::optional<std::string> subtitle;
    const char* statusbar;
    const char* dialog;
  };
  // An empty subtitle counts as none: both "" and nullopt give the bare content, with no trailing
  // " - " or blank line.
  for (const Case& c : {Case{"s", "c - s", "c\n\ns"}, Case{"", "c", "c"}, Case{std::nullopt, "c", "c"}}) {
    SCOPED_TRACE(c.subtitle.value_or("(none)"));
    rec.clear();
    const ToastData t{"c", "Title", CoreMessageTone::Warning, 5000, c.subtitle};
    // The same toast is shown once in status-bar mode (1) and once in dialog mode (2). Finding
    // exactly one entry in each list afterwards also proves that neither mode writes to the
    // other's output.
    g_config.toast_mode = 1;
    Toasts::show(t);
    g_config.toast_mode = 2;
    Toasts::show(t);
    EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{c.statusbar}));
    const auto boxes = rec.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.dialog);
    EXPECT_EQ(boxes[0].title, "Title");
    EXPECT_EQ(boxes[0].tone, CoreMessageTone::Warning);
    EXPECT_EQ(Toasts::statusbar_text(t), c.statusbar);
    EXPECT_EQ(Toasts::dialog_text(t), c.dialog);
  }
}

TEST_F(ToastModes, EveryToastIsLoggedAndOtherModesShowNothing) {
  // Mode 7 matches no display, yet the log line is still written. It holds the raw values: a
  // missing title is logged as empty text and the lifetime of -3 is not clamped.
  g_config.toast_mode = 7;
  Toasts::show({"Hello", std::nullopt, CoreMessageTone::Error, -3, "from a script"});
  EXPECT_TRUE(log.sink().contains(spdlog::level::info,
                                  "Toast: title=; content=Hello; subtitle=from a script; tone=0; ttl=-3"));
  EXPECT_TRUE(rec.statusbar().empty());
  EXPECT_TRUE(rec.boxes().empty());
  // A dialog-mode toast in silent mode is only logged; an empty title is no title.
  g_config.toast_mode = 2;
  // This one is shown, as silent mode is still off, and it accounts for the single box counted
  // below. The same toast under silent mode must add none.
  Toasts::show({"Quiet", "", CoreMessageTone::Info, 5000, std::nullopt});
  g_config.silent_mode = 1;
  Toasts::show({"Quiet", "", CoreMessageTone::Info, 5000, std::nullopt});
  ASSERT_EQ(rec.boxes().size(), 1u);
  EXPECT_FALSE(rec.boxes()[0].title.has_value());
}

TEST_F(ToastModes, NotificationsLiveFiveSeconds) {
  g_config.toast_mode = 1;
  FrontendService::show_notification("Saved", "Movie", CoreMessageTone::Info, "sub");
  EXPECT_TRUE(log.sink().contains(spdlog::level::info,
                                  "Toast: title=Movie; content=Saved; subtitle=sub; tone=2; ttl=5000"));
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"Saved - sub"}));
}

// The 64-bit lifetime is forced into 1..0xFFFFFFFF before it becomes a 32-bit period. A plain cast
// would turn -5000 into a very long period and INT64_MIN into 0.
TEST(ToastRules, TimerPeriodIsClamped) {
  EXPECT_EQ(Toasts::timer_period(0), 1u);
  EXPECT_EQ(Toasts::timer_period(-5000), 1u);
  EXPECT_EQ(Toasts::timer_period(INT64_MIN), 1u);
  EXPECT_EQ(Toasts::timer_period(5000), 5000u);
  EXPECT_EQ(Toasts::timer_period(0xFFFFFFFFll), 0xFFFFFFFFu);
  EXPECT_EQ(Toasts::timer_period(INT64_MAX), 0xFFFFFFFFu);
}

TEST(ToastRules, WindowSizeFollowsTheTextsAndTheClientWidth) {
  // The widest text plus the chrome, no wider than the client area minus the margins.
  EXPECT_EQ(Toasts::window_width({100, 40, 10}, 800), 184);
  // The chrome is 84 wide and the margins take 24 together: 300 + 84 = 384 fits into 800 - 24,
  // while 1000 + 84 is cut to 300 - 24 = 276. A client width of 10 would give -14, so the result
  // stops at 1. text_width takes the same 84 off again: 276 - 84 = 192.
  EXPECT_EQ(Toasts::window_width({100, 300, 10}, 800), 384);
  EXPECT_EQ(Toasts::window_width({1000, 0, 0}, 300), 276);
  EXPECT_EQ(Toasts::window_width({1000, 0, 0}, 10), 1);
  EXPECT_EQ(Toasts::text_width(276), 192);
  EXPECT_EQ(Toasts::text_width(50), 1);
  // A title adds 16, a subtitle its height and 8; the content at least 16; then 28 of chrome.
  EXPECT_EQ(Toasts::window_height(13, true, 0), 57);
  // The minimum of 16 covers title and content together, so the titled 13 above stays 13 + 16 + 28
  // = 57. Without a title 13 is raised to 16, which gives 44, the same as for no content at all.
  EXPECT_EQ(Toasts::window_height(13, false, 0), 44);
  EXPECT_EQ(Toasts::window_height(26, true, 11), 26 + 16 + 19 + 28);
  EXPECT_EQ(Toasts::window_height(0, false, 0), 44);
}

TEST(ToastRules, LayoutPlacesTheControls) {
  using R = Toasts::Rect;
  // Rectangles are x, y, width, height. The text column starts at 14 + 16 + 8 = 38 and is 284 - 84
  // = 200 wide, which leaves 8 before the close button at 284 - 14 - 24 = 246. The content gets
  // what remains between title and subtitle: from 30 to 43, then a gap of 8 up to 51.
  const auto with_title = Toasts::layout(284, 57 + 19, true, 11);
  EXPECT_EQ(with_title.icon, (R{14, 14, 16, 16}));
  EXPECT_EQ(with_title.close, (R{246, 10, 24, 24}));
  EXPECT_EQ(with_title.title, (R{38, 14, 200, 16}));
  EXPECT_EQ(with_title.content, (R{38, 30, 200, 13}));
  EXPECT_EQ(with_title.subtitle, (R{38, 76 - 11 - 14, 200, 11}));
  // Without a title the content moves up to the title's place.
  const auto untitled = Toasts::layout(284, 44, false, 0);
  EXPECT_EQ(untitled.title.h, 0);
  EXPECT_EQ(untitled.content, (R{38, 14, 200, 16}));
  EXPECT_EQ(untitled.subtitle.h, 0);
  // A degenerate size still leaves every control at least a pixel of text.
  const auto tiny = Toasts::layout(10, 10, true, 0);
  EXPECT_EQ(tiny.content.w, 1);
  EXPECT_EQ(tiny.content.h, 1);
}

TEST(ToastRules, TrimDropsTheOldestButKeepsTheNewest) {
  struct Case {
    std::vector<int> heights;
    int client_height;
    size_t dropped;
  };
  // The room is the client height less 24, and toasts are 12 apart. The newest is the last entry
  // and is never counted as dropped, even when it is taller than the room or the room is negative;
  // an empty list drops nothing.
  for (const Case& c :
       {Case{{57, 57, 57}, 200, 1},  // 57*3 + 24 = 195 > 176; two fit: 126
        Case{{57, 57}, 200, 0},
        Case{{57, 57, 57, 57, 57, 300}, 200, 5},  // the newest stays alone, taller than the room
        Case{{10}, 0, 0}, Case{{}, 100, 0}, Case{{40, 40, 40, 40}, 10, 3}}) {
    EXPECT_EQ(Toasts::trim_count(c.heights, c.client_height), c.dropped);
  }
}

TEST(ToastRules, ToastsStackDownwardsOldestFirst) {
  // Each offset is the previous one plus that toast's height and a gap of 12: 12, then 12 + 57 +
  // 12 = 81, then 81 + 44 + 12 = 137. The last height, 70, has no effect on the result.
  EXPECT_EQ(Toasts::stack_offsets({57, 44, 70}), (std::vector<int>{12, 81, 137}));
  EXPECT_TRUE(Toasts::stack_offsets({}).empty());
}

}  // namespace
