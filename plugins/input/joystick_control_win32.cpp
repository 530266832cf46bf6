/*
 * Draws a stick field into an off-screen bitmap and turns mouse and wheel input into a position.
 * Each window owns one state, made at WM_NCCREATE and deleted at WM_NCDESTROY. Input changes x and
 * y, invalidates the window and then notifies the parent; the paint that follows composes the
 * picture and copies it to the window. GDI+ must be running before a control is created, since its
 * drawing objects are made with the window.
 */
#include "plugins/input/joystick_control.h"

#include <objbase.h>
#include <algorithm>
#include <optional>
// GDI+ needs the COM declarations and the unqualified min and max that NOMINMAX takes away.
using std::max;
using std::min;
#include <gdiplus.h>

#include "plugins/input/joystick_geometry.h"

namespace {

// Pixels per 96-DPI unit: 144 DPI gives 1.5. GetDpiForWindow returns 0 on failure, which counts as
// 96.
float dpi_scale(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return static_cast<float>(dpi ? dpi : 96) / 96.0f;
}

void client_size(HWND hwnd, int& w, int& h) {
  RECT r{};
  GetClientRect(hwnd, &r);
  w = r.right - r.left;
  h = r.bottom - r.top;
}

// Sent, not posted: the parent has handled the message by the time this returns.
void notify_parent(HWND hwnd, UINT message) {
  if (HWND parent = GetParent(hwnd)) SendMessageW(parent, message, 0, 0);
}

std::optional<JoystickPoint> cursor_units(HWND hwnd) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  int w = 0, h = 0;
  client_size(hwnd, w, h);
  return joystick_mouse_units(p.x, p.y, w, h);
}

// The picture, composed off screen; false without drawing resources.
bool compose(HWND hwnd, JoystickControlState& s) {
  if (!s.window_dc || !s.graphics) return false;
  int cw = 0, ch = 0;
  client_size(hwnd, cw, ch);
  // The last pixel lies at size minus one: a client area 101 pixels wide gives W = 100 and a
  // centre line at 50.
  const float W = static_cast<float>(cw - 1), H = static_cast<float>(ch - 1);
  Gdiplus::Graphics& g = *s.graphics;
  g.Clear(Gdiplus::Color(s.background));

  const float b = s.border_pen->GetWidth();
  const float r = std::max(5.0f * b, 0.0f);
  const float d = 2.0f * r;
  // Insetting the path by half the pen's width keeps the whole stroke inside the field. With b =
  // 1.5 the corner radius is 7.5, d is 15 and the inset 0.75.
  const float i = b / 2.0f;
  Gdiplus::GraphicsPath border;
  // The arcs run clockwise from the top left; GDI+ joins each to the one before with a straight
  // line, so their order forms the sides.
  border.AddArc(i, i, d, d, 180.0f, 90.0f);
  border.AddArc(W - i - d, i, d, d, 270.0f, 90.0f);
  border.AddArc(W - i - d, H - i - d, d, d, 0.0f, 90.0f);
  border.AddArc(i, H - i - d, d, d, 90.0f, 90.0f);
  border.CloseFigure();

  g.FillEllipse(s.fill_brush, 0.0f, 0.0f, W, H);
  g.DrawEllipse(s.outline_pen, 0.0f, 0.0f, W, H);
  g.DrawLine(s.outline_pen, W / 2.0f, 0.0f, W / 2.0f, H);
  g.DrawLine(s.outline_pen, 0.0f, H / 2.0f, W, H / 2.0f);
  g.DrawPath(s.border_pen, &border);

  const JoystickTip tip = joystick_tip({s.x, s.y}, W, H);
  g.DrawLine(s.stick_pen, W / 2.0f, H / 2.0f, tip.x, tip.y);
  const float dot = 8.0f * s.outline_pen->GetWidth();
  g.FillEllipse(s.dot_brush, tip.x - dot / 2.0f, tip.y - dot / 2.0f, dot, dot);
  // GDI+ may still hold drawing back; it must be finished before the callers' BitBlt reads the
  // memory context.
  g.Flush(Gdiplus::FlushIntentionSync);
  return true;
}

void paint(HWND hwnd, JoystickControlState& s) {
  if (compose(hwnd, s)) {
    int cw = 0, ch = 0;
    client_size(hwnd, cw, ch);
    BitBlt(s.window_dc, 0, 0, cw, ch, s.memory_dc, 0, 0, SRCCOPY);
  }
  // Done even when nothing could be composed: there is no BeginPaint here, and a window left
  // invalid would get WM_PAINT again and again.
  ValidateRect(hwnd, nullptr);
  s.drawn_x = s.x;
  s.drawn_y = s.y;
}

// The bitmap's size and the pens' widths are fixed when made, so a new size or DPI needs a new
// set. The position and a running drag are kept.
void recreate(HWND hwnd, JoystickControlState& s) {
  joystick_free_resources(hwnd, s);
  joystick_create_resources(hwnd, s);
}

void begin_drag(HWND hwnd, JoystickControlState& s, int32_t mode) {
  s.drag_mode = mode;
  // Told before any tracking, so the parent hears of the grab ahead of the first move.
  notify_parent(hwnd, k_joystick_grabbed);
  // With the capture, moves and button releases outside the control still arrive here.
  SetCapture(hwnd);
}

void end_drag(JoystickControlState& s) {
  s.drag_mode = joystick_drag_none;
  ReleaseCapture();
}

// Both classes are registered as ANSI classes; a control made from a wide class works the same.
LRESULT default_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, msg, wparam, lparam)
                               : DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

// Null until WM_NCCREATE has stored the state, and again once WM_NCDESTROY has cleared it.
JoystickControlState* joystick_state(HWND hwnd) {
  return hwnd ? reinterpret_cast<JoystickControlState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
}

void joystick_create_resources(HWND hwnd, JoystickControlState& s) {
  // The window's context marks the whole set as present; a second call would otherwise leak the
  // first one.
  if (s.window_dc) return;
  int w = 0, h = 0;
  client_size(hwnd, w, h);
  s.window_dc = GetDC(hwnd);
  s.memory_dc = CreateCompatibleDC(s.window_dc);
  // With a zero width or height CreateCompatibleBitmap would return a 1 by 1 monochrome bitmap,
  // hence the minimum of 1.
  s.bitmap = CreateCompatibleBitmap(s.window_dc, std::max(w, 1), std::max(h, 1));
  s.old_bitmap = SelectObject(s.memory_dc, s.bitmap);
  s.graphics = new Gdiplus::Graphics(s.memory_dc);
  s.graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  const float scale = dpi_scale(hwnd);
  // The colours are ARGB. All but the dot's red are replaced by joystick_update_colors at the end.
  s.fill_brush = new Gdiplus::SolidBrush(Gdiplus::Color(0xFFFFFFFFu));
  s.dot_brush = new Gdiplus::SolidBrush(Gdiplus::Color(0xFFFF0000u));
  s.outline_pen = new Gdiplus::Pen(Gdiplus::Color(0xFF000000u), scale);
  s.border_pen = new Gdiplus::Pen(Gdiplus::Color(0xFF000000u), scale);
  s.stick_pen = new Gdiplus::Pen(Gdiplus::Color(0xFF0000FFu), 3.0f * scale);
  s.stick_pen->SetStartCap(Gdiplus::LineCapRound);
  s.stick_pen->SetEndCap(Gdiplus::LineCapRound);
  s.stick_pen->SetDashCap(Gdiplus::DashCapRound);
  joystick_update_colors(hwnd, s);
}

// Nulls every pointer it frees, so a second call does nothing and the resources can be created
// anew.
void joystick_free_resources(HWND hwnd, JoystickControlState& s) {
  if (!s.window_dc) return;
  // The graphics draws on the memory context: it goes first.
  delete s.graphics;
  s.graphics = nullptr;
  SelectObject(s.memory_dc, s.old_bitmap);
  DeleteObject(s.bitmap);
  DeleteDC(s.memory_dc);
  ReleaseDC(hwnd, s.window_dc);
  s.window_dc = nullptr;
  s.memory_dc = nullptr;
  s.bitmap = nullptr;
  s.old_bitmap = nullptr;
  delete s.fill_brush;
  delete s.dot_brush;
  delete s.outline_pen;
  delete s.border_pen;
  delete s.stick_pen;
  s.fill_brush = s.dot_brush = nullptr;
  s.outline_pen = s.border_pen = s.stick_pen = nullptr;
}

void joystick_update_colors(HWND hwnd, JoystickControlState& s) {
  // The parent's dialog brush is its background, in the light theme and the dark one alike.
  if (HWND parent = GetParent(hwnd)) {
    HDC dc = GetDC(parent);
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(parent)));
    ReleaseDC(parent, dc);
    if (!brush) {
      const COLORREF c = GetSysColor(COLOR_WINDOW);
      // COLORREF keeps red in its low byte, GDI+ wants it above green and blue: 0x00332211 becomes
      // 0xFF112233.
      s.background = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    } else {
      LOGBRUSH lb{};
      // A brush that is not solid has no single colour to take; the previous background then
      // stays.
      if (GetObjectW(brush, sizeof lb, &lb) == sizeof lb && lb.lbStyle == BS_SOLID)
        s.background = 0xFF000000u | (GetRValue(lb.lbColor) << 16) | (GetGValue(lb.lbColor) << 8) |
                       GetBValue(lb.lbColor);
    }
  }
  const JoystickColors colors = joystick_colors(s.background & 0xFFFFFFu);
  if (s.fill_brush) s.fill_brush->SetColor(Gdiplus::Color(colors.fill));
  if (s.stick_pen) s.stick_pen->SetColor(Gdiplus::Color(colors.stick));
  if (s.outline_pen) s.outline_pen->SetColor(Gdiplus::Color(colors.border));
  if (s.border_pen) s.border_pen->SetColor(Gdiplus::Color(colors.border));
}

void joystick_track(HWND hwnd, JoystickControlState& s) {
  if (s.drag_mode == joystick_drag_none) return;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  int w = 0, h = 0;
  client_size(hwnd, w, h);
  const std::optional<JoystickPoint> point =
      joystick_track_point(p.x, p.y, w, h, s.drag_mode, {s.grab_offset_x, s.grab_offset_y});
  // An unchanged position causes neither a repaint nor a message.
  if (!point || (point->x == s.x && point->y == s.y)) return;
  s.x = point->x;
  s.y = point->y;
  InvalidateRect(hwnd, nullptr, FALSE);
  // Sent after x and y are stored, because the message carries no position and the parent reads it
  // from the state.
  notify_parent(hwnd, k_joystick_moved);
}

LRESULT CALLBACK joystick_wndproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* s = new JoystickControlState{};
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    joystick_create_resources(hwnd, *s);
    return default_proc(hwnd, msg, wparam, lparam);
  }
  JoystickControlState* s = joystick_state(hwnd);
  // Messages that come before the state exists or after it is gone get the default handling.
  if (!s) return default_proc(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_NCDESTROY:
      // Needs the window handle to give its context back, so it runs while the handle is still
      // valid.
      joystick_free_resources(hwnd, *s);
      delete s;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_SIZE:
      recreate(hwnd, *s);
      break;
    case WM_DPICHANGED:
      recreate(hwnd, *s);
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
      joystick_update_colors(hwnd, *s);
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_PAINT:
      paint(hwnd, *s);
      // Returns without the default procedure, as the window is already painted and validated.
      return 0;
    case WM_PRINTCLIENT:
      // A picture of the control (PrintWindow) is the same composition, into the caller's context.
      if (compose(hwnd, *s)) {
        int cw = 0, ch = 0;
        client_size(hwnd, cw, ch);
        BitBlt(reinterpret_cast<HDC>(wparam), 0, 0, cw, ch, s->memory_dc, 0, 0, SRCCOPY);
      }
      return 0;
    case WM_LBUTTONDOWN:
      // A left press during a sticky drag replaces it with a primary one, which the release then
      // ends.
      begin_drag(hwnd, *s, joystick_drag_primary);
      // Tracking at once lets the press itself move the stick, before any mouse motion.
      joystick_track(hwnd, *s);
      break;
    case WM_MOUSEMOVE:
      joystick_track(hwnd, *s);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // A sticky drag outlives button releases.
      if (s->drag_mode != joystick_drag_sticky) end_drag(*s);
      break;
    case WM_RBUTTONDOWN:
      // The first right click starts a sticky drag, the second ends it.
      if (s->drag_mode == joystick_drag_sticky) {
        end_drag(*s);
      } else {
        begin_drag(hwnd, *s, joystick_drag_sticky);
        joystick_track(hwnd, *s);
      }
      break;
    case WM_MBUTTONDOWN: {
      // The offset that keeps the stick where it is: it then moves by the mouse's motion.
      const JoystickPoint at = cursor_units(hwnd).value_or(JoystickPoint{s->x, s->y});
      // With the cursor at (50, 20) and the stick at (30, 10) the offset is (20, 10). Without a
      // cursor position it is zero.
      s->grab_offset_x = at.x - s->x;
      s->grab_offset_y = at.y - s->y;
      begin_drag(hwnd, *s, joystick_drag_relative);
      break;
    }
    // Works without a drag, and unlike tracking it notifies the parent even if the position stays
    // the same. The default procedure afterwards passes the wheel message up to the parent too.
    case WM_MOUSEWHEEL: {
      const WORD keys = GET_KEYSTATE_WPARAM(wparam);
      const JoystickPoint p = joystick_wheel({s->x, s->y}, GET_WHEEL_DELTA_WPARAM(wparam),
                                             (keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0);
      s->x = p.x;
      s->y = p.y;
      InvalidateRect(hwnd, nullptr, FALSE);
      notify_parent(hwnd, k_joystick_moved);
      break;
    }
    default:
      break;
  }
  return default_proc(hwnd, msg, wparam, lparam);
}
