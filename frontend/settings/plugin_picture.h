#pragma once
// The plugins page's pictures are drawn black on white; to sit on either theme, white becomes
// transparent and every other pixel is taken back out of its blend with white (inverted for the dark
// theme), as premultiplied ARGB.
#include <cstddef>
#include <cstdint>

namespace PluginPicture {

// One pixel as premultiplied ARGB: alpha in the top byte, then red, green, blue.
std::uint32_t convert_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool invert);

// `count` pixels of blue, green, red and an ignored fourth byte into premultiplied ARGB.
void convert_pixels(const std::uint8_t* bgrx, std::size_t count, std::uint32_t* argb, bool invert);

}  // namespace PluginPicture
