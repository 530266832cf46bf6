#pragma once
// 2xSaI texture scaler: doubles a texture in both directions. One form per texel format; texels are
// compared as whole words and averaged channel by channel through masks. Outside the image the
// neighbourhood wraps around, or repeats the edge when the column or row clamp flag is non-zero.
// The target holds (2 * width) x (2 * height) texels in rows of exactly 2 * width; it must not
// overlap the source. A width or height of 0 writes nothing.
#include <cstdint>

// 16-bit GL_RGBA4 texels: four 4-bit channels.
void texfilter_2xsai_rgba4(const uint16_t* src, uint16_t* dst, uint16_t width, uint16_t height,
                           int32_t clamp_x, int32_t clamp_y);
// 16-bit GL_RGB5_A1 texels: 5-bit colour channels at bits 11-15, 6-10, 1-5 and alpha at bit 0.
void texfilter_2xsai_rgb5a1(const uint16_t* src, uint16_t* dst, uint16_t width, uint16_t height,
                            int32_t clamp_x, int32_t clamp_y);
// 32-bit GL_RGBA8 texels: four 8-bit channels.
void texfilter_2xsai_rgba8(const uint32_t* src, uint32_t* dst, uint16_t width, uint16_t height,
                           int32_t clamp_x, int32_t clamp_y);

// The two averages of each form (exposed for tests).
uint32_t sai_blend2_rgba8(uint32_t p, uint32_t q);
uint32_t sai_blend4_rgba8(uint32_t p, uint32_t q, uint32_t s, uint32_t u);
uint16_t sai_blend2_rgb5a1(uint16_t p, uint16_t q);
uint16_t sai_blend4_rgb5a1(uint16_t p, uint16_t q, uint16_t s, uint16_t u);
uint16_t sai_blend2_rgba4(uint16_t p, uint16_t q);
uint16_t sai_blend4_rgba4(uint16_t p, uint16_t q, uint16_t s, uint16_t u);
