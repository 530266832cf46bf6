// The QVE compositor's GDI path (the one it takes under Wine, where a swap chain of a child window
// never reaches the screen), on a real main window: the frame reaches the screen upright, and the
// window draws it again when the main window is redrawn. The screen is read through a screen DC.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/qve_compositor.h"
#include "frontend/qve_compositor_internal.h"
#include "tests/shell/support/fake_qve_plugin.h"
#include "tests/shell/support/qve_test_window_win32.h"
#include "tests/shell/support/watchdog.h"

namespace {

using shell_test::FakeQvePlugin;
using shell_test::main_proc;
using shell_test::on_emulation_thread;
using shell_test::pump;

// Bottom rows (the first in the buffer) red, top rows blue; blue, green, red, alpha order.
void red_bottom_blue_top(uint8_t* p, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    const bool bottom = y < h / 2;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = p + (size_t(y) * size_t(w) + size_t(x)) * 4;
      px[0] = bottom ? 0 : 255, px[1] = 0, px[2] = bottom ? 255 : 0, px[3] = 255;
    }
  }
}

// 0xRRGGBB of the screen at (x, y) of `window`'s client area.
uint32_t screen_at(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// Pumps until the window's pixels are `top` at its top and `bottom` at its bottom, 3 s at most.
bool shows(HWND window, uint32_t top, uint32_t bottom) {
  for (int i = 0; i < 300; ++i) {
    pump();
    if (screen_at(window, 100, 20) == top && screen_at(window, 100, 220) == bottom) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(WinQveGdi, TheFrameReachesTheScreenUprightAndComesBackAfterARedraw) {
  shell_test::Watchdog dog{"QVE GDI window test"};
  Main::set_gui_thread();
  g_main_ctx.is_wine = true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &main_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonQveGdiTestMain";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  g_main_ctx.hwnd = CreateWindowExW(0, wc.lpszClassName, L"QVE GDI test", WS_OVERLAPPEDWINDOW, 60, 60, 500,
                                    400, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(g_main_ctx.hwnd, SW_SHOW);
  g_main_ctx.dispatcher = std::make_shared<Dispatcher>(g_main_ctx.hwnd);
  QVECompositor::init();
  QVECompositor::create_window(g_main_ctx.hwnd);
  pump();
  ASSERT_TRUE(QVEPresenter::detail::presents_with_gdi());

  FakeQvePlugin plugin(320, 240, &red_bottom_blue_top);
  on_emulation_thread([] { QVECompositor::update_screen(); });
  HWND game = QVEPresenter::detail::window();
  EXPECT_EQ(QVEPresenter::detail::device(), nullptr) << "no Direct3D device on the GDI path";
  EXPECT_TRUE(shows(game, 0x0000FF, 0xFF0000))
      << "waited 3 s for blue at the top and red at the bottom; the screen shows " << std::hex
      << screen_at(game, 100, 20) << " and " << screen_at(game, 100, 220);

  // The main window redrawn with its children (as after a frame change): its background covers the
  // picture, which the game window draws again from the frame it keeps, without a new frame.
  RedrawWindow(g_main_ctx.hwnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_TRUE(shows(game, 0x0000FF, 0xFF0000))
      << "waited 3 s for the picture after a redraw; the screen shows " << std::hex
      << screen_at(game, 100, 20) << " and " << screen_at(game, 100, 220);

  g_main_ctx.dispatcher.reset();
  DestroyWindow(g_main_ctx.hwnd);
  g_main_ctx.hwnd = nullptr;
}

}  // namespace
