// The per-family command decoders: each cuts w0 and w1 into fields and calls one operation of the
// geometry state, the primitives, the 2D objects, the display-list flow or the RDP state. The
// operations apply the RDRAM and index limits.
#include "plugins/video/gbi_handlers.h"

#include "plugins/video/dl_flow.h"
#include "plugins/video/geometry.h"
#include "plugins/video/objects.h"
#include "plugins/video/primitives.h"
#include "plugins/video/rdp_state.h"

namespace {

// w[hi..lo] as an unsigned value.
constexpr uint32_t bits(uint32_t w, uint32_t hi, uint32_t lo) {
  // A field of full width gets its mask directly, because 1u << 32 would be undefined. For bits(w,
  // 23, 17) the width is 7 and the mask 0x7F.
  return (w >> lo) & ((hi - lo >= 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}
constexpr uint32_t byte(uint32_t w, uint32_t n) {
  return (w >> (8 * n)) & 0xFF;
}

// The matrix commands of the Fast3D form carry their size (64) in w0[15..0].
constexpr uint32_t kMatrixSize = 64;

// ((1 << length) - 1) << shift without undefined shifts: fields past bit 31 drop off.
uint32_t field_mask(uint32_t shift, uint32_t length) {
  // The work is done in 64 bits so that a field crossing the top loses only its upper part: shift
  // 28 with length 8 gives 0xFF0000000, which the cast cuts to 0xF0000000.
  if (shift >= 32) return 0;
  const uint64_t ones = length >= 32 ? 0xFFFFFFFFull : (1ull << length) - 1;
  return uint32_t(ones << shift);
}

// A shift that starts a known field goes to that field's setter with the value moved down to bit
// 0. The length counts only for the other shifts, which are merged into the mode word in place.
void set_other_mode_high(uint32_t shift, uint32_t length, uint32_t value) {
  const uint32_t v = shift < 32 ? value >> shift : 0;
  switch (shift) {
    case 4:
      rdp_set_alpha_dither(v);
      return;
    case 6:
      rdp_set_rgb_dither(v);
      return;
    case 8:
      rdp_set_combine_key(v);
      return;
    case 9:
      rdp_set_texture_convert(v);
      return;
    case 12:
      rdp_set_texel_filter(v);
      return;
    case 14:
      rdp_set_tlut_type(v);
      return;
    case 16:
      rdp_set_texture_lod(v);
      return;
    case 17:
      rdp_set_texture_detail(v);
      return;
    case 19:
      rdp_set_texture_perspective(v);
      return;
    case 20:
      rdp_set_cycle_type(v);
      return;
    case 23:
      rdp_set_pipeline_mode(v);
      return;
    default:
      break;
  }
  const uint32_t mask = field_mask(shift, length);
  rdp.other_mode_high = (rdp.other_mode_high & ~mask) | (value & mask);
  rdp.dirty |= RDP_DIRTY_CYCLE_TYPE;
}

void set_other_mode_low(uint32_t shift, uint32_t length, uint32_t value) {
  switch (shift) {
    case 0:
      rdp_set_alpha_compare(value);
      return;
    case 2:
      rdp_set_depth_source(value >> 2);
      return;
    case 3:
      // The upper 16 bits interleave the two-bit blender fields of the two cycles, so each mask
      // keeps one cycle's half, and both keep the lower 16 bits. 0x0F0A4000 splits into 0x0C084000
      // and 0x03024000.
      rdp_set_render_mode(value & 0xCCCCFFFF, value & 0x3333FFFF);
      return;
    default:
      break;
  }
  const uint32_t mask = field_mask(shift, length);
  rdp.other_mode_low = (rdp.other_mode_low & ~mask) | (value & mask);
  rdp.dirty |= RDP_DIRTY_RENDER_MODE | RDP_DIRTY_ALPHA_COMPARE;
}

float line_width(uint32_t width_byte) {
  return width_byte ? float(width_byte) * 0.5f + 1.5f : 1.5f;
}

// Called once after a command's last triangle, so that a run of triangle commands can share a
// batch; the batching knows the bytes that continue it from the ids in gbi_profile.
void triangles_done() {
  prim_flush_unless_next_is_triangle();
}

}  // namespace

// Matrices.
void gbi_matrix(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // A command with another size in w0[15..0] leaves the matrices as they were.
  if ((w0 & 0xFFFF) == kMatrixSize) geom_load_matrix(w1, bits(w0, 23, 16));
}
// With a push bit of 1, flags 0x00 become 0x01 and 0x01 become 0x00, so geom_load_matrix gets the
// same sense of push as from gbi_matrix. This depends on the family's profile being set.
void gbi_matrix_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // The push bit is inverted in this form: a clear bit pushes.
  geom_load_matrix(w1, (w0 & 0xFF) ^ gbi_profile.matrix_push_bit);
}
void gbi_matrix_dkr(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  if ((w0 & 0xFFFF) != kMatrixSize) return;
  // The matrix number sits in one of two places. A non-zero w0[19..16] wins and brings the flag in
  // bit 23: 0x81 in w0[23..16] gives matrix 1 with the flag. Otherwise w0[23..22] is the number,
  // so 0x40 gives matrix 1 without it.
  const uint32_t n = bits(w0, 19, 16);
  if (n != 0)
    geom_load_matrix_dkr(w1, n, (w0 >> 23) & 1);
  else
    geom_load_matrix_dkr(w1, bits(w0, 23, 22), false);
}
void gbi_pop_matrix(uint32_t, uint32_t, uint32_t, uint32_t) {
  geom_pop_matrix();
}
void gbi_pop_matrix_f3dex2(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  // w1 counts bytes of 64-byte matrices: 128 pops two, and a value below 64 asks for none.
  geom_pop_matrices(w1 / 64);
}

// Move memory: the viewport, the lights, the forced matrix.
void gbi_move_memory(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  const uint32_t index = bits(w0, 23, 16);
  if (index == 0x80) {
    geom_set_viewport(w1);
  } else if (index >= 0x86 && index <= 0x94 && index % 2 == 0) {
    // Lights are two index steps apart and numbered from 1: 0x86 is light 1 and 0x94 is light 8.
    geom_set_light(w1, int32_t((index - 0x86) / 2 + 1));
  } else if (index == 0x9E) {
    geom_force_matrix(w1);
    dl_skip(24);  // the forced matrix's three following commands carry its data
  }
}
void gbi_move_memory_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  const uint32_t index = w0 & 0xFF, offset = bits(w0, 15, 8) * 8;
  if (index == 8) {
    geom_set_viewport(w1);
  } else if (index == 10 && offset >= 48) {
    // Entries are 24 bytes long and the first two set no light here, so offset 48 gives light 1
    // and offset 72 light 2.
    geom_set_light(w1, int32_t((offset - 24) / 24));
  } else if (index == 14) {
    geom_force_matrix(w1);
    dl_skip(8);
  }
}

// Vertex loads.
void gbi_vertex_fast3d(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_load_vertices(w1, bits(w0, 23, 20) + 1, bits(w0, 19, 16));
}
void gbi_vertex_f3dex(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_load_vertices(w1, bits(w0, 15, 10), bits(w0, 23, 17));
}
void gbi_vertex_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // w0[7..1] is one past the last vertex; a count above it gives a wrapped first, which the loader
  // refuses.
  const uint32_t count = bits(w0, 19, 12);
  geom_load_vertices(w1, count, bits(w0, 7, 1) - count);
}
void gbi_vertex_pd(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_load_vertices_pd(w1, bits(w0, 23, 20) + 1, bits(w0, 19, 16));
}
void gbi_vertex_colour_address(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  geom_set_pd_colour_base(w1);
}
// Loads can be chained. With bit 16 of w0 clear the base restarts at 0; with it set the vertices
// follow the previous load's, so 4 and then 3 vertices fill 0 to 3 and 4 to 6 when the offset
// fields are 0. In billboard mode a chained load starts at 1, which keeps vertex 0.
void gbi_vertex_dkr(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  if (!(w0 & 0x10000))
    geom.dkr_vertex_base = 0;
  else if (geom.billboard)
    geom.dkr_vertex_base = 1;
  const uint32_t count = bits(w0, 23, 19) + 1;
  geom_load_vertices_dkr(w1, count, geom.dkr_vertex_base + bits(w0, 13, 9));
  geom.dkr_vertex_base += count;
}
void gbi_vertex_waverace(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // This family stores the first index times 5, so a byte of 15 is vertex 3.
  geom_load_vertices(w1, bits(w0, 15, 9), bits(w0, 23, 16) / 5);
}
void gbi_modify_vertex(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_modify_vertex(bits(w0, 15, 1), bits(w0, 23, 16), w1);
}

// DKR/JFG.
void gbi_dkr_triangles(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  prim_dkr_triangles(w1, bits(w0, 15, 4));
  // The list has used its vertices, so the next chained load starts over instead of appending.
  geom.dkr_vertex_base = 0;
}
void gbi_dkr_set_addresses(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_set_dkr_offsets(w0 & 0xFFFFFF, w1 & 0xFFFFFF);
}

// Triangles, quads and lines.
void gbi_triangle_fast3d(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  // Fast3D stores each index times 10: a byte of 30 is vertex 3.
  prim_triangle(int32_t(byte(w1, 2) / 10), int32_t(byte(w1, 1) / 10), int32_t(byte(w1, 0) / 10));
  triangles_done();
}
void gbi_triangle_f3dex(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  // Each index is stored doubled, so the field skips its byte's lowest bit: 0x06 is vertex 3.
  prim_triangle(int32_t(bits(w1, 23, 17)), int32_t(bits(w1, 15, 9)), int32_t(bits(w1, 7, 1)));
  triangles_done();
}
void gbi_triangle_f3dex2(uint32_t w0, uint32_t, uint32_t, uint32_t) {
  prim_triangle(int32_t(bits(w0, 23, 17)), int32_t(bits(w0, 15, 9)), int32_t(bits(w0, 7, 1)));
  triangles_done();
}
void gbi_triangle_waverace(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  prim_triangle(int32_t(byte(w1, 2) / 5), int32_t(byte(w1, 1) / 5), int32_t(byte(w1, 0) / 5));
  triangles_done();
}
void gbi_two_triangles_f3dex(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  prim_triangle(int32_t(bits(w0, 23, 17)), int32_t(bits(w0, 15, 9)), int32_t(bits(w0, 7, 1)));
  prim_triangle(int32_t(bits(w1, 23, 17)), int32_t(bits(w1, 15, 9)), int32_t(bits(w1, 7, 1)));
  triangles_done();
}
void gbi_two_triangles_waverace(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  prim_triangle(int32_t(byte(w0, 2) / 5), int32_t(byte(w0, 1) / 5), int32_t(byte(w0, 0) / 5));
  prim_triangle(int32_t(byte(w1, 2) / 5), int32_t(byte(w1, 1) / 5), int32_t(byte(w1, 0) / 5));
  triangles_done();
}
void gbi_four_triangles(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // Triangle k takes its first index from nibble k of w0 and the other two from byte k of w1, low
  // nibble first. With w0 ending in 2 and w1 in 0x10, triangle 0 is 2, 0, 1. Four bits reach only
  // vertices 0 to 15.
  for (uint32_t k = 0; k < 4; ++k)
    prim_triangle(int32_t(bits(w0, 4 * k + 3, 4 * k)), int32_t(bits(w1, 8 * k + 3, 8 * k)),
                  int32_t(bits(w1, 8 * k + 7, 8 * k + 4)));
  triangles_done();
}
void gbi_quad_fast3d(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  prim_quad(int32_t(byte(w1, 3) / 10), int32_t(byte(w1, 2) / 10), int32_t(byte(w1, 1) / 10),
            int32_t(byte(w1, 0) / 10));
}
void gbi_quad_f3dex(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  prim_quad(int32_t(bits(w1, 31, 25)), int32_t(bits(w1, 23, 17)), int32_t(bits(w1, 15, 9)),
            int32_t(bits(w1, 7, 1)));
}
void gbi_quad_waverace(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  prim_quad(int32_t(byte(w1, 3) / 5), int32_t(byte(w1, 2) / 5), int32_t(byte(w1, 1) / 5),
            int32_t(byte(w1, 0) / 5));
}
void gbi_line_line3d(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  prim_line(byte(w1, 2) / 10, byte(w1, 1) / 10, line_width(byte(w1, 0)));
}
void gbi_line_l3dex(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  prim_line(bits(w1, 23, 17), bits(w1, 15, 9), line_width(byte(w1, 0)));
}
void gbi_line_l3dex2(uint32_t w0, uint32_t, uint32_t, uint32_t) {
  prim_line(bits(w0, 23, 17), bits(w0, 15, 9), line_width(byte(w0, 0)));
}

// Modes.
void gbi_rdp_half_2(uint32_t, uint32_t, uint32_t, uint32_t) {}
void gbi_clear_geometry_mode(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  geom_clear_geometry_mode(w1);
}
void gbi_set_geometry_mode(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  geom_set_geometry_mode(w1);
}
void gbi_geometry_mode(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_change_geometry_mode(w0 & 0xFFFFFF, w1);
}
void gbi_set_other_mode_low(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  set_other_mode_low(bits(w0, 15, 8), w0 & 0xFF, w1);
}
void gbi_set_other_mode_high(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  set_other_mode_high(bits(w0, 15, 8), w0 & 0xFF, w1);
}
void gbi_set_other_mode_low_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // A shift that would be negative wraps above 31 and merges nothing.
  const uint32_t length = (w0 & 0xFF) + 1;
  // This form stores 32 - shift - length and length - 1. The render mode (shift 3, length 29)
  // arrives as 0 and 28, which gives length 29 and shift 32 - 29 = 3.
  set_other_mode_low(32 - (bits(w0, 15, 8) + length), length, w1);
}
void gbi_set_other_mode_high_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  const uint32_t length = (w0 & 0xFF) + 1;
  // The same sum as for the low word, written with length - 1: fields of 10 and 1 give shift 31 -
  // 11 = 20, the cycle type.
  set_other_mode_high(31 - (bits(w0, 15, 8) + (w0 & 0xFF)), length, w1);
}
void gbi_texture(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // Both scales are 16-bit fractions: 0x8000 is 0.5 and 0xFFFF stays just below 1.
  geom_set_texture(float(w1 >> 16) / 65536.0f, float(w1 & 0xFFFF) / 65536.0f, bits(w0, 13, 11),
                   bits(w0, 10, 8), w0 & 0xFF);
}
void gbi_texture_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  geom_set_texture(float(w1 >> 16) / 65536.0f, float(w1 & 0xFFFF) / 65536.0f, bits(w0, 13, 11),
                   bits(w0, 10, 8), bits(w0, 7, 1));
}

// Move word.
void gbi_move_word(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  const uint32_t index = w0 & 0xFF, offset = bits(w0, 23, 8);
  switch (index) {
    case 0:
      geom_insert_matrix_element(offset, w1);
      break;
    case 2:
      // w1 is 0x80000000 plus 32 for each light and for one more entry. For 0x80000060 the shift
      // gives 0x4000003, the XOR drops the top bit to leave 3, and the result is 2 lights.
      geom_set_num_lights(int32_t(((w1 >> 5) ^ 0x4000000u) - 1));
      break;
    case 6:
      // Segment entries are 4 bytes apart, so the field starts two bits above the offset's lowest:
      // offset 24 is segment 6.
      geom_set_segment(bits(w0, 23, 10), w1 & 0xFFFFFF);
      break;
    case 8:
      geom_set_fog(int16_t(w1 >> 16), int16_t(w1));
      break;
    case 10:
      // Colours are 32 bytes apart, so offset 0 is light 1 and 224 is light 8; offsets between the
      // steps change nothing.
      if (offset % 32 == 0 && offset < 256) geom_set_light_colour(offset / 32 + 1, w1);
      break;
    default:
      break;  // 12 (vertex points) addresses a vertex and changes nothing; 4, 14 ignored
  }
}
void gbi_move_word_f3dex2(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  const uint32_t index = bits(w0, 23, 16), offset = w0 & 0xFFFF;
  switch (index) {
    case 0:
      geom_insert_matrix_element(offset, w1);
      break;
    case 2:
      geom_set_num_lights(int32_t(w1 / 24));
      break;
    case 6:
      geom_set_segment(bits(w0, 15, 2), w1 & 0xFFFFFF);
      break;
    case 8:
      geom_set_fog(int16_t(w1 >> 16), int16_t(w1));
      break;
    case 10:
      if (offset % 24 == 0 && offset <= 168) geom_set_light_colour(offset / 24 + 1, w1);
      break;
    default:
      break;
  }
}
// Indices 10 and 2 have another meaning in this family and must be caught here, before
// gbi_move_word would take them as a light colour or a light count.
void gbi_move_word_dkr(uint32_t w0, uint32_t w1, uint32_t next_address, uint32_t command_byte) {
  switch (w0 & 0xFF) {
    case 10:
      // The field counts steps of 64, so 128 selects matrix 2; the combined matrix then no longer
      // fits and is marked dirty.
      geom.modelview_index = bits(w1, 7, 6);
      geom.dirty |= GEOM_DIRTY_COMBINED;
      break;
    case 2:
      geom.billboard = w1 & 1;
      break;
    default:
      gbi_move_word(w0, w1, next_address, command_byte);
      break;
  }
}

// S2DEX and S2DEX2.
void gbi_bg_scaled(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  obj_background_scaled(w1);
}
void gbi_bg_copy(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  obj_background_copy(w1);
}
void gbi_obj_rectangle(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  obj_rectangle(w1);
}
void gbi_obj_sprite(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  obj_sprite(w1);
}
void gbi_obj_matrix(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  if ((w0 & 0xFFFF) == 0) obj_set_matrix(w1);
}
void gbi_obj_load_texture(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  obj_load_texture(w1);
}
void gbi_obj_load_texture_sprite(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  obj_load_texture_and_sprite(w1);
}
