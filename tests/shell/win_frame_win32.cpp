// The main window's frame under the subscribers, on a real window: no sizing while a ROM runs and the
// stored size back after it, no minimise box and layered (fully opaque) while capturing, the title from
// the core.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "config/config_store.h"
#include "core/core_api.h"
#include "frontend/main_context.h"
#include "frontend/main_subscribers.h"
#include "tests/support/capture_double.h"

namespace {

std::string title_of(HWND h) {
  char text[256] = {};
  GetWindowTextA(h, text, sizeof text);
  return text;
}

// The core as the frame's subscribers ask it: a ROM with `header`, launched while `launched` is set.
struct FrameCore {
  CoreCtx core;
  CoreROMHeader header{};
  bool launched = true;

  FrameCore() {
    g_config = ConfigStore::get_default();
    g_config.window_width = 520;
    g_config.window_height = 410;
    core.vr_get_launched = [this] { return launched; };
    core.vr_get_rom_header = [this] { return &header; };
    core.vr_get_rom_path = [] { return std::filesystem::path(); };
    core.vcr_get_task = [] { return CoreVCRTask::task_idle; };
    g_main_ctx.core = &core;
    Main::reset_subscriber_state();
  }
  ~FrameCore() { g_main_ctx.core = nullptr; }
};

TEST(WinFrame, StylesSizeAndTitleFollowLaunchAndCapture) {
  HWND h = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 10, 10, 500, 400, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(h);
  g_main_ctx.hwnd = h;
  FrameCore fc;
  std::memcpy(fc.header.name, "FRAME TEST", 10);

  Main::on_emu_launched_changed(true);
  LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_EQ(title_of(h), "Quillon 1.5.0-8 - FRAME TEST");
  SetWindowPos(h, nullptr, 0, 0, 800, 700, SWP_NOMOVE);

  fc.launched = false;
  Main::on_emu_launched_changed(false);
  style = GetWindowLongPtrA(h, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 520);
  EXPECT_EQ(r.bottom - r.top, 410);
  EXPECT_EQ(title_of(h), "Quillon 1.5.0-8");

  CaptureDouble::set_capturing(true);
  Main::on_capturing_changed(true);
  EXPECT_FALSE(GetWindowLongPtrA(h, GWL_STYLE) & WS_MINIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrA(h, GWL_EXSTYLE) & WS_EX_LAYERED);
  // A layered window without its attributes is not drawn at all: it must be fully opaque.
  {
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(h, &key, &alpha, &flags))
        << "no layered attributes while capturing";
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA));
    EXPECT_EQ(alpha, 255);
  }
  CaptureDouble::set_capturing(false);
  Main::on_capturing_changed(false);
  EXPECT_TRUE(GetWindowLongPtrA(h, GWL_STYLE) & WS_MINIMIZEBOX);
  EXPECT_FALSE(GetWindowLongPtrA(h, GWL_EXSTYLE) & WS_EX_LAYERED);

  g_main_ctx.hwnd = nullptr;
  DestroyWindow(h);
}

// A ROM's end restores the stored size without taking the front: a movie's restart from power-on and a
// seek back through the Seeker close the ROM while the player works in another of the program's
// windows, which keeps the keyboard. So does a capture's end (a movie's end or a script can stop it).
TEST(WinFrame, TheSizeRestoredAtAROMsEndAndACapturesEndLeaveAnotherWindowInFront) {
  HWND h = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500, 400, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(h);
  HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 10, 200, 150, h,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(other);
  g_main_ctx.hwnd = h;
  FrameCore fc;
  Main::on_emu_launched_changed(true);

  SetForegroundWindow(other);
  ASSERT_EQ(GetForegroundWindow(), other);
  fc.launched = false;
  Main::on_emu_launched_changed(false);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 520);
  EXPECT_EQ(GetForegroundWindow(), other) << "in front: \"" << title_of(GetForegroundWindow()) << "\"";
  EXPECT_EQ(GetActiveWindow(), other) << "active: \"" << title_of(GetActiveWindow()) << "\"";

  CaptureDouble::set_capturing(true);
  Main::on_capturing_changed(true);
  CaptureDouble::set_capturing(false);
  Main::on_capturing_changed(false);
  EXPECT_EQ(GetForegroundWindow(), other)
      << "in front after the capture: \"" << title_of(GetForegroundWindow()) << "\"";
  EXPECT_EQ(GetActiveWindow(), other)
      << "active after the capture: \"" << title_of(GetActiveWindow()) << "\"";

  g_main_ctx.hwnd = nullptr;
  DestroyWindow(other);
  DestroyWindow(h);
}

}  // namespace
