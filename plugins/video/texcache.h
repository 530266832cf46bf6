#pragma once
// The texture cache: OpenGL textures of what the display list put into texture memory (or, for
// background images, RDRAM), identified by a CRC-32 of the source bytes with the sampling parameters,
// kept most recently used first within the `texture_cache_size` byte budget, uploaded through the
// configured enlargement filter. Render thread only.
#include <cstdint>

#include "plugins/video/texel.h"

struct RdpTile;

// Ends of the most-recently-used list; the placeholder stays the oldest record.
extern CachedTexture* texcache_newest;
extern CachedTexture* texcache_oldest;
// Sum of `bytes` over the list.
extern uint32_t texcache_bytes;
// The texture last bound on units 0 and 1; the draw path maps coordinates through these. Neither is
// ever evicted while it is current.
extern CachedTexture* texcache_current[2];
// 2 x 2 transparent black, clamped, bound with nearest filtering to units the combiner does not sample.
extern CachedTexture* texcache_placeholder;
// The `texture_filter` setting captured by texcache_init (TextureFilter).
extern uint32_t texcache_filter_mode;
// GL_MAX_TEXTURE_SIZE of the context, read by texcache_init (0: not known, no limit applied).
extern uint32_t texcache_max_texture_size;
// A filtered texture went up unfiltered since texcache_init (the warning is logged once per cache).
extern bool texcache_unfiltered_logged;
// The background image the background commands describe, read by texcache_load_background.
extern BackgroundImage bg_image;

void texcache_init();
void texcache_destroy();
// Brings the texture of unit 0 or 1 (tile0 / tile1 of the geometry state) up to date and binds it.
void texcache_update(uint32_t unit);
void texcache_bind_placeholder(uint32_t unit);
void texcache_bind(uint32_t unit, CachedTexture* t);
// Evicts while over budget, then links a new record with a new OpenGL name as the newest.
CachedTexture* texcache_alloc();
// The background-image variant of texcache_update, on unit 0.
void texcache_load_background();

// The texel extent of a tile as the cache decides it. Applies the cache's two changes to the tile
// itself: a clamp bit is dropped when the clamp extent exceeds 256, and masks wider than the texture
// shrink to it.
struct TexcacheExtent {
  uint32_t width = 0, height = 0;
  uint32_t clamp_width = 0, clamp_height = 0;
  uint32_t mask_width = 0, mask_height = 0;
};
TexcacheExtent texcache_size_tile(RdpTile& tile, const RdpTile& load_tile, uint32_t texture_mode);
// The identity checksum of a sized tile's bytes in texture memory (rows wrap at its end), with the
// palette term of CI tiles.
uint32_t texcache_tile_crc(const RdpTile& tile, uint32_t width, uint32_t height);
// The checksum of a background image in RDRAM as held; bytes past RDRAM's end count as 0.
uint32_t texcache_background_crc(const BackgroundImage& image);
// Smallest power of two at least v (1 for 0).
uint32_t texcache_pow2(uint32_t v);
