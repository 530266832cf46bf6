// The texture cache's list, sizing, identity, lookup, binding and eviction.
#include "plugins/video/texcache.h"

#include <algorithm>
#include <vector>

#include "plugins/video/gbi.h"
#include "plugins/video/gbi_crc.h"
#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_plugin.h"

// Turns texture memory or a background image into OpenGL textures and reuses them while their
// contents and layout match. A lookup sizes the tile, takes a CRC of its texels and palette, and
// walks a doubly linked list from the most recently bound entry; a miss allocates an entry,
// converts the texels, binds it and adds its bytes to the total. Eviction happens only on
// allocation, from the oldest end. The list, the byte total and the current entries are plain
// globals without a lock, and texcache_init has to run first, with an OpenGL context current.
CachedTexture* texcache_newest = nullptr;
CachedTexture* texcache_oldest = nullptr;
uint32_t texcache_bytes = 0;
// The entry last bound to each texture unit. It is shielded from eviction, and release clears it
// so that no dangling pointer stays behind.
CachedTexture* texcache_current[2] = {nullptr, nullptr};
// A 2x2 texture of zeros for units without a tile. It sits in the list like other entries, but
// lookups and eviction pass over it.
CachedTexture* texcache_placeholder = nullptr;
uint32_t texcache_filter_mode = FILTER_NONE;
// The source for texcache_load_background; it has to be filled in before an update in
// TEXMODE_BACKGROUND.
BackgroundImage bg_image;

namespace {

// Texture memory holds at most 8192 texels (4-bit), so no texture read from it has a row or column
// longer than 4096 texels or eight times that many texels in all; only inverted tiles and loads
// (lower-right before upper-left) compute more, and such extents are cut to these.
constexpr uint32_t kMaxExtent = 4096;
constexpr uint32_t kMaxTexels = 65536;

// A missing neighbour means t is at that end of the list, so the end pointer moves instead. The
// entry itself is not freed.
void unlink(CachedTexture* t) {
  (t->older ? t->older->newer : texcache_oldest) = t->newer;
  (t->newer ? t->newer->older : texcache_newest) = t->older;
  t->older = t->newer = nullptr;
}

// t must not be in the list already. In an empty list it becomes both ends.
void link_newest(CachedTexture* t) {
  t->older = texcache_newest;
  t->newer = nullptr;
  if (texcache_newest) texcache_newest->newer = t;
  texcache_newest = t;
  if (!texcache_oldest) texcache_oldest = t;
}

void release(CachedTexture* t) {
  unlink(t);
  if (t->gl_name && gl.DeleteTextures) gl.DeleteTextures(1, &t->gl_name);
  // The subtraction is capped at the running total, so the unsigned count cannot wrap below zero.
  texcache_bytes -= std::min(texcache_bytes, t->bytes);
  if (texcache_current[0] == t) texcache_current[0] = nullptr;
  if (texcache_current[1] == t) texcache_current[1] = nullptr;
  delete t;
}

bool evictable(const CachedTexture* t) {
  return t != texcache_placeholder && t != texcache_current[0] && t != texcache_current[1];
}

// Shifts 1 to 10 divide the coordinate and 11 to 15 multiply it: 2 gives 1/4, 11 gives 32 and 15
// gives 2.
float shift_scale(uint32_t shift) {
  if (shift == 0) return 1.0f;
  if (shift <= 10) return 1.0f / float(1u << shift);
  return float(1u << (16 - std::min<uint32_t>(shift, 16)));
}

// The smallest k with 2^k >= extent: 100 gives 7, 64 gives 6, and 0 or 1 gives 0. The limit of 31
// keeps the shift defined.
uint32_t mask_for(uint32_t extent) {
  uint32_t k = 0;
  while (k < 31 && (1u << k) < extent) ++k;
  return extent < 2 ? 0 : k;
}

RdpTile* unit_tile(uint32_t unit) {
  return unit == 0 ? geom.texture.tile0 : geom.texture.tile1;
}

// Indexed texels look different under another palette, so the palette's CRC is mixed in. A 4-bit
// texture depends on its own palette alone and survives changes to the others; an 8-bit one
// depends on all of them.
uint32_t palette_term(uint32_t crc, uint32_t format, uint32_t size, uint32_t palette) {
  if (format != TEXEL_CI) return crc;
  uint32_t value;
  if (size == TEXEL_8BIT)
    value = rdp.tlut_crc;
  else if (size == TEXEL_4BIT)
    value = rdp.palette_crc[palette & 15];
  else
    return crc;
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return crc32_update(crc, bytes, 4);
}

}  // namespace

// Rounds up: 5 gives 8, and 0 gives 1. Without the upper stop, a larger v would shift p to 0 and
// the loop would never end.
uint32_t texcache_pow2(uint32_t v) {
  uint32_t p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Picks the texture's size from the mask, the tile, the texture rectangle or the last load, in
// that order, taking the first that fits the format's texel limit. It also rewrites the clamp bits
// and masks in T, so callers must read those after this call.
TexcacheExtent texcache_size_tile(RdpTile& T, const RdpTile& L, uint32_t texture_mode) {
  const TexelFormatRow& row = texel_format(T.size, T.format);
  const uint32_t max = row.max_texels;
  auto small = [max](uint32_t texels) { return texels <= max; };

  TexcacheExtent e;
  uint32_t mask_width = 1u << T.mask_s, mask_height = 1u << T.mask_t;
  // Masks are at most 15, so the product stays within 2^30 and cannot overflow.
  const uint32_t mask_size = mask_width * mask_height;
  const uint32_t tile_width = T.lrs - T.uls + 1, tile_height = T.lrt - T.ult + 1;
  const uint32_t line_width = T.line << row.line_shift;
  // A line of 0 gives a width of 0, which must not be used as a divisor.
  const uint32_t line_height = line_width ? std::min(tile_height, max / line_width) : 0;
  const uint32_t load_width = L.lrs - L.uls + 1, load_height = L.lrt - L.ult + 1;
  // After a block load L.lrt comes from dxt and is no coordinate, so the load's own extent is used
  // only after a tile load; otherwise the line length decides.
  const uint32_t last_width = rdp.loaded_by_tile ? load_width : line_width;
  const uint32_t last_height = rdp.loaded_by_tile ? load_height : line_height;
  const bool masked_s = T.mask_s != 0 && small(mask_size), masked_t = T.mask_t != 0 && small(mask_size);

  if (texture_mode == TEXMODE_TEXRECT) {
    const uint32_t rw = uint16_t(rdp.texrect_extent.width - T.uls);
    const uint32_t rh = uint16_t(rdp.texrect_extent.height - T.ult);
    const uint32_t ew = rdp.texrect_extent.width, eh = rdp.texrect_extent.height;
    // Width and height go through the same tests in the same order, so without masks both come
    // from the same fitting combination.
    if (masked_s) e.width = mask_width;
    else if (small(tile_width * tile_height)) e.width = tile_width;
    else if (small(tile_width * rh)) e.width = tile_width;
    else if (small(rw * tile_height)) e.width = ew;
    else if (small(rw * rh)) e.width = ew;
    else e.width = last_width;
    if (masked_t) e.height = mask_height;
    else if (small(tile_width * tile_height)) e.height = tile_height;
    else if (small(tile_width * rh)) e.height = eh;
    else if (small(rw * tile_height)) e.height = tile_height;
    else if (small(rw * rh)) e.height = eh;
    else e.height = last_height;
  } else {
    if (masked_s) e.width = mask_width;
    else if (small(tile_width * tile_height)) e.width = tile_width;
    else e.width = last_width;
    if (masked_t) e.height = mask_height;
    else if (small(tile_width * tile_height)) e.height = tile_height;
    else e.height = last_height;
  }
  e.width = std::min(e.width, kMaxExtent);
  e.height = std::min(e.height, kMaxExtent);
  // The width cannot be 0 here, since the product is above the limit. An extent of 4096 by 4096 is
  // cut to 4096 by 16.
  if (uint64_t(e.width) * e.height > kMaxTexels) e.height = kMaxTexels / e.width;

  // A clamped axis shows the tile's own extent, which may differ from the texels read; an
  // unclamped axis uses the texture's extent.
  e.clamp_width = std::min((T.cm_s & 2) ? tile_width : e.width, kMaxExtent);
  e.clamp_height = std::min((T.cm_t & 2) ? tile_height : e.height, kMaxExtent);
  // An axis over 256 texels loses its clamp bit in the descriptor itself, so texcache_update then
  // treats it as repeating or mirrored.
  if (e.clamp_width > 256) T.cm_s &= ~2u;
  if (e.clamp_height > 256) T.cm_t &= ~2u;

  // Shrinks the mask to the smallest power of two that covers the extent: mask_s 10 with a width
  // of 100 becomes 7, a period of 128.
  if (mask_width > e.width) {
    T.mask_s = mask_for(e.width);
    mask_width = 1u << T.mask_s;
  }
  if (mask_height > e.height) {
    T.mask_t = mask_for(e.height);
    mask_height = 1u << T.mask_t;
  }
  e.mask_width = mask_width;
  e.mask_height = mask_height;
  return e;
}

uint32_t texcache_tile_crc(const RdpTile& T, uint32_t width, uint32_t height) {
  uint32_t crc = 0xFFFFFFFF;
  const uint64_t stride = uint64_t(T.line) * 8 * (T.size == TEXEL_32BIT ? 2 : 1);
  const uint32_t row_bytes = (width << T.size) >> 1;
  // Each row's CRC seeds the next, and only the row's own bytes count, so changes in the gap up to
  // the stride do not alter the identity.
  for (uint32_t r = 0; r < height; ++r) crc = tmem_crc32(crc, uint64_t(T.tmem) * 8 + r * stride, row_bytes);
  return palette_term(crc, T.format, T.size, T.palette);
}

uint32_t texcache_background_crc(const BackgroundImage& image) {
  const uint64_t length64 = (uint64_t(image.height) * image.width << (image.size & 3)) >> 1;
  const uint32_t length = uint32_t(std::min<uint64_t>(length64, 0xFFFFFFFFu));
  const VireoHostServices* host = vid_host();
  const uint8_t* rdram = host && host->rdram ? reinterpret_cast<const uint8_t*>(host->rdram) : nullptr;
  uint32_t crc;
  // 64-bit sums, so an address near the top of the 32-bit range cannot wrap and pass the bound
  // below.
  const uint64_t start = image.address, end = start + length;
  if (rdram && end <= VID_RDRAM_SIZE) {
    // The bytes are hashed in host word order, without the ^ 3 of the loads; the CRC serves only
    // for comparison, so the order just has to be the same each time.
    crc = crc32_update(0xFFFFFFFF, rdram + start, length);
  } else {
    // Past RDRAM's end the image reads as zero bytes, as its conversion does.
    const uint64_t capped = std::min<uint64_t>(length, VID_RDRAM_SIZE);
    // Capped at RDRAM's size so that a huge image cannot demand a buffer of up to 4 GB.
    std::vector<uint8_t> bytes(size_t(capped), 0);
    if (rdram && start < VID_RDRAM_SIZE)
      std::copy(rdram + start, rdram + std::min<uint64_t>(end, VID_RDRAM_SIZE), bytes.begin());
    crc = crc32_update(0xFFFFFFFF, bytes.data(), uint32_t(bytes.size()));
  }
  return palette_term(crc, image.format, image.size & 3, image.palette);
}

void texcache_init() {
  // A second init frees the earlier entries first; resetting the pointers alone would leak them.
  if (texcache_newest) texcache_destroy();
  texcache_newest = texcache_oldest = nullptr;
  texcache_bytes = 0;
  texcache_current[0] = texcache_current[1] = nullptr;
  texcache_filter_mode = uint32_t(video_config.texture_filter.load());
  texcache_placeholder = nullptr;
  GLint max_size = 0;
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  texcache_max_texture_size = max_size > 0 ? uint32_t(max_size) : 0;
  texcache_unfiltered_logged = false;

  // The byte total is still 0, so this allocation cannot evict anything.
  CachedTexture* p = texcache_alloc();
  p->width = p->height = p->clamp_width = p->clamp_height = 2;
  p->gl_width = p->gl_height = 2;
  p->clamp_s = p->clamp_t = 1;
  p->scale_s = p->scale_t = 0.5f;
  p->shift_scale_s = p->shift_scale_t = 1.0f;
  p->offset_s = p->offset_t = 0.5f;
  p->bytes = 64;
  texcache_placeholder = p;
  texcache_bytes = p->bytes;
  const uint8_t zero[2 * 2 * 4] = {};
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, p->gl_name);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texcache_bind_placeholder(0);
  texcache_bind_placeholder(1);
  crc32_init_table();
}

// release unlinks the entry it frees, so texcache_newest advances until the list is empty; the
// placeholder goes with the rest.
void texcache_destroy() {
  while (texcache_newest) release(texcache_newest);
  texcache_newest = texcache_oldest = nullptr;
  texcache_bytes = 0;
  texcache_current[0] = texcache_current[1] = nullptr;
  texcache_placeholder = nullptr;
}

// Leaves texcache_current and the list order as they are.
void texcache_bind_placeholder(uint32_t unit) {
  if (!texcache_placeholder) return;
  gl.ActiveTexture(GL_TEXTURE0 + (unit & 1));
  gl.BindTexture(GL_TEXTURE_2D, texcache_placeholder->gl_name);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void texcache_bind(uint32_t unit, CachedTexture* t) {
  unit &= 1;
  gl.ActiveTexture(GL_TEXTURE0 + unit);
  gl.BindTexture(GL_TEXTURE_2D, t->gl_name);
  // Filter and wrap modes belong to the texture object, and a cached one may return under another
  // smoothing setting or other mode, so they are set on every bind.
  const uint8_t smoothing = video_config.smoothing;
  bool linear;
  if (smoothing == SMOOTHING_DEFAULT)
    linear = (rdp.other_mode_high >> 13) & 1;
  else
    linear = smoothing == SMOOTHING_ALWAYS_SMOOTH;
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t->clamp_s ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t->clamp_t ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  // Moving a bound entry to the newest end is what makes the oldest end the least recently used.
  if (t != texcache_placeholder && t != texcache_newest) {
    unlink(t);
    link_newest(t);
  }
  texcache_current[unit] = t;
}

// Makes room, then returns a new entry that is already linked and has a GL name. The caller adds
// its bytes after conversion, so the total may exceed the budget until the next allocation.
CachedTexture* texcache_alloc() {
  const uint32_t budget = video_config.texture_cache_size;
  // Oldest first, but never the placeholder nor a texture the draw is still to use on either unit.
  CachedTexture* candidate = texcache_oldest;
  while (texcache_bytes > budget && candidate) {
    // Read before release, which deletes the candidate.
    CachedTexture* next = candidate->newer;
    if (evictable(candidate)) release(candidate);
    candidate = next;
  }
  auto* t = new CachedTexture;
  gl.GenTextures(1, &t->gl_name);
  link_newest(t);
  return t;
}

void texcache_update(uint32_t unit) {
  unit &= 1;
  if (rdp.texture_mode == TEXMODE_BACKGROUND) {
    texcache_load_background();
    return;
  }
  RdpTile* tile = unit_tile(unit);
  if (!tile || !texcache_placeholder) {
    texcache_bind_placeholder(unit);
    return;
  }
  RdpTile& T = *tile;
  // Must come before the CRC, the clamp and mirror bits and the comparison, because it settles the
  // extent and may change T.
  const TexcacheExtent e = texcache_size_tile(T, *rdp.load_tile, rdp.texture_mode);
  const uint32_t crc = texcache_tile_crc(T, e.width, e.height);
  const uint32_t mirror_s = T.cm_s & 1, mirror_t = T.cm_t & 1;
  const uint32_t clamp_s = (T.cm_s >> 1) & 1, clamp_t = (T.cm_t >> 1) & 1;

  for (CachedTexture* t = texcache_newest; t; t = t->older) {
    // The CRC covers only contents, so layout is compared too: the same bytes with another width,
    // mask, clamp or format need a different image.
    if (t->crc == crc && t->width == e.width && t->height == e.height && t->clamp_width == e.clamp_width &&
        t->clamp_height == e.clamp_height && t->mask_s == T.mask_s && t->mask_t == T.mask_t &&
        t->mirror_s == mirror_s && t->mirror_t == mirror_t && t->clamp_s == clamp_s && t->clamp_t == clamp_t &&
        t->format == T.format && t->size == T.size && t != texcache_placeholder) {
      texcache_bind(unit, t);
      return;
    }
  }

  gl.ActiveTexture(GL_TEXTURE0 + unit);
  CachedTexture* t = texcache_alloc();
  // Assigned after the allocation, so the unit's previous entry was still protected while room was
  // made.
  texcache_current[unit] = t;
  gl.BindTexture(GL_TEXTURE_2D, t->gl_name);
  t->crc = crc;
  t->width = e.width, t->height = e.height;
  t->clamp_width = e.clamp_width, t->clamp_height = e.clamp_height;
  t->mask_s = T.mask_s, t->mask_t = T.mask_t;
  t->mirror_s = mirror_s, t->mirror_t = mirror_t;
  t->clamp_s = clamp_s, t->clamp_t = clamp_t;
  t->line = T.line, t->size = T.size, t->format = T.format, t->tmem = T.tmem, t->palette = T.palette;
  // Clamping takes precedence over mirroring. A clamped width of 100 gives 128; a mirrored mask
  // width of 32 gives 64, room for the image and its reflection.
  t->gl_width = clamp_s ? texcache_pow2(e.clamp_width) : mirror_s ? 2 * e.mask_width : texcache_pow2(e.width);
  t->gl_height = clamp_t ? texcache_pow2(e.clamp_height) : mirror_t ? 2 * e.mask_height : texcache_pow2(e.height);
  t->scale_s = 1.0f / float(t->gl_width);
  t->scale_t = 1.0f / float(t->gl_height);
  t->shift_scale_s = shift_scale(T.shift_s);
  t->shift_scale_t = shift_scale(T.shift_t);
  t->offset_s = t->offset_t = texcache_filter_mode == FILTER_2XSAI ? 0.25f : 0.5f;
  texcache_convert_tmem(t);
  texcache_bind(unit, t);
  texcache_bytes += t->bytes;
}

// Backgrounds use unit 0 only, whichever unit was being updated.
void texcache_load_background() {
  if (!texcache_placeholder) return;
  const BackgroundImage& im = bg_image;
  const uint32_t crc = texcache_background_crc(im);
  const uint32_t size = im.size & 3;
  const uint32_t width = std::min(im.width, kMaxExtent);
  uint32_t height = std::min(im.height, kMaxExtent);
  // Keeps the width and cuts rows: 4096 by 240 becomes 4096 by 16. The CRC above still covers the
  // uncut image.
  if (width && uint64_t(width) * height > kMaxTexels) height = kMaxTexels / width;
  for (CachedTexture* t = texcache_newest; t; t = t->older) {
    if (t->crc == crc && t->width == width && t->height == height && t->format == im.format &&
        t->size == size && t != texcache_placeholder) {
      texcache_bind(0, t);
      return;
    }
  }
  gl.ActiveTexture(GL_TEXTURE0);
  CachedTexture* t = texcache_alloc();
  texcache_current[0] = t;
  gl.BindTexture(GL_TEXTURE_2D, t->gl_name);
  t->crc = crc;
  t->width = t->clamp_width = width;
  t->height = t->clamp_height = height;
  t->clamp_s = t->clamp_t = 1;
  t->format = im.format, t->size = size, t->palette = im.palette;
  t->gl_width = texcache_pow2(t->width);
  t->gl_height = texcache_pow2(t->height);
  t->scale_s = 1.0f / float(t->gl_width);
  t->scale_t = 1.0f / float(t->gl_height);
  t->shift_scale_s = t->shift_scale_t = 1.0f;
  // Texel centres, for triangles drawn while the background is bound.
  t->offset_s = t->offset_t = 0.5f;
  texcache_convert_background(t, im);
  texcache_bind(0, t);
  // Counted after the conversion, like a tile's texture, so the next allocation weighs it against
  // the budget.
  texcache_bytes += t->bytes;
}
