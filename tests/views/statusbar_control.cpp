// The real status bar under a real main window: posts from other threads, the launch reset, the
// layout change, resizes and the hide-and-show of message 6.
#ifdef _WIN32

#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/messenger.h"
#include "frontend/views/statusbar.h"
#include "tests/views/views_test_support.h"
#include "tests/views/views_window_support.h"

using namespace views_win;
using Messenger::Message;
using S = StatusbarSection;

namespace {

// One main window and one bar for the whole program, as in the real one: create() subscribes for good.
class StatusbarControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    main_ = create_main_window(800, 300);
    ViewServices::set({.main_window = reinterpret_cast<HWND__*>(main_),
                       .instance = reinterpret_cast<HINSTANCE__*>(GetModuleHandleW(nullptr)),
                       .core = &core_.ctx,
                       .dispatcher = dispatcher_of_window()});
    Statusbar::create();
    pump();
  }
  void SetUp() override {
    g_config.statusbar_layout = 1;
    g_config.st_slot = 0;
    g_config.multi_frame_advance_count = -1;
    g_config.statusbar_scale_down = 1;
    g_config.statusbar_scale_up = 0;
    set_client_size(main_, 800, 300);
    launch(false);
  }
  static HWND bar() { return reinterpret_cast<HWND>(Statusbar::get_hwnd()); }
  // The launch change as the core broadcasts it: on another thread.
  static void launch(bool launched) {
    core_.launched = launched;
    on_worker([launched] { Messenger::broadcast(Message::emu_launched_changed, launched); });
  }
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (size_t i = 0; i < bar_edges(bar()).size(); ++i) out.push_back(bar_text(bar(), int(i)));
    return out;
  }

  static inline HWND main_ = nullptr;
  static inline views_test::FakeCore core_;
};

TEST_F(StatusbarControl, TheControlIsTheProgramsBar) {
  ASSERT_NE(bar(), nullptr);
  char name[64]{};
  GetClassNameA(bar(), name, sizeof name);
  EXPECT_STREQ(name, "msctls_statusbar32");
  EXPECT_EQ(GetDlgCtrlID(bar()), 10043);
  EXPECT_EQ(GetParent(bar()), main_);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(bar(), GWL_STYLE)) & 0x50000003u, 0x50000003u);
}

TEST_F(StatusbarControl, IdleIsOnePartAndDropsEveryPost) {
  EXPECT_EQ(bar_edges(bar()), std::vector<int>{-1});
  on_worker([] {
    for (int s = 0; s <= 8; ++s) Statusbar::post("dropped", S(s));
  });
  EXPECT_EQ(bar_text(bar(), 0), "");
}

TEST_F(StatusbarControl, ALaunchClearsEveryPartAndRestoresSlotAndMultiFrameAdvance) {
  // From idle, where the control has a single part.
  launch(true);
  EXPECT_EQ(texts(), (std::vector<std::string>{"", "", "", "", "", "", "Slot 1", "MFA -1x"}));
  for (int i = 0; i < 8; ++i) SendMessageA(bar(), SB_SETTEXTA, i, reinterpret_cast<LPARAM>("old"));
  launch(true);
  EXPECT_EQ(texts(), (std::vector<std::string>{"", "", "", "", "", "", "Slot 1", "MFA -1x"}));
  g_config.st_slot = 9;
  g_config.multi_frame_advance_count = 4;
  launch(true);
  EXPECT_EQ(bar_text(bar(), 6), "Slot 10");
  EXPECT_EQ(bar_text(bar(), 7), "MFA 4x");
  launch(false);
  EXPECT_EQ(bar_edges(bar()), std::vector<int>{-1});
  EXPECT_EQ(bar_text(bar(), 0), "");
}

TEST_F(StatusbarControl, PostsAndMessagesFromOtherThreadsLandInTheirPart) {
  launch(true);
  on_worker([] {
    Statusbar::post("12345", S::FrameCounter);
    Statusbar::post("A B", S::Input);
    Statusbar::post("FPS: 60.0", S::FPS);
    Statusbar::post("VI/s: 60.0", S::VIs);
    Messenger::broadcast(Message::rerecords_changed, uint64_t{1500});
    Messenger::broadcast(Message::slot_changed, uint64_t{2});
  });
  EXPECT_EQ(texts(), (std::vector<std::string>{"", "12345", "A B", "1.5k rr", "FPS: 60.0", "VI/s: 60.0",
                                               "Slot 3", "MFA -1x"}));
  // Notification and read-only share Modern's first part: the later write shows.
  on_worker([] { Messenger::broadcast(Message::readonly_changed, true); });
  EXPECT_EQ(bar_text(bar(), 0), "Read-only");
  Statusbar::post("Saved slot 3", S::Notification);
  EXPECT_EQ(bar_text(bar(), 0), "Saved slot 3");
  Messenger::broadcast(Message::readonly_changed, false);
  EXPECT_EQ(bar_text(bar(), 0), "Read/write");
  // Only the idle task empties the rerecord count.
  Messenger::broadcast(Message::task_changed, CoreVCRTask::task_playback);
  EXPECT_EQ(bar_text(bar(), 3), "1.5k rr");
  Messenger::broadcast(Message::task_changed, CoreVCRTask::task_idle);
  EXPECT_EQ(bar_text(bar(), 3), "");
  g_config.multi_frame_advance_count = 12;
  Messenger::broadcast(Message::multi_frame_advance_count_changed);
  EXPECT_EQ(bar_text(bar(), 7), "MFA 12x");
}

TEST_F(StatusbarControl, ClassicHasNoPlaceForFourSections) {
  g_config.statusbar_layout = 0;
  launch(true);
  ASSERT_EQ(bar_edges(bar()).size(), 4u);
  for (S s : {S::Readonly, S::Rerecords, S::Slot, S::MultiFrameAdvance}) Statusbar::post("nowhere", s);
  Statusbar::post("notice", S::Notification);
  Statusbar::post("frame 7", S::FrameCounter);
  EXPECT_EQ(texts(), (std::vector<std::string>{"frame 7", "", "", ""}));
}

TEST_F(StatusbarControl, ModernToModernPlusKeepsTheTextsOfTheirSections) {
  launch(true);
  Statusbar::post("note", S::Notification);
  Statusbar::post("123", S::FrameCounter);
  Statusbar::post("A", S::Input);
  Statusbar::post("5 rr", S::Rerecords);
  g_config.statusbar_layout = 2;
  Messenger::broadcast(Message::config_changed);
  // Nine parts; every section shows what it showed before, read-only the text it shared with the notice.
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"note", "123", "note", "A", "5 rr", "", "", "Slot 1", "MFA -1x"}));
  // And back, with the same texts.
  g_config.statusbar_layout = 1;
  Messenger::broadcast(Message::config_changed);
  EXPECT_EQ(texts(), (std::vector<std::string>{"note", "123", "A", "5 rr", "", "", "Slot 1", "MFA -1x"}));
  // A layout value no preset has is Modern.
  g_config.statusbar_layout = 7;
  Messenger::broadcast(Message::config_changed);
  EXPECT_EQ(bar_edges(bar()).size(), 8u);
  EXPECT_EQ(bar_text(bar(), 1), "123");
}

TEST_F(StatusbarControl, PartsFollowTheMainWindowsWidth) {
  launch(true);
  const auto expected = [] {
    return Statusbar::part_edges(Statusbar::preset_for(1).emu_parts, client_width(main_), true, false);
  };
  EXPECT_EQ(bar_edges(bar()), expected());
  EXPECT_EQ(bar_edges(bar()).back(), 800);
  set_client_size(main_, 400, 300);  // WM_SIZE, then message 7
  pump();
  EXPECT_EQ(client_width(main_), 400);
  EXPECT_EQ(bar_edges(bar()), (std::vector<int>{57, 159, 204, 244, 289, 334, 362, 396}));
  // The default window's width: the counters keep their room, the notification gives.
  set_client_size(main_, 640, 300);
  pump();
  EXPECT_EQ(bar_edges(bar()), (std::vector<int>{91, 255, 328, 392, 465, 538, 583, 637}));
  set_client_size(main_, 1200, 300);
  pump();
  EXPECT_EQ(bar_edges(bar()).back(), 800);  // no scaling up by default
  g_config.statusbar_scale_up = 1;
  Messenger::broadcast(Message::config_changed);
  EXPECT_EQ(bar_edges(bar()).back(), client_width(main_));
  // The bar lies along the bottom edge of the client area.
  RECT bar_rect{}, client{};
  GetWindowRect(bar(), &bar_rect);
  GetClientRect(main_, &client);
  POINT bottom{0, client.bottom};
  ClientToScreen(main_, &bottom);
  EXPECT_EQ(bar_rect.bottom, bottom.y);
}

TEST_F(StatusbarControl, MessageSixDestroysAndRecreatesTheControl) {
  launch(true);
  Statusbar::post("123", S::FrameCounter);
  const HWND old = bar();
  Messenger::broadcast(Message::statusbar_visibility_changed, false);
  EXPECT_EQ(bar(), nullptr);
  EXPECT_FALSE(IsWindow(old));
  // Hidden: posts and updates go nowhere, without harm.
  on_worker([] { Statusbar::post("lost", S::FrameCounter); });
  Statusbar::update_parts();
  Messenger::broadcast(Message::config_changed);
  Messenger::broadcast(Message::statusbar_visibility_changed, true);
  ASSERT_NE(bar(), nullptr);
  EXPECT_TRUE(IsWindow(bar()));
  EXPECT_EQ(GetDlgCtrlID(bar()), 10043);
  // A new control: one default part, no texts, until the next update.
  EXPECT_EQ(bar_edges(bar()).size(), 1u);
  EXPECT_EQ(bar_text(bar(), 0), "");
  Messenger::broadcast(Message::config_changed);
  EXPECT_EQ(bar_edges(bar()).size(), 8u);
  EXPECT_EQ(bar_text(bar(), 1), "");
}

}  // namespace

#endif
