#pragma once
// What the render commands call of the rest of the plugin: the task loop, the GBI tables, the draw
// path's depth-image list and vertex array, the texture cache, the combiner and the dirty flags of
// the RDP and geometry state. Render thread only.
#include <cstdint>

// One vertex as the vertex attribute arrays read it.
struct GlVertex {
  float position[4];
  float color[4];
  float secondary_color[4];
  float texcoord0[2];
  float texcoord1[2];
  float fog;
};
static_assert(sizeof(GlVertex) == 68);

inline constexpr int GL_VERTEX_CAPACITY = 256;
// The vertices every draw fills; the attribute arrays point into it.
extern GlVertex gl_vertices[GL_VERTEX_CAPACITY];

// The picture size in console pixels that the last drawn task derived from the VI registers; 0 until
// a task has been drawn.
extern uint32_t vi_width;
extern uint32_t vi_height;

// Command 1's reset of the task loop: the task count, the RDP's last-loaded tile and the geometry
// state's texture tiles.
void vid_reset_task_state();
void depth_list_init();
void gbi_init();
// Runs the display-list task in DMEM (command 3).
void vid_process_dlist();
void texcache_init();
void texcache_destroy();
void combiner_init();
void combiner_destroy();
// Every RDP and geometry dirty flag, so the first draw pushes the whole state.
void rdp_mark_all_dirty();
void geom_mark_all_dirty();
