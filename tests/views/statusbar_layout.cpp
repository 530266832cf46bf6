// The status bar's presets, part edges, section lookup and texts: everything but the control.
#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/views/statusbar.h"
#include "tests/views/views_test_support.h"

namespace {

using S = StatusbarSection;

std::vector<int32_t> modern_edges(int32_t width, bool scale_down = true, bool scale_up = false) {
  return Statusbar::part_edges(Statusbar::preset_for(1).emu_parts, width, scale_down, scale_up);
}

TEST(StatusbarLayout, ModernEdgesScaleWithTheClientWidth) {
  // Too narrow: the notification's part gives up to half its 200 first (to 100 here), then all scale
  // alike by 400 / 700.
  EXPECT_EQ(modern_edges(400), (std::vector<int32_t>{57, 159, 204, 244, 289, 334, 362, 396}));
  EXPECT_EQ(modern_edges(1600), (std::vector<int32_t>{200, 380, 460, 530, 610, 690, 740, 800}));
  EXPECT_EQ(modern_edges(1600, true, true).back(), 1600);
  EXPECT_EQ(modern_edges(0), std::vector<int32_t>(8, 0));
  // Without scaling down a narrow window keeps the nominal widths.
  EXPECT_EQ(modern_edges(400, false, false).back(), 800);
  // Truncation towards zero, part by part: 100 * 6 / 7 = 85, 180 * 6 / 7 = 154...
  EXPECT_EQ(modern_edges(600), (std::vector<int32_t>{85, 239, 307, 367, 435, 503, 545, 596}));
  // The default window (640): the shortfall of 160 comes first from the notification; the frame
  // counter keeps room for "1500 / 1864 (1500 / 1864)" and the counters on its right theirs.
  const auto at_640 = modern_edges(640);
  EXPECT_EQ(at_640, (std::vector<int32_t>{91, 255, 328, 392, 465, 538, 583, 637}));
  EXPECT_GE(at_640[1] - at_640[0], 160);
  // A shortfall the notification's half covers leaves every other part its width.
  EXPECT_EQ(modern_edges(720), (std::vector<int32_t>{120, 300, 380, 450, 530, 610, 660, 720}));
  // Classic's first part holds the frame counter with the notification: it is not taken from first.
  EXPECT_EQ(Statusbar::part_edges(Statusbar::preset_for(0).emu_parts, 270, true, false),
            (std::vector<int32_t>{130, 165, 200, 270}));
  // Idle: one part over the whole bar.
  EXPECT_EQ(Statusbar::part_edges(Statusbar::preset_for(1).idle_parts, 400, true, false),
            std::vector<int32_t>{-1});
}

TEST(StatusbarLayout, PresetsListEverySectionOnceAndSumTheirWidths) {
  const std::pair<int32_t, int32_t> sums[] = {{0, 540}, {1, 800}, {2, 810}};
  for (const auto& [layout, sum] : sums) {
    SCOPED_TRACE(layout);
    const StatusbarPreset& p = Statusbar::preset_for(layout);
    int32_t total = 0;
    std::vector<int> seen(9, 0);
    for (const auto& part : p.emu_parts) {
      total += part.width;
      for (S s : part.sections) ++seen[size_t(s)];
    }
    EXPECT_EQ(total, sum);
    for (int n : seen) EXPECT_LE(n, 1);
    EXPECT_TRUE(p.idle_parts.empty());
  }
}

TEST(StatusbarLayout, PartOfEachSectionInEachLayout) {
  // -1: the layout has no place for the section.
  struct Row {
    S section;
    int64_t classic, modern, modern_plus;
  };
  const Row rows[] = {
      {S::Notification, 0, 0, 0}, {S::FrameCounter, 0, 1, 1}, {S::Readonly, -1, 0, 2},
      {S::Input, 3, 2, 3},        {S::Rerecords, -1, 3, 4},   {S::FPS, 1, 4, 5},
      {S::VIs, 2, 5, 6},          {S::Slot, -1, 6, 7},        {S::MultiFrameAdvance, -1, 7, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.section));
    EXPECT_EQ(Statusbar::part_of(Statusbar::preset_for(0).emu_parts, r.section), r.classic);
    EXPECT_EQ(Statusbar::part_of(Statusbar::preset_for(1).emu_parts, r.section), r.modern);
    EXPECT_EQ(Statusbar::part_of(Statusbar::preset_for(2).emu_parts, r.section), r.modern_plus);
  }
}

TEST(StatusbarLayout, CurrentPartsFollowTheLayoutAndTheLaunchedState) {
  views_test::FakeCore core;
  ViewServices::set({.core = &core.ctx});
  const int32_t saved = g_config.statusbar_layout;

  g_config.statusbar_layout = 2;
  EXPECT_TRUE(Statusbar::get_current_parts().empty());
  EXPECT_EQ(Statusbar::part_of(S::Notification), -1);  // idle: nothing has a part
  core.launched = true;
  EXPECT_EQ(Statusbar::get_current_parts().size(), 9u);
  EXPECT_EQ(Statusbar::part_of(S::Readonly), 2);

  // Values no preset has (a hand-edited file, Lua) behave as Modern and leave the table alone.
  for (int32_t bad : {7, -1, 3, INT32_MAX}) {
    g_config.statusbar_layout = bad;
    EXPECT_EQ(Statusbar::get_current_parts(), Statusbar::preset_for(1).emu_parts) << bad;
    EXPECT_EQ(Statusbar::part_of(S::Readonly), 0) << bad;
  }
  EXPECT_EQ(Statusbar::layouts.size(), 3u);

  g_config.statusbar_layout = saved;
  ViewServices::set({});
}

TEST(StatusbarLayout, Texts) {
  const std::pair<uint64_t, const char*> rerecords[] = {
      {0, "0"},       {999, "999"},      {1000, "1k"}, {1005, "1k"},   {1010, "1.01k"},    {1100, "1.1k"},
      {1500, "1.5k"}, {999999, "1000k"}, {1001, "1k"}, {2500, "2.5k"}, {1000000, "1000k"},
  };
  for (const auto& [count, text] : rerecords) EXPECT_EQ(Statusbar::format_rerecords(count), text) << count;
  EXPECT_EQ(Statusbar::rerecords_text(1500), "1.5k rr");
  EXPECT_EQ(Statusbar::rerecords_text(42), "42 rr");
  EXPECT_EQ(Statusbar::slot_text(0), "Slot 1");
  EXPECT_EQ(Statusbar::slot_text(9), "Slot 10");
  EXPECT_EQ(Statusbar::mfa_text(-1), "MFA -1x");
  EXPECT_EQ(Statusbar::readonly_text(true), "Read-only");
  EXPECT_EQ(Statusbar::readonly_text(false), "Read/write");
}

}  // namespace
