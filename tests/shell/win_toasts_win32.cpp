// Toast windows on a real main window: layout with and without a title, trimming in a short client
// area, following the main window, closing themselves, and arriving from another thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/toasts.h"
#include "frontend/toasts_window.h"
#include "frontend/views/dark_mode.h"
#include "resources/resource.h"
#include "tests/shell/support/log_capture.h"

namespace {

using Toasts::detail::open_windows;

// Moves and size changes reposition the toasts and still go on to DefWindowProcW. The dispatcher's
// message is ignored when there is no dispatcher, which is the case in all tests here but the one
// with a worker thread.
LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
      Toasts::update_positions();
      break;
    case k_dispatcher_message:
      if (g_main_ctx.dispatcher) g_main_ctx.dispatcher->execute(lparam);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Handles messages until `done` holds or the time is up, and does not report which, so callers
// check the condition again. `done` is tested first: if it already holds, no message is handled. A
// `done` that stays false turns this into pumping for a fixed time.
void pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

RECT screen_rect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// A control's top-left corner in its toast's client coordinates.
POINT control_origin(HWND toast, int id) {
  // GetWindowRect gives screen coordinates; converting them makes the result independent of where
  // the toast stands.
  RECT r = screen_rect(GetDlgItem(toast, id));
  POINT p{r.left, r.top};
  ScreenToClient(toast, &p);
  return p;
}

std::string content_of(HWND toast) {
  // Longer content is cut to 255 characters and the terminating zero, so this suits only the short
  // texts compared here.
  char text[256] = {};
  GetDlgItemTextA(toast, IDC_TOAST_CONTENT, text, sizeof text);
  return text;
}

// One main window serves all tests, with its client area set back to 600 x 400 before each. Toasts
// live for 60 seconds in most tests, far longer than the test itself, so TearDown() destroys those
// still open; otherwise they would be counted in the next test.
class WinToasts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Main::set_gui_thread();
    WinDarkMode::init();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &main_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonToastTestMain";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    g_main_ctx.hwnd = CreateWindowExW(0, wc.lpszClassName, L"Toast test", WS_OVERLAPPEDWINDOW, 100, 100, 640,
                                      480, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(g_main_ctx.hwnd, SW_SHOW);
  }
  static void TearDownTestSuite() {
    DestroyWindow(g_main_ctx.hwnd);
    g_main_ctx.hwnd = nullptr;
  }
  void SetUp() override {
    g_config.toast_mode = 0;
    set_client(600, 400);
  }
  void TearDown() override {
    for (HWND h : open_windows()) DestroyWindow(h);
  }
  static void set_client(int w, int h) {
    // Turns the wanted client size into a window size. The adjusted rectangle can have a negative
    // left and top, so width and height are taken as differences.
    RECT r{0, 0, w, h};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(g_main_ctx.hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // The condition never holds, so this pumps for 50 ms to let the messages that follow the
    // resize be handled.
    pump_until([] { return false; }, std::chrono::milliseconds(50));
  }
  static POINT client_corner() {
    POINT p{0, 0};
    ClientToScreen(g_main_ctx.hwnd, &p);
    return p;
  }
  shell_test::LogCapture log;
};

TEST_F(WinToasts, WithoutATitleTheContentMovesUpAndTheWindowIsShorter) {
  // Two lines: a single line is shorter than the icon, and the window keeps the icon's room.
  Toasts::show({"Same\ncontent", "A title", CoreMessageTone::Info, 60'000, std::nullopt});
  Toasts::show({"Same\ncontent", std::nullopt, CoreMessageTone::Warning, 60'000, std::nullopt});
  const auto open = open_windows();
  ASSERT_EQ(open.size(), 2u);
  const RECT titled = screen_rect(open[0]), untitled = screen_rect(open[1]);
  // The same 16 pixels by which the content moves up below, from 30 to 14.
  EXPECT_EQ((titled.bottom - titled.top) - (untitled.bottom - untitled.top), 16);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(open[0], IDC_TOAST_TITLE)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(open[1], IDC_TOAST_TITLE)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(open[1], IDC_TOAST_SUBTITLE)));
  EXPECT_EQ(control_origin(open[0], IDC_TOAST_CONTENT).y, 30);
  EXPECT_EQ(control_origin(open[1], IDC_TOAST_CONTENT).y, 14);
  EXPECT_EQ(control_origin(open[1], IDC_TOAST_CONTENT).x, 38);
  EXPECT_EQ(content_of(open[1]), "Same\ncontent");
  // Stacked from the client corner down, the oldest at the top.
  const POINT corner = client_corner();
  EXPECT_EQ(titled.left, corner.x + 12);
  EXPECT_EQ(titled.top, corner.y + 12);
  EXPECT_EQ(untitled.top, titled.bottom + 12);
  // This is the untitled toast's line: a title or subtitle that is not set is logged as empty, and
  // the warning tone as 1.
  EXPECT_TRUE(log.sink().contains(spdlog::level::info,
                                  "Toast: title=; content=Same\ncontent; subtitle=; tone=1; ttl=60000"));

  // The close button ends the first; the second closes up.
  SendMessageW(GetDlgItem(open[0], IDC_TOAST_CLOSE), BM_CLICK, 0, 0);
  pump_until([] { return open_windows().size() == 1; });
  ASSERT_EQ(open_windows().size(), 1u);
  EXPECT_EQ(screen_rect(open_windows()[0]).top, corner.y + 12);
}

// An empty subtitle has to count as none: the second toast hides the control and is shorter than
// the first.
TEST_F(WinToasts, ASubtitleAddsItsLineUnderTheContent) {
  Toasts::show({"Content", "Title", CoreMessageTone::Info, 60'000, "from a script"});
  Toasts::show({"Content", "Title", CoreMessageTone::Info, 60'000, ""});
  const auto open = open_windows();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(open[0], IDC_TOAST_SUBTITLE)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(open[1], IDC_TOAST_SUBTITLE)));
  const RECT with = screen_rect(open[0]), without = screen_rect(open[1]);
  const RECT sub = screen_rect(GetDlgItem(open[0], IDC_TOAST_SUBTITLE));
  EXPECT_GT(with.bottom - with.top, without.bottom - without.top);
  EXPECT_EQ(with.bottom - sub.bottom, 14);
}

TEST_F(WinToasts, AShortClientKeepsTheNewestToasts) {
  set_client(400, 200);
  for (int i = 0; i < 6; ++i)
    Toasts::show({"toast " + std::to_string(i), "Title", CoreMessageTone::Info, 60'000, {}});
  auto open = open_windows();
  ASSERT_FALSE(open.empty());
  const int h = screen_rect(open[0]).bottom - screen_rect(open[0]).top;
  // The 200 pixel client keeps 12 free at the top and the bottom, which leaves 176. n toasts of
  // height h need n * h + (n - 1) * 12, so n is at most (176 + 12) / (h + 12), rounded down. With
  // h = 50 that is 188 / 62 = 3, and three take 174 pixels. The height is measured, since it
  // depends on the font.
  const size_t fit = static_cast<size_t>((176 + 12) / (h + 12));
  ASSERT_GE(fit, 1u);
  ASSERT_EQ(open.size(), std::min<size_t>(fit, 6));
  EXPECT_EQ(content_of(open.back()), "toast 5");
  // The oldest are dropped first: if three of the six remain, the front one is "toast 3".
  EXPECT_EQ(content_of(open.front()), "toast " + std::to_string(6 - open.size()));
  EXPECT_LE(screen_rect(open.back()).bottom, client_corner().y + 200 - 12);

  // A toast taller than the room stays, alone.
  std::string tall = "line";
  // 31 lines, more than the 176 pixels hold. The earlier toasts all give way, but the newest is
  // kept even though it does not fit.
  for (int i = 0; i < 30; ++i) tall += "\nline";
  Toasts::show({tall, "Tall", CoreMessageTone::Error, 60'000, {}});
  open = open_windows();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_GT(screen_rect(open[0]).bottom - screen_rect(open[0]).top, 176);
}

TEST_F(WinToasts, ALongLineWrapsInANarrowWindow) {
  set_client(300, 400);
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "word ";
  Toasts::show({wide, "Title", CoreMessageTone::Info, 60'000, {}});
  Toasts::show({"short", "Title", CoreMessageTone::Info, 60'000, {}});
  const auto open = open_windows();
  ASSERT_EQ(open.size(), 2u);
  const RECT a = screen_rect(open[0]), b = screen_rect(open[1]);
  // The 300 pixel client less 12 on each side. This is the greatest width, not a fixed one: the
  // short toast below stays narrower.
  EXPECT_EQ(a.right - a.left, 276);
  EXPECT_GT(a.bottom - a.top, b.bottom - b.top);  // wrapped onto several lines
  EXPECT_LT(b.right - b.left, 276);
}

TEST_F(WinToasts, MovingTheMainWindowMovesTheToasts) {
  Toasts::show({"one", "Title", CoreMessageTone::Info, 60'000, {}});
  Toasts::show({"two", std::nullopt, CoreMessageTone::Info, 60'000, {}});
  const auto open = open_windows();
  ASSERT_EQ(open.size(), 2u);
  const RECT a0 = screen_rect(open[0]), b0 = screen_rect(open[1]);
  RECT main{};
  GetWindowRect(g_main_ctx.hwnd, &main);
  SetWindowPos(g_main_ctx.hwnd, nullptr, main.left + 37, main.top + 23, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Waits on the first toast's left edge only; the checks below then cover both axes and the
  // second toast, which has to have moved by the same step.
  pump_until([&] { return screen_rect(open[0]).left == a0.left + 37; }, std::chrono::seconds(10));
  const RECT a1 = screen_rect(open[0]), b1 = screen_rect(open[1]);
  EXPECT_EQ(a1.left - a0.left, 37);
  EXPECT_EQ(a1.top - a0.top, 23);
  EXPECT_EQ(b1.left - b0.left, 37);
  EXPECT_EQ(b1.top - b0.top, 23);
  EXPECT_EQ(a1.top, client_corner().y + 12);
}

TEST_F(WinToasts, AZeroOrNegativeTimeToLiveClosesAtOnce) {
  Toasts::show({"gone", "Title", CoreMessageTone::Info, 0, {}});
  Toasts::show({"gone too", "Title", CoreMessageTone::Info, -100, {}});
  // Both are still open here because nothing has pumped since: even a time to live of 0 or less
  // closes the toast through the message loop and not inside show().
  EXPECT_EQ(open_windows().size(), 2u);
  pump_until([] { return open_windows().empty(); });
  EXPECT_TRUE(open_windows().empty());
}

TEST_F(WinToasts, AToastFromAnotherThreadIsCreatedOnTheGuiThread) {
  // show() on a worker needs the dispatcher to reach the GUI thread, through the message that
  // main_proc hands to execute().
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(g_main_ctx.hwnd);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    Toasts::show({"from a worker", "Title", CoreMessageTone::Info, 60'000, {}});
    done = true;
  });
  // The GUI thread has to handle messages while the worker is in show(), so it pumps first and
  // joins afterwards. Nothing pumps once `done` is seen, so the toast must already exist when
  // show() returns on the worker.
  pump_until([&] { return done.load(); });
  worker.join();
  g_main_ctx.dispatcher.reset();
  const auto open = open_windows();
  ASSERT_EQ(open.size(), 1u);
  // A window belongs to the thread that created it, so this proves that the creation itself ran on
  // the GUI thread.
  EXPECT_EQ(GetWindowThreadProcessId(open[0], nullptr), GetCurrentThreadId());
  EXPECT_EQ(content_of(open[0]), "from a worker");
}

}  // namespace
