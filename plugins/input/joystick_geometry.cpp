/*
 * Converts between the stick's value and the control's pixels in both directions. A drag goes
 * through joystick_track_point, which scales the cursor to stick units, takes off the grab offset
 * and then limits the result; the wheel steps a given point directly and wraps it. No state is
 * kept here, so the caller holds the current point and the grab offset.
 */
#include "plugins/input/joystick_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::optional<JoystickPoint> joystick_mouse_units(int cx, int cy, int width, int height) {
  const int hw = width / 2;
  const int hh = height / 2;
  // Sizes 0 and 1 both halve to 0, which would be a division by zero below. With width 100, cx 75
  // gives 25 * 128 / 50 = 64.
  if (hw == 0 || hh == 0) return std::nullopt;
  return JoystickPoint{((cx - hw) * 128) / hw, -(((cy - hh) * 128) / hh)};
}

JoystickPoint joystick_limit(JoystickPoint raw) {
  // A real division: with whole numbers the limit would engage only from 254 on and the point would
  // be clamped per axis, away from the direction the mouse points in.
  auto extent = [](int v) {
    return v > 0 ? static_cast<float>(v) / 127.0f : static_cast<float>(-v) / 128.0f;
  };
  // The worse axis sets one divisor for both: (254, 100) gives g = 2 and becomes (127, 50).
  const float g = std::max(extent(raw.x), extent(raw.y));
  if (g > 1.0f) {
    raw.x = static_cast<int32_t>(std::round(static_cast<float>(raw.x) / g));
    raw.y = static_cast<int32_t>(std::round(static_cast<float>(raw.y) / g));
  }
  // The dead zone works per axis: 7 becomes 0, 8 stays.
  auto axis = [](int v) { return std::abs(v) < 8 ? 0 : std::clamp(v, -128, 127); };
  return {axis(raw.x), axis(raw.y)};
}

std::optional<JoystickPoint> joystick_track_point(int cx, int cy, int width, int height, int32_t drag_mode,
                                                  JoystickPoint grab_offset) {
  std::optional<JoystickPoint> raw = joystick_mouse_units(cx, cy, width, height);
  if (!raw) return std::nullopt;
  // Subtracted before the limit, so the offset must be in unlimited stick units too.
  if (drag_mode == joystick_drag_relative) {
    raw->x -= grab_offset.x;
    raw->y -= grab_offset.y;
  }
  return joystick_limit(*raw);
}

JoystickPoint joystick_wheel(JoystickPoint p, int delta, bool ctrl, bool shift) {
  const int d = delta > 0 ? 1 : -1;
  if (ctrl) {
    p.y -= d;
  } else if (shift) {
    const double theta = d * 5.0 * std::numbers::pi / 180.0;
    const double x = p.x, y = p.y;
    // Truncation pulls the point toward the centre: one step up turns (100, 0) into (99, 8).
    p.x = static_cast<int32_t>(std::trunc(x * std::cos(theta) - y * std::sin(theta)));
    p.y = static_cast<int32_t>(std::trunc(x * std::sin(theta) + y * std::cos(theta)));
  } else {
    p.x += d;
  }
  // Keeps -127..128: 129 comes back as -127, and -128 as 128.
  auto wrap = [](int v) {
    int r = (v + 127) % 256;
    if (r < 0) r += 256;
    return r - 127;
  };
  return {wrap(p.x), wrap(p.y)};
}

JoystickTip joystick_tip(JoystickPoint p, float w, float h) {
  return {static_cast<float>(p.x) / 128.0f * w / 2.0f + w / 2.0f,
          -static_cast<float>(p.y) / 128.0f * h / 2.0f + h / 2.0f};
}

JoystickColors joystick_colors(uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const double luminance = 0.299 * r + 0.587 * g + 0.114 * b;
  const bool dark = luminance < 128.0;
  // Both branches stay within 0..255, so no channel spills into its neighbour: dark 0 gives 63,
  // light 255 gives 192.
  auto shade = [dark](uint32_t c) { return dark ? c + 63 - c / 4 : c - c / 4; };
  JoystickColors colors;
  colors.background = 0xFF000000u | (r << 16) | (g << 8) | b;
  colors.border = 0xFF000000u | (shade(r) << 16) | (shade(g) << 8) | shade(b);
  colors.fill = dark ? 0xFF1E1E1Eu : 0xFFFFFFFFu;
  colors.stick = dark ? 0xFF4040FFu : 0xFF0000FFu;
  return colors;
}
