/*
 * Takes the white back out of each pixel, using its smallest channel as the share of white.
 */
#include "frontend/settings/plugin_picture.h"

#include <algorithm>

namespace PluginPicture {

std::uint32_t convert_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool invert) {
  const unsigned m = std::min({r, g, b});
  // White has no ink; leaving here also keeps the divisor 255 - m above zero.
  if (m == 255) return 0;
  const unsigned a = 255 - m;
  const auto channel = [&](unsigned c) {
    // For 255, 55, 55, m is 55 and a is 200: red gives 255, stored as 200, and the others 0.
    // Inverted, red gives 0 and the others 200.
    unsigned v = std::min(255u, (c - m) * 255 / (255 - m));
    if (invert) v = 255 - v;
    return v * a / 255;
  };
  return (a << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

void convert_pixels(const std::uint8_t* bgrx, std::size_t count, std::uint32_t* argb, bool invert) {
  for (std::size_t i = 0; i < count; ++i, bgrx += 4) argb[i] = convert_pixel(bgrx[2], bgrx[1], bgrx[0], invert);
}

}  // namespace PluginPicture
