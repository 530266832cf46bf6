#pragma once
// Texel readers by format and size, and the conversions of a texture in texture memory, or of a
// background image in RDRAM, into 32-bit RGBA (bytes R, G, B, A). Render thread only.
#include <cstdint>

// One texture of the cache; the cache sizes it and fills every member, the conversion reads them
// (and may move `tmem` to 0, see texcache_convert_tmem).
struct CachedTexture {
  uint32_t gl_name = 0;
  uint32_t crc = 0;
  float offset_s = 0, offset_t = 0;
  uint32_t mask_s = 0, mask_t = 0;
  uint32_t clamp_s = 0, clamp_t = 0;
  uint32_t mirror_s = 0, mirror_t = 0;
  uint32_t line = 0;
  uint32_t size = 0, format = 0;
  uint32_t tmem = 0;
  uint32_t palette = 0;
  uint32_t width = 0, height = 0;
  uint32_t clamp_width = 0, clamp_height = 0;
  uint32_t gl_width = 0, gl_height = 0;
  float scale_s = 0, scale_t = 0;
  float shift_scale_s = 0, shift_scale_t = 0;
  uint32_t bytes = 0;
  CachedTexture* older = nullptr;
  CachedTexture* newer = nullptr;
};

// A reader returns texel s of the row that starts at byte `row` of `data` as A << 24 | B << 16 |
// G << 8 | R. `odd` is 2 for rows stored with exchanged words, else 0. Every byte index is ANDed with
// `mask` (4095 in texture memory, so rows wrap at its end). Palettes come from texture memory.
using TexelReader = uint32_t (*)(const uint8_t* data, uint32_t mask, uint32_t row, uint32_t s, uint32_t odd,
                                 uint32_t palette);

struct TexelFormatRow {
  TexelReader reader;
  uint32_t max_texels;  // the most texels texture memory holds in this format
  uint32_t line_shift;  // log2 of texels per 64-bit word
};

// The row for a size and format code. Sizes are taken modulo 4; formats 5 to 7 have no reader and
// take the limits of their size's RGBA row.
const TexelFormatRow& texel_format(uint32_t size, uint32_t format);
// The reader conversion uses: the table's, or the intensity-alpha palette readers for CI textures
// when both palette-type bits of the other modes are set.
TexelReader texel_reader(uint32_t size, uint32_t format);

uint32_t texel_zero(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ci4_rgba16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ci4_ia16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ci8_rgba16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ci8_ia16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ia4(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_i4(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ia8(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_i8(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_rgba16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_ia16(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t texel_rgba32(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// A background image in RDRAM, as the background commands describe it.
struct BackgroundImage {
  uint32_t address = 0, width = 0, height = 0, format = 0, size = 0, palette = 0;
};

// Converts t from texture memory with its masks, mirrors and clamps and hands the image to
// texcache_upload_filtered. A texture whose bytes would run past the end of texture memory from its
// start is read from offset 0 (t->tmem becomes 0).
void texcache_convert_tmem(CachedTexture* t);
// Converts a background image; rows and columns past the image repeat its last ones, bytes past the
// end of RDRAM read as 0.
void texcache_convert_background(CachedTexture* t, const BackgroundImage& image);
