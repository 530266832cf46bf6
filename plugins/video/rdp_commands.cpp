// The RDP commands' word layouts.
#include "plugins/video/rdp_commands.h"

#include "plugins/video/dl_flow.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_plugin.h"

namespace {

// Cuts the two words of each RDP command into fields and hands them to the RDP state's setters and
// draws, keeping no state of its own. The handlers share one four-argument signature, so many
// leave parameters unnamed. Several have the same name as the function they call, and the argument
// list picks the overload. The texture rectangles differ: they also read two words from the
// commands that follow and move the display list past them.
uint8_t byte_of(uint32_t w, int shift) {
  return uint8_t(w >> shift);
}

// Coordinates in 10.2 fixed point to console pixels.
float quarter(uint32_t v) {
  // The mask lets callers pass a shifted word with higher bits still set. 0x500 is 1280 quarters,
  // or pixel 320.
  return float(v & 0xFFF) / 4.0f;
}

// The rectangle's second and third words follow it as the w1 of the next two commands; both are
// consumed whatever their command bytes. False when they lie past RDRAM's end.
bool texture_rect_words(uint32_t next_address, uint32_t& st, uint32_t& steps) {
  if (uint64_t(next_address) + 16 > VID_RDRAM_SIZE) {
    // The 16 bytes are skipped on failure too, so that the rectangle's data is not run as
    // commands.
    dl_skip(16);
    return false;
  }
  const uint32_t* rdram = vid_host()->rdram;
  // next_address / 4 is the next command's w0, so +1 is its w1 and +3 is the w1 of the command
  // after it.
  st = rdram[next_address / 4 + 1];
  steps = rdram[next_address / 4 + 3];
  dl_skip(16);
  return true;
}

template <class F>
void texture_rect_command(uint32_t w0, uint32_t w1, uint32_t next_address, F draw) {
  uint32_t st = 0, steps = 0;
  if (!texture_rect_words(next_address, st, steps)) return;
  // w1 carries the tile and the upper-left corner, w0 the lower-right. The int16_t casts keep the
  // signs: st 0x0040FFE0 gives s = 2.0 and t = -1.0, and a step of 0x0400 is 1.0.
  draw(quarter(w1 >> 12), quarter(w1), quarter(w0 >> 12), quarter(w0), (w1 >> 24) & 7,
       float(int16_t(st >> 16)) / 32.0f, float(int16_t(st)) / 32.0f, float(int16_t(steps >> 16)) / 1024.0f,
       float(int16_t(steps)) / 1024.0f);
}

}  // namespace

void rdp_texture_rectangle(uint32_t w0, uint32_t w1, uint32_t next_address, uint32_t) {
  texture_rect_command(w0, w1, next_address, rdp_texture_rect);
}
void rdp_texture_rectangle_flip(uint32_t w0, uint32_t w1, uint32_t next_address, uint32_t) {
  texture_rect_command(w0, w1, next_address, rdp_texture_rect_flip);
}
void rdp_full_sync(uint32_t, uint32_t, uint32_t, uint32_t) {
  // The empty argument list selects the RDP state's function, not this handler again.
  rdp_full_sync();
}
void rdp_set_key_gb_words(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_key_gb(w1 >> 24, (w1 >> 16) & 0xFF, (w1 >> 8) & 0xFF, w1 & 0xFF);
}
void rdp_set_key_r(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_key_r((w1 >> 8) & 0xFF, w1 & 0xFF);
}
void rdp_set_convert(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_convert((w1 >> 9) & 0x1FF, w1 & 0x1FF);
}
void rdp_set_scissor(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_scissor((w1 >> 24) & 3, quarter(w0 >> 12), quarter(w0), quarter(w1 >> 12), quarter(w1));
}
void rdp_set_prim_depth(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_prim_depth(uint16_t(w1 >> 16), uint16_t(w1));
}
void rdp_set_other_modes(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // The mask removes the command byte from the top of w0.
  rdp_set_other_mode(w0 & 0xFFFFFF, w1);
}

// Set tile size, the loads: tile w1[26..24], then w0[23..12], w0[11..0], w1[23..12], w1[11..0].
#define RDP_TILE_COMMAND(handler, setter)                                                   \
  void handler(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {                              \
    setter((w1 >> 24) & 7, (w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF, w1 & 0xFFF); \
  }
// Each expansion calls the five-argument overload of the same name. For the block load the last
// field is dxt, not a coordinate.
RDP_TILE_COMMAND(rdp_load_tlut, rdp_load_tlut)
RDP_TILE_COMMAND(rdp_set_tile_size, rdp_set_tile_size)
RDP_TILE_COMMAND(rdp_load_block, rdp_load_block)
RDP_TILE_COMMAND(rdp_load_tile, rdp_load_tile)
#undef RDP_TILE_COMMAND

void rdp_set_tile(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // w0 gives format, size, line and tmem; w1 gives tile and palette, then clamp/mirror, mask and
  // shift for t before those for s.
  rdp_set_tile((w1 >> 24) & 7, (w0 >> 21) & 7, (w0 >> 19) & 3, (w0 >> 9) & 0x1FF, w0 & 0x1FF,
               (w1 >> 20) & 0xF, (w1 >> 18) & 3, (w1 >> 14) & 0xF, (w1 >> 10) & 0xF, (w1 >> 8) & 3,
               (w1 >> 4) & 0xF, w1 & 0xF);
}
void rdp_fill_rectangle(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // Shifting by 14 and 2 instead of 12 and 0 drops the two fraction bits: 0x4FC becomes pixel 319.
  rdp_fill_rect((w1 >> 14) & 0x3FF, (w1 >> 2) & 0x3FF, (w0 >> 14) & 0x3FF, (w0 >> 2) & 0x3FF);
}
void rdp_set_fill_colour(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_fill_color(w1);
}
void rdp_set_fog_colour(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_fog_color(byte_of(w1, 24), byte_of(w1, 16), byte_of(w1, 8), byte_of(w1, 0));
}
void rdp_set_blend_colour(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_blend_color(byte_of(w1, 24), byte_of(w1, 16), byte_of(w1, 8), byte_of(w1, 0));
}
void rdp_set_prim_colour(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // The LOD fraction comes from w0's lowest byte, the colour from w1.
  rdp_set_prim_color(byte_of(w0, 0), byte_of(w1, 24), byte_of(w1, 16), byte_of(w1, 8), byte_of(w1, 0));
}
void rdp_set_env_colour(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_env_color(byte_of(w1, 24), byte_of(w1, 16), byte_of(w1, 8), byte_of(w1, 0));
}
void rdp_set_combine(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_combine(w0 & 0xFFFFFF, w1);
}
void rdp_set_texture_image_words(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // The command stores the width less one, so a field of 319 means 320 texels.
  rdp_set_texture_image((w0 >> 21) & 7, (w0 >> 19) & 3, (w0 & 0xFFF) + 1, w1);
}
void rdp_set_depth_image(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_depth_image(w1);
}
void rdp_set_colour_image(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  rdp_set_color_image((w0 >> 21) & 7, (w0 >> 19) & 3, (w0 & 0xFFF) + 1, w1);
}
