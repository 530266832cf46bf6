// wgui's portable readings: colour strings for GDI and GDI+, wgui.drawtext's rectangle and format
// letters, wgui.setfont's font, and where wgui.drawimage puts an image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frontend/lua/wgui/wgui_color.h"
#include "frontend/lua/wgui/wgui_options.h"

using namespace LuaCore::Wgui;

// The flag picks the form: false gives GDI's 0x00BBGGRR, true gives GDI+'s 0xAARRGGBB, so #102030
// reads as 0x302010 or 0xFF102030. Short forms double each digit (#123 is #112233). Four and eight
// digits end with alpha, so #1234 is 0x44112233 for GDI+, while GDI reads 0. Unknown text gives
// black, opaque for GDI+, and names are case-sensitive: 'Red' is unknown.
TEST(WguiColor, GdiAndGdiplusForms) {
  struct Case {
    const char* text;
    uint32_t gdi, gdiplus;
  };
  const Case cases[] = {
      {"#f00", 0x0000FF, 0xFFFF0000},      {"#F00", 0x0000FF, 0xFFFF0000},
      {"#FF0000", 0x0000FF, 0xFFFF0000},   {"#ffffff", 0xFFFFFF, 0xFFFFFFFF},
      {"#123", 0x332211, 0xFF112233},      {"#1234", 0, 0x44112233},
      {"#11223344", 0, 0x44112233},        {"#102030", 0x302010, 0xFF102030},
      {"#zz0000", 0, 0xFF000000},          {"#12", 0, 0xFF000000},
      {"#", 0, 0xFF000000},                {"", 0, 0xFF000000},
      {"red", 0x0000FF, 0xFFFF0000},       {"Red", 0, 0xFF000000},
      {"clear", 0, 0x00000000},            {"orange", 0x0080FF, 0xFFFF8000},
      {"teal", 0x80FF00, 0xFF00FF80},      {"purple", 0xFF0080, 0xFF8000FF},
      {"gray", 0x808080, 0xFF808080},      {"null", 0, 0xFF000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_color(c.text, false), c.gdi) << c.text;
    EXPECT_EQ(parse_color(c.text, true), c.gdiplus) << c.text;
  }
  // The cases above try only some of the names, so a name added or dropped shows up through this
  // count.
  EXPECT_EQ(color_names.size(), 13u);
}

TEST(WguiOptions, DrawTextRectangleAndFormat) {
  // The flags used without format letters; no-clip is among them only while the rectangle gives
  // neither r nor w.
  const uint32_t unclipped = k_dt_wordbreak | k_dt_noclip | k_dt_noprefix;
  const uint32_t clipped = k_dt_wordbreak | k_dt_noprefix;
  struct Case {
    std::optional<TextRectFields> rect;
    std::optional<std::string_view> format;
    TextRect want_rect;
    uint32_t want_flags;
  };
  TextRectFields lt;
  lt.l = 5, lt.t = 5;
  TextRectFields wh = lt;
  // Sizes count from the corner: l 5 and w 20 give right 25, t 5 and h 10 give bottom 15.
  wh.w = 20, wh.h = 10, wh.has_w = true;
  TextRectFields rb = lt;
  rb.r = 40, rb.b = 30, rb.has_r = true, rb.w = 99, rb.has_w = true;  // r wins over w
  TextRectFields r_only = lt;
  r_only.r = 40, r_only.has_r = true;  // b missing reads as 0
  const Case cases[] = {
      {std::nullopt, std::nullopt, {0, 0, 0, 0}, unclipped},
      {lt, std::nullopt, {5, 5, 0, 0}, unclipped},
      {wh, std::nullopt, {5, 5, 25, 15}, clipped},
      {rb, std::nullopt, {5, 5, 40, 30}, clipped},
      {r_only, std::nullopt, {5, 5, 40, 0}, clipped},
      {lt, "bcersv", {5, 5, 0, 0},
       unclipped | k_dt_bottom | k_dt_center | k_dt_word_ellipsis | k_dt_right | k_dt_singleline | k_dt_vcenter},
      {wh, "n", {5, 5, 25, 15}, k_dt_noprefix},
      {wh, "ltxz", {5, 5, 25, 15}, clipped},
  };
  // Letters add to the default flags, except n, which takes word-break away; l, t, x and z change
  // nothing.
  for (const Case& c : cases) {
    const TextLayout got = text_layout(c.rect, c.format);
    EXPECT_EQ(got.rect, c.want_rect) << (c.format ? *c.format : "-");
    EXPECT_EQ(got.flags, c.want_flags) << (c.format ? *c.format : "-");
  }
}

TEST(WguiOptions, FontFromSizeFaceAndStyle) {
  const FontSpec bxi = font_spec(12, 96, "Arial", "bxi");
  // The size in points times dpi over 72, negated: 12 * 96 / 72 is 16.
  EXPECT_EQ(bxi.height, -16);
  EXPECT_EQ(bxi.weight, 700);
  EXPECT_TRUE(bxi.italic);
  EXPECT_FALSE(bxi.underline || bxi.strike_out || bxi.antialiased);
  EXPECT_EQ(bxi.face, "Arial");

  const FontSpec plain = font_spec(12.9, 144, "MS Gothic", "");  // size truncated to 12 first
  EXPECT_EQ(plain.height, -24);
  EXPECT_EQ(plain.weight, 0);
  EXPECT_FALSE(plain.italic);

  const FontSpec asu = font_spec(9, 96, std::string(40, 'x'), "asu");
  EXPECT_EQ(asu.height, -12);
  EXPECT_TRUE(asu.antialiased && asu.strike_out && asu.underline);
  // The 40 characters are cut to 31, which leaves room for the terminating zero in GDI's
  // 32-character face field.
  EXPECT_EQ(asu.face.size(), 31u);

  // The system's rounding: half away from zero.
  EXPECT_EQ(mul_div(10, 3, 4), 8);
  EXPECT_EQ(mul_div(-10, 3, 4), -8);
  EXPECT_EQ(mul_div(7, 96, 72), 9);
  // A zero divisor is answered with -1 instead of a division.
  EXPECT_EQ(mul_div(1, 1, 0), -1);
}

// Values beyond the range clamp to the nearest limit and NaN gives 0; a plain cast of either would
// be undefined in C++.
TEST(WguiOptions, NumbersTruncateTowardZero) {
  EXPECT_EQ(to_int32(2.9), 2);
  EXPECT_EQ(to_int32(-2.9), -2);
  EXPECT_EQ(to_int32(std::nan("")), 0);
  EXPECT_EQ(to_int32(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(to_int32(-std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::min());
}

// The count picks the form: 2 is a position, 3 adds a scale, 4 has a width and height instead, 9
// adds a source rectangle and an angle in degrees.
TEST(WguiOptions, ImagePlacementByArgumentCount) {
  ImagePlacement at;
  const double natural[] = {3, 4};
  ASSERT_EQ(image_placement(natural, 2, 30, 20, at), PlacementResult::draw);
  EXPECT_EQ(at.x, 3);
  EXPECT_EQ(at.w, 30);
  EXPECT_EQ(at.h, 20);
  EXPECT_FALSE(at.source || at.rotation);

  const double scaled[] = {0, 0, 0.5};
  ASSERT_EQ(image_placement(scaled, 3, 31, 20, at), PlacementResult::draw);
  // 31 * 0.5 is 15.5, truncated to 15.
  EXPECT_EQ(at.w, 15);
  EXPECT_EQ(at.h, 10);
  const double scale0[] = {0, 0, 0};
  EXPECT_EQ(image_placement(scale0, 3, 30, 20, at), PlacementResult::nothing);

  const double stretched[] = {1, 2, 10, 0.5};  // a height truncating to 0
  EXPECT_EQ(image_placement(stretched, 4, 30, 20, at), PlacementResult::nothing);

  const double rotated[] = {10, 20, 31, 41, 1, 2, 3, 4, 90};
  ASSERT_EQ(image_placement(rotated, 9, 30, 20, at), PlacementResult::draw);
  ASSERT_TRUE(at.source && at.rotation);
  EXPECT_EQ(at.source->w, 3);
  EXPECT_EQ(*at.rotation, 90.0f);
  // The centre uses integer halves: 10 + 31 / 2 is 25 and 20 + 41 / 2 is 40.
  EXPECT_EQ(at.cx, 25);
  EXPECT_EQ(at.cy, 40);
  // The 90 degrees left in at by the call above must be cleared too, since at is reused.
  for (const double turn : {0.0, 360.0, 720.5, -360.0}) {
    const double whole[] = {0, 0, 10, 10, 0, 0, 10, 10, turn};
    ASSERT_EQ(image_placement(whole, 9, 30, 20, at), PlacementResult::draw) << turn;
    EXPECT_FALSE(at.rotation) << turn;
  }
  const double src0[] = {0, 0, 10, 10, 0, 0, 0, 10, 0};
  EXPECT_EQ(image_placement(src0, 9, 30, 20, at), PlacementResult::nothing);

  const double any[9] = {};
  // The array holds nine values, so a count of 10 has to be refused before the values are read.
  for (const int count : {0, 1, 5, 6, 7, 8, 10})
    EXPECT_EQ(image_placement(any, count, 30, 20, at), PlacementResult::wrong_count) << count;
}
