#pragma once
// The geometry state: segments, the model-view stack and projection, the vertex buffer with its
// transformed, clipped and lit vertices, lights, texture and fog settings, the viewport and the
// geometry mode. The command handlers call the operations below; the triangle path and the draw
// path read the vertices and the settings. Render thread only.
//
// Every address argument is a segmented display-list address. An operation whose data would end
// beyond RDRAM, whose vertex range reaches index 80 or whose light or segment number is out of range
// does nothing.
#include <cstdint>

#include "plugins/video/texel.h"

inline constexpr uint32_t GEOM_VERTEX_COUNT = 80;
inline constexpr uint32_t GEOM_MODELVIEW_MAX = 32;
inline constexpr uint32_t GEOM_LIGHT_COUNT = 8;

// Geometry-mode bits with one meaning in every family (the cull bits are the family's).
inline constexpr uint32_t GEOM_ZBUFFER = 0x1;
inline constexpr uint32_t GEOM_FOG = 0x10000;
inline constexpr uint32_t GEOM_LIGHTING = 0x20000;
inline constexpr uint32_t GEOM_TEXGEN = 0x40000;
inline constexpr uint32_t GEOM_TEXGEN_LINEAR = 0x80000;

// `dirty` bits.
inline constexpr uint8_t GEOM_DIRTY_VIEWPORT = 0x01;
inline constexpr uint8_t GEOM_DIRTY_COMBINED = 0x02;  // `combined` is stale
inline constexpr uint8_t GEOM_DIRTY_TASK_END = 0x04;
inline constexpr uint8_t GEOM_DIRTY_GEOMETRY_MODE = 0x08;
inline constexpr uint8_t GEOM_DIRTY_TEXTURE = 0x10;  // texture or fog

// 16 floats, row-major, used with row vectors: a point [x y z 1] is multiplied from the left.
struct Mat4 {
  float m[4][4] = {};
  float* operator[](int row) { return m[row]; }
  const float* operator[](int row) const { return m[row]; }
};
Mat4 mat_identity();
// dst = src × dst.
void mat_mul(Mat4& dst, const Mat4& src);

struct Vertex {
  float x = 0, y = 0, z = 0, w = 0;  // clip space after the transform
  float nx = 0, ny = 0, nz = 0;      // the loaded normal, then the eye-space or texgen vector
  float r = 0, g = 0, b = 0, a = 0;
  float s = 0, t = 0;  // texels
  // -1 below, 1 above, 0 inside; clip_z is -1 for w <= 0 and -0.1 in front of the near plane.
  float clip_x = 0, clip_y = 0, clip_z = 0;
  uint16_t flag = 0;
};

struct Light {
  float r = 0, g = 0, b = 0;
  float dx = 0, dy = 0, dz = 0;
};

struct RdpTile;

// The texture command's settings; tile0 and tile1 are tiles `tile` and `tile` + 1 (7 twice for 7).
struct TextureState {
  float scale_s = 0, scale_t = 0;
  uint32_t level = 0, on = 0, tile = 0;
  RdpTile* tile0 = nullptr;
  RdpTile* tile1 = nullptr;
};

struct Viewport {
  float scale[4] = {};
  float translate[4] = {};
  float x = 0, y = 0, width = 0, height = 0;  // console screen pixels
  // The near and far depths in units of scale[2] and translate[2] (not `near`/`far`: Windows headers
  // define those away).
  float z_near = 0, z_far = 0;
};

// The S2DEX 2D matrix (the background image is the texel conversion's BackgroundImage).
struct ObjectMatrix {
  float a = 0, b = 0, c = 0, d = 0, x = 0, y = 0, base_scale_x = 0, base_scale_y = 0;
};

struct GeometryState {
  uint32_t segments[16] = {};
  uint32_t modelview_index = 0;
  uint32_t modelview_depth = 0;
  uint32_t billboard = 0;
  Mat4 modelview[GEOM_MODELVIEW_MAX];
  Mat4 projection;
  Mat4 combined;
  ObjectMatrix object_matrix;
  Vertex vertices[GEOM_VERTEX_COUNT];
  uint32_t pd_colour_base = 0;
  uint32_t dkr_vertex_base = 0;
  Light lights[GEOM_LIGHT_COUNT];  // light n is lights[n - 1]
  TextureState texture;
  Viewport viewport;
  int16_t fog_multiplier = 0, fog_offset = 0;
  BackgroundImage bg_image;
  uint32_t geometry_mode = 0;
  int32_t num_lights = 0;
  uint8_t dirty = 0;
  uint32_t s2dex_status[4] = {};
  uint32_t dkr_vertex_offset = 0, dkr_matrix_offset = 0;
};

extern GeometryState geom;

// A segmented address to its 24-bit physical one.
uint32_t seg(uint32_t address);
// Zero state, as at plugin start.
void geom_reset();
void geom_mark_all_dirty();

void geom_set_segment(uint32_t index, uint32_t address);
// The console matrix (16 signed integer halfwords, then 16 fraction halfwords) at an RDRAM byte
// address; the caller tests the bound.
void vid_load_matrix(Mat4& out, uint32_t address);
void geom_update_combined();
void geom_load_matrix(uint32_t address, uint32_t params);
void geom_load_matrix_dkr(uint32_t address, uint32_t index, bool multiply);
void geom_force_matrix(uint32_t address);
void geom_pop_matrix();
void geom_pop_matrices(uint32_t count);
void geom_insert_matrix_element(uint32_t offset, uint32_t value);
void geom_set_viewport(uint32_t address);
void geom_set_light(uint32_t address, int32_t n);
void geom_set_light_colour(uint32_t n, uint32_t rgba);
void geom_set_num_lights(int32_t n);
void geom_load_vertices(uint32_t address, uint32_t count, uint32_t first);
void geom_load_vertices_pd(uint32_t address, uint32_t count, uint32_t first);
void geom_load_vertices_dkr(uint32_t address, uint32_t count, uint32_t first);
void geom_transform_vertex(uint32_t index);
void geom_modify_vertex(uint32_t index, uint32_t where, uint32_t value);
void geom_set_texture(float scale_s, float scale_t, uint32_t level, uint32_t tile, uint32_t on);
void geom_set_fog(int16_t multiplier, int16_t offset);
void geom_set_geometry_mode(uint32_t bits);
void geom_clear_geometry_mode(uint32_t bits);
void geom_change_geometry_mode(uint32_t keep_mask, uint32_t set_bits);
void geom_set_dkr_offsets(uint32_t matrix_offset, uint32_t vertex_offset);
void geom_set_pd_colour_base(uint32_t address);
