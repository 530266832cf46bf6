#include <windows.h>

#include "frontend/main_context.h"
#include "frontend/main_frame.h"
#include "frontend/views/dark_mode.h"

namespace MainFrame {
namespace {

HWND hwnd() {
  return g_main_ctx.hwnd;
}

void apply_frame(HWND h) {
  SetWindowPos(h, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

void set_title(const std::string& text) {
  if (HWND h = hwnd()) SetWindowTextA(h, text.c_str());
}

void set_launched_style(bool launched) {
  HWND h = hwnd();
  if (!h) return;
  LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
  if (launched) {
    style &= ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  }
  SetWindowLongPtrA(h, GWL_STYLE, style);
  apply_frame(h);
}

void set_capture_style(bool capturing) {
  HWND h = hwnd();
  if (!h) return;
  LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
  LONG_PTR ex = GetWindowLongPtrA(h, GWL_EXSTYLE);
  if (capturing) {
    style &= ~static_cast<LONG_PTR>(WS_MINIMIZEBOX);
    ex |= WS_EX_LAYERED;
  } else {
    // Raised, not activated: the capture may end while the player works in another window.
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    style |= WS_MINIMIZEBOX;
    ex &= ~static_cast<LONG_PTR>(WS_EX_LAYERED);
  }
  SetWindowLongPtrA(h, GWL_STYLE, style);
  SetWindowLongPtrA(h, GWL_EXSTYLE, ex);
  // A layered window is drawn only once it has its attributes (or an UpdateLayeredWindow picture):
  // fully opaque, it looks as before.
  if (capturing) SetLayeredWindowAttributes(h, 0, 255, LWA_ALPHA);
  apply_frame(h);
}

void restore_size(int32_t width, int32_t height) {
  // Only the size: a ROM's end (a movie's restart too) comes while the player may be in another window
  // of the program, which keeps the front and the keyboard.
  if (HWND h = hwnd()) SetWindowPos(h, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void redraw() {
  if (HWND h = hwnd()) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void apply_theme(int32_t theme) {
  WinDarkMode::set_theme(theme);
}

}  // namespace MainFrame
