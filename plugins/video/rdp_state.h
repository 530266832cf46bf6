#pragma once
// The display processor's state: other modes, combine mode, colours, images, scissor, the eight tile
// descriptors and the 4 KiB texture memory, with one setter per command and the dirty flags that
// tell the draw path what to refresh. Render thread only (tests call it on their own thread with no
// render thread running).
#include <cstdint>

enum RdpDirty : uint32_t {
  RDP_DIRTY_RENDER_MODE = 0x01,
  RDP_DIRTY_CYCLE_TYPE = 0x02,
  RDP_DIRTY_SCISSOR = 0x04,
  RDP_DIRTY_TMEM = 0x08,
  RDP_DIRTY_TILE = 0x10,
  RDP_DIRTY_COLORS = 0x20,
  RDP_DIRTY_COMBINE = 0x40,
  RDP_DIRTY_ALPHA_COMPARE = 0x80,
  RDP_DIRTY_FOG_COLOR = 0x100,
};

enum TextureMode : uint32_t { TEXMODE_TMEM = 0, TEXMODE_TEXRECT = 1, TEXMODE_BACKGROUND = 2 };

enum TexelFormat : uint32_t { TEXEL_RGBA = 0, TEXEL_YUV = 1, TEXEL_CI = 2, TEXEL_IA = 3, TEXEL_I = 4 };
enum TexelSize : uint32_t { TEXEL_4BIT = 0, TEXEL_8BIT = 1, TEXEL_16BIT = 2, TEXEL_32BIT = 3 };

enum CycleType : uint32_t { CYCLE_ONE = 0, CYCLE_TWO = 1, CYCLE_COPY = 2, CYCLE_FILL = 3 };

inline constexpr uint32_t TMEM_SIZE = 4096;
inline constexpr uint32_t TMEM_PALETTE_OFFSET = 2048;

struct RdpTile {
  uint32_t format = 0;  // RGBA with a 4- or 8-bit size is stored as CI
  uint32_t size = 0;
  uint32_t line = 0;  // row stride in 64-bit words
  uint32_t tmem = 0;  // start in 64-bit words, 0..511
  uint32_t palette = 0;
  uint32_t cm_t = 0, cm_s = 0;  // bit 0 mirror, bit 1 clamp
  uint32_t mask_t = 0, mask_s = 0;
  uint32_t shift_t = 0, shift_s = 0;
  float ul_s = 0, ul_t = 0, lr_s = 0, lr_t = 0;
  uint32_t uls = 0, ult = 0, lrs = 0, lrt = 0;
};

struct RdpTextureImage {
  uint32_t format = 0, size = 0, width = 0, bytes_per_row = 0, address = 0;
};
struct RdpColorImage {
  uint32_t format = 0, size = 0, width = 0, address = 0;
};
struct RdpScissor {
  uint32_t mode = 0;
  float ulx = 0, uly = 0, lrx = 0, lry = 0;
};
struct RdpExtent {
  uint32_t width = 0, height = 0;
};

struct RdpState {
  uint32_t other_mode_low = 0;
  uint32_t other_mode_high = 0;
  uint64_t combine = 0;
  RdpTile tiles[8];
  RdpTile* load_tile = &tiles[7];
  float fog_color[4] = {};
  float blend_color[4] = {};
  float env_color[4] = {};
  float fill_color[4] = {};
  float fill_depth = 0;
  float fill_depth_delta = 0;
  float prim_lod_fraction = 0;
  float prim_color[4] = {};
  float prim_depth = 0;
  float prim_depth_delta = 0;
  RdpTextureImage texture_image;
  RdpColorImage color_image;
  uint32_t depth_image_address = 0;
  RdpScissor scissor;
  uint32_t convert_k4 = 0, convert_k5 = 0;
  float key_center[4] = {};
  float key_scale[4] = {};
  RdpExtent texrect_extent;
  uint32_t dirty = 0;
  uint32_t palette_crc[16] = {};
  uint32_t tlut_crc = 0;
  uint32_t texture_mode = TEXMODE_TMEM;
  uint32_t loaded_by_tile = 0;
  uint8_t tmem[TMEM_SIZE] = {};
};

extern RdpState rdp;

// The cycle type, bits 20-21 of the high word.
inline uint32_t rdp_cycle_type() {
  return (rdp.other_mode_high >> 20) & 3;
}

// Zero state with the last-loaded tile at tile 7, as at plugin start.
void rdp_reset();
// Every dirty flag, when the OpenGL context and texture cache are (re)built.
void rdp_mark_all_dirty();
// The task start's other modes, field by field; leaves 0x01, 0x02 and 0x80 raised.
void rdp_reset_other_modes();

// A segmented image address to its 24-bit RDRAM address.
uint32_t rdp_resolve(uint32_t segmented_address);

void rdp_set_other_mode(uint32_t high, uint32_t low);
void rdp_set_alpha_dither(uint32_t value);
void rdp_set_rgb_dither(uint32_t value);
void rdp_set_combine_key(uint32_t value);
void rdp_set_texture_convert(uint32_t value);
void rdp_set_texel_filter(uint32_t value);
void rdp_set_tlut_type(uint32_t value);
void rdp_set_texture_lod(uint32_t value);
void rdp_set_texture_detail(uint32_t value);
void rdp_set_texture_perspective(uint32_t value);
void rdp_set_cycle_type(uint32_t value);
void rdp_set_pipeline_mode(uint32_t value);
void rdp_set_alpha_compare(uint32_t value);
void rdp_set_depth_source(uint32_t value);
void rdp_set_render_mode(uint32_t cycle1_bits, uint32_t cycle2_bits);

void rdp_set_prim_depth(uint16_t z, uint16_t delta);
void rdp_set_combine(uint32_t high, uint32_t low);
void rdp_set_color_image(uint32_t format, uint32_t size, uint32_t width, uint32_t segmented_address);
void rdp_set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t segmented_address);
void rdp_set_depth_image(uint32_t segmented_address);
void rdp_set_fog_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void rdp_set_blend_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void rdp_set_env_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void rdp_set_prim_color(uint8_t lod_fraction, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void rdp_set_fill_color(uint32_t color);
void rdp_set_scissor(uint32_t mode, float ulx, float uly, float lrx, float lry);
void rdp_set_convert(uint32_t k4, uint32_t k5);
void rdp_set_key_r(uint32_t center, uint32_t scale);
void rdp_set_key_gb(uint32_t center_g, uint32_t scale_g, uint32_t center_b, uint32_t scale_b);

void rdp_fill_rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry);
// Drawn flipped when the command being executed is the flipped form (0xE5).
void rdp_texture_rect(float ulx, float uly, float lrx, float lry, uint32_t tile, float s, float t, float dsdx,
                      float dtdy);
void rdp_texture_rect_flip(float ulx, float uly, float lrx, float lry, uint32_t tile, float s, float t,
                           float dsdx, float dtdy);
void rdp_full_sync();

// Tiles and texture-memory loads (rdp_tmem.cpp). The four coordinates are the commands' 12-bit
// fields a, b, c, d.
void rdp_set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem,
                  uint32_t palette, uint32_t cm_t, uint32_t mask_t, uint32_t shift_t, uint32_t cm_s,
                  uint32_t mask_s, uint32_t shift_s);
void rdp_set_tile_size(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
void rdp_load_tile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);
void rdp_load_block(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt);
void rdp_load_tlut(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt);

// `count` console bytes from RDRAM `address` into dst in the console's order; bytes past RDRAM's end
// read as 0.
void rdram_read_bytes(uint8_t* dst, uint32_t address, uint32_t count);
// In each of `words` 64-bit words at p, exchange the 32-bit halves.
void tmem_swap_halves32(uint8_t* p, uint32_t words);
// Over `words` 64-bit words at p, exchange the 64-bit halves of each whole 128-bit unit.
void tmem_swap_halves64(uint8_t* p, uint32_t words);

// Texture-memory offsets wrap at 4096: a texture that runs past the end reads from the start. The
// texel readers and the texture identity checksum both go through this rule.
inline uint32_t tmem_wrap(uint64_t offset) {
  return static_cast<uint32_t>(offset & (TMEM_SIZE - 1));
}
// The CRC-32 (as crc32_update) of `length` texture-memory bytes from `offset`, wrapping at 4096.
uint32_t tmem_crc32(uint32_t seed, uint64_t offset, uint32_t length);
