// Combiner programs compiled and linked by a real OpenGL driver: every source in colour and alpha
// position and every operation, on the ES context (where the system has one) and on the desktop
// fallback, and the failures a broken fragment text gives.
#include <string>
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/glsl.h"
#include "plugins/video/video_context.h"
#include "tests/video/support/sdl_gl_services.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;

void put(CombinerStage& s, std::initializer_list<CombinerOp> ops) {
  s.op_count = 0;
  for (const CombinerOp& op : ops) s.ops[s.op_count++] = op;
}

// Five sources a program: load, sub, mul, add in the first stage; an interpolation towards the
// first stage's result in the second.
Combiner program_of(const uint32_t (&src)[5]) {
  Combiner c;
  c.stage_count = 2;
  put(c.stages[0], {{OP_LOAD, src[0]}, {OP_SUB, src[1]}, {OP_MUL, src[2]}, {OP_ADD, src[3]}});
  put(c.stages[1], {{OP_INTERPOLATE, src[4], SRC_COMBINED, SRC_COMBINED_ALPHA}, {OP_ADD, src[0]}});
  return c;
}

struct Built {
  bool gles = false;
  std::vector<uint32_t> programs;
  std::vector<std::string> errors_during;
  GLenum gl_error = GL_NO_ERROR;
};

class GlslContext : public VideoTest {
 protected:
  const VireoGLServices* gl_services() override { return sdl_gl_services::services(); }

  void TearDown() override {
    glsl_testing::set_fragment_hook(nullptr);
    VideoTest::TearDown();
  }

  // Builds programs on the render thread, where the context is current.
  Built build(const std::vector<std::pair<Combiner, Combiner>>& combiners) {
    send(VireoSpec::event_rom_open);
    EXPECT_TRUE(vid_render_thread_running());
    Built out;
    video_testing::set_dlist_override([&] {
      out.gles = vid_is_gles();
      for (const auto& [color, alpha] : combiners) {
        ShaderProgram* p = glsl_build_program(&color, &alpha);
        glsl_use_program(p);
        glsl_set_colors(p);
        glsl_set_dither_alpha(0.5f);
        out.programs.push_back(p->gl_program);
      }
      out.gl_error = gl.GetError();
    });
    VireoBuiltinOrvoVideoProcessDList();
    return out;
  }

  static std::vector<std::pair<Combiner, Combiner>> every_source() {
    std::vector<std::pair<Combiner, Combiner>> out;
    const uint32_t groups[5][5] = {{0, 1, 2, 3, 4},
                                   {5, 6, 7, 8, 9},
                                   {10, 11, 12, 13, 14},
                                   {15, 16, 17, 18, 19},
                                   {20, 1, 9, 2, 10}};
    for (const auto& g : groups) out.push_back({program_of(g), program_of(g)});
    // One stage in one channel and two in the other.
    Combiner one;
    put(one.stages[0], {{OP_INTERPOLATE, SRC_TEXEL1, SRC_TEXEL0, SRC_LOD_FRACTION}});
    out.push_back({one, program_of(groups[1])});
    return out;
  }

  void expect_all_link(bool desktop) {
    const Built b = build(every_source());
    if (desktop) EXPECT_FALSE(b.gles);
    ASSERT_EQ(b.programs.size(), 6u);
    for (uint32_t name : b.programs) EXPECT_NE(name, 0u);
    EXPECT_EQ(b.gl_error, GL_NO_ERROR);
    EXPECT_TRUE(fvh::lines("error").empty()) << fvh::lines("error").front();
  }
};

TEST_F(GlslContext, EverySourceAndOperationCompilesAndLinks) {
  expect_all_link(false);
}

TEST_F(GlslContext, ABrokenFragmentLeavesProgramZeroAndLogsTheCompiler) {
  glsl_testing::set_fragment_hook([](const std::string& text) { return text + "this is not GLSL\n"; });
  const Built b = build({every_source().front()});
  ASSERT_EQ(b.programs.size(), 1u);
  EXPECT_EQ(b.programs[0], 0u);
  const auto errors = fvh::lines("error");
  ASSERT_EQ(errors.size(), 1u);
  const std::string prefix = "GLSL combiner: fragment shader compile failed: ";
  EXPECT_EQ(errors[0].rfind(prefix, 0), 0u) << errors[0];
  EXPECT_GT(errors[0].size(), prefix.size()) << "the driver's log follows";
}

TEST_F(GlslContext, AFragmentTheVertexShaderDoesNotFeedFailsToLink) {
  // A varying the vertex shader never writes, read by the fragment shader: compiles, cannot link.
  glsl_testing::set_fragment_hook([](const std::string& text) {
    std::string t = text;
    t.replace(t.find("void main() {"), 13, "varying vec4 vMissing;\nvoid main() {");
    t.replace(t.find("gl_FragColor = result;"), 22, "gl_FragColor = result + vMissing;");
    return t;
  });
  const Built b = build({every_source().front()});
  ASSERT_EQ(b.programs.size(), 1u);
  EXPECT_EQ(b.programs[0], 0u);
  const auto errors = fvh::lines("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("GLSL combiner: program link failed: ", 0), 0u) << errors[0];
}

class GlslDesktop : public GlslContext {
 protected:
  const VireoGLServices* gl_services() override { return sdl_gl_services::services_without_es(); }
};

TEST_F(GlslDesktop, EverySourceAndOperationCompilesAndLinks) {
  expect_all_link(true);
}

}  // namespace
