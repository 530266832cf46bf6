// The dark theme's pure decisions: when dark applies, both palettes, the check/radio state table,
// the tab minimum size and the message-box button strip.
#include "frontend/views/dark_mode_rules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace WinDarkMode::rules;

TEST(DarkApplies, ThemeSupportSystemSettingAndHighContrast) {
  struct Case {
    int theme;
    bool supported;
    bool apps_dark;
    bool high_contrast;
    bool expected;
  };
  const Case cases[] = {
      // Light is light whatever the system says.
      {0, true, true, false, false},
      {0, false, false, false, false},
      // Dark applies even under high contrast and without the system's answer.
      {1, true, false, false, true},
      {1, true, true, true, true},
      {1, false, false, true, true},
      // Following the system needs support, a dark apps setting and no high contrast.
      {2, true, true, false, true},
      {2, true, true, true, false},
      {2, true, false, false, false},
      {2, false, true, false, false},
      // An unknown theme is light.
      {3, true, true, false, false},
      {-1, true, true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dark_applies(c.theme, c.supported, c.apps_dark, c.high_contrast), c.expected)
        << "theme " << c.theme << " supported " << c.supported << " apps dark " << c.apps_dark
        << " high contrast " << c.high_contrast;
  }
}

TEST(Palette, DarkAndLightColours) {
  const Colour button_face = 0x00F0F0F0;
  const PaletteColours dark = palette_colours(true, button_face);
  const PaletteColours light = palette_colours(false, button_face);
  struct Row {
    const char* name;
    Colour PaletteColours::*member;
    Colour dark;
    Colour light;
  };
  const Row rows[] = {
      {"background", &PaletteColours::background, 0x383838, button_face},
      {"text", &PaletteColours::text, 0xFFFFFF, 0x000000},
      {"inverted_text", &PaletteColours::inverted_text, 0x000000, 0xFFFFFF},
      {"control", &PaletteColours::control, 0x1E1E1E, 0xFFFFFF},
      {"edit", &PaletteColours::edit, 0x1E1E1E, 0xFFFFFF},
      {"highlight", &PaletteColours::highlight, 0x505050, 0xF3F3F3},
      {"hot", &PaletteColours::hot, 0x5F5F5F, 0xF9F9F9},
      {"disabled_text", &PaletteColours::disabled_text, 0x808080, 0xA0A0A0},
      {"group_frame", &PaletteColours::group_frame, 0x646464, 0xB4B4B4},
      {"status_top_line", &PaletteColours::status_top_line, 0x3C3C3C, 0xC8C8C8},
      {"status_separator", &PaletteColours::status_separator, 0x505050, 0xB4B4B4},
      {"size_grip", &PaletteColours::size_grip, 0x787878, 0xB4B4B4},
  };
  static_assert(sizeof(PaletteColours) == std::size(rows) * sizeof(Colour), "every member has a row");
  for (const Row& r : rows) {
    EXPECT_EQ(dark.*r.member, r.dark) << r.name;
    EXPECT_EQ(light.*r.member, r.light) << r.name;
  }
  // The light background is the system colour handed in, not a fixed grey.
  EXPECT_EQ(palette_colours(false, 0x00123456).background, 0x00123456u);
}

TEST(CheckRadioState, StateTable) {
  struct Case {
    bool radio;
    int check;
    bool enabled;
    bool hot;
    int expected;
  };
  const Case cases[] = {
      // Radio buttons.
      {true, check_unchecked, true, false, 1},
      {true, check_unchecked, true, true, 2},
      {true, check_checked, true, false, 5},
      {true, check_checked, true, true, 6},
      {true, check_checked, false, false, 8},
      {true, check_checked, false, true, 8},
      {true, check_unchecked, false, true, 4},
      // A radio button knows no mixed state: it draws as unchecked.
      {true, check_indeterminate, true, true, 2},
      {true, check_indeterminate, false, false, 4},
      // Check boxes.
      {false, check_unchecked, true, false, 1},
      {false, check_unchecked, true, true, 2},
      {false, check_checked, true, false, 5},
      {false, check_checked, true, true, 6},
      {false, check_indeterminate, true, false, 9},
      {false, check_indeterminate, true, true, 10},
      {false, check_checked, false, true, 8},
      {false, check_indeterminate, false, false, 12},
      {false, check_indeterminate, false, true, 12},
      {false, check_unchecked, false, false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_radio_state(c.radio, c.check, c.enabled, c.hot), c.expected)
        << (c.radio ? "radio" : "check box") << " check " << c.check << " enabled " << c.enabled << " hot "
        << c.hot;
  }
}

TEST(TabMinSize, GrowsOnlyTheShortSide) {
  EXPECT_EQ(tab_min_size(60, 24), std::nullopt);
  EXPECT_EQ(tab_min_size(120, 30), std::nullopt);
  EXPECT_EQ(tab_min_size(59, 24), (Size{60, 24}));
  EXPECT_EQ(tab_min_size(80, 18), (Size{80, 24}));
  EXPECT_EQ(tab_min_size(10, 10), (Size{60, 24}));
  EXPECT_EQ(tab_min_size(0, 0), (Size{60, 24}));
}

TEST(MessageBoxStrip, FromPushButtons) {
  const Rect client{0, 0, 300, 120};
  // No buttons: an empty strip at the bottom.
  EXPECT_TRUE(message_box_strip(client, {}).empty());

  // One row of buttons 10 pixels above the bottom: the strip starts 10 pixels above them.
  const std::vector<Rect> row{{100, 85, 175, 108}, {185, 85, 260, 110}};
  EXPECT_EQ(message_box_strip(client, row), (Rect{0, 75, 300, 120}));

  // The topmost button sets the top; the last one's bottom sets the margin.
  const std::vector<Rect> uneven{{10, 70, 80, 95}, {90, 80, 160, 100}};
  EXPECT_EQ(message_box_strip(client, uneven), (Rect{0, 50, 300, 120}));

  // A button rectangle reaching past the top never moves the strip above the client.
  const std::vector<Rect> tall{{10, 5, 80, 20}};
  EXPECT_EQ(message_box_strip(client, tall).top, 0);
}
