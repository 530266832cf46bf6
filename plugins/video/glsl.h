#pragma once
// The combiner's shader back end (the "GLSL combiner"): one shared vertex shader, a fragment shader
// generated from the colour and alpha programs of a combine mode, the uniforms of the combiner's
// colours and of the draw path's switches. GLSL 1.00 on OpenGL ES, 1.20 on desktop OpenGL. Render
// thread only.
#include <cstdint>
#include <string>

struct Combiner;

struct ShaderProgram {
  uint32_t gl_program = 0;  // 0 when compiling or linking failed
  uint32_t uses_tex0 = 0, uses_tex1 = 0;
  int32_t loc_tex0 = -1, loc_tex1 = -1;
  int32_t loc_prim_color = -1, loc_env_color = -1, loc_center_color = -1, loc_scale_color = -1;
  int32_t loc_fog_color = -1;
  int32_t loc_lod_frac = -1, loc_prim_lod_frac = -1, loc_k4 = -1, loc_k5 = -1, loc_noise = -1;
  int32_t loc_fog_enabled = -1, loc_alpha_test = -1, loc_alpha_ref = -1, loc_dither_alpha = -1;
  int32_t loc_dither_seed = -1, loc_projection = -1;
};

// The stored uniforms every program receives when it is activated.
extern float glsl_projection[16];
extern int glsl_alpha_test;
extern float glsl_alpha_ref;
extern float glsl_dither_alpha;
extern float glsl_dither_seed;
extern int glsl_fog_enabled;
extern ShaderProgram* glsl_current;
// Whether the current program samples texture unit 0 / 1 (the draw path binds the placeholder else).
extern uint32_t glsl_uses_tex[2];

void glsl_init();
void glsl_destroy();
ShaderProgram* glsl_build_program(const Combiner* color, const Combiner* alpha);
void glsl_use_program(ShaderProgram* p);
void glsl_unbind();
void glsl_rebind();
void glsl_set_colors(ShaderProgram* p);
void glsl_set_fog_enabled(uint8_t on);
void glsl_set_alpha_test(int mode, float ref);
void glsl_set_dither_alpha(float value);
void glsl_set_projection(const float m[16]);

// The texts (no GL): the vertex shader and the fragment shader of two combiners.
std::string glsl_vertex_source(bool gles);
std::string glsl_fragment_source(const Combiner* color, const Combiner* alpha, bool gles);

namespace glsl_testing {
// Rewrites every fragment text before it is compiled (null: none), to make compiling or linking fail.
void set_fragment_hook(std::string (*hook)(const std::string& text));
}  // namespace glsl_testing
