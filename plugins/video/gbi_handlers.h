/*
 * Declares, from two lists of names, the decoder functions that the table builders store by
 * command byte. Each list applies the macro given as X to its names, and here that macro writes a
 * prototype with GbiHandler's signature, so every listed function fits a table slot. A new decoder
 * needs its name in one of the lists, a definition, and a row in a family's table.
 */
#pragma once
// The command handlers the family tables hold. The display-list flow handlers live in dl_flow.cpp,
// the RDP commands' in rdp_commands.cpp, the geometry, primitive and 2D-object decoders in
// gbi_handlers.cpp.
#include "plugins/video/gbi.h"
#include "plugins/video/rdp_commands.h"

// Ends in its own semicolon, because the lists put nothing between their entries.
#define GBI_DECLARE(name) void name(uint32_t w0, uint32_t w1, uint32_t next_address, uint32_t command_byte);

// The functions named here must be defined outside an anonymous namespace, or the table code could
// not link to them.
#define GBI_DECODER_HANDLERS(X)                                                                             \
  X(gbi_matrix)                                                                                              \
  X(gbi_matrix_f3dex2) X(gbi_matrix_dkr) X(gbi_move_memory) X(gbi_move_memory_f3dex2) X(gbi_vertex_fast3d)   \
      X(gbi_vertex_f3dex) X(gbi_vertex_f3dex2) X(gbi_vertex_pd) X(gbi_vertex_dkr) X(gbi_vertex_waverace) X(  \
          gbi_vertex_colour_address) X(gbi_dkr_triangles) X(gbi_dkr_set_addresses) X(gbi_triangle_fast3d)    \
          X(gbi_triangle_f3dex) X(gbi_triangle_f3dex2) X(gbi_triangle_waverace) X(gbi_two_triangles_f3dex)   \
              X(gbi_two_triangles_waverace) X(gbi_four_triangles) X(gbi_quad_fast3d) X(gbi_quad_f3dex) X(    \
                  gbi_quad_waverace) X(gbi_line_line3d) X(gbi_line_l3dex) X(gbi_line_l3dex2)                 \
                  X(gbi_modify_vertex) X(gbi_rdp_half_2) X(gbi_clear_geometry_mode) X(gbi_set_geometry_mode) \
                      X(gbi_geometry_mode) X(gbi_set_other_mode_low) X(gbi_set_other_mode_high) X(           \
                          gbi_set_other_mode_low_f3dex2) X(gbi_set_other_mode_high_f3dex2) X(gbi_texture)    \
                          X(gbi_texture_f3dex2) X(gbi_move_word) X(gbi_move_word_dkr) X(                     \
                              gbi_move_word_f3dex2) X(gbi_pop_matrix) X(gbi_pop_matrix_f3dex2)               \
                              X(gbi_bg_scaled) X(gbi_bg_copy) X(gbi_obj_rectangle) X(gbi_obj_sprite) X(      \
                                  gbi_obj_matrix) X(gbi_obj_load_texture) X(gbi_obj_load_texture_sprite)

#define GBI_FLOW_HANDLERS(X)                                                                           \
  X(gbi_display_list)                                                                                  \
  X(gbi_end_display_list) X(gbi_skip_next) X(gbi_cull_fast3d) X(gbi_cull_f3dex) X(gbi_branch_on_depth) \
      X(gbi_load_microcode_command) X(gbi_dkr_display_list) X(gbi_rdp_half_1)

// The first entry becomes void gbi_matrix(uint32_t w0, ...). A definition with other parameter
// types would be a separate overload, and linking would fail for the table that uses the name.
GBI_DECODER_HANDLERS(GBI_DECLARE)
GBI_FLOW_HANDLERS(GBI_DECLARE)
