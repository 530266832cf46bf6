#pragma once
// The OpenGL draw path: the dirty RDP and geometry state pushed to OpenGL, the triangle batch, lines,
// fill and texture rectangles (rdp_handoff.h), depth clears and the depth-image list. Every draw goes
// into the plugin's frame buffer. Render thread only.
//
// Without a loaded OpenGL table (the interpreter run on its own) the batch and the vertex array are
// still filled and counted, and nothing is drawn.
#include <cstdint>

#include "plugins/video/render_hooks.h"

struct Vertex;

// The triangle batch: entries 0 .. gl_vertex_count - 1 of gl_vertices; both counts 0 when empty.
inline constexpr uint8_t GL_BATCH_VERTICES = 255;
extern uint8_t gl_vertex_count;
extern uint8_t gl_triangle_count;

void vid_update_states();
// Appends the triangle of vertices[first], vertices[second], vertices[third]; a full batch (85
// triangles) is drawn at once.
void vid_add_triangle(const Vertex* vertices, int32_t first, int32_t second, int32_t third);
void vid_flush_triangles();
// One line `width` console pixels wide.
void vid_draw_line(const Vertex* vertices, int32_t first, int32_t second, float width);
void vid_set_identity_projection();
void vid_set_ortho_projection(float left, float right, float bottom, float top, float near_z, float far_z);
// The S2DEX sprite quad in vertices 0 .. 3 (console pixels, z 0, w 1): triangles (0, 1, 2) and
// (0, 2, 3) drawn at once with the picture's orthographic projection over the whole picture's viewport,
// then the identity projection and the geometry's viewport again.
void vid_draw_sprite(const Vertex* vertices);
// Polygon-offset fill on or off (the near-plane split draws its back part without it).
void vid_set_polygon_offset(bool on);

namespace video_testing {
// While on, the rectangles and depth clears are recorded for take_draws (rdp_handoff_testing.h) and
// the primitive and 2D-object entries for take_traced_calls (primitives_testing.h). Off at start.
void set_recording(bool on);
bool recording();
}  // namespace video_testing
