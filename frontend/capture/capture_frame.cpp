/*
 * Holds stateless arithmetic for captures: fitting pictures into frames, rounding sizes, deriving
 * audio rates and bounding audio reads. Unusable input yields zero, an empty optional or an
 * untouched frame.
 */
#include "frontend/capture/capture_frame.h"

#include <algorithm>
#include <cstring>

namespace CaptureFrame {

void place_picture(const uint8_t* picture, int32_t pw, int32_t ph, uint8_t* frame, int32_t w, int32_t h) {
  if (!frame || w <= 0 || h <= 0) return;
  const size_t row = static_cast<size_t>(w) * 4;
  const int32_t rows = picture ? std::clamp(ph, 0, h) : 0;
  const int32_t cols = picture ? std::clamp(pw, 0, w) : 0;
  // Rows lie bottom-up: the picture's top row is its last row in memory, and so is the frame's.
  for (int32_t top = 0; top < h; ++top) {
    uint8_t* dst = frame + static_cast<size_t>(h - 1 - top) * row;
    int32_t x = 0;
    if (top < rows) {
      // Indexed from ph, not rows, so clipping drops the picture's bottom: with ph 6 and h 4,
      // memory rows 5 to 2 are copied.
      const uint8_t* src = picture + static_cast<size_t>(ph - 1 - top) * static_cast<size_t>(pw) * 4;
      std::memcpy(dst, src, static_cast<size_t>(cols) * 4);
      x = cols;
    }
    for (; x < w; ++x) {
      uint8_t* px = dst + static_cast<size_t>(x) * 4;
      px[0] = px[1] = px[2] = 0;
      px[3] = 255;
    }
  }
}

void make_opaque(uint8_t* frame, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) frame[i * 4 + 3] = 255;
}

int32_t round_down_4(int32_t side) {
  return side <= 0 ? 0 : side - side % 4;
}

std::optional<int32_t> audio_rate(CoreSystemType system, uint32_t dacrate) {
  uint32_t clock;
  switch (system) {
    case CoreSystemType::NTSC: clock = 48681812; break;
    case CoreSystemType::PAL: clock = 49656530; break;
    default: return std::nullopt;
  }
  const uint32_t divisor = dacrate + 1;  // the register's 32 bits: 0xFFFFFFFF wraps to 0
  if (divisor == 0) return std::nullopt;
  // For NTSC and dacrate 1103 this is 48681812 / 1104 = 44095, the fraction dropped.
  const uint32_t rate = clock / divisor;
  if (rate == 0) return std::nullopt;
  return static_cast<int32_t>(rate);
}

size_t audio_bytes_inside(uint32_t address, uint32_t length, size_t rdram_size) {
  if (static_cast<int32_t>(length) <= 0 || address >= rdram_size) return 0;
  // Address 0x7FFFF0 with length 0x40 in 0x800000 bytes gives 0x10. The check above keeps the
  // subtraction from wrapping.
  return std::min<size_t>(length, rdram_size - address);
}

}  // namespace CaptureFrame
