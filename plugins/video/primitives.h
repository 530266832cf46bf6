#pragma once
// The triangle, quad and line operations the command handlers call: vertex indices into the vertex
// buffer, trivial rejection on the clip codes, the near-plane split and the triangle batching.
// Render thread only.
#include <cstdint>

void prim_triangle(int32_t a, int32_t b, int32_t c);
// Triangles (a, b, c) and (a, c, d), then the flush test.
void prim_quad(int32_t a, int32_t b, int32_t c, int32_t d);
// `count` 16-byte DKR/JFG triangle records at a segmented address.
void prim_dkr_triangles(uint32_t address, uint32_t count);
void prim_line(uint32_t a, uint32_t b, float width);
// Draws the pending batch unless the command that follows is another triangle command.
void prim_flush_unless_next_is_triangle();
