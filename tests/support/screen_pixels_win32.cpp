/*
 * Copies what the screen shows inside a window's rectangle, four bytes a pixel, including anything
 * that covers the window. A failed or empty rectangle gives no pixels and a size of 0 x 0.
 */
#include "tests/support/screen_pixels_win32.h"

namespace test_screen {

std::vector<uint8_t> window_pixels(HWND window, int& width, int& height) {
  width = height = 0;
  RECT r{};
  if (!GetWindowRect(window, &r)) return {};
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return {};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height makes the top row come first.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // GDI may batch the copy, so it must finish before bits is read directly.
  GdiFlush();
  std::vector<uint8_t> pixels(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + size_t(w) * h * 4);
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  width = w, height = h;
  return pixels;
}

}  // namespace test_screen
