// The eight tile descriptors and the texture-memory loads: load tile, load block and load palette.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/video/gbi.h"
#include "plugins/video/gbi_crc.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_plugin.h"

namespace {

// Keeps the tile descriptors and copies texels or palette entries from RDRAM into rdp.tmem. Each
// load stores its coordinates in the descriptor, finds the source address from rdp.texture_image,
// and checks or trims against the bounds of both memories before it copies, so a refused load
// leaves texture memory untouched. Line, tmem and size come from the descriptor, so rdp_set_tile
// has to run before a load. The texture cache picks up the results through rdp.tmem, the palette
// CRCs and rdp.load_tile.
const uint8_t* rdram_bytes() {
  return reinterpret_cast<const uint8_t*>(vid_host()->rdram);
}

// Coordinates arrive in quarter texels: the floats keep the fraction and the integers drop it, so
// 6 gives ul_s 1.5 and uls 1.
void store_coordinates(RdpTile& t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  t.ul_s = a / 4.0f;
  t.ul_t = b / 4.0f;
  t.lr_s = c / 4.0f;
  t.lr_t = d / 4.0f;
  t.uls = (a >> 2) & 0x3FF;
  t.ult = (b >> 2) & 0x3FF;
  t.lrs = (c >> 2) & 0x3FF;
  t.lrt = (d >> 2) & 0x3FF;
}

// Where the texture image's texel (s, t) starts in RDRAM; 64 bits, so no sum wraps under a bound.
uint64_t image_start(uint32_t s, uint32_t t) {
  const RdpTextureImage& im = rdp.texture_image;
  // A texel takes 4 << size bits, hence the shift up and the halving: s = 5 adds 10 bytes at 16
  // bits per texel.
  return uint64_t(t) * im.bytes_per_row + im.address + ((uint64_t(s) << im.size) >> 1);
}

void swap_row(uint8_t* p, uint32_t words, uint32_t size) {
  if (size == TEXEL_32BIT)
    tmem_swap_halves64(p, words);
  else
    tmem_swap_halves32(p, words);
}

}  // namespace

// Bytes sit in reversed order inside each 32-bit host word, so byte a is found at a ^ 3; dst
// receives them in console order. Bytes past the end of RDRAM read as zero.
void rdram_read_bytes(uint8_t* dst, uint32_t address, uint32_t count) {
  const uint8_t* src = rdram_bytes();
  uint64_t a = address;
  const uint64_t end = a + count;
  const uint64_t inside = std::min<uint64_t>(end, VID_RDRAM_SIZE);
  // Whole host words in the middle, byte by byte at the ragged ends.
  while (a < inside && (a & 3)) *dst++ = src[a++ ^ 3];
  for (; a + 4 <= inside; a += 4, dst += 4) {
    dst[0] = src[a + 3];
    dst[1] = src[a + 2];
    dst[2] = src[a + 1];
    dst[3] = src[a];
  }
  while (a < inside) *dst++ = src[a++ ^ 3];
  if (a < end) std::memset(dst, 0, size_t(end - a));
}

void tmem_swap_halves32(uint8_t* p, uint32_t words) {
  for (uint32_t w = 0; w < words; ++w, p += 8)
    for (int k = 0; k < 4; ++k) std::swap(p[k], p[k + 4]);
}

void tmem_swap_halves64(uint8_t* p, uint32_t words) {
  // Words are exchanged in pairs, so with an odd count the last one stays as it is.
  for (uint32_t w = 0; w + 1 < words; w += 2, p += 16)
    for (int k = 0; k < 8; ++k) std::swap(p[k], p[k + 8]);
}

uint32_t tmem_crc32(uint32_t seed, uint64_t offset, uint32_t length) {
  const uint32_t start = tmem_wrap(offset);
  if (uint64_t(start) + length <= TMEM_SIZE) return crc32_update(seed, rdp.tmem + start, length);
  // A run that passes the end of texture memory goes on at its start, so it is gathered into one
  // buffer before the CRC is taken.
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = rdp.tmem[tmem_wrap(uint64_t(start) + i)];
  return crc32_update(seed, bytes.data(), length);
}

void rdp_set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem,
                  uint32_t palette, uint32_t cm_t, uint32_t mask_t, uint32_t shift_t, uint32_t cm_s,
                  uint32_t mask_s, uint32_t shift_s) {
  RdpTile& t = rdp.tiles[tile & 7];
  t.format = format & 7;
  t.size = size & 3;
  if (t.format == TEXEL_RGBA && t.size <= TEXEL_8BIT) t.format = TEXEL_CI;
  t.line = line & 0x1FF;
  t.tmem = tmem & 0x1FF;
  t.palette = palette & 0xF;
  t.cm_t = cm_t & 3;
  t.mask_t = mask_t & 0xF;
  t.shift_t = shift_t & 0xF;
  t.cm_s = cm_s & 3;
  t.mask_s = mask_s & 0xF;
  t.shift_s = shift_s & 0xF;
  // Without a mask there is no period to repeat, so the clamp bit is forced on.
  if (t.mask_s == 0) t.cm_s |= 2;
  if (t.mask_t == 0) t.cm_t |= 2;
}

void rdp_set_tile_size(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
  store_coordinates(rdp.tiles[tile & 7], uls, ult, lrs, lrt);
  rdp.dirty |= RDP_DIRTY_TILE;
}

void rdp_load_tile(uint32_t tile, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  RdpTile& t = rdp.tiles[tile & 7];
  store_coordinates(t, a, b, c, d);
  rdp.dirty |= RDP_DIRTY_TILE;
  // Set before the early returns, so texcache_size_tile sees this descriptor even when the copy is
  // refused. It points into rdp.tiles and so follows later changes to the descriptor.
  rdp.load_tile = &t;
  if (t.line == 0) return;

  const uint64_t start = image_start(t.uls, t.ult);
  // Widths are the 32-bit differences of the Part's arithmetic: an lrs below uls gives a row near
  // 2^32 texels, which the 64-bit bounds below then refuse.
  const uint64_t row_bytes = (uint64_t(uint32_t(t.lrs - t.uls + 1)) << t.size) >> 1;
  const uint64_t rows = uint32_t(t.lrt - t.ult + 1);
  const uint64_t stride = uint64_t(t.line) * 8 * (t.size == TEXEL_32BIT ? 2 : 1);
  const uint64_t dest = uint64_t(t.tmem) * 8;
  const uint64_t bytes_per_row = rdp.texture_image.bytes_per_row;
  // Either factor past 4096 already fails the texture-memory bound; refusing it first keeps the
  // product from overflowing.
  if (row_bytes != 0 && rows != 0 && (row_bytes > TMEM_SIZE || rows > TMEM_SIZE)) return;
  if (start + row_bytes * rows > VID_RDRAM_SIZE || dest + row_bytes * rows > TMEM_SIZE) return;
  if (rows > 0) {
    if (start + (rows - 1) * bytes_per_row + row_bytes > VID_RDRAM_SIZE) return;
    // The last even row and the last odd row are the farthest writes of their kind.
    const uint64_t last_even = (rows - 1) & ~uint64_t(1);
    if (dest + last_even * stride + row_bytes > TMEM_SIZE) return;
    if (rows > 1) {
      // With 5 rows the farthest are row 4 (even) and row 3 (odd). An odd row is bounded by the
      // larger of its bytes and the stride, because swap_row exchanges the whole stride.
      const uint64_t last_odd = ((rows - 1) & 1) ? rows - 1 : rows - 2;
      if (dest + last_odd * stride + std::max(row_bytes, stride) > TMEM_SIZE) return;
    }
  }
  for (uint64_t i = 0; i < rows; ++i) {
    uint8_t* to = rdp.tmem + dest + i * stride;
    rdram_read_bytes(to, uint32_t(start + i * bytes_per_row), uint32_t(row_bytes));
    if (i & 1) swap_row(to, t.size == TEXEL_32BIT ? 2 * t.line : t.line, t.size);
  }
  rdp.texture_mode = TEXMODE_TMEM;
  rdp.loaded_by_tile = 1;
  rdp.dirty |= RDP_DIRTY_TMEM;
}

void rdp_load_block(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
  RdpTile& t = rdp.tiles[tile & 7];
  // The last argument is dxt, so lrt and lr_t hold no coordinate after a block load;
  // loaded_by_tile = 0 makes texcache_size_tile use the line width instead.
  store_coordinates(t, uls, ult, lrs, dxt);
  rdp.dirty |= RDP_DIRTY_TILE;
  rdp.load_tile = &t;

  const uint64_t bytes = ((uint64_t(lrs & 0xFFF) + 1) << t.size) >> 1;
  if (bytes == 0) return;
  const uint64_t start = image_start(uls & 0xFFF, ult & 0xFFF);
  const uint64_t dest = uint64_t(t.tmem) * 8;
  if (start + bytes > VID_RDRAM_SIZE || dest + bytes > TMEM_SIZE) return;
  if (dxt == 0) {
    rdram_read_bytes(rdp.tmem + dest, uint32_t(start), uint32_t(bytes));
  } else {
    // dxt is the share of a line, in 1/2048, that one 64-bit word covers, so this is 2048 / dxt
    // rounded up: 256 gives 8 words, 300 gives 7.
    const uint32_t line_words = (dxt + 2047) / dxt;
    const uint64_t line_bytes = uint64_t(line_words) * 8;
    const uint64_t lines = bytes / line_bytes;  // none when a line is longer than the block
    for (uint64_t j = 0; j < lines; ++j) {
      uint8_t* to = rdp.tmem + dest + j * line_bytes;
      rdram_read_bytes(to, uint32_t(start + j * line_bytes), uint32_t(line_bytes));
      if (j & 1) swap_row(to, line_words, t.size);
    }
  }
  rdp.texture_mode = TEXMODE_TMEM;
  rdp.loaded_by_tile = 0;
  rdp.dirty |= RDP_DIRTY_TMEM;
}

void rdp_load_tlut(uint32_t tile, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  RdpTile& t = rdp.tiles[tile & 7];
  store_coordinates(t, a, b, c, d);
  rdp.dirty |= RDP_DIRTY_TILE;

  const uint64_t start = image_start(t.uls, t.ult);
  if (t.tmem > 511 || start + 4 > VID_RDRAM_SIZE) return;
  const uint64_t area = uint64_t(uint32_t(t.lrs - t.uls + 1)) * uint32_t(t.lrt - t.ult + 1);
  // Stops at the requested area, the end of texture memory or the end of RDRAM, whichever comes
  // first. The check above keeps the last subtraction from wrapping.
  const uint64_t count = std::min({area, uint64_t(512 - t.tmem), (VID_RDRAM_SIZE - start - 2) / 2});
  const uint8_t* src = rdram_bytes();
  for (uint64_t e = 0; e < count; e += 16) {
    const uint64_t batch_end = std::min<uint64_t>(e + 16, count);
    for (uint64_t n = e; n < batch_end; ++n) {
      const uint64_t from = start + 2 * n;
      uint8_t* to = rdp.tmem + (t.tmem + n) * 8;
      to[0] = src[from ^ 3];
      to[1] = src[(from + 1) ^ 3];
    }
    // Words 256 to 511 hold sixteen palettes of 16 entries, one entry per word, so 128 bytes each:
    // word 272 starts palette 1.
    if (t.tmem + e >= 256) {
      const uint64_t p = (t.tmem + e - 256) >> 4;
      rdp.palette_crc[p] = crc32_update_tlut(0xFFFFFFFF, rdp.tmem + TMEM_PALETTE_OFFSET + 128 * p, 16);
    }
  }
  uint8_t crcs[64];
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) crcs[i * 4 + k] = uint8_t(rdp.palette_crc[i] >> (8 * k));
  // Covers all sixteen palette CRCs, so a change to one palette also changes the identity of 8-bit
  // indexed textures.
  rdp.tlut_crc = crc32_update(0xFFFFFFFF, crcs, 64);
  rdp.dirty |= RDP_DIRTY_TMEM;
}
