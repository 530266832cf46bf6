/*
 * Turns the loosely typed arguments of the drawing bindings into exact values without touching Lua
 * or a drawing surface. to_int32 is the common base: font_spec and image_placement pass their
 * numbers through it, and font_spec also scales by mul_div. The functions keep no state, so they
 * can be called in any order.
 */
#include "frontend/lua/wgui/wgui_options.h"

#include <cmath>
#include <limits>

namespace LuaCore::Wgui {

int32_t to_int32(double v) {
  // NaN compares false with both limits, so without this test it would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

TextLayout text_layout(const std::optional<TextRectFields>& rect, const std::optional<std::string_view>& format) {
  TextLayout out;
  out.flags = k_dt_wordbreak | k_dt_noclip | k_dt_noprefix;
  if (rect) {
    out.rect.left = rect->l;
    out.rect.top = rect->t;
    // r wins when both r and w are present, and w and h are then ignored. A table with neither
    // keeps right and bottom at 0 and stays unclipped.
    if (rect->has_r) {
      out.rect.right = rect->r;
      out.rect.bottom = rect->b;
      out.flags = k_dt_wordbreak | k_dt_noprefix;
    } else if (rect->has_w) {
      // Added as unsigned so that an overflow wraps instead of being undefined. With l = 10 and w
      // = 100 the right edge is 110.
      out.rect.right = static_cast<int32_t>(static_cast<uint32_t>(rect->l) + static_cast<uint32_t>(rect->w));
      out.rect.bottom = static_cast<int32_t>(static_cast<uint32_t>(rect->t) + static_cast<uint32_t>(rect->h));
      out.flags = k_dt_wordbreak | k_dt_noprefix;
    }
  }
  if (format) {
    for (const char c : *format) {
      switch (c) {
        case 'b': out.flags |= k_dt_bottom; break;
        case 'c': out.flags |= k_dt_center; break;
        case 'e': out.flags |= k_dt_word_ellipsis; break;
        case 'n': out.flags &= ~static_cast<uint32_t>(k_dt_wordbreak); break;
        case 'r': out.flags |= k_dt_right; break;
        case 's': out.flags |= k_dt_singleline; break;
        case 'v': out.flags |= k_dt_vcenter; break;
        default: break;
      }
    }
  }
  return out;
}

int32_t mul_div(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const uint64_t ap = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
  const uint64_t ac = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  // Works on magnitudes: adding half the divisor before dividing rounds halves away from zero once
  // the sign is restored. For 10 × 96 / 72 this is (960 + 36) / 72 = 13.
  const uint64_t q = (ap + ac / 2) / ac;
  if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  return negative ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

FontSpec font_spec(double size, int32_t dpi_y, std::string_view face, std::string_view style) {
  FontSpec f;
  // At 96 pixels per inch, size 12.9 is cut to 12, giving 12 × 96 / 72 = 16 and a height of -16.
  f.height = -mul_div(to_int32(size), dpi_y, 72);
  f.face = std::string(face.substr(0, 31));
  for (const char c : style) {
    switch (c) {
      case 'a': f.antialiased = true; break;
      case 'b': f.weight = 700; break;
      case 'i': f.italic = true; break;
      case 's': f.strike_out = true; break;
      case 'u': f.underline = true; break;
      default: break;
    }
  }
  return f;
}

PlacementResult image_placement(const double* args, int count, int32_t width, int32_t height, ImagePlacement& out) {
  out = {};
  switch (count) {
    case 2:
      out.x = to_int32(args[0]), out.y = to_int32(args[1]), out.w = width, out.h = height;
      return PlacementResult::draw;
    case 3: {
      const float s = static_cast<float>(args[2]);
      // Only a scale of exactly zero draws nothing. A scale of 1.5 makes a 64 × 48 image 96 × 72.
      if (s == 0) return PlacementResult::nothing;
      out.x = to_int32(args[0]), out.y = to_int32(args[1]);
      out.w = to_int32(static_cast<double>(static_cast<float>(width) * s));
      out.h = to_int32(static_cast<double>(static_cast<float>(height) * s));
      return PlacementResult::draw;
    }
    case 4:
      out.x = to_int32(args[0]), out.y = to_int32(args[1]), out.w = to_int32(args[2]), out.h = to_int32(args[3]);
      return out.w == 0 || out.h == 0 ? PlacementResult::nothing : PlacementResult::draw;
    case 9: {
      out.x = to_int32(args[0]), out.y = to_int32(args[1]), out.w = to_int32(args[2]), out.h = to_int32(args[3]);
      const SourceRect src{to_int32(args[4]), to_int32(args[5]), to_int32(args[6]), to_int32(args[7])};
      if (out.w == 0 || out.h == 0 || src.w == 0 || src.h == 0) return PlacementResult::nothing;
      out.source = src;
      const float rotate = static_cast<float>(args[8]);
      // The angle is truncated before the test, so 0.5 and 720 both leave the image unrotated,
      // while 450 is passed on unchanged.
      if (to_int32(rotate) % 360 != 0) {
        out.rotation = rotate;
        out.cx = out.x + out.w / 2;
        out.cy = out.y + out.h / 2;
      }
      return PlacementResult::draw;
    }
    default: return PlacementResult::wrong_count;
  }
}

}  // namespace LuaCore::Wgui
