// The Seeker as a real modeless dialog under Wine on the real core: the headless host records the demo
// ROM (300 samples, seek savestates every 10) and the dialog seeks in it. The emulation thread is held
// at a poll so that a seek runs long enough to be watched; the engine's seek-completed event reaches
// the dialog as the program wires it, through message 25 on the emulation thread.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/core_utils.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"
#include "frontend/views/list_view.h"
#include "frontend/views/seeker.h"
#include "tests/vcr/seek_fixture.h"
#include "tests/views/support/view_host.h"

namespace {

using seek_test::Host;
using namespace std::chrono_literals;

HWND dialog() {
  return Seeker::get_hwnd();
}
HWND item(int id) {
  return GetDlgItem(dialog(), id);
}
std::string text_of(int id) {
  return get_window_text(item(id)).value_or("(none)");
}

// Runs the GUI thread's messages (the dialog's own through IsDialogMessage, as the main loop does)
// until `done` holds; false after the limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      HWND d = Seeker::get_hwnd();
      if (d != nullptr && IsDialogMessageW(d, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return done();
}

// Types the seek string as the keyboard would and presses Start.
void type_value(const std::wstring& text) {
  SendMessageW(item(Seeker::value_id), EM_SETSEL, 0, -1);
  SendMessageW(item(Seeker::value_id), WM_CLEAR, 0, 0);
  view_host::type_text(item(Seeker::value_id), text);
  const std::string expected = wstring_to_string(text);
  ASSERT_TRUE(pump_until([&] { return g_config.seeker_value == expected; }));
}
void press_start() {
  SendMessageW(dialog(), WM_COMMAND, MAKEWPARAM(Seeker::start_id, BN_CLICKED),
               reinterpret_cast<LPARAM>(item(Seeker::start_id)));
}
void close_dialog() {
  PostMessageW(dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(pump_until([] { return Seeker::get_hwnd() == nullptr; }));
}

class SeekerWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    view_host::init();
    Seeker::init();
  }
  void SetUp() override {
    saved_ = g_config;
    g_config.seeker_value.clear();
    g_main_ctx.core = &Host::ctx();
    // The program's wiring of the event: message 25 on the thread that raised it.
    headless::params().callbacks.seek_completed = [] {
      Messenger::broadcast(Messenger::Message::seek_completed);
    };
  }
  void TearDown() override {
    if (Seeker::get_hwnd() != nullptr) DestroyWindow(Seeker::get_hwnd());
    host_.close();
    g_config = saved_;
  }
  void open(int32_t interval) {
    g_config.core.seek_savestate_interval = interval;
    Seeker::show();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(g_main_ctx.hwnd));
  }

  Host host_;
  Config saved_;
};

TEST_F(SeekerWindow, SeeksInARecordingAndCompletes) {
  host_.cfg().seek_savestate_interval = 10;
  ASSERT_TRUE(host_.start(test_paths::data_dir() / "roms" / "demo.z64"));
  const auto movie = test_paths::scratch_dir("seeker-window") / "demo.qmv";
  ASSERT_TRUE(host_.record(movie, 300));

  open(10);
  EXPECT_EQ(text_of(Seeker::status_id), "Idle");
  EXPECT_FALSE(IsWindowEnabled(item(Seeker::stop_id)));

  // A string the engine cannot read: its message, and the dialog stays usable.
  type_value(L"abc");
  press_start();
  EXPECT_EQ(text_of(Seeker::status_id),
            CoreUtils::get_result_message(CoreResult::vcr_seek_string_malformed).message);
  EXPECT_FALSE(IsWindowEnabled(item(Seeker::stop_id)));

  // Held at the first poll of the seek, the seek stays running while the timer reports on it.
  host_.hold(true);
  type_value(L"100");
  press_start();
  EXPECT_TRUE(IsWindowEnabled(item(Seeker::stop_id)));
  EXPECT_EQ(GetFocus(), item(Seeker::stop_id));
  EXPECT_TRUE(pump_until([] { return text_of(Seeker::status_id).starts_with("Seeked "); }))
      << text_of(Seeker::status_id);
  EXPECT_TRUE(host_.wait_held());
  host_.hold(false);
  EXPECT_TRUE(pump_until([] { return text_of(Seeker::status_id) == "Seek completed"; }))
      << text_of(Seeker::status_id);
  EXPECT_FALSE(IsWindowEnabled(item(Seeker::stop_id)));
  EXPECT_EQ(text_of(Seeker::estimate_id), "");
  EXPECT_TRUE(host_.wait_paused_at(100));

  // Already there: the engine completes at once, no seek runs and Stop stays off.
  press_start();
  EXPECT_TRUE(pump_until([] { return text_of(Seeker::status_id) == "Seek completed"; }));
  EXPECT_FALSE(IsWindowEnabled(item(Seeker::stop_id)));
  EXPECT_FALSE(Host::ctx().vcr_is_seeking());

  // Stop ends a running seek; the engine's event arrives on this thread and is shown at once.
  host_.hold(true);
  type_value(L"200");
  press_start();
  EXPECT_TRUE(host_.wait_held());
  ASSERT_TRUE(IsWindowEnabled(item(Seeker::stop_id)));
  SendMessageW(item(Seeker::stop_id), BM_CLICK, 0, 0);
  EXPECT_EQ(text_of(Seeker::status_id), "Seek completed");
  EXPECT_FALSE(IsWindowEnabled(item(Seeker::stop_id)));
  EXPECT_FALSE(Host::ctx().vcr_is_seeking());
  host_.hold(false);
  Host::ctx().vr_pause_emu();

  // Closing while a seek runs stops it and gives the main window back.
  host_.hold(true);
  type_value(L"250");
  press_start();
  EXPECT_TRUE(Host::ctx().vcr_is_seeking());
  EXPECT_TRUE(host_.wait_held());
  close_dialog();
  EXPECT_FALSE(Host::ctx().vcr_is_seeking());
  EXPECT_TRUE(IsWindowEnabled(g_main_ctx.hwnd));
  host_.hold(false);
  EXPECT_EQ(g_config.seeker_value, "250");
}

TEST_F(SeekerWindow, NoMovieAndCancelKeepsTheString) {
  open(10);
  type_value(L"+5");
  press_start();
  EXPECT_EQ(text_of(Seeker::status_id), CoreUtils::get_result_message(CoreResult::vcr_idle).message);
  PostMessageW(dialog(), WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(pump_until([] { return Seeker::get_hwnd() == nullptr; }));
  EXPECT_TRUE(IsWindowEnabled(g_main_ctx.hwnd));
  EXPECT_EQ(g_config.seeker_value, "+5");
  // The next dialog starts with it.
  open(10);
  EXPECT_EQ(text_of(Seeker::value_id), "+5");
  close_dialog();
}

TEST_F(SeekerWindow, TheNoticeAndTheLayout) {
  struct Layout {
    int height = 0;
    int button_top[3] = {};
    bool notice_visible = false;
    std::string notice;
    int dy = 0;
  };
  const auto measure = [this](int32_t interval) {
    Layout l;
    open(interval);
    RECT w{};
    GetWindowRect(dialog(), &w);
    l.height = w.bottom - w.top;
    const int ids[] = {Seeker::stop_id, Seeker::start_id, IDCANCEL};
    for (int i = 0; i < 3; ++i) {
      RECT r{};
      GetWindowRect(item(ids[i]), &r);
      l.button_top[i] = r.top - w.top;
    }
    l.notice_visible = IsWindowVisible(item(Seeker::notice_id));
    l.notice = text_of(Seeker::notice_id);
    RECT shift{0, 0, 0, 13};
    MapDialogRect(dialog(), &shift);
    l.dy = shift.bottom;
    close_dialog();
    return l;
  };
  const Layout off = measure(0);
  const Layout on = measure(10);
  EXPECT_TRUE(off.notice_visible);
  EXPECT_EQ(off.notice, "Seek savestates disabled. Seeking backwards will be slower.");
  EXPECT_FALSE(on.notice_visible);
  ASSERT_GT(on.dy, 0);
  EXPECT_EQ(off.height - on.height, on.dy);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(off.button_top[i] - on.button_top[i], on.dy) << i;
}

}  // namespace

#endif
