// The geometry state and its operations: matrices, viewport, lights, vertex loading and the
// per-vertex transform, clip codes, lighting and texture generation.
#include "plugins/video/geometry.h"

#include <cmath>
#include <cstdlib>

#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_context.h"
#include "plugins/video/video_plugin.h"

// Loading a vertex bakes in the segments, matrices, lights and mode of that moment, so changing
// them later leaves vertices already in the buffer as they are.
GeometryState geom;

namespace {

// Console-order reads from RDRAM; callers have tested the bound.
uint8_t rd8(uint32_t a) {
  // RDRAM is held as 32-bit words in little-endian host order, so the xor finds the console's
  // byte: address 0x1000 reads host byte 0x1003.
  return reinterpret_cast<const uint8_t*>(vid_host()->rdram)[a ^ 3];
}
// Going byte by byte, high byte first, keeps the console order at odd addresses too.
uint16_t rd16(uint32_t a) {
  return uint16_t(rd8(a) << 8 | rd8(a + 1));
}
// The sum is 64-bit so that a large address cannot wrap below the limit; a range ending exactly at
// VID_RDRAM_SIZE passes.
bool fits(uint64_t address, uint64_t bytes) {
  return address + bytes <= VID_RDRAM_SIZE;
}

// A zero vector stays zero instead of dividing into NaN.
void normalise(float& x, float& y, float& z) {
  const float len = std::sqrt(x * x + y * y + z * z);
  if (len != 0) {
    x /= len;
    y /= len;
    z /= len;
  }
}

// [x y z] × the upper-left 3×3 of m.
void mul3(const Mat4& m, float& x, float& y, float& z) {
  // The inputs are copied first because x, y and z are overwritten while later rows still need
  // them.
  const float ox = x, oy = y, oz = z;
  x = ox * m[0][0] + oy * m[1][0] + oz * m[2][0];
  y = ox * m[0][1] + oy * m[1][1] + oz * m[2][1];
  z = ox * m[0][2] + oy * m[1][2] + oz * m[2][2];
}

// A vertex range the loaders accept: first and count tested apart, so that neither can wrap.
bool vertex_range(uint32_t first, uint32_t count) {
  // The test against the room left is strict: first 70 takes a count of 9 and refuses 10.
  return count != 0 && first < GEOM_VERTEX_COUNT && count < GEOM_VERTEX_COUNT - first;
}

// The colour bytes of a loaded vertex: a colour, or under lighting the normal.
void load_colour(Vertex& v, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Under lighting r, g and b keep their old values here; geom_transform_vertex fills them from
  // the lights. Alpha comes from the fourth byte either way.
  if (geom.geometry_mode & GEOM_LIGHTING) {
    v.nx = float(int8_t(r));
    v.ny = float(int8_t(g));
    v.nz = float(int8_t(b));
  } else {
    v.r = r / 255.0f;
    v.g = g / 255.0f;
    v.b = b / 255.0f;
  }
  v.a = a / 255.0f;
}

// With w = 10, v = -12 gives -1, v = 5 gives 0 and v = 12 gives 1.
float clip_code(float v, float w) {
  return v < -w ? -1.0f : (v > w ? 1.0f : 0.0f);
}

}  // namespace

Mat4 mat_identity() {
  Mat4 m;
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}

void mat_mul(Mat4& dst, const Mat4& src) {
  // The product is built apart because dst is also an operand.
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i][j] = src[i][0] * dst[0][j] + src[i][1] * dst[1][j] + src[i][2] * dst[2][j] + src[i][3] * dst[3][j];
  dst = r;
}

uint32_t seg(uint32_t address) {
  // Bits 24 to 27 pick the segment and the mask drops the carry and top byte: with segment 6 at
  // 0x200000, 0x06001234 becomes 0x201234. The size of RDRAM is not tested here, so callers use
  // fits.
  return (address + geom.segments[(address >> 24) & 0x0F]) & 0x00FFFFFF;
}

void geom_reset() {
  // Matrices become all zero, not identity, and modelview_depth becomes 0, which blocks pushes
  // until it is set again.
  geom = GeometryState{};
}

void geom_mark_all_dirty() {
  geom.dirty |= GEOM_DIRTY_VIEWPORT | GEOM_DIRTY_COMBINED | GEOM_DIRTY_TASK_END | GEOM_DIRTY_GEOMETRY_MODE |
                GEOM_DIRTY_TEXTURE;
}

void geom_set_segment(uint32_t index, uint32_t address) {
  if (index <= 15 && address < VID_RDRAM_SIZE) geom.segments[index] = address;
}

void vid_load_matrix(Mat4& out, uint32_t address) {
  for (int k = 0; k < 16; ++k) {
    // The integer half carries the sign and the fraction is always added: -1.5 is stored as -2 and
    // 0x8000, giving -2 + 0.5.
    const int16_t integer = int16_t(rd16(address + 2 * k));
    const uint16_t fraction = rd16(address + 32 + 2 * k);
    out[k / 4][k % 4] = float(integer) + float(fraction) / 65536.0f;
  }
}

void geom_update_combined() {
  if (!(geom.dirty & GEOM_DIRTY_COMBINED)) return;
  // The result is modelview × projection, so a row vector meets the model-view matrix first.
  geom.combined = geom.projection;
  mat_mul(geom.combined, geom.modelview[geom.modelview_index]);
  geom.dirty &= uint8_t(~GEOM_DIRTY_COMBINED);
}

void geom_load_matrix(uint32_t address, uint32_t params) {
  const uint32_t p = seg(address);
  if (!fits(p, 64)) return;
  Mat4 m;
  vid_load_matrix(m, p);
  params &= 0xFF;
  if (params & gbi_profile.matrix_projection_bit) {
    if (params & gbi_profile.matrix_load_bit)
      geom.projection = m;
    else
      mat_mul(geom.projection, m);
  } else {
    // On a full stack the push is skipped, but the load or multiply below still changes the
    // current top.
    if ((params & gbi_profile.matrix_push_bit) && geom.modelview_index + 1 < geom.modelview_depth) {
      geom.modelview[geom.modelview_index + 1] = geom.modelview[geom.modelview_index];
      ++geom.modelview_index;
    }
    if (params & gbi_profile.matrix_load_bit)
      geom.modelview[geom.modelview_index] = m;
    else
      mat_mul(geom.modelview[geom.modelview_index], m);
  }
  geom.dirty |= GEOM_DIRTY_COMBINED;
}

void geom_load_matrix_dkr(uint32_t address, uint32_t index, bool multiply) {
  // The offset is added after the segment mask, so the sum is kept in 64 bits until fits has
  // tested it.
  const uint64_t p = uint64_t(seg(address)) + geom.dkr_matrix_offset;
  index &= 0xFF;
  if (!fits(p, 64) || index >= GEOM_MODELVIEW_MAX) return;
  Mat4 m;
  vid_load_matrix(m, uint32_t(p));
  geom.modelview_index = index;
  if (multiply) {
    // Multiplying starts from a copy of entry 0, not from the previous content of the entry: the
    // result is m × modelview[0].
    geom.modelview[index] = geom.modelview[0];
    mat_mul(geom.modelview[index], m);
  } else {
    geom.modelview[index] = m;
  }
  // With an identity projection, the combined matrix equals the selected model-view entry.
  geom.projection = mat_identity();
  geom.dirty |= GEOM_DIRTY_COMBINED;
}

void geom_force_matrix(uint32_t address) {
  const uint32_t p = seg(address);
  if (!fits(p, 64)) return;
  vid_load_matrix(geom.combined, p);
  // Clearing the bit stops geom_update_combined from replacing the forced matrix; it lasts until
  // another matrix operation sets the bit again.
  geom.dirty &= uint8_t(~GEOM_DIRTY_COMBINED);
}

void geom_pop_matrix() {
  if (geom.modelview_index > 0) {
    --geom.modelview_index;
    geom.dirty |= GEOM_DIRTY_COMBINED;
  }
}

void geom_pop_matrices(uint32_t count) {
  // All or nothing: popping 3 at index 2 leaves the stack untouched instead of stopping at 0.
  if (count > 0 && geom.modelview_index >= count) {
    geom.modelview_index -= count;
    geom.dirty |= GEOM_DIRTY_COMBINED;
  }
}

void geom_insert_matrix_element(uint32_t offset, uint32_t value) {
  // The edit goes into the combined matrix itself, so pending changes must be folded in first, or
  // the next update would overwrite it.
  geom_update_combined();
  if (offset % 4 != 0 || offset >= 61) return;
  const bool fraction = offset >= 32;
  // Each word covers two neighbouring elements: offset 4 reaches the integer parts of [0][2] and
  // [0][3], offset 36 their fractions.
  const uint32_t i = (fraction ? offset - 32 : offset) / 2;
  const uint16_t halves[2] = {uint16_t(value >> 16), uint16_t(value)};
  for (uint32_t k = 0; k < 2; ++k) {
    float& e = geom.combined[(i + k) / 4][(i + k) % 4];
    const float n = std::trunc(e), f = e - n;
    if (!fraction) {
      e = float(int16_t(halves[k])) + std::fabs(f);
    } else {
      float r = n + float(halves[k]) / 65536.0f;
      if (n == 0 && f != 0 && e < 0) r = -r;
      e = r;
    }
  }
}

void geom_set_viewport(uint32_t address) {
  const uint32_t p = seg(address);
  if (!fits(p, 16)) return;
  Viewport& v = geom.viewport;
  // The x and y fields count quarter pixels: a scale and translate of 640 each become 160, giving
  // x = 0 and width = 320.
  const float factor[4] = {0.25f, 0.25f, 1.0f / 1024.0f, 1.0f};
  for (int k = 0; k < 4; ++k) {
    v.scale[k] = float(int16_t(rd16(p + 2 * k))) * factor[k];
    v.translate[k] = float(int16_t(rd16(p + 8 + 2 * k))) * factor[k];
  }
  v.x = v.translate[0] - v.scale[0];
  v.y = v.translate[1] - v.scale[1];
  v.width = 2 * v.scale[0];
  v.height = 2 * v.scale[1];
  v.z_near = v.translate[2] - v.scale[2];
  v.z_far = v.translate[2] + v.scale[2];
  geom.dirty |= GEOM_DIRTY_VIEWPORT;
}

void geom_set_light(uint32_t address, int32_t n) {
  if (n < 1 || n > int32_t(GEOM_LIGHT_COUNT)) return;
  const uint32_t p = seg(address);
  if (!fits(p, 12)) return;
  Light& l = geom.lights[n - 1];
  l.r = rd8(p) / 255.0f;
  l.g = rd8(p + 1) / 255.0f;
  l.b = rd8(p + 2) / 255.0f;
  l.dx = float(int8_t(rd8(p + 8)));
  l.dy = float(int8_t(rd8(p + 9)));
  l.dz = float(int8_t(rd8(p + 10)));
  // Unit length makes the later dot product a cosine. An all-zero direction stays zero and so adds
  // no light.
  normalise(l.dx, l.dy, l.dz);
}

void geom_set_light_colour(uint32_t n, uint32_t rgba) {
  if (n < 1 || n > GEOM_LIGHT_COUNT) return;
  Light& l = geom.lights[n - 1];
  // The direction is kept and the low byte of the word is ignored.
  l.r = float(rgba >> 24) / 255.0f;
  l.g = float((rgba >> 16) & 0xFF) / 255.0f;
  l.b = float((rgba >> 8) & 0xFF) / 255.0f;
}

void geom_set_num_lights(int32_t n) {
  // A negative count (the move word's -1) would read the ambient colour before the table.
  if (n >= 0 && n <= int32_t(GEOM_LIGHT_COUNT)) geom.num_lights = n;
}

void geom_load_vertices(uint32_t address, uint32_t count, uint32_t first) {
  if (!vertex_range(first, count)) return;
  const uint32_t p = seg(address);
  if (!fits(p, uint64_t(count) * 16)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = p + 16 * i;
    Vertex& v = geom.vertices[first + i];
    v.x = float(int16_t(rd16(a)));
    v.y = float(int16_t(rd16(a + 2)));
    v.z = float(int16_t(rd16(a + 4)));
    v.flag = rd16(a + 6);
    // Texture coordinates have five fraction bits: a stored 64 is 2 texels.
    v.s = float(int16_t(rd16(a + 8))) / 32.0f;
    v.t = float(int16_t(rd16(a + 10))) / 32.0f;
    load_colour(v, rd8(a + 12), rd8(a + 13), rd8(a + 14), rd8(a + 15));
    // Must come last, since the transform overwrites the position in place and reads the normal
    // just loaded.
    geom_transform_vertex(first + i);
  }
}

void geom_load_vertices_pd(uint32_t address, uint32_t count, uint32_t first) {
  if (!vertex_range(first, count)) return;
  const uint32_t p = seg(address);
  if (!fits(p, uint64_t(count) * 12)) return;
  // A colour word outside RDRAM refuses the whole load.
  for (uint32_t i = 0; i < count; ++i)
    if (!fits(uint64_t(geom.pd_colour_base) + rd8(p + 12 * i + 7), 4)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = p + 12 * i;
    Vertex& v = geom.vertices[first + i];
    v.x = float(int16_t(rd16(a)));
    v.y = float(int16_t(rd16(a + 2)));
    v.z = float(int16_t(rd16(a + 4)));
    v.flag = 0;
    v.s = float(int16_t(rd16(a + 8))) / 32.0f;
    v.t = float(int16_t(rd16(a + 10))) / 32.0f;
    // Byte 7 is a byte offset into the colour table, not an entry number; it is not multiplied by
    // 4.
    const uint32_t c = geom.pd_colour_base + rd8(a + 7);
    load_colour(v, rd8(c), rd8(c + 1), rd8(c + 2), rd8(c + 3));
    geom_transform_vertex(first + i);
  }
}

void geom_load_vertices_dkr(uint32_t address, uint32_t count, uint32_t first) {
  if (!vertex_range(first, count)) return;
  const uint64_t p = uint64_t(seg(address)) + geom.dkr_vertex_offset;
  if (!fits(p, uint64_t(count) * 10)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = uint32_t(p) + 10 * i;
    Vertex& v = geom.vertices[first + i];
    v.x = float(int16_t(rd16(a)));
    v.y = float(int16_t(rd16(a + 2)));
    v.z = float(int16_t(rd16(a + 4)));
    // These 10-byte records carry no texture coordinates or flag, so s, t and flag keep what the
    // slot held before.
    load_colour(v, rd8(a + 6), rd8(a + 7), rd8(a + 8), rd8(a + 9));
    geom_transform_vertex(first + i);
  }
}

// Replaces the model-space position with the clip-space one, so a second call on the same vertex
// would transform it twice.
void geom_transform_vertex(uint32_t index) {
  if (index >= GEOM_VERTEX_COUNT) return;
  geom_update_combined();
  Vertex& v = geom.vertices[index];
  const Mat4& m = geom.combined;
  float out[4];
  for (int j = 0; j < 4; ++j) out[j] = v.x * m[0][j] + v.y * m[1][j] + v.z * m[2][j] + m[3][j];
  out[0] *= pixel_mapping.widescreen_factor;
  if (geom.billboard) {
    // The transformed point is taken as an offset from vertex 0, which must already hold its
    // clip-space position.
    const Vertex& base = geom.vertices[0];
    out[0] += base.x;
    out[1] += base.y;
    out[2] += base.z;
    out[3] += base.w;
  }
  v.x = out[0];
  v.y = out[1];
  v.z = out[2];
  v.w = out[3];
  // Without depth buffering z is pinned to the near plane (z/w = -1), which the test below counts
  // as inside.
  if (!(geom.geometry_mode & GEOM_ZBUFFER)) v.z = -v.w;
  v.clip_x = clip_code(v.x, v.w);
  v.clip_y = clip_code(v.y, v.w);
  // w is tested first because the z comparisons mean nothing for w <= 0. With w = 10, z = -12
  // gives -0.1.
  v.clip_z = v.w <= 0 ? -1.0f : (v.z < -v.w ? -0.1f : (v.z > v.w ? 1.0f : 0.0f));

  // Position and clip codes are done even for a skipped frame; the lighting and texture generation
  // are left out.
  if (!(geom.geometry_mode & GEOM_LIGHTING) || vid_frame_skipped) return;
  float nx = v.nx, ny = v.ny, nz = v.nz;
  // Normals use the model-view top, not the combined matrix, so a forced or edited combined matrix
  // does not affect lighting.
  mul3(geom.modelview[geom.modelview_index], nx, ny, nz);
  normalise(nx, ny, nz);
  v.nx = nx;
  v.ny = ny;
  v.nz = nz;
  // The ambient colour follows the directional lights; eight lights leave none (black).
  const int32_t n = geom.num_lights;
  float r = 0, g = 0, b = 0;
  if (n < int32_t(GEOM_LIGHT_COUNT)) {
    r = geom.lights[n].r;
    g = geom.lights[n].g;
    b = geom.lights[n].b;
  }
  for (int32_t k = 0; k < n; ++k) {
    const Light& l = geom.lights[k];
    // Lights facing away add nothing. The sum is not clamped here: ambient 0.2 plus a light of 1.0
    // at d = 0.5 gives 0.7.
    const float d = nx * l.dx + ny * l.dy + nz * l.dz;
    if (d > 0) {
      r += d * l.r;
      g += d * l.g;
      b += d * l.b;
    }
  }
  v.r = r;
  v.g = g;
  v.b = b;

  if (!(geom.geometry_mode & GEOM_TEXGEN)) return;
  // Reached only with lighting on, since it starts from the lit normal. The generated s and t
  // replace the loaded ones.
  mul3(geom.projection, nx, ny, nz);
  normalise(nx, ny, nz);
  v.nx = nx;
  v.ny = ny;
  v.nz = nz;
  if (geom.geometry_mode & GEOM_TEXGEN_LINEAR) {
    // The factor is 1024/π, so components 1, 0 and -1 map to 0, 512 and 1024.
    v.s = std::acos(nx) * 325.9493f;
    v.t = std::acos(ny) * 325.9493f;
  } else {
    // Components -1, 0 and 1 map to 0, 512 and 1024.
    v.s = (nx + 1) * 512.0f;
    v.t = (ny + 1) * 512.0f;
  }
}

void geom_modify_vertex(uint32_t index, uint32_t where, uint32_t value) {
  if (index >= GEOM_VERTEX_COUNT) return;
  Vertex& v = geom.vertices[index];
  // Other values of where are ignored. Nothing is transformed or lit again, so the written values
  // stand.
  if (where == 0x10) {
    v.r = float(value >> 24) / 255.0f;
    v.g = float((value >> 16) & 0xFF) / 255.0f;
    v.b = float((value >> 8) & 0xFF) / 255.0f;
    v.a = float(value & 0xFF) / 255.0f;
  } else if (where == 0x14) {
    v.s = float(int16_t(value >> 16)) / 32.0f;
    v.t = float(int16_t(value)) / 32.0f;
  }
}

void geom_set_texture(float scale_s, float scale_t, uint32_t level, uint32_t tile, uint32_t on) {
  TextureState& t = geom.texture;
  // A zero scale is taken as 1.
  t.scale_s = scale_s == 0 ? 1.0f : scale_s;
  t.scale_t = scale_t == 0 ? 1.0f : scale_t;
  t.level = level;
  t.tile = tile & 7;
  t.on = on;
  // These point into the live tile table, so later changes to those tiles show through without
  // another texture command.
  t.tile0 = &rdp.tiles[t.tile];
  t.tile1 = &rdp.tiles[t.tile < 7 ? t.tile + 1 : 7];
  geom.dirty |= GEOM_DIRTY_TEXTURE;
}

void geom_set_fog(int16_t multiplier, int16_t offset) {
  geom.fog_multiplier = multiplier;
  geom.fog_offset = offset;
  geom.dirty |= GEOM_DIRTY_TEXTURE;
}

void geom_set_geometry_mode(uint32_t bits) {
  geom.geometry_mode |= bits;
  geom.dirty |= GEOM_DIRTY_GEOMETRY_MODE;
}

void geom_clear_geometry_mode(uint32_t bits) {
  geom.geometry_mode &= ~bits;
  geom.dirty |= GEOM_DIRTY_GEOMETRY_MODE;
}

void geom_change_geometry_mode(uint32_t keep_mask, uint32_t set_bits) {
  // keep_mask names the bits that survive, the opposite of the clear above: mode 0x20001 with mask
  // 0xFFFFFFFE and set bits 0x40000 gives 0x60000.
  geom.geometry_mode = (geom.geometry_mode & keep_mask) | set_bits;
  geom.dirty |= GEOM_DIRTY_GEOMETRY_MODE;
}

void geom_set_dkr_offsets(uint32_t matrix_offset, uint32_t vertex_offset) {
  geom.dkr_matrix_offset = matrix_offset;
  geom.dkr_vertex_offset = vertex_offset;
}

void geom_set_pd_colour_base(uint32_t address) {
  // Resolved now, so a later change of the segment does not move the colour table.
  geom.pd_colour_base = seg(address);
}
