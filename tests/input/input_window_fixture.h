// The controller windows' test host under Wine: the views' hidden main window (GUI thread, dark mode),
// GDI+, the plugin attached and a ROM opened; a message pump that waits for a condition, real mouse
// input, and pictures of windows taken with PrintWindow.
#pragma once
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>
using std::max;
using std::min;
#include <gdiplus.h>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/input/orvo_input.h"
#include "tests/input/input_host_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/png_writer.h"
#include "tests/views/support/view_host.h"

namespace input_win {

inline VireoSpec::Event event(uint8_t type, void* payload = nullptr) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = payload;
  return e;
}

inline VireoHostServices& services() {
  static VireoHostServices s{};
  return s;
}

// Once per process: the host window, GDI+, the plugin attached (event 0) with a fresh data folder.
inline HWND start_host(const std::string& scratch_name) {
  static HWND main = nullptr;
  if (main) return main;
  main = view_host::init();
  static ULONG_PTR gdiplus_token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&gdiplus_token, &input, nullptr);
  input_test::install_host(test_paths::scratch_dir(scratch_name));
  services() = *input_host_services();
  services().main_window = reinterpret_cast<uint64_t>(main);
  input_set_host_services(&services());
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services()));
  return main;
}

inline void rom_open() {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_open));
}
inline void rom_closed() {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_closed));
}

// The host's word that the run has ended for good, and the hide it posts carried out.
inline void run_ended() {
  orvo_input_run_ended();
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

inline HWND controller(int i) {
  return static_cast<HWND>(input_window(i).hwnd);
}

// Pumps the thread's messages until `done` holds (true) or `ms` have passed (false).
inline bool pump_until(const std::function<bool()>& done, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    view_host::pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  view_host::pump();
  return done();
}

inline uint32_t held(int i) {
  ControllerWindow& w = input_window(i);
  std::lock_guard lock(w.state_mutex);
  return w.held;
}

inline std::string text_of(HWND window) {
  char buffer[256] = {};
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

// Real mouse input: moves the cursor to a screen point and presses or releases buttons there.
inline void mouse_at(POINT screen, DWORD flags = 0) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in{};
  in.type = INPUT_MOUSE;
  // The system maps dx to the pixel dx * width / 65536 (rounded down): the smallest dx of that pixel.
  in.mi.dx = static_cast<LONG>((static_cast<int64_t>(screen.x) * 65536 + w - 1) / w);
  in.mi.dy = static_cast<LONG>((static_cast<int64_t>(screen.y) * 65536 + h - 1) / h);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u) << GetLastError();
}
inline POINT screen_of(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  return p;
}
inline POINT centre_of(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A window's picture (BGRA, rows top-down) as PrintWindow gives it, with its visible children printed
// over it: Wine's PrintWindow leaves the children out.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  uint32_t rgb(int x, int y) const {
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
  }
};

inline void print_into(HDC target, HWND window, POINT offset, UINT flags) {
  RECT r{};
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  HDC memory = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  PrintWindow(window, memory, flags);
  BitBlt(target, offset.x, offset.y, w, h, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

inline Picture picture_of(HWND window, bool with_children) {
  RECT r{};
  GetWindowRect(window, &r);
  Picture pic;
  pic.width = r.right - r.left;
  pic.height = r.bottom - r.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pic.width;
  info.bmiHeader.biHeight = -pic.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  print_into(memory, window, {0, 0}, 0);
  if (with_children) {
    // Bottom of the z-order first.
    for (HWND child = GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST); child;
         child = GetWindow(child, GW_HWNDPREV)) {
      if (!IsWindowVisible(child)) continue;
      RECT c{};
      GetWindowRect(child, &c);
      print_into(memory, child, {c.left - r.left, c.top - r.top}, 0);
    }
  }
  GdiFlush();
  if (bits) {
    const auto* p = static_cast<const uint8_t*>(bits);
    pic.bgra.assign(p, p + static_cast<size_t>(pic.width) * pic.height * 4);
  }
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pic;
}

inline bool save_picture(const Picture& pic, const std::string& name) {
  return view_host::write_png(test_paths::data_dir() / name, pic.width, pic.height, pic.bgra);
}

}  // namespace input_win

#endif
