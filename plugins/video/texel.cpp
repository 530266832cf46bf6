// Texel readers, the format table and the two conversions into RGBA8.
#include "plugins/video/texel.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_state.h"

namespace {

constexpr uint32_t kGlRgba8 = 0x8058, kGlUnsignedByte = 0x1401;

// The channels are not masked here, so each argument must already lie in 0 to 255, or it spills
// into the next one.
uint32_t pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return a << 24 | b << 16 | g << 8 | r;
}

// Repeats the top three bits at the bottom so that the full range is reached: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
uint32_t expand5(uint32_t f) {
  return (f << 3) | (f >> 2);
}

// Red is shifted down without a mask, so `c` must fit 16 bits. 0xF801 has red 31 and the alpha bit
// set and gives 0xFF0000FF, opaque red.
uint32_t rgba5551(uint32_t c) {
  return pack(expand5(c >> 11), expand5((c >> 6) & 31), expand5((c >> 1) & 31), (c & 1) ? 255 : 0);
}

// Entries lie 8 bytes apart and only the first two bytes, high byte first, are read: entry 17 is
// at 136 bytes past the palette offset.
uint32_t palette_entry(uint32_t n) {
  const uint32_t at = TMEM_PALETTE_OFFSET + 8 * (n & 0xFF);
  return uint32_t(rdp.tmem[at]) << 8 | rdp.tmem[at + 1];
}

uint32_t ia16_value(uint32_t v) {
  const uint32_t i = v >> 8, a = v & 0xFF;
  return pack(i, i, i, a);
}

// Two texels share a byte, the even one in the high half. `odd` of 2 becomes an XOR of 4 on the
// byte index, which exchanges the 32-bit halves of each 64-bit word: s = 5 reads byte 2 normally
// and byte 6 in an exchanged row.
uint32_t nibble(const uint8_t* data, uint32_t mask, uint32_t row, uint32_t s, uint32_t odd) {
  const uint8_t b = data[(row + ((s >> 1) ^ (odd * 2))) & mask];
  return (s & 1) ? b & 0xF : b >> 4;
}

uint32_t byte8(const uint8_t* data, uint32_t mask, uint32_t row, uint32_t s, uint32_t odd) {
  return data[(row + (s ^ (odd * 2))) & mask];
}

// The XOR is on the texel index, so 2 texels make the same 4-byte exchange as in the narrower
// readers: s = 1 with `odd` 2 reads bytes 6 and 7.
uint32_t half16(const uint8_t* data, uint32_t mask, uint32_t row, uint32_t s, uint32_t odd) {
  const uint32_t at = row + 2 * (s ^ odd);
  return uint32_t(data[at & mask]) << 8 | data[(at + 1) & mask];
}

// Row numbers come from 32-bit values, so none can equal this and the first row is sure to be
// loaded.
constexpr uint64_t kNoRow = ~uint64_t(0);

// Five formats for each size in turn, indexed by size * 5 + format; the order of the entries is
// therefore fixed. Format 0 at 4 and 8 bits uses the same palette readers as CI.
const TexelFormatRow kTable[20] = {
    {texel_ci4_rgba16, 4096, 4}, {texel_zero, 8192, 4},       {texel_ci4_rgba16, 4096, 4},
    {texel_ia4, 8192, 4},        {texel_i4, 8192, 4},         {texel_ci8_rgba16, 2048, 3},
    {texel_zero, 4096, 0},       {texel_ci8_rgba16, 2048, 3}, {texel_ia8, 4096, 3},
    {texel_i8, 4096, 3},         {texel_rgba16, 2048, 2},     {texel_zero, 2048, 2},
    {texel_zero, 2048, 0},       {texel_ia16, 2048, 2},       {texel_zero, 2048, 0},
    {texel_rgba32, 1024, 2},     {texel_zero, 1024, 0},       {texel_zero, 1024, 0},
    {texel_zero, 1024, 0},       {texel_zero, 1024, 0},
};
// Formats 5-7 per size: no reader, the limits of the size's RGBA row.
const TexelFormatRow kUnknown[4] = {
    {texel_zero, 4096, 4}, {texel_zero, 2048, 3}, {texel_zero, 2048, 2}, {texel_zero, 1024, 2}};

// One axis of the coordinate map, in 16-bit arithmetic: masked, mirrored and clamped.
struct AxisMap {
  uint16_t extent, mask_bits, mirror_bit;
  // The clamp comes before the mask, while the mirror bit is tested on the unclamped coordinate.
  // With width 8, mask 3 and mirroring, the extent is 16, the bits 7 and the mirror bit 8:
  // coordinate 9 becomes 7 ^ 1 = 6, and 15 becomes 0.
  uint16_t operator()(uint16_t c) const {
    const uint16_t clamped = std::min<uint16_t>(c, uint16_t(extent - 1));
    return uint16_t(((c & mirror_bit) ? mask_bits : 0) ^ (clamped & mask_bits));
  }
};

// Without a mask nothing wraps or mirrors, and the smaller of the two extents limits the
// coordinate. With one, the clamp extent counts only if clamping is on; otherwise the limit is the
// width, doubled under mirroring to leave room for the reflected half.
AxisMap axis_map(uint32_t width, uint32_t clamp_width, uint32_t mask, uint32_t clamp, uint32_t mirror) {
  if (mask == 0) return {uint16_t(std::min(width, clamp_width)), 0xFFFF, 0};
  mask &= 15;
  const auto bits = uint16_t((1u << mask) - 1), mirror_bit = uint16_t(mirror ? 1u << mask : 0);
  if (clamp) return {uint16_t(clamp_width), bits, mirror_bit};
  return {uint16_t(mirror ? 2 * width : width), bits, mirror_bit};
}

// The trailing parentheses zero the pixels; texcache_convert_background relies on this for an
// empty image. Widening to size_t first keeps the product out of 32-bit arithmetic.
std::unique_ptr<uint8_t[]> new_image(const CachedTexture* t) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[size_t(t->gl_width) * t->gl_height * 4]());
}

// Written byte by byte, so memory holds R, G, B, A whatever the host's byte order.
void store(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

}  // namespace

uint32_t texel_zero(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
// `p` picks one of 16 banks of 16 entries: palette 2 with nibble 5 reads entry 37.
uint32_t texel_ci4_rgba16(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t p) {
  return rgba5551(palette_entry(16 * (p & 15) + nibble(d, m, row, s, odd)));
}
uint32_t texel_ci4_ia16(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t p) {
  return ia16_value(palette_entry(16 * (p & 15) + nibble(d, m, row, s, odd)));
}
uint32_t texel_ci8_rgba16(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  return rgba5551(palette_entry(byte8(d, m, row, s, odd)));
}
uint32_t texel_ci8_ia16(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  return ia16_value(palette_entry(byte8(d, m, row, s, odd)));
}
// Three bits of intensity and one of alpha. Adding 3 before the division rounds to nearest: nibble
// 5 has intensity 2, (510 + 3) / 7 = 73, and is opaque.
uint32_t texel_ia4(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  const uint32_t n = nibble(d, m, row, s, odd);
  const uint32_t i = ((n >> 1) * 255 + 3) / 7;
  return pack(i, i, i, (n & 1) ? 255 : 0);
}
// Multiplying by 17 repeats the nibble, 0xA to 0xAA, and alpha takes the intensity too.
uint32_t texel_i4(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  const uint32_t i = nibble(d, m, row, s, odd) * 17;
  return pack(i, i, i, i);
}
uint32_t texel_ia8(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  const uint32_t b = byte8(d, m, row, s, odd);
  const uint32_t i = (b >> 4) * 17;
  return pack(i, i, i, (b & 15) * 17);
}
uint32_t texel_i8(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  const uint32_t i = byte8(d, m, row, s, odd);
  return pack(i, i, i, i);
}
uint32_t texel_rgba16(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  return rgba5551(half16(d, m, row, s, odd));
}
uint32_t texel_ia16(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  return ia16_value(half16(d, m, row, s, odd));
}
// At 4 bytes a texel, an `odd` of 2 moves the read by 8 bytes, so whole 64-bit words change
// places: s = 1 reads from byte 12.
uint32_t texel_rgba32(const uint8_t* d, uint32_t m, uint32_t row, uint32_t s, uint32_t odd, uint32_t) {
  const uint32_t at = row + 4 * (s ^ odd);
  return pack(d[at & m], d[(at + 1) & m], d[(at + 2) & m], d[(at + 3) & m]);
}

const TexelFormatRow& texel_format(uint32_t size, uint32_t format) {
  size &= 3;
  return format <= 4 ? kTable[size * 5 + format] : kUnknown[size];
}

// Only the CI format switches palette type; format 0 at 4 or 8 bits keeps the RGBA palette reader.
// Any CI size other than 4-bit takes the 8-bit reader.
TexelReader texel_reader(uint32_t size, uint32_t format) {
  const bool ia_palette = ((rdp.other_mode_high >> 14) & 3) == 3;
  if (format == TEXEL_CI && ia_palette) return (size & 3) == TEXEL_4BIT ? texel_ci4_ia16 : texel_ci8_ia16;
  return texel_format(size, format).reader;
}

void texcache_convert_tmem(CachedTexture* t) {
  // Set before the upload, which multiplies it by the square of the enlargement factor when a
  // filter runs: 64 x 64 gives 16384, or 65536 after doubling.
  t->bytes = t->gl_width * t->gl_height * 4;
  const TexelReader reader = texel_reader(t->size, t->format);
  const AxisMap map_s = axis_map(t->width, t->clamp_width, t->mask_s, t->clamp_s, t->mirror_s);
  const AxisMap map_t = axis_map(t->height, t->clamp_height, t->mask_t, t->clamp_t, t->mirror_t);
  // The size code doubles the bytes at each step from half a byte: 32 x 32 texels of 16 bits (code
  // 2) are 1024 << 2 >> 1 = 2048 bytes.
  const uint64_t texture_bytes = (uint64_t(t->height) * t->width << (t->size & 3)) >> 1;
  if (texture_bytes + uint64_t(t->tmem) * 8 > TMEM_SIZE) t->tmem = 0;
  // `line` counts 64-bit words, and rows of 32-bit texels advance by twice as many: a line of 8 is
  // 64 bytes, or 128 for them.
  const uint64_t stride = uint64_t(t->line) * 8 * ((t->size & 3) == TEXEL_32BIT ? 2 : 1);

  std::unique_ptr<uint8_t[]> image = new_image(t);
  // The column map is the same for every row, so it is worked out once.
  std::vector<uint16_t> columns(t->gl_width);
  for (uint32_t j = 0; j < t->gl_width; ++j) columns[j] = map_s(uint16_t(j));
  uint8_t* out = image.get();
  for (uint32_t i = 0; i < t->gl_height; ++i) {
    const uint16_t tr = map_t(uint16_t(i));
    const uint32_t row = tmem_wrap(uint64_t(t->tmem) * 8 + tr * stride);
    // Taken from the mapped source row, not the output row, because a mirrored or wrapped row must
    // be read the way it was stored.
    const uint32_t odd = (tr & 1) ? 2 : 0;
    for (uint32_t j = 0; j < t->gl_width; ++j, out += 4)
      store(out, reader(rdp.tmem, TMEM_SIZE - 1, row, columns[j], odd, t->palette));
  }
  // Ownership passes with release(); the upload frees the pixels.
  texcache_upload_filtered(t, image.release(), kGlRgba8, kGlUnsignedByte);
}

void texcache_convert_background(CachedTexture* t, const BackgroundImage& image) {
  t->bytes = t->gl_width * t->gl_height * 4;
  const TexelReader reader = texel_reader(image.size, image.format);
  std::unique_ptr<uint8_t[]> pixels = new_image(t);
  // An empty image stays transparent black; the `- 1` limits below would also wrap around for a
  // zero size.
  if (image.width != 0 && image.height != 0) {
    const uint64_t bytes_per_row = (uint64_t(image.width) << (image.size & 3)) >> 1;
    // One source row at a time. The row is read on past its bytes_per_row into RDRAM, as from a copy
    // of the whole image: the last 4-bit texel of an odd width lies beyond them.
    std::vector<uint8_t> row(bytes_per_row + 8);
    uint64_t loaded = kNoRow;
    uint8_t* out = pixels.get();
    for (uint32_t i = 0; i < t->gl_height; ++i) {
      const uint64_t r = std::min(i, image.height - 1);
      // Rows repeated past the image's end reuse the buffer instead of reading RDRAM again.
      if (r != loaded) {
        // Without this, a row that starts past the 8 MiB limit would show the previous row's
        // texels.
        std::fill(row.begin(), row.end(), uint8_t(0));
        const uint64_t at = image.address + r * bytes_per_row;
        if (at < 0x800000)
          rdram_read_bytes(row.data(), uint32_t(at), uint32_t(std::min<uint64_t>(row.size(), 0x800000)));
        loaded = r;
      }
      // The buffer holds one plain row, hence row 0, no exchange and a mask that wraps nothing.
      for (uint32_t j = 0; j < t->gl_width; ++j, out += 4)
        store(out, reader(row.data(), ~0u, 0, std::min(j, image.width - 1), 0, image.palette));
    }
  }
  texcache_upload_filtered(t, pixels.release(), kGlRgba8, kGlUnsignedByte);
}
