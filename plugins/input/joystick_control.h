// The stick control: a child window of the class "JoystickControl" (registered by the input plugin)
// or "QuillonJoystick" (registered by the main window for the piano roll), both served by
// joystick_wndproc. It draws the stick field with GDI+ off screen, lets the mouse and the wheel set the
// position, and tells its parent with WM_APP + 200 (moved by the user) and WM_APP + 201 (a drag
// begins). The parent reads and writes the state's x and y on the GUI thread.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <cstdint>

namespace Gdiplus {
class Graphics;
class SolidBrush;
class Pen;
}  // namespace Gdiplus

inline constexpr UINT k_joystick_moved = WM_APP + 200;
inline constexpr UINT k_joystick_grabbed = WM_APP + 201;

struct JoystickControlState {
  int32_t x = 0, y = 0;
  int32_t drawn_x = 0, drawn_y = 0;
  int32_t grab_offset_x = 0, grab_offset_y = 0;
  int32_t drag_mode = 0;
  HDC window_dc = nullptr;
  HDC memory_dc = nullptr;
  HBITMAP bitmap = nullptr;
  Gdiplus::Graphics* graphics = nullptr;
  uint32_t background = 0xFF000000u;
  Gdiplus::SolidBrush* fill_brush = nullptr;
  Gdiplus::SolidBrush* dot_brush = nullptr;
  Gdiplus::Pen* outline_pen = nullptr;
  Gdiplus::Pen* border_pen = nullptr;
  Gdiplus::Pen* stick_pen = nullptr;
  // The memory context's own bitmap, selected back before the off-screen one is deleted.
  HGDIOBJ old_bitmap = nullptr;
};

LRESULT CALLBACK joystick_wndproc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The state of a stick control, or null for any other window.
JoystickControlState* joystick_state(HWND hwnd);

void joystick_create_resources(HWND hwnd, JoystickControlState& state);
void joystick_free_resources(HWND hwnd, JoystickControlState& state);
void joystick_update_colors(HWND hwnd, JoystickControlState& state);
void joystick_track(HWND hwnd, JoystickControlState& state);

#endif
