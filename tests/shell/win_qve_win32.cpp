// The QVE compositor on a real main window and Direct3D 11: frames from the test's frame functions
// standing in for a plugin, presented from an "emulation" thread while this (the GUI) thread pumps.
// The tests share the compositor's one state and run in file order.
#include <windows.h>

#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/qve_compositor.h"
#include "frontend/qve_compositor_internal.h"
#include "tests/shell/support/fake_qve_plugin.h"
#include "tests/shell/support/qve_test_window_win32.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/watchdog.h"

using Microsoft::WRL::ComPtr;

namespace {

using shell_test::FakeQvePlugin;
namespace detail = QVEPresenter::detail;
using shell_test::main_proc;
using shell_test::on_emulation_thread;
using shell_test::pump;

// Counts the info lines whose whole text equals the creation message for this size, so a change of
// that message's wording has to be made here too. `log` is a member of the fixture and new for
// each test, so the count covers the running test only.
size_t creation_lines(shell_test::LogCapture& log, int w, int h) {
  const std::string text =
      "Creating QVE (D3D11) context with size " + std::to_string(w) + "x" + std::to_string(h) + "...";
  size_t n = 0;
  for (const auto& l : log.sink().lines()) n += l.level == spdlog::level::info && l.text == text;
  return n;
}

// A client rectangle starts at 0, 0, so the differences are plainly width and height. If the call
// fails, the zeroed rectangle gives 0 x 0.
SIZE client_size(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Bottom rows (the first in the buffer) red, top rows blue; blue, green, red, alpha order.
void red_bottom_blue_top(uint8_t* p, int32_t w, int32_t h) {
  // Rows are packed with no padding, so pixel (x, y) starts at byte (y * w + x) * 4. With h = 480,
  // rows 0 to 239 become red and rows 240 to 479 blue.
  for (int32_t y = 0; y < h; ++y) {
    const bool bottom = y < h / 2;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = p + (size_t(y) * size_t(w) + size_t(x)) * 4;
      px[0] = bottom ? 0 : 255, px[1] = 0, px[2] = bottom ? 255 : 0, px[3] = 255;
    }
  }
}

// The current test's log, printed when a fatal error ends the test.
shell_test::LogCapture* g_log = nullptr;

// The window, the dispatcher and the compositor are set up once for the suite, while the watchdog
// and the log are members and so start afresh with each test. What one test leaves in the
// compositor (size, device, visibility) is the next one's starting point.
class WinQve : public ::testing::Test {
 protected:
  // The message box handler takes no captures and finds the log through this pointer. TearDown()
  // clears it before the fixture and its log are destroyed, so the pointer does not outlive what
  // it points to.
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  static void SetUpTestSuite() {
    // A fatal error ends the test with its text instead of waiting on a box nobody answers.
    set_message_box_seam([](const char*, const char* text) {
      if (g_log)
        for (const auto& l : g_log->sink().lines()) std::fprintf(stderr, "log: %s\n", l.text.c_str());
      std::fprintf(stderr, "fatal: %s\n", text);
      std::fflush(stderr);
    });
    // Windows delivers a window's messages to the thread that created it, so the thread named
    // here, the one that creates the main window and the one that pumps have to be the same.
    Main::set_gui_thread();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &main_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonQveTestMain";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    g_main_ctx.hwnd = CreateWindowExW(0, wc.lpszClassName, L"QVE test", WS_OVERLAPPEDWINDOW, 60, 60, 900, 700,
                                      nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(g_main_ctx.hwnd, SW_SHOW);
    // The dispatcher and the compositor's window are both given the main window's handle, so they
    // come after its creation.
    g_main_ctx.dispatcher = std::make_shared<Dispatcher>(g_main_ctx.hwnd);
    QVECompositor::init();
    QVECompositor::create_window(g_main_ctx.hwnd);
    pump();
  }
  static void TearDownTestSuite() {
    g_main_ctx.dispatcher.reset();
    DestroyWindow(g_main_ctx.hwnd);
    g_main_ctx.hwnd = nullptr;
  }
  shell_test::Watchdog dog{"QVE window test"};
  shell_test::LogCapture log;
};

// Has to run before any test that presents a frame with a size, since it expects that no device
// exists yet. Neither call may create the device, read a frame from the plugin or write a log line
// while the size is 0 x 0.
TEST_F(WinQve, ASavestateBeforeTheFirstFrameAndAFirstFrameOf0x0EndNothing) {
  ASSERT_NE(detail::window(), nullptr);
  FakeQvePlugin plugin(0, 0);
  std::vector<uint8_t> screen(320 * 240 * 4, 0x40);
  on_emulation_thread([&] {
    QVECompositor::load_screen(screen.data());
    QVECompositor::update_screen();
  });
  EXPECT_EQ(detail::device(), nullptr);
  EXPECT_EQ(FakeQvePlugin::reads.load(), 0u);
  // Starting from -1 shows that the zeros checked below were written by the call and were not
  // there before.
  int32_t w = -1, h = -1;
  QVECompositor::get_video_size(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_TRUE(log.sink().lines().empty());
}

TEST_F(WinQve, ASizeChangeResizesEverythingButKeepsTheDevice) {
  FakeQvePlugin plugin(320, 240);
  on_emulation_thread([] { QVECompositor::update_screen(); });
  // Kept only to compare addresses after the size change: the same pointer means that the device
  // was not created again.
  ID3D11Device* const device = detail::device();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(creation_lines(log, 320, 240), 1u);
  const SIZE small = client_size(detail::window());
  EXPECT_EQ(small.cx, 320);
  EXPECT_EQ(small.cy, 240);

  FakeQvePlugin::set_size(640, 480);
  // The first of these frames brings the new size; the other two repeat it and must not log a
  // second creation. With the 320 x 240 line, that leaves two lines in the whole log.
  on_emulation_thread([] {
    for (int i = 0; i < 3; ++i) QVECompositor::update_screen();
  });
  EXPECT_EQ(creation_lines(log, 640, 480), 1u);
  EXPECT_EQ(log.sink().lines().size(), 2u);
  EXPECT_EQ(detail::device(), device);
  const SIZE big = client_size(detail::window());
  EXPECT_EQ(big.cx, 640);
  EXPECT_EQ(big.cy, 480);
  DXGI_SWAP_CHAIN_DESC1 desc{};
  ASSERT_NE(detail::swap_chain(), nullptr);
  detail::swap_chain()->GetDesc1(&desc);
  EXPECT_EQ(desc.Width, 640u);
  EXPECT_EQ(desc.Height, 480u);
  EXPECT_EQ(desc.BufferCount, 2u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
  // One read for the 320 x 240 frame and three for the 640 x 480 ones.
  EXPECT_EQ(FakeQvePlugin::reads.load(), 4u);
}

TEST_F(WinQve, TheFrameIsShownUpright) {
  FakeQvePlugin plugin(640, 480, &red_bottom_blue_top);
  on_emulation_thread([] { QVECompositor::update_screen(); });

  // Read the drawn back buffer through a staging copy (the emulation thread is done with the objects).
  detail::draw();
  ComPtr<ID3D11Texture2D> back;
  ASSERT_HRESULT_SUCCEEDED(detail::swap_chain()->GetBuffer(0, IID_PPV_ARGS(&back)));
  D3D11_TEXTURE2D_DESC desc{};
  back->GetDesc(&desc);
  ASSERT_EQ(desc.Width, 640u);
  ASSERT_EQ(desc.Height, 480u);
  // The CPU cannot map the back buffer itself, so the copy takes its description and changes only
  // the usage and the flags: a staging texture may have no bind flags, and CopyResource needs the
  // same size and a matching format on both sides.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ComPtr<ID3D11Texture2D> staging;
  ASSERT_HRESULT_SUCCEEDED(detail::device()->CreateTexture2D(&desc, nullptr, &staging));
  detail::context()->CopyResource(staging.Get(), back.Get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Without the do-not-wait flag, Map blocks until the GPU has finished the copy, so the pixels
  // read below are complete.
  ASSERT_HRESULT_SUCCEEDED(detail::context()->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
  const auto pixel = [&](UINT x, UINT y) {
    // Rows are RowPitch bytes apart, which may be more than the 640 * 4 = 2560 bytes of pixels in
    // each.
    const auto* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
    const uint8_t* p = row + size_t(x) * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];  // 0xRRGGBB
  };
  // The left edge, the middle and the right edge, each at the outermost rows and well inside both
  // halves; the colours meet at row 240. A picture that is upside down, shifted or not filling the
  // buffer fails at one of these points.
  for (UINT x : {0u, 320u, 639u}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixel(x, 0), 0x0000FFu);  // top: the buffer's last row
    EXPECT_EQ(pixel(x, 100), 0x0000FFu);
    EXPECT_EQ(pixel(x, 380), 0xFF0000u);
    EXPECT_EQ(pixel(x, 479), 0xFF0000u);  // bottom: the buffer's first row
  }
  detail::context()->Unmap(staging.Get(), 0);
}

// Only load_screen() is called, with no frame update. The earlier tests left the compositor at 640
// x 480, so the creation line and the window's new width show that loading a screen applies the
// plugin's current size by itself.
TEST_F(WinQve, ASavestateScreenOfANewPluginSizeIsShown) {
  FakeQvePlugin plugin(320, 240);  // the plugin went back to 320 x 240 since the last frame
  std::vector<uint8_t> screen(320 * 240 * 4, 0x7F);
  on_emulation_thread([&] { QVECompositor::load_screen(screen.data()); });
  // Filled with zeros, so it can equal the 0x7F screen only if the pixels were really copied.
  std::vector<uint8_t> out(screen.size());
  EXPECT_TRUE(QVECompositor::copy_video_of_size(out.data(), 320, 240));
  EXPECT_EQ(out, screen);
  EXPECT_EQ(creation_lines(log, 320, 240), 1u);
  EXPECT_EQ(client_size(detail::window()).cx, 320);
}

TEST_F(WinQve, LaunchShowsTheWindowOnlyWithBothFrameExports) {
  HWND child = detail::window();
  using Messenger::Message;
  {
    FakeQvePlugin plugin(320, 240);
    // From another thread, as the emulator's start broadcasts it: the handler hops to this thread.
    on_emulation_thread([] { Messenger::broadcast(Message::emu_launched_changed, true); });
    EXPECT_TRUE(IsWindowVisible(child));
    // Sent from the GUI thread, and checked with no pumping in between: here the handler has to
    // act before broadcast() returns.
    Messenger::broadcast(Message::emu_launched_changed, false);
    EXPECT_FALSE(IsWindowVisible(child));
    Messenger::broadcast(Message::emu_launched_changed, true);
    EXPECT_TRUE(IsWindowVisible(child));
    // The window is visible at this point, so the next launch message has to hide it actively, not
    // just leave it hidden.
    host_table().video.qve_read_video2 = nullptr;  // only one of the two
    Messenger::broadcast(Message::emu_launched_changed, true);
    EXPECT_FALSE(IsWindowVisible(child));
  }
  Messenger::broadcast(Message::emu_launched_changed, true);
  EXPECT_FALSE(IsWindowVisible(child));
}

TEST_F(WinQve, ThePictureIsTransparentToTheMouseAndNeverActivates) {
  HWND child = detail::window();
  // The launch test leaves the window hidden, so it is shown again here.
  ShowWindow(child, SW_SHOW);
  RECT r{};
  GetWindowRect(child, &r);
  // WM_NCHITTEST carries screen coordinates, hence the window rectangle and not the client one.
  // HTTRANSPARENT makes Windows go on to the windows of the same thread underneath, which is how
  // the main window gets the mouse.
  const LPARAM point = MAKELPARAM(r.left + 10, r.top + 10);
  EXPECT_EQ(SendMessageW(child, WM_NCHITTEST, 0, point), HTTRANSPARENT);
  EXPECT_EQ(SendMessageW(child, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(g_main_ctx.hwnd),
                         MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
            MA_NOACTIVATE);
  EXPECT_EQ(SendMessageW(child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(5, 5)), 0);
  const LONG_PTR ex = GetWindowLongPtrW(child, GWL_EXSTYLE);
  EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
  EXPECT_TRUE(ex & WS_EX_TRANSPARENT);
  EXPECT_EQ(GetParent(child), g_main_ctx.hwnd);
  char name[64] = {};
  GetClassNameA(child, name, sizeof name);
  EXPECT_STREQ(name, "game_control");
}

// Last: the window goes.
TEST_F(WinQve, DestroyingTheWindowReleasesTheDeviceAndLaterFramesAreOnlyKept) {
  // The device comes from the earlier tests. Without one, the null check after the destruction
  // would prove nothing.
  ASSERT_NE(detail::device(), nullptr);
  // DestroyWindow delivers WM_DESTROY before it returns, so the results can be checked without
  // pumping.
  DestroyWindow(detail::window());
  EXPECT_EQ(detail::window(), nullptr);
  EXPECT_EQ(detail::device(), nullptr);
  FakeQvePlugin plugin(200, 100);
  on_emulation_thread([] { QVECompositor::update_screen(); });
  int32_t w = 0, h = 0;
  QVECompositor::get_video_size(&w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(detail::device(), nullptr);
}

}  // namespace
