// The GLSL combiner over the do-nothing GL: the generated texts, compile and link failures, and the
// stored uniforms.
#include <string>
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/glsl.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;
namespace fvh = fake_video_host;

// Combiners are built by hand and used in two ways. The GlslText tests turn them into source with
// no context and compare the text exactly, so a change in generated whitespace or declaration
// order fails them. The Glsl fixture builds programs over the recording GL and reads its call log.
// There, failure options have to be set before the build they should affect, while uniform setters
// may run before any program exists, because activation passes the stored values on.
Combiner one_stage(std::initializer_list<CombinerOp> ops) {
  Combiner c;
  c.stage_count = 1;
  for (const CombinerOp& op : ops) c.stages[0].ops[c.stages[0].op_count++] = op;
  return c;
}

// Defining the precision words as nothing lets desktop GLSL share the body text written with them
// for ES.
const std::string kDesktopHeader = "#version 120\n#define lowp\n#define mediump\n#define highp\n";

// Everything after the statements of the stages.
const std::string kTail =
    "    vec4 result = clamp(WRAP(vec4(rgb, a), -0.51, 1.51), 0.0, 1.0);\n"
    "    if (uFogEnabled != 0) {\n"
    "        float f = clamp((255.0 - vFog) / 255.0, 0.0, 1.0);\n"
    "        result.rgb = mix(uFogColor.rgb, result.rgb, f);\n"
    "    }\n"
    "    if (uAlphaTest == 1) { if (result.a < uAlphaRef) discard; }\n"
    "    else if (uAlphaTest == 2) { if (result.a <= uAlphaRef) discard; }\n"
    "    else if (uAlphaTest == 3) { if (ditherNoise() >= uDitherAlpha) discard; }\n"
    "    gl_FragColor = result;\n"
    "}\n";

TEST(GlslText, OneStageTexelTimesShade) {
  const Combiner color = one_stage({{OP_LOAD, SRC_TEXEL0}, {OP_MUL, SRC_SHADE}});
  const Combiner alpha = one_stage({{OP_LOAD, SRC_TEXEL0_ALPHA}});
  // Both samplers and the fog, alpha-test and dither uniforms are declared even when no source
  // reads them, as uTex1 here. uPrimColor, uEnvColor and uLodFrac are absent because neither
  // combiner names them.
  const std::string expected = kDesktopHeader +
                               "#define WRAP(x, lo, hi) (mod((x) - (lo), (hi) - (lo)) + (lo))\n"
                               "varying lowp vec4 vColor;\n"
                               "varying highp vec2 vTexCoord0;\n"
                               "varying highp vec2 vTexCoord1;\n"
                               "varying mediump float vFog;\n"
                               "uniform sampler2D uTex0;\n"
                               "uniform sampler2D uTex1;\n"
                               "uniform vec4 uFogColor;\n"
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
                               "void main() {\n"
                               "    vec3 rgb = vec3(0.0);\n"
                               "    float a = 0.0;\n"
                               "    rgb = texture2D(uTex0, vTexCoord0).rgb;\n"
                               "    rgb = rgb * vColor.rgb;\n"
                               "    a = texture2D(uTex0, vTexCoord0).a;\n" +
                               kTail;
  EXPECT_EQ(glsl_fragment_source(&color, &alpha, false), expected);

  const std::string es = glsl_fragment_source(&color, &alpha, true);
  // rfind with position 0 can match nowhere but at the start, so a result of 0 means "begins
  // with". Where the fragment stage lacks high precision, highp is turned into mediump.
  EXPECT_EQ(es.rfind(
                "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n"
                "precision mediump float;\n#define highp mediump\n#endif\n#define WRAP",
                0),
            0u);
  // From the WRAP macro onwards the ES and desktop texts must be identical; the header alone
  // differs.
  EXPECT_EQ(es.substr(es.find("#define WRAP")), expected.substr(expected.find("#define WRAP")));
  EXPECT_EQ(glsl_vertex_source(true).rfind("#version 100\nattribute vec4 aPosition;\n", 0), 0u);
  EXPECT_EQ(glsl_vertex_source(false).rfind(kDesktopHeader + "attribute vec4 aPosition;\n", 0), 0u);
}

TEST(GlslText, TwoStagesAndInterpolation) {
  // Colour: (T1 - T0) x LOD + T0, then (COMBINED - ENV) x SHADE + ENV; alpha: COMBINED (zero in the
  // first stage) times PRIM, one stage.
  Combiner color;
  color.stage_count = 2;
  color.stages[0].op_count = 1;
  // The operands {a, b, c} mean (a - b) x c + b, which is written mix(b, a, c), so the first two
  // swap places in the text.
  color.stages[0].ops[0] = {OP_INTERPOLATE, SRC_TEXEL1, SRC_TEXEL0, SRC_LOD_FRACTION};
  color.stages[1].op_count = 1;
  color.stages[1].ops[0] = {OP_INTERPOLATE, SRC_COMBINED, SRC_ENVIRONMENT, SRC_SHADE};
  const Combiner alpha = one_stage({{OP_LOAD, SRC_COMBINED}, {OP_MUL, SRC_PRIMITIVE_ALPHA}});
  const std::string text = glsl_fragment_source(&color, &alpha, false);
  // The combined pair is declared because one channel has a second stage. Alpha has no second
  // stage, so no statement follows for it and a keeps its first-stage value. WRAP folds a stage
  // result into -0.51 to 1.51: 1.2 stays 1.2, while 1.6 becomes mod(2.11, 2.02) - 0.51 = -0.42.
  const std::string body =
      "void main() {\n"
      "    vec3 rgb = vec3(0.0);\n"
      "    float a = 0.0;\n"
      "    vec3 combined = vec3(0.0);\n"
      "    float combinedA = 0.0;\n"
      "    rgb = mix(texture2D(uTex0, vTexCoord0).rgb, texture2D(uTex1, vTexCoord1).rgb, vec3(uLodFrac));\n"
      "    a = 0.0;\n"
      "    a = a * uPrimColor.a;\n"
      "    combined = WRAP(rgb, -0.51, 1.51);\n"
      "    combinedA = WRAP(a, -0.51, 1.51);\n"
      "    rgb = mix(uEnvColor.rgb, combined, vColor.rgb);\n" +
      kTail;
  EXPECT_EQ(text.substr(text.find("void main() {")), body);
  const std::string uniforms =
      "uniform vec4 uPrimColor;\nuniform vec4 uEnvColor;\nuniform vec4 uFogColor;\nuniform float uLodFrac;\n"
      "uniform int uFogEnabled;\n";
  // Source uniforms come in a fixed order between the samplers and uFogEnabled, with uFogColor,
  // which is declared in any case, between the environment colour and the LOD fraction.
  EXPECT_NE(text.find("uniform sampler2D uTex1;\n" + uniforms), std::string::npos) << text;
}

class Glsl : public RdpTest {
 protected:
  void SetUp() override {
    RdpTest::SetUp();
    // The seed is a global that outlives a test, so it goes back to 0 here; the expected seed of 1
    // in the stored-uniform test depends on it.
    glsl_dither_seed = 0;
    glsl_init();
  }
  void TearDown() override {
    glsl_destroy();
    // The hook is global too and would otherwise alter the fragments of later tests.
    glsl_testing::set_fragment_hook(nullptr);
    RdpTest::TearDown();
  }
  // Primitive colour and K5 are chosen as sources so that the program has the uPrimColor and uK5
  // uniforms read back below.
  static ShaderProgram* build() {
    const Combiner color = one_stage({{OP_LOAD, SRC_PRIMITIVE}, {OP_MUL, SRC_K5}});
    const Combiner alpha = one_stage({{OP_LOAD, SRC_ENV_ALPHA}});
    return glsl_build_program(&color, &alpha);
  }
  // The values a uniform was last given by glUniform*.
  static std::vector<double> last(const char* function, const char* uniform) {
    // The call log keeps every argument as a double, so the location is compared as one.
    const double at = fake_gl::uniform_location(uniform);
    std::vector<double> v;
    // The whole log is scanned and each match overwrites the one before, which leaves the latest
    // values. The result is empty if the uniform was never set through this function. args[0] is
    // the location, and the values follow it.
    for (const auto& c : fake_gl::calls(function))
      if (c.args[0] == at) v.assign(c.args.begin() + 1, c.args.end());
    return v;
  }
};

TEST_F(Glsl, FailuresLeaveProgramZeroAndLog) {
  fake_gl::Options o;
  // The fixture has already compiled the vertex shader, so this failure hits the fragment shader
  // alone.
  o.compile_status = 0;
  o.info_log = "0:7: syntax error";
  fake_gl::set_options(o);
  ShaderProgram* p = build();
  EXPECT_EQ(p->gl_program, 0u);
  // OpenGL ignores a uniform call at location -1, so setting colours on a failed program does
  // nothing.
  EXPECT_EQ(p->loc_prim_color, -1);
  EXPECT_EQ(fvh::lines("error"),
            std::vector<std::string>{"GLSL combiner: fragment shader compile failed: 0:7: syntax error"});

  // The first failure's line is dropped so that the next check sees just the link error. An empty
  // driver log still leaves the prefix with its trailing space.
  fvh::clear();
  o.compile_status = 1;
  o.link_status = 0;
  o.info_log = "";
  fake_gl::set_options(o);
  p = build();
  EXPECT_EQ(p->gl_program, 0u);
  EXPECT_EQ(fvh::lines("error"), std::vector<std::string>{"GLSL combiner: program link failed: "});
  // One deletion across both failures: the failed link discards its program object, and the failed
  // compile had none to discard.
  EXPECT_EQ(fake_gl::count("glDeleteProgram"), 1u);

  // Used as program 0: the draw path then draws with no program.
  glsl_use_program(p);
  EXPECT_EQ(fake_gl::calls("glUseProgram").back().args[0], 0.0);
}

TEST_F(Glsl, AMissingVertexShaderIsTriedAgainAtEveryBuild) {
  // Undoes the fixture's set-up so that glsl_init can run again with compiling made to fail.
  glsl_destroy();
  fake_gl::Options o;
  o.compile_status = 0;
  fake_gl::set_options(o);
  glsl_init();
  EXPECT_EQ(fvh::lines("error"), std::vector<std::string>{"GLSL combiner: vertex shader compile failed: "});
  // The build retries the vertex shader and gives up when that fails, before the fragment shader:
  // the total of five compiles at the end has no room for a sixth.
  EXPECT_EQ(build()->gl_program, 0u);
  EXPECT_EQ(fake_gl::count("glCreateProgram"), 0u);
  fake_gl::set_options({});
  EXPECT_NE(build()->gl_program, 0u);
  // The vertex shader at set-up, twice failing, then with the fragment shader.
  EXPECT_EQ(fake_gl::count("glCompileShader"), 5u);
}

TEST_F(Glsl, StoredUniformsReachAProgramWhenItIsActivated) {
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  glsl_set_alpha_test(2, 0.25f);
  glsl_set_fog_enabled(1);
  glsl_set_projection(m);
  glsl_set_dither_alpha(0.75f);
  // With no program current the setters may only store their values, since there is no uniform
  // location to send them to.
  EXPECT_EQ(fake_gl::count("glUniform1i") + fake_gl::count("glUniform1f"), 0u) << "no program yet";

  ShaderProgram* p = build();
  ASSERT_NE(p->gl_program, 0u);
  glsl_use_program(p);
  // Samplers receive texture unit numbers, 0 and 1, not texture names.
  EXPECT_EQ(last("glUniform1i", "uTex0"), std::vector<double>{0});
  EXPECT_EQ(last("glUniform1i", "uTex1"), std::vector<double>{1});
  EXPECT_EQ(last("glUniform1i", "uAlphaTest"), std::vector<double>{2});
  // 0.25, 0.5 and 0.75 are exact in binary, so they survive the trip through float and can be
  // compared as doubles.
  EXPECT_EQ(last("glUniform1f", "uAlphaRef"), std::vector<double>{0.25});
  EXPECT_EQ(last("glUniform1i", "uFogEnabled"), std::vector<double>{1});
  EXPECT_EQ(last("glUniform1f", "uDitherAlpha"), std::vector<double>{0.75});
  // The seed went from 0 to 1 in the single glsl_set_dither_alpha call above, made before the
  // program existed.
  EXPECT_EQ(last("glUniform1f", "uDitherSeed"), std::vector<double>{1});
  EXPECT_EQ(fake_gl::count("glUniformMatrix4fv"), 1u);

  // Changes while it is current go straight to it.
  glsl_set_alpha_test(1, 0.5f);
  EXPECT_EQ(last("glUniform1i", "uAlphaTest"), std::vector<double>{1});

  // The colours from the RDP state.
  rdp_set_prim_color(0x80, 255, 0, 0, 255);
  // K5 is scaled by 255: 51 / 255 = 0.2. That is not exact in binary, so the check compares as
  // float.
  rdp_set_convert(0, 51);
  // Colours are read from the RDP state at this call, so it has to follow the two setters.
  glsl_set_colors(p);
  const auto prim = last("glUniform4f", "uPrimColor");
  ASSERT_EQ(prim.size(), 4u);
  EXPECT_EQ(prim[0], 1.0);
  EXPECT_FLOAT_EQ(float(last("glUniform1f", "uK5").at(0)), 0.2f);
}

TEST_F(Glsl, DitherSeedAdvancesModuloEightWithoutAProgram) {
  ASSERT_EQ(glsl_current, nullptr);
  const float start = glsl_dither_seed;
  for (int i = 1; i <= 10; ++i) {
    glsl_set_dither_alpha(0.5f);
    // The mask keeps the seed in 0 to 7: from a start of 0, the eighth call gives 0 again and the
    // tenth gives 2.
    EXPECT_EQ(glsl_dither_seed, float((int(start) + i) & 7));
  }
  EXPECT_EQ(fake_gl::count("glUseProgram"), 0u);
}

}  // namespace
