// Stand-ins for the parts of the plugin still to come: the draw path, the primitives and the 2D
// objects. Each does nothing until its own code replaces it; the primitive
// and 2D-object ones record their calls for the handler tests.
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/objects.h"
#include "plugins/video/primitives.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/video_stubs_testing.h"

GlVertex gl_vertices[GL_VERTEX_CAPACITY];
uint32_t vi_width = 0;
uint32_t vi_height = 0;


namespace {
std::vector<video_testing::StandInCall> stand_in_calls;
void record(const char* name, std::vector<double> args) {
  stand_in_calls.push_back({name, std::move(args)});
}
}  // namespace

void prim_triangle(int32_t a, int32_t b, int32_t c) {
  record("prim_triangle", {double(a), double(b), double(c)});
}
void prim_quad(int32_t a, int32_t b, int32_t c, int32_t d) {
  record("prim_quad", {double(a), double(b), double(c), double(d)});
}
void prim_dkr_triangles(uint32_t address, uint32_t count) {
  record("prim_dkr_triangles", {double(address), double(count)});
}
void prim_line(uint32_t a, uint32_t b, float width) {
  record("prim_line", {double(a), double(b), double(width)});
}
void prim_flush_unless_next_is_triangle() {
  record("prim_flush", {});
}
void obj_background_scaled(uint32_t address) {
  record("obj_background_scaled", {double(address)});
}
void obj_background_copy(uint32_t address) {
  record("obj_background_copy", {double(address)});
}
void obj_rectangle(uint32_t address) {
  record("obj_rectangle", {double(address)});
}
void obj_sprite(uint32_t address) {
  record("obj_sprite", {double(address)});
}
void obj_load_texture(uint32_t address) {
  record("obj_load_texture", {double(address)});
}
void obj_load_texture_and_sprite(uint32_t address) {
  record("obj_load_texture_and_sprite", {double(address)});
}
void obj_set_matrix(uint32_t address) {
  record("obj_set_matrix", {double(address)});
}

namespace video_testing {
std::vector<StandInCall> take_stand_in_calls() {
  return std::exchange(stand_in_calls, {});
}
}  // namespace video_testing
