// Triangles, quads, the DKR/JFG triangle list and lines: trivial rejection on the clip codes, the
// near-plane split for microcodes without near clipping, and when the triangle batch is drawn.
#include "plugins/video/primitives.h"

#include <vector>

#include "plugins/video/dl_flow.h"
#include "plugins/video/draw.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/primitives_testing.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_plugin.h"

namespace {

// Turns vertex indices into batched triangles, dropping those wholly past one clip limit and
// splitting those that cross the near plane when the microcode does no near clipping. Single
// triangles, quads and DKR/JFG records meet in triangle(), which reads geom.vertices as it stands,
// so a record's own state has to be written there first. The batch is drawn once
// dl_next_command_byte is no triangle command, so a run of such commands shares one draw. Public
// entries open a TraceScope, and trace_depth lets only the outermost reach the log.
std::vector<video_testing::TracedCall> traced;
int trace_depth = 0;

using Trace = video_testing::TraceScope;

// Cutting a triangle with one plane leaves at most four corners on a side, so v holds four and add
// ignores a fifth.
struct Polygon {
  Vertex v[4];
  int count = 0;
  void add(const Vertex& p) {
    if (count < 4) v[count++] = p;
  }
};

// Starts as a copy of p, so fields not interpolated below, the clip codes among them, keep p's
// values.
Vertex lerp(const Vertex& p, const Vertex& q, float t) {
  Vertex i = p;
  i.x = p.x + t * (q.x - p.x);
  i.y = p.y + t * (q.y - p.y);
  i.z = p.z + t * (q.z - p.z);
  i.w = p.w + t * (q.w - p.w);
  i.r = p.r + t * (q.r - p.r);
  i.g = p.g + t * (q.g - p.g);
  i.b = p.b + t * (q.b - p.b);
  i.a = p.a + t * (q.a - p.a);
  i.s = p.s + t * (q.s - p.s);
  i.t = p.t + t * (q.t - p.t);
  return i;
}

// Draws a fan around corner 0. Fewer than three corners enclose no area, which is how an empty
// side drops out.
void add_polygon(const Polygon& p) {
  if (p.count < 3) return;
  vid_add_triangle(p.v, 0, 1, 2);
  if (p.count == 4) vid_add_triangle(p.v, 0, 2, 3);
}

// The part in front of the near plane as it is, the part behind it flattened onto the plane (z = -w)
// and drawn without polygon offset. The batch is drawn before each offset switch, so that the switch
// applies to the back part alone.
void split_at_near_plane(const Vertex& a, const Vertex& b, const Vertex& c) {
  Polygon front, back;
  const Vertex* edge[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
  // Each edge adds its crossing point, then its end Q, which keeps the corners in winding order.
  // With a in front and b and c behind, front gets two crossings and a, while back gets two
  // crossings, b and c.
  for (auto& e : edge) {
    const Vertex& P = *e[0];
    const Vertex& Q = *e[1];
    if ((P.clip_z < 0) != (Q.clip_z < 0)) {
      // Solves z + w = 0 along the edge. With z + w of 1 at P and -3 at Q, t is -1 / -4 = 0.25.
      const float t = (-P.w - P.z) / ((Q.z - P.z) + (Q.w - P.w));
      const Vertex I = lerp(P, Q, t);
      front.add(I);
      Vertex flat = I;
      flat.z = -flat.w;
      back.add(flat);
    }
    if (Q.clip_z >= 0) {
      front.add(Q);
    } else {
      Vertex flat = Q;
      flat.z = -flat.w;
      back.add(flat);
    }
  }
  add_polygon(front);
  if (back.count < 3) return;
  vid_flush_triangles();
  vid_set_polygon_offset(false);
  add_polygon(back);
  vid_flush_triangles();
  // The offset returns only if both 0xC00 bits are set in the current other modes.
  vid_set_polygon_offset((rdp.other_mode_low & 0xC00) == 0xC00);
}

bool all_below(float a, float b, float c, float limit) {
  return a < limit && b < limit && c < limit;
}
bool all_above(float a, float b, float c, float limit) {
  return a > limit && b > limit && c > limit;
}

bool is_triangle_command(uint32_t byte) {
  const GbiProfile& p = gbi_profile;
  return byte == p.id_triangle || byte == p.id_two_triangles || byte == p.id_four_triangles || byte == p.id_quad ||
         byte == p.id_dkr_triangles;
}

void triangle(int32_t a, int32_t b, int32_t c) {
  const int32_t n = int32_t(GEOM_VERTEX_COUNT);
  if (a >= 0 && b >= 0 && c >= 0 && a < n && b < n && c < n) {
    const Vertex& A = geom.vertices[a];
    const Vertex& B = geom.vertices[b];
    const Vertex& C = geom.vertices[c];
    if (all_below(A.clip_x, B.clip_x, C.clip_x, 0) || all_above(A.clip_x, B.clip_x, C.clip_x, 0) ||
        all_below(A.clip_y, B.clip_y, C.clip_y, 0) || all_above(A.clip_y, B.clip_y, C.clip_y, 0) ||
        all_above(A.clip_z, B.clip_z, C.clip_z, 0.1f) || all_below(A.clip_z, B.clip_z, C.clip_z, -0.1f))
      return;
    // With no microcode selected, near clipping is assumed and no split happens.
    const bool near_clip = !(ucode_current && ucode_current->no_near_clip);
    if (near_clip || !(A.clip_z < 0 || B.clip_z < 0 || C.clip_z < 0))
      vid_add_triangle(geom.vertices, a, b, c);
    else
      split_at_near_plane(A, B, C);
  }
  // A trivially rejected triangle has returned by now and leaves the clear mark alone; a drawn one
  // removes it.
  if (depth_current) depth_current->cleared = 0;
}

// RDRAM is held as 32-bit host words, so on a little-endian host the XOR finds the console's byte:
// address 0 is the word's top byte, at host offset 3.
uint8_t rd8(uint32_t address) {
  return reinterpret_cast<const uint8_t*>(vid_host()->rdram)[address ^ 3];
}
int16_t rd16s(uint32_t address) {
  return int16_t(rd8(address) << 8 | rd8(address + 1));
}

}  // namespace

void prim_triangle(int32_t a, int32_t b, int32_t c) {
  Trace trace("prim_triangle", {double(a), double(b), double(c)});
  triangle(a, b, c);
}

void prim_quad(int32_t a, int32_t b, int32_t c, int32_t d) {
  Trace trace("prim_quad", {double(a), double(b), double(c), double(d)});
  triangle(a, b, c);
  triangle(a, c, d);
  prim_flush_unless_next_is_triangle();
}

void prim_dkr_triangles(uint32_t address, uint32_t count) {
  Trace trace("prim_dkr_triangles", {double(address), double(count)});
  const uint32_t p = seg(address);
  // The sum is taken in 64 bits so that a large count cannot wrap past the test.
  if (uint64_t(p) + uint64_t(count) * 16 > VID_RDRAM_SIZE) return;
  const GbiProfile& profile = gbi_profile;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t r = p + 16 * k;
    const uint32_t index[3] = {rd8(r + 1), rd8(r + 2), rd8(r + 3)};
    // A record naming a vertex past the buffer writes nothing and draws nothing.
    if (index[0] >= GEOM_VERTEX_COUNT || index[1] >= GEOM_VERTEX_COUNT || index[2] >= GEOM_VERTEX_COUNT) continue;
    geom.geometry_mode &= ~profile.cull_both_mask;
    // Bit 0x40 turns culling off. Otherwise the side depends on the sign of the horizontal
    // viewport scale, since mirroring the picture reverses the winding.
    if (!(rd8(r) & 0x40)) geom.geometry_mode |= geom.viewport.scale[0] > 0 ? profile.cull_back_bit : profile.cull_front_bit;
    geom.dirty |= GEOM_DIRTY_GEOMETRY_MODE;
    for (uint32_t i = 0; i < 3; ++i) {
      Vertex& v = geom.vertices[index[i]];
      // The record's s and t are signed 1/32 texels: bytes FF E0 read as -32 and give -1.0.
      v.s = float(rd16s(r + 4 + 4 * i)) / 32.0f;
      v.t = float(rd16s(r + 6 + 4 * i)) / 32.0f;
    }
    // A skipped frame keeps the records' state and draws nothing.
    if (!vid_frame_skipped) triangle(int32_t(index[0]), int32_t(index[1]), int32_t(index[2]));
  }
  if (!vid_frame_skipped) prim_flush_unless_next_is_triangle();
}

void prim_line(uint32_t a, uint32_t b, float width) {
  Trace trace("prim_line", {double(a), double(b), double(width)});
  if (a >= GEOM_VERTEX_COUNT || b >= GEOM_VERTEX_COUNT) return;
  vid_draw_line(geom.vertices, int32_t(a), int32_t(b), width);
}

void prim_flush_unless_next_is_triangle() {
  Trace trace("prim_flush", {});
  if (gl_triangle_count != 0 && !is_triangle_command(dl_next_command_byte)) vid_flush_triangles();
}

namespace video_testing {
void trace_call(const char* name, std::initializer_list<double> args) {
  if (recording()) traced.push_back({name, std::vector<double>(args)});
}
TraceScope::TraceScope(const char* name, std::initializer_list<double> args) {
  // The depth is counted even while recording is off, so that the destructor's decrement always
  // balances.
  if (trace_depth++ == 0) trace_call(name, args);
}
TraceScope::~TraceScope() {
  --trace_depth;
}
std::vector<TracedCall> take_traced_calls() {
  std::vector<TracedCall> out;
  out.swap(traced);
  return out;
}
}  // namespace video_testing
