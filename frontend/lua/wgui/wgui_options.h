#pragma once
// What wgui's argument forms mean, apart from the drawing: number truncation, the rectangle and flags
// of wgui.drawtext, the font of wgui.setfont and where wgui.drawimage puts an image. Portable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LuaCore::Wgui {

// The system's text-format flags that wgui.drawtext uses.
enum TextFlags : uint32_t {
  k_dt_center = 0x1,
  k_dt_right = 0x2,
  k_dt_vcenter = 0x4,
  k_dt_bottom = 0x8,
  k_dt_wordbreak = 0x10,
  k_dt_singleline = 0x20,
  k_dt_noclip = 0x100,
  k_dt_noprefix = 0x800,
  k_dt_word_ellipsis = 0x40000,
};

struct TextRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TextRect&) const = default;
};

// A number argument as wgui takes it: truncated toward zero to 32 bits (NaN gives 0, values beyond
// the range the nearest end).
int32_t to_int32(double v);

// The fields of wgui.drawtext's rectangle table, each as an integer (0 when missing or not one);
// has_r and has_w: fields "r" and "w" are not nil.
struct TextRectFields {
  int32_t l = 0, t = 0, r = 0, b = 0, w = 0, h = 0;
  bool has_r = false, has_w = false;
};

struct TextLayout {
  TextRect rect;
  uint32_t flags = 0;
};

// No table: a zero-size rectangle at (0, 0), not clipped. A table with r (or w): clipped to it.
// Each character of `format` adds (or, "n", removes) one flag; others are ignored.
TextLayout text_layout(const std::optional<TextRectFields>& rect, const std::optional<std::string_view>& format);

// A GDI font description.
struct FontSpec {
  int32_t height = 0;  // negative: the character height in pixels
  int32_t weight = 0;  // 0 the default weight, 700 bold
  bool italic = false, underline = false, strike_out = false, antialiased = false;
  std::string face;  // at most 31 characters
};

// wgui.setfont's size (points, truncated first) at `dpi_y` pixels per inch, face and style letters
// ("a" antialiased, "b" bold, "i" italic, "s" strike-out, "u" underline; others ignored).
FontSpec font_spec(double size, int32_t dpi_y, std::string_view face, std::string_view style);

// The system's multiply-divide: a × b / c rounded half away from zero; -1 when c is 0.
int32_t mul_div(int32_t a, int32_t b, int32_t c);

// Where wgui.drawimage puts the image: its destination, the part of it drawn (the whole image unless
// a source rectangle was given) and the rotation about the destination's centre, if any.
struct SourceRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
struct ImagePlacement {
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::optional<SourceRect> source;  // in image pixels
  std::optional<float> rotation;   // degrees, clockwise on screen
  int32_t cx = 0, cy = 0;          // the rotation's centre
};

enum class PlacementResult { draw, nothing, wrong_count };

// The numbers after the index (2, 3, 4 or 9 of them), for an image of width × height pixels.
PlacementResult image_placement(const double* args, int count, int32_t width, int32_t height, ImagePlacement& out);

}  // namespace LuaCore::Wgui
