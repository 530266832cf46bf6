#pragma once
// The geometry state the display-list flow reads: segments, the transformed vertices with their clip
// codes, and the model-view stack bounds. Render thread only.
#include <cstdint>

inline constexpr uint32_t GEOM_VERTEX_COUNT = 80;
inline constexpr uint32_t GEOM_MODELVIEW_MAX = 32;

struct GeomVertex {
  float x = 0, y = 0, z = 0, w = 1;
  int32_t clip_x = 0, clip_y = 0, clip_z = 0;  // -1, 0 or 1 per axis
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
};

struct GeometryState {
  uint32_t segments[16] = {};
  GeomVertex vertices[GEOM_VERTEX_COUNT];
  float modelview[GEOM_MODELVIEW_MAX][4][4] = {};
  uint32_t modelview_depth = 0;
  uint32_t modelview_index = 0;
  uint32_t dirty = 0;
  uint32_t geometry_mode = 0;
  uint32_t dkr_offsets[2] = {};
  TextureState texture;
  Viewport viewport;
};

extern GeometryState geom;

// A segmented address to a physical one: segment w[27..24] base plus w[23..0], masked to 29 bits.
uint32_t seg(uint32_t address);
void geom_reset();
