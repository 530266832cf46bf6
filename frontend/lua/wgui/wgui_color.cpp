/*
 * Splits a colour string into four channels, then packs them in the byte order the caller wants.
 * parse_color hands the text to read, which goes by a leading # and the length, or else looks the
 * whole string up in color_names. The known and has_alpha flags travel with the channels, so that
 * the choice of fallback is left to the packing step.
 */
#include "frontend/lua/wgui/wgui_color.h"

namespace LuaCore::Wgui {

const std::unordered_map<std::string, uint32_t> color_names = {
    {"white", 0xFFFFFFFF}, {"black", 0xFF000000},  {"clear", 0x00000000},      {"gray", 0xFF808080},
    {"red", 0xFF0000FF},   {"orange", 0xFF0080FF}, {"yellow", 0xFF00FFFF},     {"chartreuse", 0xFF00FF80},
    {"green", 0xFF00FF00}, {"teal", 0xFF80FF00},   {"cyan", 0xFFFFFF00},       {"blue", 0xFFFF0000},
    {"purple", 0xFFFF0080},
};

namespace {

// Anything but a hexadecimal digit counts as 0.
uint32_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

struct Rgba {
  uint32_t r = 0, g = 0, b = 0, a = 255;
  bool known = false;     // a form the parser knows
  bool has_alpha = false;  // written with an alpha digit pair (GDI refuses those)
};

Rgba read(std::string_view s) {
  Rgba c;
  if (!s.empty() && s[0] == '#') {
    const size_t n = s.size();
    if (n == 4 || n == 5) {
      // Multiplying by 17 doubles the digit: a is 10, and 10 * 17 = 170 = 0xAA.
      c.r = hex_digit(s[1]) * 17, c.g = hex_digit(s[2]) * 17, c.b = hex_digit(s[3]) * 17;
      if (n == 5) c.a = hex_digit(s[4]) * 17, c.has_alpha = true;
      c.known = true;
    } else if (n == 7 || n == 9) {
      auto pair = [&](size_t i) { return hex_digit(s[i]) * 16 + hex_digit(s[i + 1]); };
      c.r = pair(1), c.g = pair(3), c.b = pair(5);
      if (n == 9) c.a = pair(7), c.has_alpha = true;
      c.known = true;
    }
    return c;
  }
  const auto it = color_names.find(std::string(s));
  if (it == color_names.end()) return c;
  const uint32_t v = it->second;
  // Orange, 0xFF0080FF, gives r 255, g 128, b 0 and a 255.
  c.r = v & 0xFF, c.g = (v >> 8) & 0xFF, c.b = (v >> 16) & 0xFF, c.a = v >> 24;
  c.known = true;
  return c;
}

}  // namespace

uint32_t parse_color(std::string_view text, bool for_gdiplus) {
  const Rgba c = read(text);
  if (for_gdiplus) return c.known ? c.a << 24 | c.r << 16 | c.g << 8 | c.b : 0xFF000000u;
  // "#FF000080" is therefore 0 for GDI but 0x80FF0000 for GDI+. The name "clear" does not set
  // has_alpha; its channels are simply 0.
  if (!c.known || c.has_alpha) return 0;
  return c.r | c.g << 8 | c.b << 16;
}

}  // namespace LuaCore::Wgui
