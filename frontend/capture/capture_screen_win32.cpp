// The GDI reads of the capture. Every GDI call runs on the GUI thread, which owns the windows and
// never takes the capture's lock, so the emulation thread may wait for it with that lock held.
#include "frontend/capture/capture_screen.h"

#include <windows.h>

#include <cstring>

#include "frontend/capture/capture_frame.h"
#include "frontend/dispatcher.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"

namespace CaptureScreen {
namespace {

// Made at the first Hybrid read of a capture, freed at its stop; touched on the GUI thread only.
HWND g_hybrid_window = nullptr;
HDC g_window_dc = nullptr;
HDC g_memory_dc = nullptr;
HBITMAP g_bitmap = nullptr;
HGDIOBJ g_old_bitmap = nullptr;
int32_t g_bitmap_w = 0, g_bitmap_h = 0;

void on_gui(const std::function<void()>& fn) {
  if (const auto& d = g_main_ctx.dispatcher) {
    d->invoke(fn);
  } else {
    fn();
  }
}

BITMAPINFO bottom_up_info(int32_t w, int32_t h) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // positive: bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

void read_bitmap(HDC dc, HBITMAP bitmap, uint8_t* frame, int32_t w, int32_t h) {
  BITMAPINFO info = bottom_up_info(w, h);
  GetDIBits(dc, bitmap, 0, static_cast<UINT>(h), frame, &info, DIB_RGB_COLORS);
  CaptureFrame::make_opaque(frame, static_cast<size_t>(w) * static_cast<size_t>(h));
}

void release_hybrid_here() {
  if (g_memory_dc && g_old_bitmap) SelectObject(g_memory_dc, g_old_bitmap);
  if (g_bitmap) DeleteObject(g_bitmap);
  if (g_memory_dc) DeleteDC(g_memory_dc);
  if (g_window_dc) ReleaseDC(g_hybrid_window, g_window_dc);
  g_hybrid_window = nullptr, g_window_dc = nullptr, g_memory_dc = nullptr, g_bitmap = nullptr;
  g_old_bitmap = nullptr, g_bitmap_w = 0, g_bitmap_h = 0;
}

}  // namespace

void read_window(HWND__* window, bool from_screen, uint8_t* frame, int32_t w, int32_t h) {
  if (!window || !frame || w <= 0 || h <= 0) return;
  on_gui([&] {
    POINT origin{0, 0};
    HWND source_window = from_screen ? nullptr : window;
    if (from_screen) ClientToScreen(window, &origin);
    HDC source = GetDC(source_window);
    if (!source) return;
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    if (memory && bitmap) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      BitBlt(memory, 0, 0, w, h, source, origin.x, origin.y, SRCCOPY);
      SelectObject(memory, old);
      read_bitmap(memory, bitmap, frame, w, h);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(source_window, source);
  });
}

void read_hybrid(HWND__* window, const uint8_t* picture, int32_t pw, int32_t ph, uint8_t* frame, int32_t w,
                 int32_t h, const std::function<void()>& repaint, const std::function<void(void*)>& blit) {
  if (!window || !frame || w <= 0 || h <= 0) return;
  on_gui([&] {
    if (repaint) repaint();
    GdiFlush();
    if (!g_memory_dc || g_bitmap_w != w || g_bitmap_h != h) {
      release_hybrid_here();
      Loggers::view_or_default()->trace("Creating hybrid capture resources...");
      g_hybrid_window = window;
      g_window_dc = GetDC(window);
      if (!g_window_dc) return;
      g_memory_dc = CreateCompatibleDC(g_window_dc);
      g_bitmap = CreateCompatibleBitmap(g_window_dc, w, h);
      if (!g_memory_dc || !g_bitmap) {
        release_hybrid_here();
        return;
      }
      g_old_bitmap = SelectObject(g_memory_dc, g_bitmap);
      g_bitmap_w = w, g_bitmap_h = h;
    }
    if (picture && pw > 0 && ph > 0) {
      // The picture at its own size from the top-left corner; GDI clips what exceeds the bitmap.
      BITMAPINFO info = bottom_up_info(pw, ph);
      StretchDIBits(g_memory_dc, 0, 0, pw, ph, 0, 0, pw, ph, picture, &info, DIB_RGB_COLORS, SRCCOPY);
    }
    if (blit) blit(g_memory_dc);
    GdiFlush();
    // A bitmap is read while no DC holds it.
    SelectObject(g_memory_dc, g_old_bitmap);
    read_bitmap(g_memory_dc, g_bitmap, frame, w, h);
    SelectObject(g_memory_dc, g_bitmap);
  });
}

void release_hybrid() {
  on_gui([] { release_hybrid_here(); });
}

}  // namespace CaptureScreen
