#pragma once
// A 32-bit top-down DIB section to composite overlays into and read back, and a plain window to hang
// a presenter on (Windows tests).
#include <windows.h>

#include <cstdint>

namespace overlay_test {

struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int width = 0, height = 0;

  Dib(int w, int h, uint32_t rgb) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    void* p = nullptr;
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    ReleaseDC(nullptr, screen);
    bits = static_cast<uint32_t*>(p);
    old = SelectObject(dc, bitmap);
    fill(rgb);
  }
  ~Dib() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  void fill(uint32_t rgb) {
    GdiFlush();
    for (int i = 0; i < width * height; ++i) bits[i] = rgb;
  }
  // 0xRRGGBB at (x, y).
  uint32_t at(int x, int y) const {
    GdiFlush();
    return bits[y * width + x] & 0xffffff;
  }
};

constexpr uint32_t k_green = 0x00ff00;
constexpr uint32_t k_red = 0xff0000;

// A visible pop-up window with a client area of `w` by `h`.
inline HWND make_window(int w, int h, const char* title = "overlay test") {
  static const ATOM cls = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "overlay_test_window";
    return RegisterClassExA(&wc);
  }();
  (void)cls;
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, WS_POPUP, FALSE, WS_EX_LAYERED);
  HWND hwnd = CreateWindowExA(WS_EX_LAYERED, "overlay_test_window", title, WS_POPUP | WS_VISIBLE, 10, 10,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  return hwnd;
}

}  // namespace overlay_test
