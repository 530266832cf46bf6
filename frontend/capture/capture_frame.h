#pragma once
// The capture's frame rules that need no window: a picture placed into a frame of another size, the
// capture size of a window, the audio rate of a DAC rate and the AI buffer that lies inside RDRAM.
// Frames and pictures are BGRA, 4 bytes a pixel, rows bottom-up, no padding.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/core_types.h"

namespace CaptureFrame {

// Copies the picture (pw x ph) into the frame (w x h) with the two top-left corners together: what
// lies outside the frame is cut off, what the picture does not cover is opaque black. A null picture
// leaves the whole frame black.
void place_picture(const uint8_t* picture, int32_t pw, int32_t ph, uint8_t* frame, int32_t w, int32_t h);

// Every alpha byte of `pixels` pixels set to 255.
void make_opaque(uint8_t* frame, size_t pixels);

// A client area's size rounded down to multiples of 4 (negative sizes count as 0).
int32_t round_down_4(int32_t side);

// The sample rate in Hz of a DAC rate register value: the system's clock / (dacrate + 1), unsigned.
// None for a system other than NTSC or PAL, for a register value whose + 1 wraps to 0 and for a
// quotient of 0: the caller keeps its previous rate.
std::optional<int32_t> audio_rate(CoreSystemType system, uint32_t dacrate);

// The bytes of an AI buffer (address as AI_DRAM_ADDR & 0xFFFFFF, length AI_LEN) that lie inside an
// RDRAM image of `rdram_size` bytes: the length that may be read from the address, 0 when the
// length is not positive as a signed number or the address lies outside.
size_t audio_bytes_inside(uint32_t address, uint32_t length, size_t rdram_size);

}  // namespace CaptureFrame
