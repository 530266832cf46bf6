// The stick control's arithmetic: mouse to stick (square limit in the mouse's direction, dead zone,
// relative drag, controls too small to track), the wheel and the colour rule.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/input/joystick_geometry.h"

namespace {

constexpr JoystickPoint k_none{};

JoystickPoint track(int cx, int cy, int size = 131, int32_t mode = joystick_drag_primary,
                    JoystickPoint offset = k_none) {
  auto p = joystick_track_point(cx, cy, size, size, mode, offset);
  EXPECT_TRUE(p.has_value());
  return p.value_or(JoystickPoint{-999, -999});
}

TEST(Joystick, CornersLandOnTheSquaresEdgeInTheirDirection) {
  EXPECT_EQ(track(130, 0), (JoystickPoint{127, 127}));
  EXPECT_EQ(track(0, 130), (JoystickPoint{-128, -128}));
  EXPECT_EQ(track(65, 65), (JoystickPoint{0, 0}));
  // Outside the control (a captured drag): the point keeps its direction instead of being clamped
  // per axis, which would give (127, 80) here.
  EXPECT_EQ(track(65 + 102, 65 - 41), (JoystickPoint{127, 51}));  // raw (200, 80)
  EXPECT_EQ(joystick_limit({200, 80}), (JoystickPoint{127, 51}));
  EXPECT_EQ(joystick_limit({-150, -150}), (JoystickPoint{-128, -128}));
  EXPECT_EQ(joystick_limit({254, 100}), (JoystickPoint{127, 50}));
  EXPECT_EQ(joystick_limit({-256, 128}), (JoystickPoint{-128, 64}));
  EXPECT_EQ(joystick_limit({127, -128}), (JoystickPoint{127, -128}));
}

TEST(Joystick, DeadZoneAroundTheCentre) {
  const struct {
    JoystickPoint raw, want;
  } cases[] = {
      {{7, -7}, {0, 0}},
      {{8, -8}, {8, -8}},
      {{-7, 100}, {0, 100}},
      {{100, 3}, {100, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(joystick_limit(c.raw), c.want) << c.raw.x << "," << c.raw.y;
  // Within 7 units of the centre through the mouse: (65 + 3) is 5 units right.
  EXPECT_EQ(track(68, 65).x, 0);
  EXPECT_EQ(track(70, 65).x, 9);
}

TEST(Joystick, RelativeDragMovesByTheMouseWithoutAJump) {
  // The stick is at (40, -30); the middle press at the centre takes the offset that keeps it there.
  const JoystickPoint at{40, -30};
  auto press = joystick_mouse_units(65, 65, 131, 131);
  ASSERT_TRUE(press);
  const JoystickPoint offset{press->x - at.x, press->y - at.y};
  EXPECT_EQ(track(65, 65, 131, joystick_drag_relative, offset), at);
  // Ten pixels right and up move it by ten pixels' worth.
  EXPECT_EQ(track(75, 55, 131, joystick_drag_relative, offset), (JoystickPoint{59, -11}));
  // The same mouse position in an absolute drag would jump to the mouse.
  EXPECT_EQ(track(75, 55), (JoystickPoint{19, 19}));
}

TEST(Joystick, TooSmallToTrack) {
  for (auto [w, h] : {std::pair{1, 131}, {131, 1}, {0, 0}, {1, 1}})
    EXPECT_FALSE(joystick_track_point(0, 0, w, h, joystick_drag_primary, k_none)) << w << "x" << h;
  EXPECT_TRUE(joystick_track_point(0, 0, 2, 2, joystick_drag_primary, k_none));
}

TEST(Joystick, Wheel) {
  EXPECT_EQ(joystick_wheel({127, 0}, 120, false, false), (JoystickPoint{128, 0}));
  EXPECT_EQ(joystick_wheel({128, 0}, 120, false, false), (JoystickPoint{-127, 0}));
  EXPECT_EQ(joystick_wheel({-127, 0}, -120, false, false), (JoystickPoint{128, 0}));
  EXPECT_EQ(joystick_wheel({5, 5}, 120, true, false), (JoystickPoint{5, 4}));  // forward moves down
  EXPECT_EQ(joystick_wheel({5, 5}, -120, true, true), (JoystickPoint{5, 6}));  // Ctrl before Shift

  JoystickPoint p{100, 0};
  p = joystick_wheel(p, 120, false, true);
  EXPECT_EQ(p, (JoystickPoint{99, 8}));
  for (int i = 0; i < 3; ++i) p = joystick_wheel(p, 120, false, true);
  const double degrees = std::atan2(p.y, p.x) * 180.0 / 3.14159265358979;
  EXPECT_NEAR(degrees, 20.0, 1.5);
  EXPECT_LT(std::hypot(p.x, p.y), 100.0);  // each step truncates
  // Backward rotates clockwise.
  EXPECT_EQ(joystick_wheel({100, 0}, -120, false, true), (JoystickPoint{99, -8}));
}

TEST(Joystick, TipPosition) {
  const JoystickTip centre = joystick_tip({0, 0}, 130, 130);
  EXPECT_FLOAT_EQ(centre.x, 65);
  EXPECT_FLOAT_EQ(centre.y, 65);
  const JoystickTip corner = joystick_tip({128, 128}, 130, 130);
  EXPECT_FLOAT_EQ(corner.x, 130);
  EXPECT_FLOAT_EQ(corner.y, 0);
  EXPECT_FLOAT_EQ(joystick_tip({-64, -64}, 130, 130).y, 97.5f);
}

TEST(Joystick, ColoursFollowTheBackground) {
  const JoystickColors dark = joystick_colors(0x383838);
  EXPECT_EQ(dark.background, 0xFF383838u);
  EXPECT_EQ(dark.fill, 0xFF1E1E1Eu);
  EXPECT_EQ(dark.stick, 0xFF4040FFu);
  EXPECT_EQ(dark.border, 0xFF696969u);
  const JoystickColors light = joystick_colors(0xF0F0F0);
  EXPECT_EQ(light.fill, 0xFFFFFFFFu);
  EXPECT_EQ(light.stick, 0xFF0000FFu);
  EXPECT_EQ(light.border, 0xFFB4B4B4u);
  // The luminance weighs green most: pure green is light, pure blue dark.
  EXPECT_EQ(joystick_colors(0x00FF00).fill, 0xFFFFFFFFu);
  EXPECT_EQ(joystick_colors(0x0000FF).fill, 0xFF1E1E1Eu);
  EXPECT_EQ(joystick_colors(0x0000FF).border, 0xFF3F3FFFu);
  EXPECT_EQ(joystick_colors(0xFFFFFF).border, 0xFFC0C0C0u);
}

}  // namespace
