// The GLSL combiner: shader texts, compiling and linking, uniform locations and uniform values.
#include "plugins/video/glsl.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/video_context.h"
#include "plugins/video/video_plugin.h"

// Turns a combiner's colour and alpha programs into GLSL text, compiles it and links it with one
// shared vertex shader, and owns the resulting programs until glsl_destroy. GL keeps uniform
// values per program object, so the draw path's switches live in these globals: a setter stores
// the value first, then sends it to the current program if that one linked, and glsl_use_program
// replays the stored set into whichever program becomes current. Combiner colours take a separate
// path through glsl_set_colors. A failed build still yields a ShaderProgram, with name 0 and all
// locations -1, so callers can use it without a special case.
float glsl_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int glsl_alpha_test = 0;
float glsl_alpha_ref = 0;
float glsl_dither_alpha = 0;
float glsl_dither_seed = 0;
int glsl_fog_enabled = 0;
ShaderProgram* glsl_current = nullptr;
uint32_t glsl_uses_tex[2] = {0, 0};

namespace {

// Owns each program built since the last glsl_destroy. The unique_ptr keeps a ShaderProgram at a
// fixed address while the vector grows, which the raw pointers handed to callers and glsl_current
// depend on.
std::vector<std::unique_ptr<ShaderProgram>> glsl_programs;
// Shared by every program and compiled once; 0 means not compiled yet or failed, and the next
// build tries again.
GLuint glsl_vertex = 0;
std::string (*fragment_hook)(const std::string&) = nullptr;

// Desktop 1.20 gets the precision words defined away, so the shared text after this prefix can use
// them on both platforms. The prefix has to come first in the text because #version may not follow
// other code.
const char* const kPrecisionDesktop = "#version 120\n#define lowp\n#define mediump\n#define highp\n";
// GLSL ES gives fragment shaders no default float precision, so one must be set here. Where the
// device lacks high precision in fragment shaders, highp is redefined as mediump and the shared
// varyings still compile.
const char* const kPrecisionEs =
    "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n"
    "#define highp mediump\n#endif\n";

// Uniforms an expression asks the header to declare.
enum Declare : uint32_t {
  D_PRIM = 1,
  D_ENV = 2,
  D_CENTER = 4,
  D_SCALE = 8,
  D_LOD = 16,
  D_PRIM_LOD = 32,
  D_K4 = 64,
  D_K5 = 128,
  D_NOISE = 256,
};

// One combiner input written twice: as a vec3 for the colour program and as a float for the alpha
// program. Both forms need the uniforms named in declares.
struct SourceText {
  const char* color;
  const char* alpha;
  uint32_t declares;
};

// By CombinerSource, 0 to 20; COMBINED and COMBINED_ALPHA read as zero in the first stage.
const SourceText kSources[21] = {
    {"combined", "combinedA", 0},
    {"texture2D(uTex0, vTexCoord0).rgb", "texture2D(uTex0, vTexCoord0).a", 0},
    {"texture2D(uTex1, vTexCoord1).rgb", "texture2D(uTex1, vTexCoord1).a", 0},
    {"uPrimColor.rgb", "uPrimColor.a", D_PRIM},
    {"vColor.rgb", "vColor.a", 0},
    {"uEnvColor.rgb", "uEnvColor.a", D_ENV},
    {"uCenterColor.rgb", "uCenterColor.a", D_CENTER},
    {"uScaleColor.rgb", "uScaleColor.a", D_SCALE},
    {"vec3(combinedA)", "combinedA", 0},
    {"vec3(texture2D(uTex0, vTexCoord0).a)", "texture2D(uTex0, vTexCoord0).a", 0},
    {"vec3(texture2D(uTex1, vTexCoord1).a)", "texture2D(uTex1, vTexCoord1).a", 0},
    {"vec3(uPrimColor.a)", "uPrimColor.a", D_PRIM},
    {"vec3(vColor.a)", "vColor.a", 0},
    {"vec3(uEnvColor.a)", "uEnvColor.a", D_ENV},
    {"vec3(uLodFrac)", "uLodFrac", D_LOD},
    {"vec3(uPrimLodFrac)", "uPrimLodFrac", D_PRIM_LOD},
    {"vec3(uNoise)", "uNoise", D_NOISE},
    {"vec3(uK4)", "uK4", D_K4},
    {"vec3(uK5)", "uK5", D_K5},
    {"vec3(1.0)", "1.0", 0},
    {"vec3(0.0)", "0.0", 0},
};

// Returns a static string for one input and adds the uniforms it needs to declares. A source past
// the table reads as zero, which keeps the index in range.
const char* expression(uint32_t source, bool color, bool first, uint32_t* declares) {
  if (source > SRC_ZERO) source = SRC_ZERO;
  // No earlier result exists in the first stage, and a one-stage shader doesn't even declare
  // combined and combinedA, so naming them there would fail to compile.
  if (first && (source == SRC_COMBINED || source == SRC_COMBINED_ALPHA)) return color ? "vec3(0.0)" : "0.0";
  *declares |= kSources[source].declares;
  return color ? kSources[source].color : kSources[source].alpha;
}

// Writes one assignment per operation, with rgb or a serving as the accumulator, so the order of
// the operations is the order of evaluation. Loading texel 0 and then multiplying by the shade
// colour gives "rgb = texture2D(uTex0, vTexCoord0).rgb;" followed by "rgb = rgb * vColor.rgb;". At
// most seven operations are read.
void emit_stage(std::string& out, const CombinerStage& stage, bool color, bool first, uint32_t* declares) {
  const char* v = color ? "rgb" : "a";
  for (uint32_t i = 0; i < stage.op_count && i < 7; ++i) {
    const CombinerOp& op = stage.ops[i];
    auto e = [&](uint32_t s) { return expression(s, color, first, declares); };
    switch (op.op) {
      case OP_LOAD:
        out += fmt::format("    {} = {};\n", v, e(op.param1));
        break;
      case OP_SUB:
        out += fmt::format("    {} = {} - {};\n", v, v, e(op.param1));
        break;
      case OP_MUL:
        out += fmt::format("    {} = {} * {};\n", v, v, e(op.param1));
        break;
      case OP_ADD:
        out += fmt::format("    {} = {} + {};\n", v, v, e(op.param1));
        break;
      // GLSL's mix starts at its first argument, so param2 is the start, param1 the end and param3
      // the weight. With param1 = 1.0, param2 = 0.2 and param3 = 0.25 the result is 0.2 * 0.75 +
      // 1.0 * 0.25 = 0.4.
      case OP_INTERPOLATE: {
        const char* from = e(op.param2);
        const char* to = e(op.param1);
        const char* by = e(op.param3);
        out += fmt::format("    {} = mix({}, {}, {});\n", v, from, to, by);
        break;
      }
      // An unknown operation emits nothing and leaves the accumulator as it was.
      default:
        break;
    }
  }
}

bool texel_source(uint32_t s, uint32_t texel, uint32_t texel_alpha) {
  return s == texel || s == texel_alpha;
}

// Flags are only ever set here, so running it on the colour and then the alpha combiner gives the
// union of both. Its limits of two stages and seven operations must stay equal to those of
// glsl_fragment_source and emit_stage, or the flags would disagree with what the shader samples.
void note_textures(ShaderProgram* p, const Combiner* c) {
  for (uint32_t j = 0; j < c->stage_count && j < 2; ++j)
    for (uint32_t i = 0; i < c->stages[j].op_count && i < 7; ++i) {
      const CombinerOp& op = c->stages[j].ops[i];
      const bool mix = op.op == OP_INTERPOLATE;
      // Only an interpolation reads three parameters; for the other operations param2 and param3
      // don't reach the shader text and must not count as texture use.
      for (uint32_t k = 0; k < (mix ? 3u : 1u); ++k) {
        const uint32_t s = k == 0 ? op.param1 : k == 1 ? op.param2 : op.param3;
        if (texel_source(s, SRC_TEXEL0, SRC_TEXEL0_ALPHA)) p->uses_tex0 = 1;
        if (texel_source(s, SRC_TEXEL1, SRC_TEXEL1_ALPHA)) p->uses_tex1 = 1;
      }
    }
}

// Must run before the object is deleted, since the log is read from it.
void log_failure(const char* text, GLuint object, bool is_program) {
  GLint length = 0;
  (is_program ? gl.GetProgramiv : gl.GetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
  std::string log;
  // The reported length includes the closing zero, so 1 means an empty log. The zero-filled buffer
  // has one spare byte, so the assignment below finds an end even if the driver writes nothing.
  if (length > 1) {
    std::vector<GLchar> buffer(size_t(length) + 1, 0);
    GLsizei written = 0;
    (is_program ? gl.GetProgramInfoLog : gl.GetShaderInfoLog)(object, length, &written, buffer.data());
    log.assign(buffer.data());
  }
  vid_log_error(fmt::format("{}: {}", text, log));
}

// Returns a shader name the caller must delete, or 0 after logging the failure; a shader that
// didn't compile is deleted here.
GLuint compile_shader(GLenum type, const std::string& text, const char* failure) {
  const GLuint shader = gl.CreateShader(type);
  if (shader == 0) {
    vid_log_error("GLSL combiner: glCreateShader failed");
    return 0;
  }
  const GLchar* source = text.c_str();
  // A null length array tells GL the string is zero-terminated. GL copies the text during this
  // call, so it needn't outlive it.
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint status = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != 1) {
    log_failure(failure, shader, false);
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// The function pointer is tested because it is null when OpenGL 2.0 isn't available; the answer is
// then false and no GL call is made.
bool vertex_shader_ready() {
  if (glsl_vertex == 0 && gl.CreateShader)
    glsl_vertex = compile_shader(GL_VERTEX_SHADER, glsl_vertex_source(vid_is_gles()),
                                 "GLSL combiner: vertex shader compile failed");
  return glsl_vertex != 0;
}

// Fills the locations by position: slots[i] receives the location of names[i], so a uniform added
// to one list must go at the same place in the other. GL returns -1 for a uniform the linked
// program doesn't use, and a failed program gets -1 throughout.
void get_locations(ShaderProgram* p) {
  int32_t* const slots[] = {&p->loc_tex0,        &p->loc_tex1,         &p->loc_prim_color, &p->loc_env_color,
                            &p->loc_center_color, &p->loc_scale_color, &p->loc_fog_color,  &p->loc_lod_frac,
                            &p->loc_prim_lod_frac, &p->loc_k4,         &p->loc_k5,         &p->loc_noise,
                            &p->loc_fog_enabled, &p->loc_alpha_test,   &p->loc_alpha_ref,  &p->loc_dither_alpha,
                            &p->loc_dither_seed, &p->loc_projection};
  const char* const names[] = {"uTex0",     "uTex1",     "uPrimColor",   "uEnvColor",  "uCenterColor", "uScaleColor",
                               "uFogColor", "uLodFrac",  "uPrimLodFrac", "uK4",        "uK5",          "uNoise",
                               "uFogEnabled", "uAlphaTest", "uAlphaRef", "uDitherAlpha", "uDitherSeed", "uProjection"};
  for (size_t i = 0; i < std::size(slots); ++i)
    *slots[i] = p->gl_program ? gl.GetUniformLocation(p->gl_program, names[i]) : -1;
}

// These helpers write to the program that is current in GL, so the owner of the location must be
// bound first. A negative location is skipped, which covers uniforms this shader doesn't use as
// well as failed programs.
void set1i(int32_t location, int value) {
  if (location >= 0) gl.Uniform1i(location, value);
}
void set1f(int32_t location, float value) {
  if (location >= 0) gl.Uniform1f(location, value);
}
void set4f(int32_t location, const float v[4]) {
  if (location >= 0) gl.Uniform4f(location, v[0], v[1], v[2], v[3]);
}

// The current program, when it has a name, made current again for a uniform change.
ShaderProgram* usable_current() {
  // With a failed or absent program the setters only store their value, and glsl_use_program
  // delivers it later.
  if (!glsl_current || glsl_current->gl_program == 0 || !gl.UseProgram) return nullptr;
  gl.UseProgram(glsl_current->gl_program);
  return glsl_current;
}

}  // namespace

// The projection is applied here and nothing else moves the position, so with the identity set by
// glsl_init positions pass through unchanged. Fog goes on unclamped because the fragment shader
// clamps the factor it derives from it.
std::string glsl_vertex_source(bool gles) {
  std::string s = gles ? "#version 100\n" : "#version 120\n#define lowp\n#define mediump\n#define highp\n";
  s +=
      "attribute vec4 aPosition;\n"
      "attribute vec4 aColor;\n"
      "attribute vec4 aSecondaryColor;\n"
      "attribute vec2 aTexCoord0;\n"
      "attribute vec2 aTexCoord1;\n"
      "attribute float aFog;\n"
      "uniform mat4 uProjection;\n"
      "varying lowp vec4 vColor;\n"
      "varying lowp vec4 vSecondaryColor;\n"
      "varying highp vec2 vTexCoord0;\n"
      "varying highp vec2 vTexCoord1;\n"
      "varying mediump float vFog;\n"
      "void main() {\n"
      "    gl_Position = uProjection * aPosition;\n"
      "    vColor = clamp(aColor, 0.0, 1.0);\n"
      "    vSecondaryColor = clamp(aSecondaryColor, 0.0, 1.0);\n"
      "    vTexCoord0 = aTexCoord0;\n"
      "    vTexCoord1 = aTexCoord1;\n"
      "    vFog = aFog;\n"
      "}\n";
  return s;
}

std::string glsl_fragment_source(const Combiner* color, const Combiner* alpha, bool gles) {
  const uint32_t color_stages = color->stage_count > 2 ? 2 : color->stage_count;
  const uint32_t alpha_stages = alpha->stage_count > 2 ? 2 : alpha->stage_count;
  // The longer program decides the number of stages. The shorter one emits nothing in the extra
  // stage, so its rgb or a carries over to the end.
  const uint32_t n = color_stages > alpha_stages ? color_stages : alpha_stages;
  uint32_t declares = 0;
  // The body is built before the header because only the emitted expressions tell which uniforms
  // have to be declared.
  std::string body = "    vec3 rgb = vec3(0.0);\n    float a = 0.0;\n";
  if (n > 1) body += "    vec3 combined = vec3(0.0);\n    float combinedA = 0.0;\n";
  for (uint32_t j = 0; j < n; ++j) {
    // Both results are copied before the second stage writes anything, so its colour and alpha
    // code both see the first stage's values whatever the emission order. The copies are wrapped;
    // rgb and a themselves are not.
    if (j > 0) body += "    combined = WRAP(rgb, -0.51, 1.51);\n    combinedA = WRAP(a, -0.51, 1.51);\n";
    if (j < color_stages) emit_stage(body, color->stages[j], true, j == 0, &declares);
    if (j < alpha_stages) emit_stage(body, alpha->stages[j], false, j == 0, &declares);
  }
  // WRAP folds a value into a range 2.02 wide before the clamp, so a large overflow turns dark
  // instead of white: 1.2 stays 1.2 and clamps to 1, while 1.6 becomes -0.42 and clamps to 0. For
  // fog, vFog = 0 keeps the colour, 51 keeps 0.8 of it and 255 gives pure fog colour. Alpha modes
  // 1 and 2 differ only at equality, which 2 discards; values other than 1 to 3 keep every
  // fragment.
  body +=
      "    vec4 result = clamp(WRAP(vec4(rgb, a), -0.51, 1.51), 0.0, 1.0);\n"
      "    if (uFogEnabled != 0) {\n"
      "        float f = clamp((255.0 - vFog) / 255.0, 0.0, 1.0);\n"
      "        result.rgb = mix(uFogColor.rgb, result.rgb, f);\n"
      "    }\n"
      "    if (uAlphaTest == 1) { if (result.a < uAlphaRef) discard; }\n"
      "    else if (uAlphaTest == 2) { if (result.a <= uAlphaRef) discard; }\n"
      "    else if (uAlphaTest == 3) { if (ditherNoise() >= uDitherAlpha) discard; }\n"
      "    gl_FragColor = result;\n";

  std::string s = gles ? kPrecisionEs : kPrecisionDesktop;
  s +=
      "#define WRAP(x, lo, hi) (mod((x) - (lo), (hi) - (lo)) + (lo))\n"
      "varying lowp vec4 vColor;\n"
      "varying highp vec2 vTexCoord0;\n"
      "varying highp vec2 vTexCoord1;\n"
      "varying mediump float vFog;\n"
      "uniform sampler2D uTex0;\n"
      "uniform sampler2D uTex1;\n";
  // The optional uniforms follow declares, while fog colour and the samplers are declared
  // unconditionally; the fog code above always names uFogColor.
  if (declares & D_PRIM) s += "uniform vec4 uPrimColor;\n";
  if (declares & D_ENV) s += "uniform vec4 uEnvColor;\n";
  if (declares & D_CENTER) s += "uniform vec4 uCenterColor;\n";
  if (declares & D_SCALE) s += "uniform vec4 uScaleColor;\n";
  s += "uniform vec4 uFogColor;\n";
  if (declares & D_LOD) s += "uniform float uLodFrac;\n";
  if (declares & D_PRIM_LOD) s += "uniform float uPrimLodFrac;\n";
  if (declares & D_K4) s += "uniform float uK4;\n";
  if (declares & D_K5) s += "uniform float uK5;\n";
  if (declares & D_NOISE) s += "uniform float uNoise;\n";
  // ditherNoise hashes the pixel position and the seed into a fraction, so a pixel repeats its
  // value until the seed changes. Mode 3 discards where the noise reaches uDitherAlpha: at 0.25
  // roughly three quarters of the fragments go.
  s +=
      "uniform int uFogEnabled;\n"
      "uniform int uAlphaTest;\n"
      "uniform float uAlphaRef;\n"
      "uniform float uDitherAlpha;\n"
      "uniform float uDitherSeed;\n"
      "lowp float ditherNoise() {\n"
      "    highp vec3 p3 = fract(vec3(floor(gl_FragCoord.xy), uDitherSeed) * 0.1031);\n"
      "    p3 += dot(p3, p3.zyx + 31.32);\n"
      "    return fract((p3.x + p3.y) * p3.z);\n"
      "}\n"
      "void main() {\n";
  s += body;
  s += "}\n";
  return s;
}

// Calling it again first destroys the previous programs, so pointers from earlier builds become
// invalid. The vertex shader is compiled early, but a failure isn't final because each build
// checks it again.
void glsl_init() {
  if (!glsl_programs.empty() || glsl_vertex) glsl_destroy();
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(std::begin(identity), std::end(identity), glsl_projection);
  if (!gl.CreateShader) {
    vid_log_error("GLSL combiner: OpenGL 2.0 not available, shaders will fail to compile");
    return;
  }
  vertex_shader_ready();
}

void glsl_destroy() {
  if (gl.UseProgram) {
    // Unbinding comes first because GL only marks a program for deletion while it is in use.
    gl.UseProgram(0);
    for (const auto& p : glsl_programs)
      if (p->gl_program) gl.DeleteProgram(p->gl_program);
    if (glsl_vertex) gl.DeleteShader(glsl_vertex);
  }
  // Every pointer returned by glsl_build_program dangles from here on, so glsl_current is reset
  // with it.
  glsl_programs.clear();
  glsl_vertex = 0;
  glsl_current = nullptr;
  glsl_uses_tex[0] = glsl_uses_tex[1] = 0;
}

// Never returns null. Each call adds a new program without looking for an equal one, so reuse is
// up to the caller, who must not delete the result. Texture use is noted before compiling and is
// therefore filled in even when the build fails.
ShaderProgram* glsl_build_program(const Combiner* color, const Combiner* alpha) {
  glsl_programs.push_back(std::make_unique<ShaderProgram>());
  ShaderProgram* p = glsl_programs.back().get();
  note_textures(p, color);
  note_textures(p, alpha);
  if (!vertex_shader_ready()) {
    get_locations(p);
    return p;
  }
  std::string text = glsl_fragment_source(color, alpha, vid_is_gles());
  if (fragment_hook) text = fragment_hook(text);
  const GLuint fragment =
      compile_shader(GL_FRAGMENT_SHADER, text, "GLSL combiner: fragment shader compile failed");
  if (fragment == 0) {
    get_locations(p);
    return p;
  }
  const GLuint program = gl.CreateProgram();
  gl.AttachShader(program, glsl_vertex);
  gl.AttachShader(program, fragment);
  static const char* const kAttributes[6] = {"aPosition",  "aColor",     "aSecondaryColor",
                                             "aTexCoord0", "aTexCoord1", "aFog"};
  // Attribute numbers take effect only at the next link, so they must be bound before it. Fixing
  // them at 0 to 5 lets one vertex layout serve every program.
  for (GLuint i = 0; i < 6; ++i) gl.BindAttribLocation(program, i, kAttributes[i]);
  gl.LinkProgram(program);
  // The shader is still attached, so GL only marks it and frees it together with the program, on
  // success and on failure alike.
  gl.DeleteShader(fragment);
  GLint status = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == 1) {
    p->gl_program = program;
  } else {
    log_failure("GLSL combiner: program link failed", program, true);
    gl.DeleteProgram(program);
  }
  get_locations(p);
  return p;
}

// Null only clears glsl_current and leaves the GL binding and texture flags alone. A failed
// program binds 0, and its -1 locations make the uniform calls below do nothing.
void glsl_use_program(ShaderProgram* p) {
  glsl_current = p;
  if (!p) return;
  glsl_uses_tex[0] = p->uses_tex0;
  glsl_uses_tex[1] = p->uses_tex1;
  if (!gl.UseProgram) return;
  gl.UseProgram(p->gl_program);
  // Samplers hold texture unit numbers, not texture names: uTex0 reads unit 0 and uTex1 unit 1.
  set1i(p->loc_tex0, 0);
  set1i(p->loc_tex1, 1);
  set1i(p->loc_alpha_test, glsl_alpha_test);
  set1f(p->loc_alpha_ref, glsl_alpha_ref);
  set1f(p->loc_dither_alpha, glsl_dither_alpha);
  set1f(p->loc_dither_seed, glsl_dither_seed);
  set1i(p->loc_fog_enabled, glsl_fog_enabled);
  if (p->loc_projection >= 0) gl.UniformMatrix4fv(p->loc_projection, 1, GL_FALSE, glsl_projection);
}

// glsl_current is kept so that glsl_rebind can restore it. A setter called in between also binds
// the current program again.
void glsl_unbind() {
  if (gl.UseProgram) gl.UseProgram(0);
}

void glsl_rebind() {
  if (glsl_current && gl.UseProgram) gl.UseProgram(glsl_current->gl_program);
}

// Binds p and leaves it bound without changing glsl_current. glsl_use_program doesn't send these
// values, so a program keeps the colours it last got here until this is called for it again.
void glsl_set_colors(ShaderProgram* p) {
  if (!p || !gl.UseProgram) return;
  gl.UseProgram(p->gl_program);
  set4f(p->loc_prim_color, rdp.prim_color);
  set4f(p->loc_env_color, rdp.env_color);
  set4f(p->loc_center_color, rdp.key_center);
  set4f(p->loc_scale_color, rdp.key_scale);
  set4f(p->loc_fog_color, rdp.fog_color);
  set1f(p->loc_lod_frac, rdp.prim_lod_fraction);
  set1f(p->loc_prim_lod_frac, rdp.prim_lod_fraction);
  // The integer constants are scaled by 255 to match the shader's colour range: 51 becomes 0.2.
  set1f(p->loc_k4, float(rdp.convert_k4) / 255.0f);
  set1f(p->loc_k5, float(rdp.convert_k5) / 255.0f);
  set1f(p->loc_noise, 0.5f);
}

void glsl_set_fog_enabled(uint8_t on) {
  glsl_fog_enabled = on;
  if (ShaderProgram* p = usable_current()) set1i(p->loc_fog_enabled, glsl_fog_enabled);
}

void glsl_set_alpha_test(int mode, float ref) {
  glsl_alpha_test = mode;
  glsl_alpha_ref = ref;
  if (ShaderProgram* p = usable_current()) {
    set1i(p->loc_alpha_test, mode);
    set1f(p->loc_alpha_ref, ref);
  }
}

void glsl_set_dither_alpha(float value) {
  // The seed steps through 0 to 7 and wraps (7 + 1 = 8, and 8 & 7 = 0), so each call shifts the
  // noise pattern even when the value is unchanged.
  glsl_dither_seed = float((int(glsl_dither_seed) + 1) & 7);
  glsl_dither_alpha = value;
  if (ShaderProgram* p = usable_current()) {
    set1f(p->loc_dither_alpha, value);
    set1f(p->loc_dither_seed, glsl_dither_seed);
  }
}

// Reads 16 floats from m. They are sent untransposed, so GL takes them column by column.
void glsl_set_projection(const float m[16]) {
  std::copy(m, m + 16, glsl_projection);
  if (ShaderProgram* p = usable_current())
    if (p->loc_projection >= 0) gl.UniformMatrix4fv(p->loc_projection, 1, GL_FALSE, glsl_projection);
}

namespace glsl_testing {
// Affects later builds only; programs already linked keep their text.
void set_fragment_hook(std::string (*hook)(const std::string& text)) {
  fragment_hook = hook;
}
}  // namespace glsl_testing
