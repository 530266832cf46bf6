#pragma once
// The RDP commands' handlers (0xE4-0xFF): they cut the two command words into fields and call the
// RDP state's setters. Two are named apart from the setters they call, whose forms they share.
#include "plugins/video/gbi.h"

#define GBI_RDP_HANDLERS(X)                                                                            \
  X(rdp_texture_rectangle)                                                                             \
  X(rdp_texture_rectangle_flip)                                                                        \
  X(rdp_full_sync)                                                                                     \
  X(rdp_set_key_gb_words) X(rdp_set_key_r) X(rdp_set_convert) X(rdp_set_scissor) X(rdp_set_prim_depth) \
      X(rdp_set_other_modes) X(rdp_load_tlut) X(rdp_set_tile_size) X(rdp_load_block) X(rdp_load_tile)  \
          X(rdp_set_tile) X(rdp_fill_rectangle) X(rdp_set_fill_colour) X(rdp_set_fog_colour)           \
              X(rdp_set_blend_colour) X(rdp_set_prim_colour) X(rdp_set_env_colour) X(rdp_set_combine)  \
                  X(rdp_set_texture_image_words) X(rdp_set_depth_image) X(rdp_set_colour_image)

#define GBI_RDP_DECLARE(name) \
  void name(uint32_t w0, uint32_t w1, uint32_t next_address, uint32_t command_byte);
GBI_RDP_HANDLERS(GBI_RDP_DECLARE)
#undef GBI_RDP_DECLARE
