// The stick control's arithmetic, apart from its window: mouse position to stick, the wheel, where the
// tip is drawn and the colours that follow the parent's background. Coordinates: X positive to the
// right, Y positive upward, -128..127 (a wheel step may give 128, whose byte reads -128).
#pragma once
#include <cstdint>
#include <optional>

struct JoystickPoint {
  int32_t x = 0, y = 0;
  bool operator==(const JoystickPoint&) const = default;
};

// Drag modes: none, primary button, sticky drag (right button), relative drag (middle button).
enum JoystickDrag : int32_t {
  joystick_drag_none = 0,
  joystick_drag_primary = 1,
  joystick_drag_sticky = 2,
  joystick_drag_relative = 3
};

// The cursor (client coordinates) in stick units before any limit; nothing for a control whose half
// width or half height is 0 (laid out or minimised to nothing).
std::optional<JoystickPoint> joystick_mouse_units(int cx, int cy, int width, int height);
// A raw point limited to the square (keeping its direction), with the dead zone and the clamp.
JoystickPoint joystick_limit(JoystickPoint raw);
// The stick position a tracked cursor gives in a drag mode (the relative drag subtracts its grab
// offset); nothing when the control is too small to track.
std::optional<JoystickPoint> joystick_track_point(int cx, int cy, int width, int height, int32_t drag_mode,
                                                  JoystickPoint grab_offset);
// One wheel step (delta > 0: turned away from the user): Ctrl moves Y, Shift rotates by 5°, else X.
JoystickPoint joystick_wheel(JoystickPoint p, int delta, bool ctrl, bool shift);

// Where the tip lies in a W × H field (W, H = client size - 1).
struct JoystickTip {
  float x = 0, y = 0;
};
JoystickTip joystick_tip(JoystickPoint p, float w, float h);

// The colours for a background (0xRRGGBB): opaque ARGB.
struct JoystickColors {
  uint32_t background = 0, fill = 0, stick = 0, border = 0;
};
JoystickColors joystick_colors(uint32_t rgb);
