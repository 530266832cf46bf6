// The display processor's modes, colours, images, scissor and the two rectangles.
#include "plugins/video/rdp_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugins/video/dl_flow.h"
#include "plugins/video/geometry.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_plugin.h"

// Holds the display processor's state and turns its two rectangle commands into draws. Setters
// store decoded values in rdp, and those with a dirty flag raise it so that the draw path knows
// what to refresh. Image addresses pass through rdp_resolve, so they are compared as plain RDRAM
// addresses. The rectangles read what earlier setters left behind: cycle type, fill colour, colour
// image and depth image decide between a draw and a depth clear. Along the way they maintain the
// current depth image's clear mark, which rdp_set_depth_image tests.
RdpState rdp;

namespace {

// The low half of the last fill colour word, for the depth-clear test of fill rectangles.
uint32_t fill_word = 0;

// Replaces one field of the high word and cuts a value too wide for it. For shift 20 and 2 bits
// the mask is 0x300000, so neighbouring fields stay as they were.
void set_high_field(uint32_t shift, uint32_t bits, uint32_t value) {
  const uint32_t mask = ((1u << bits) - 1) << shift;
  rdp.other_mode_high = (rdp.other_mode_high & ~mask) | ((value << shift) & mask);
}
void set_low_field(uint32_t shift, uint32_t bits, uint32_t value) {
  const uint32_t mask = ((1u << bits) - 1) << shift;
  rdp.other_mode_low = (rdp.other_mode_low & ~mask) | ((value << shift) & mask);
}

void store_color(float* dst, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  dst[0] = r / 255.0f;
  dst[1] = g / 255.0f;
  dst[2] = b / 255.0f;
  dst[3] = a / 255.0f;
}

bool ignore_scissor() {
  return video_config.ignore_scissor.load(std::memory_order_relaxed) != 0;
}

// Truncation toward zero into 32 bits, saturated: the 2D objects can pass infinite corners, and a
// plain conversion of those (or of a NaN) is undefined.
uint32_t truncate_saturated(float v) {
  // NaN has to be caught first: it fails both comparisons below and would reach the undefined
  // conversion.
  if (std::isnan(v)) return 0;
  // 2^31 is exact as a float while the largest int32_t is not, hence >= against the power of two.
  if (v >= 2147483648.0f) return static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (v <= -2147483648.0f) return static_cast<uint32_t>(std::numeric_limits<int32_t>::min());
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

}  // namespace

void rdp_reset() {
  rdp = RdpState{};
  // fill_word lives outside rdp, so the assignment above does not reset it.
  fill_word = 0;
}

void rdp_mark_all_dirty() {
  rdp.dirty = 0xFFFFFFFFu;
}

void rdp_reset_other_modes() {
  // Alpha compare and depth source need their own calls because rdp_set_render_mode preserves the
  // low three bits. In the high word these calls leave 0x80CF0 in the fields they cover; bits 0-3
  // and 22 keep their old values.
  rdp_set_alpha_compare(0);
  rdp_set_depth_source(0);
  rdp_set_render_mode(0, 0);
  rdp_set_alpha_dither(3);
  rdp_set_rgb_dither(3);
  rdp_set_combine_key(0);
  rdp_set_texture_convert(6);
  rdp_set_texel_filter(0);
  rdp_set_tlut_type(0);
  rdp_set_texture_lod(0);
  rdp_set_texture_detail(0);
  rdp_set_texture_perspective(1);
  rdp_set_cycle_type(0);
  rdp_set_pipeline_mode(0);
}

uint32_t rdp_resolve(uint32_t segmented_address) {
  // Bits 24-27 pick the segment, and the final mask drops them from the sum. With segment 6 based
  // at 0x200000, 0x06001000 becomes 0x201000.
  return (segmented_address + geom.segments[(segmented_address >> 24) & 0xF]) & 0xFFFFFF;
}

void rdp_set_other_mode(uint32_t high, uint32_t low) {
  rdp.other_mode_high = high & 0xFFFFFF;
  rdp.other_mode_low = low;
  // The whole word is replaced, so the flags of each group the draw path tracks in it are raised
  // together.
  rdp.dirty |= RDP_DIRTY_RENDER_MODE | RDP_DIRTY_CYCLE_TYPE | RDP_DIRTY_ALPHA_COMPARE;
}

void rdp_set_alpha_dither(uint32_t value) {
  set_high_field(4, 2, value);
}
void rdp_set_rgb_dither(uint32_t value) {
  set_high_field(6, 2, value);
}
void rdp_set_combine_key(uint32_t value) {
  set_high_field(8, 1, value);
}
void rdp_set_texture_convert(uint32_t value) {
  set_high_field(9, 3, value);
}
void rdp_set_texel_filter(uint32_t value) {
  set_high_field(12, 2, value);
}
void rdp_set_tlut_type(uint32_t value) {
  set_high_field(14, 2, value);
}
void rdp_set_texture_lod(uint32_t value) {
  set_high_field(16, 1, value);
}
void rdp_set_texture_detail(uint32_t value) {
  set_high_field(17, 2, value);
}
void rdp_set_texture_perspective(uint32_t value) {
  set_high_field(19, 1, value);
}
void rdp_set_cycle_type(uint32_t value) {
  set_high_field(20, 2, value);
  rdp.dirty |= RDP_DIRTY_CYCLE_TYPE;
}
void rdp_set_pipeline_mode(uint32_t value) {
  set_high_field(23, 1, value);
}
void rdp_set_alpha_compare(uint32_t value) {
  set_low_field(0, 2, value);
  rdp.dirty |= RDP_DIRTY_ALPHA_COMPARE;
}
void rdp_set_depth_source(uint32_t value) {
  set_low_field(2, 1, value);
}
void rdp_set_render_mode(uint32_t cycle1_bits, uint32_t cycle2_bits) {
  // The low three bits hold alpha compare and depth source, which have setters of their own and
  // must survive a render mode change.
  rdp.other_mode_low = cycle1_bits | cycle2_bits | (rdp.other_mode_low & 7);
  rdp.dirty |= RDP_DIRTY_RENDER_MODE;
}

void rdp_set_prim_depth(uint16_t z, uint16_t delta) {
  const float scale = geom.viewport.scale[2], translate = geom.viewport.translate[2];
  // Undoes the viewport's depth transform. With scale and translate both 0.5, a z of 0x6000 is
  // 0.75 and gives a depth of 0.5.
  const float depth = (z / 32768.0f - translate) / scale;
  // A zero depth scale gives an infinity or a NaN; NaN lands on 0 like the low clamp.
  rdp.prim_depth = std::isnan(depth) ? 0.0f : std::clamp(depth, 0.0f, 1.0f);
  rdp.prim_depth_delta = delta;
}

void rdp_set_combine(uint32_t high, uint32_t low) {
  // The 24 high bits land in bits 32-55, above the whole low word.
  rdp.combine = (uint64_t(high & 0xFFFFFF) << 32) | low;
  rdp.dirty |= RDP_DIRTY_COMBINE;
}

void rdp_set_color_image(uint32_t format, uint32_t size, uint32_t width, uint32_t segmented_address) {
  rdp.color_image.format = format & 7;
  rdp.color_image.size = size & 3;
  rdp.color_image.width = width;
  rdp.color_image.address = rdp_resolve(segmented_address);
}

void rdp_set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t segmented_address) {
  rdp.texture_image.format = format & 7;
  rdp.texture_image.size = size & 3;
  rdp.texture_image.width = width;
  // The size code doubles the texel width at each step from 4 bits, so the shift counts half-bytes
  // and the halving gives bytes: 320 texels take 160 bytes at size 0 and 640 at size 2.
  rdp.texture_image.bytes_per_row = (width << rdp.texture_image.size) >> 1;
  rdp.texture_image.address = rdp_resolve(segmented_address);
}

void rdp_set_depth_image(uint32_t segmented_address) {
  const uint32_t address = rdp_resolve(segmented_address);
  // Selection comes first, so that depth_current is the new image's record when its clear mark is
  // tested.
  depth_list_select(address);
  if (depth_current && depth_current->cleared) vid_clear_depth();
  rdp.depth_image_address = address;
}

void rdp_set_fog_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  store_color(rdp.fog_color, r, g, b, a);
  rdp.dirty |= RDP_DIRTY_FOG_COLOR;
}
void rdp_set_blend_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  store_color(rdp.blend_color, r, g, b, a);
}
void rdp_set_env_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  store_color(rdp.env_color, r, g, b, a);
  rdp.dirty |= RDP_DIRTY_COLORS;
}
void rdp_set_prim_color(uint8_t lod_fraction, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  rdp.prim_lod_fraction = lod_fraction / 255.0f;
  store_color(rdp.prim_color, r, g, b, a);
  rdp.dirty |= RDP_DIRTY_COLORS;
}

void rdp_set_fill_color(uint32_t color) {
  // The same 16 bits are decoded twice: as a 5-5-5-1 colour, and as a 14-bit depth over a 2-bit
  // delta. 0xFFFC gives depth 16383 and delta 0.
  const uint32_t c = color & 0xFFFF;
  fill_word = c;
  rdp.fill_color[0] = ((c >> 11) & 31) / 31.0f;
  rdp.fill_color[1] = ((c >> 6) & 31) / 31.0f;
  rdp.fill_color[2] = ((c >> 1) & 31) / 31.0f;
  rdp.fill_color[3] = float(c & 1);
  rdp.fill_depth = float((c >> 2) & 0x3FFF);
  rdp.fill_depth_delta = float(c & 3);
}

void rdp_set_scissor(uint32_t mode, float ulx, float uly, float lrx, float lry) {
  // Only this exact window, a 320-wide picture with eight rows cut at top and bottom, is widened
  // to the full 240 rows. Other scissors pass unchanged.
  if (ignore_scissor() && ulx == 0 && uly == 8 && lrx == 320 && lry == 232) {
    uly = 0;
    lry = 240;
  }
  rdp.scissor = RdpScissor{mode & 3, ulx, uly, lrx, lry};
  rdp.dirty |= RDP_DIRTY_SCISSOR;
}

void rdp_set_convert(uint32_t k4, uint32_t k5) {
  rdp.convert_k4 = k4 & 0x1FF;
  rdp.convert_k5 = k5 & 0x1FF;
}

void rdp_set_key_r(uint32_t center, uint32_t scale) {
  rdp.key_center[0] = (center & 0xFF) / 255.0f;
  rdp.key_scale[0] = (scale & 0xFF) / 255.0f;
}

void rdp_set_key_gb(uint32_t center_g, uint32_t scale_g, uint32_t center_b, uint32_t scale_b) {
  rdp.key_center[1] = (center_g & 0xFF) / 255.0f;
  rdp.key_scale[1] = (scale_g & 0xFF) / 255.0f;
  rdp.key_center[2] = (center_b & 0xFF) / 255.0f;
  rdp.key_scale[2] = (scale_b & 0xFF) / 255.0f;
}

void rdp_fill_rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
  const bool fill = rdp_cycle_type() == CYCLE_FILL;
  // A fill of the depth image, or a fill colour that is the far plane's depth in 5-5-5-1 form, is the
  // game clearing its depth buffer.
  const uint32_t c = fill_word;
  const bool far_depth = fill && (c >> 11) < 31 && ((c >> 6) & 31) == 31 && ((c >> 1) & 31) == 31 && (c & 1);
  if (rdp.depth_image_address == rdp.color_image.address || far_depth) {
    vid_clear_depth();
    // The mark goes to the record of the image being filled, which need not be the selected one.
    // An address never selected as a depth image has no record.
    if (DepthImageRecord* r = depth_list_find(rdp.color_image.address)) r->cleared = 1;
    return;
  }
  // Fill mode's lower-right corner is inclusive while the draw's is exclusive: 319 becomes 320. In
  // other modes only a rectangle of zero height grows, by one row.
  if (fill) ++lrx;
  if (fill || uly == lry) ++lry;
  // Tested on the exclusive corners: these are the eight-row bars that the widened scissor would
  // otherwise expose.
  const bool bar = (ulx == 0 && lrx == 320) && ((uly == 0 && lry == 8) || (uly == 232 && lry == 240));
  if (!(ignore_scissor() && bar))
    vid_draw_fill_rect(int32_t(ulx), int32_t(uly), int32_t(lrx), int32_t(lry),
                       fill ? rdp.fill_color : rdp.blend_color);
  if (depth_current) depth_current->cleared = 0;
}

namespace {

// Points the two texture units at `tile` and the tile after it. A change of tile is a change of
// texture: the next draw binds the new tiles' textures, not the ones bound for the old tiles.
void point_texture_tiles(uint32_t tile) {
  RdpTile* const first = &rdp.tiles[tile];
  // Tile 7 has no successor, so both units then use it.
  RdpTile* const second = &rdp.tiles[tile < 7 ? tile + 1 : 7];
  if (geom.texture.tile0 != first || geom.texture.tile1 != second) geom.dirty |= GEOM_DIRTY_TEXTURE;
  geom.texture.tile0 = first;
  geom.texture.tile1 = second;
}

}  // namespace

void rdp_texture_rect(float ulx, float uly, float lrx, float lry, uint32_t tile, float s, float t, float dsdx,
                      float dtdy) {
  // Taken from the command byte because the flipped form also arrives here through
  // rdp_texture_rect_flip.
  const bool flip = dl_command_byte == 0xE5;
  tile &= 7;
  if (rdp_cycle_type() == CYCLE_COPY) {
    // Copy mode moves one texel per pixel whatever step was given, and its lower-right corner is
    // inclusive.
    dsdx = 1.0f;
    lrx += 1;
    lry += 1;
  }
  point_texture_tiles(tile);
  // The coordinate at the last pixel, not one past it: x from 0 to 32 with s = 0 and step 1 ends
  // at 31, and the extent below comes to 32.
  const float lrs = s + (lrx - ulx - 1) * dsdx;
  const float lrt = t + (lry - uly - 1) * dtdy;
  // Only the texture-memory mode is changed, so a background mode set beforehand stays in force.
  if (rdp.texture_mode == TEXMODE_TMEM) rdp.texture_mode = TEXMODE_TEXRECT;
  rdp.texrect_extent.width = truncate_saturated(std::max(s, lrs) + dsdx);
  rdp.texrect_extent.height = truncate_saturated(std::max(t, lrt) + dtdy);
  float x0 = ulx, s0 = s, x1 = lrx, s1 = lrs;
  // Texture coordinates are passed on in ascending order, and the corners swap with them to keep
  // the mapping. For s running from 31 down to 0, x0 becomes the right edge with s0 = 0.
  if (!(lrs > s)) {
    std::swap(x0, x1);
    std::swap(s0, s1);
  }
  float y0 = uly, t0 = t, y1 = lry, t1 = lrt;
  if (!(lrt > t)) {
    std::swap(y0, y1);
    std::swap(t0, t1);
  }
  // A skipped frame keeps every state change of the rectangle and draws nothing.
  if (!vid_frame_skipped) vid_draw_texture_rect(x0, y0, x1, y1, s0, t0, s1, t1, flip);
  // The units return to the tile selected for ordinary geometry, so that later triangles do not
  // use the rectangle's tile.
  point_texture_tiles(geom.texture.tile & 7);
  if (depth_current) depth_current->cleared = 0;
}

void rdp_texture_rect_flip(float ulx, float uly, float lrx, float lry, uint32_t tile, float s, float t,
                           float dsdx, float dtdy) {
  // Starts from the far end and steps backwards on both axes: 32 pixels from s = 0 with step 1
  // become s = 32 with step -1.
  rdp_texture_rect(ulx, uly, lrx, lry, tile, s + (lrx - ulx) * dsdx, t + (lry - uly) * dtdy, -dsdx, -dtdy);
}

void rdp_full_sync() {
  const VireoHostServices* host = vid_host();
  // Sets one bit and leaves the rest of that register alone. Without a host or its register block
  // the sync does nothing.
  if (host && host->mi_register) host->mi_register[16 / 4] |= 0x20;
}
