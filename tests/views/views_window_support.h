#pragma once
// Windows helpers of the status bar and ROM list tests: a main window that does what the program's
// does for these views (runs the dispatcher's message, passes the list's notifications, sizes the
// bar and broadcasts its resizes), a message pump that waits for a condition, and pixels of a window.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/messenger.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/statusbar.h"
#include "tools/headless/headless_host.h"

namespace views_win {

inline Dispatcher*& dispatcher_of_window() {
  static Dispatcher* d = nullptr;
  return d;
}

inline LRESULT CALLBACK main_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case k_dispatcher_message:
      if (Dispatcher* d = dispatcher_of_window()) d->execute(lparam);
      return 0;
    case WM_NOTIFY:
      if (wparam == 10118) RomBrowser::notify(reinterpret_cast<NMHDR*>(lparam));
      return 0;
    case WM_SIZE:
      if (HWND bar = reinterpret_cast<HWND>(Statusbar::get_hwnd())) SendMessageW(bar, WM_SIZE, 0, 0);
      Messenger::broadcast(Messenger::Message::size_changed,
                           std::pair<int, int>(LOWORD(lparam), HIWORD(lparam)));
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

inline void init_common_controls() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
}

// Puts the calling thread, before it has any window, on a desktop of this process's own. Under a Wine
// server that other programs share, the default desktop may belong to a display that is gone; a new
// desktop is served on this process's display.
inline void use_own_desktop() {
  const std::wstring name = L"quillon-views-test-" + std::to_wstring(GetCurrentProcessId());
  HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  ASSERT_NE(desktop, nullptr) << GetLastError();
  ASSERT_TRUE(SetThreadDesktop(desktop)) << GetLastError();
  // The first window of the desktop starts its explorer, which inherits our error output and outlives
  // us: with ctest's pipe there, ctest would wait for it. Start it now, handing it the null device.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
  const HANDLE saved_out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE saved_err = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, nul);
  SetStdHandle(STD_ERROR_HANDLE, nul);
  GetDesktopWindow();
  SetStdHandle(STD_OUTPUT_HANDLE, saved_out);
  SetStdHandle(STD_ERROR_HANDLE, saved_err);
  CloseHandle(nul);
}

// A visible top-level window with a client area of the given size, on the calling thread, which
// becomes the GUI thread.
inline HWND create_main_window(int client_width, int client_height) {
  use_own_desktop();
  init_common_controls();
  WNDCLASSW wc{};
  wc.lpfnWndProc = main_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonViewsTestMain";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  RECT r{0, 0, client_width, client_height};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Quillon", style, 20, 20, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  EXPECT_NE(hwnd, nullptr) << "error " << GetLastError();
  Main::set_gui_thread();
  dispatcher_of_window() = new Dispatcher(hwnd);  // lives as long as the test program
  return hwnd;
}

inline void set_client_size(HWND hwnd, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE);
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

inline void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps until `done` holds; false after a generous minute.
inline bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Runs `fn` on another thread while this one pumps, as the emulation thread or a worker would.
inline void on_worker(const std::function<void()>& fn) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    fn();
    finished = true;
  });
  EXPECT_TRUE(pump_until([&] { return finished.load(); }));
  t.join();
}

inline std::string bar_text(HWND bar, int part) {
  const auto length = LOWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, part, 0));
  std::string text(length + 1u, '\0');
  SendMessageA(bar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

inline std::vector<int> bar_edges(HWND bar) {
  std::vector<int> edges(256);
  const auto n = SendMessageA(bar, SB_GETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  edges.resize(static_cast<size_t>(n));
  return edges;
}

inline int client_width(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r.right - r.left;
}

// The window as it has painted itself (its children included), RGBA rows from the top. Read from the
// window's own DC, not the screen: whatever lies over the window does not show.
inline headless::Frame capture(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC source = GetWindowDC(hwnd);
  HDC mem = CreateCompatibleDC(source);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, source, 0, 0, SRCCOPY);
  GdiFlush();
  headless::Frame frame{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
  frame.rgba.resize(size_t(w) * h * 4);
  const auto* src = static_cast<const uint8_t*>(bits);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    frame.rgba[i * 4 + 0] = src[i * 4 + 2];
    frame.rgba[i * 4 + 1] = src[i * 4 + 1];
    frame.rgba[i * 4 + 2] = src[i * 4 + 0];
    frame.rgba[i * 4 + 3] = 255;
  }
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(hwnd, source);
  return frame;
}

}  // namespace views_win

#endif
