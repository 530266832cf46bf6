// The colour combiner: decoding, simplification, cycle merging, the tree of compiled modes and the
// texture-use flags, over the do-nothing GL.
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/glsl.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;

using Ops = std::vector<CombinerOp>;

CombinerOp load(uint32_t x) {
  return {OP_LOAD, x, SRC_ZERO, SRC_ZERO};
}
CombinerOp op(uint32_t code, uint32_t x) {
  return {code, x, SRC_ZERO, SRC_ZERO};
}
CombinerOp mix(uint32_t a, uint32_t b, uint32_t c) {
  return {OP_INTERPOLATE, a, b, c};
}

Ops ops(const CombinerStage& s) {
  return Ops(s.ops, s.ops + s.op_count);
}

// Field values of one cycle: colour a, b, c, d and alpha a, b, c, d.
struct Cycle {
  uint32_t a, b, c, d, aa, ab, ac, ad;
};

// The combine mode with these two cycles, laid out as the decoder reads it.
uint64_t mode(const Cycle& one, const Cycle& two) {
  const uint64_t hi = uint64_t(one.a) << 20 | uint64_t(one.c) << 15 | uint64_t(one.aa) << 12 | uint64_t(one.ac) << 9 |
                      uint64_t(two.a) << 5 | two.c;
  const uint32_t lo = one.b << 28 | two.b << 24 | two.aa << 21 | two.ac << 18 | one.d << 15 | one.ab << 12 |
                      one.ad << 9 | two.d << 6 | two.ab << 3 | two.ad;
  return hi << 32 | lo;
}

// Colour field values: A 1 TEXEL0, 2 TEXEL1, 3 PRIM, 4 SHADE, 5 ENV, 6 ONE, 15 ZERO; B the same
// with 15 ZERO; C 1 TEXEL0, 4 SHADE, 5 ENV, 13 LOD_FRACTION, 31 ZERO; D 1 TEXEL0, 4 SHADE, 5 ENV, 7 ZERO.
// Alpha: 1 TEXEL0, 4 SHADE, 6 ONE, 7 ZERO (C: 7 ZERO).
constexpr Cycle kZeroCycle = {15, 15, 31, 7, 7, 7, 7, 7};

TEST(CombinerStageBuild, Simplifications) {
  struct Case {
    const char* what;
    uint32_t a, b, c, d;
    Ops expected;
  } const cases[] = {
      {"(T0 - 0) x SHADE + 0", SRC_TEXEL0, SRC_ZERO, SRC_SHADE, SRC_ZERO, {load(SRC_TEXEL0), op(OP_MUL, SRC_SHADE)}},
      {"(T1 - T0) x LOD + T0", SRC_TEXEL1, SRC_TEXEL0, SRC_LOD_FRACTION, SRC_TEXEL0,
       {mix(SRC_TEXEL1, SRC_TEXEL0, SRC_LOD_FRACTION)}},
      {"(1 - 0) x PRIM + 0", SRC_ONE, SRC_ZERO, SRC_PRIMITIVE, SRC_ZERO, {load(SRC_PRIMITIVE)}},
      {"(A - A) x C + D", SRC_SHADE, SRC_SHADE, SRC_ENVIRONMENT, SRC_TEXEL0, {load(SRC_TEXEL0)}},
      {"(0 - 0) x 0 + T0", SRC_ZERO, SRC_ZERO, SRC_ZERO, SRC_TEXEL0, {load(SRC_TEXEL0)}},
      {"(A - 0) x 0 + 0", SRC_TEXEL0, SRC_ZERO, SRC_ZERO, SRC_ZERO, {load(SRC_ZERO)}},
      {"(A - B) x 0 + D", SRC_TEXEL0, SRC_SHADE, SRC_ZERO, SRC_ENVIRONMENT, {load(SRC_ENVIRONMENT)}},
      {"(A - B) x C + D", SRC_TEXEL0, SRC_SHADE, SRC_PRIMITIVE, SRC_ENVIRONMENT,
       {load(SRC_TEXEL0), op(OP_SUB, SRC_SHADE), op(OP_MUL, SRC_PRIMITIVE), op(OP_ADD, SRC_ENVIRONMENT)}},
      {"(A - 0) x C + D", SRC_TEXEL0, SRC_ZERO, SRC_SHADE, SRC_ENVIRONMENT,
       {load(SRC_TEXEL0), op(OP_MUL, SRC_SHADE), op(OP_ADD, SRC_ENVIRONMENT)}},
  };
  for (const Case& c : cases) EXPECT_EQ(ops(combiner_build_stage(c.a, c.b, c.c, c.d)), c.expected) << c.what;
}

TEST(CombinerDecode, FieldsAndTables) {
  Combiner color, alpha;
  // Cycle 1: colour (TEXEL1 - TEXEL0) x LOD_FRACTION + TEXEL0, alpha (TEXEL0 - 0) x SHADE + 0.
  const Cycle one = {2, 1, 13, 1, 1, 7, 4, 7};
  combiner_decode(mode(one, kZeroCycle), false, &color, &alpha);
  EXPECT_EQ(color.stage_count, 1u);
  EXPECT_EQ(ops(color.stages[0]), (Ops{mix(SRC_TEXEL1, SRC_TEXEL0, SRC_LOD_FRACTION)}));
  EXPECT_EQ(ops(alpha.stages[0]), (Ops{load(SRC_TEXEL0_ALPHA), op(OP_MUL, SRC_SHADE_ALPHA)}));

  // The substitutes of copy and fill mode.
  combiner_decode(COMBINE_COPY_MODE, false, &color, &alpha);
  EXPECT_EQ(ops(color.stages[0]), Ops{load(SRC_TEXEL0)});
  EXPECT_EQ(ops(alpha.stages[0]), Ops{load(SRC_TEXEL0_ALPHA)});
  combiner_decode(COMBINE_FILL_MODE, false, &color, &alpha);
  EXPECT_EQ(ops(color.stages[0]), Ops{load(SRC_SHADE)});
  EXPECT_EQ(ops(alpha.stages[0]), Ops{load(SRC_ONE)});

  // Table corners: colour A 7 NOISE, B 7 K4, C 15 K5, D 6 ONE; alpha C 0 LOD_FRACTION, 6 PRIM_LOD.
  combiner_decode(mode({7, 7, 15, 6, 6, 3, 0, 7}, kZeroCycle), false, &color, &alpha);
  EXPECT_EQ(ops(color.stages[0]),
            (Ops{load(SRC_NOISE), op(OP_SUB, SRC_K4), op(OP_MUL, SRC_K5), op(OP_ADD, SRC_ONE)}));
  EXPECT_EQ(ops(alpha.stages[0]), (Ops{load(SRC_ONE), op(OP_SUB, SRC_PRIMITIVE_ALPHA), op(OP_MUL, SRC_LOD_FRACTION)}));
}

TEST(CombinerDecode, CycleMerging) {
  Combiner color, alpha;
  // A loading first cycle and (COMBINED - 0) x SHADE: one stage.
  combiner_decode(mode({15, 15, 31, 1, 7, 7, 7, 1}, {0, 15, 4, 7, 0, 7, 4, 7}), true, &color, &alpha);
  EXPECT_EQ(color.stage_count, 1u);
  EXPECT_EQ(ops(color.stages[0]), (Ops{load(SRC_TEXEL0), op(OP_MUL, SRC_SHADE)}));
  EXPECT_EQ(alpha.stage_count, 1u);
  EXPECT_EQ(ops(alpha.stages[0]), (Ops{load(SRC_TEXEL0_ALPHA), op(OP_MUL, SRC_SHADE_ALPHA)}));

  // (T0 - 0) x SHADE then (COMBINED - ENV) x SHADE + ENV, an interpolation: two stages.
  combiner_decode(mode({1, 15, 4, 7, 7, 7, 7, 7}, {0, 5, 4, 5, 7, 7, 7, 7}), true, &color, &alpha);
  EXPECT_EQ(color.stage_count, 2u);
  EXPECT_EQ(ops(color.stages[1]), (Ops{mix(SRC_COMBINED, SRC_ENVIRONMENT, SRC_SHADE)}));

  // A second cycle without COMBINED replaces the first.
  combiner_decode(mode({1, 15, 4, 7, 7, 7, 7, 7}, {3, 15, 4, 7, 7, 7, 7, 7}), true, &color, &alpha);
  EXPECT_EQ(color.stage_count, 1u);
  EXPECT_EQ(ops(color.stages[0]), (Ops{load(SRC_PRIMITIVE), op(OP_MUL, SRC_SHADE)}));

  // COMBINED loaded, then more ops: appended to the first cycle.
  combiner_decode(mode({1, 15, 4, 7, 7, 7, 7, 7}, {0, 15, 5, 4, 7, 7, 7, 7}), true, &color, &alpha);
  EXPECT_EQ(color.stage_count, 1u);
  EXPECT_EQ(ops(color.stages[0]),
            (Ops{load(SRC_TEXEL0), op(OP_MUL, SRC_SHADE), op(OP_MUL, SRC_ENVIRONMENT), op(OP_ADD, SRC_SHADE)}));

  // COMBINED as the multiplier: (PRIM - 0) x COMBINED + ENV appends mul PRIM, add ENV.
  combiner_decode(mode({1, 15, 4, 7, 7, 7, 7, 7}, {3, 15, 0, 5, 7, 7, 7, 7}), true, &color, &alpha);
  EXPECT_EQ(color.stage_count, 1u);
  EXPECT_EQ(ops(color.stages[0]), (Ops{load(SRC_TEXEL0), op(OP_MUL, SRC_SHADE), op(OP_MUL, SRC_PRIMITIVE),
                                       op(OP_ADD, SRC_ENVIRONMENT)}));

  // COMBINED subtracted: two stages.
  combiner_decode(mode({1, 15, 4, 7, 7, 7, 7, 7}, {3, 0, 4, 7, 7, 7, 7, 7}), true, &color, &alpha);
  EXPECT_EQ(color.stage_count, 2u);

  // One cycle: the second cycle's fields are not read.
  combiner_decode(mode({1, 15, 4, 7, 7, 7, 7, 7}, {3, 0, 4, 7, 7, 7, 7, 7}), false, &color, &alpha);
  EXPECT_EQ(color.stage_count, 1u);
  EXPECT_EQ(ops(color.stages[0]), (Ops{load(SRC_TEXEL0), op(OP_MUL, SRC_SHADE)}));
}

class CombinerSelect : public RdpTest {
 protected:
  void SetUp() override {
    RdpTest::SetUp();
    combiner_init();
  }
  void TearDown() override {
    combiner_destroy();
    RdpTest::TearDown();
  }
  static size_t programs_linked() { return fake_gl::count("glLinkProgram"); }
};

TEST_F(CombinerSelect, OneModeInBothCycleTypesIsTwoPrograms) {
  // (T0 - 0) x SHADE then (COMBINED - ENV) x SHADE + ENV: one stage in one cycle, two in two.
  const uint64_t m = mode({1, 15, 4, 7, 7, 7, 7, 7}, {0, 5, 4, 5, 7, 7, 7, 7});
  rdp.other_mode_high = CYCLE_ONE << 20;
  rdp.dirty = 0;
  combiner_select(m);
  CompiledCombiner* one = combiner_current;
  EXPECT_TRUE(rdp.dirty & RDP_DIRTY_COLORS);
  rdp.other_mode_high = CYCLE_TWO << 20;
  combiner_select(m);
  CompiledCombiner* two = combiner_current;
  EXPECT_NE(one, two);
  EXPECT_NE(one->program, two->program);
  EXPECT_EQ(programs_linked(), 2u);
  const auto sources = fake_gl::shader_sources();
  ASSERT_EQ(sources.size(), 3u);  // the vertex shader, then one fragment shader each
  EXPECT_EQ(sources[1].find("combined ="), std::string::npos);
  EXPECT_NE(sources[2].find("    combined = WRAP(rgb, -0.51, 1.51);\n"), std::string::npos);

  // Selected again in either type: found, not compiled.
  combiner_select(m);
  EXPECT_EQ(combiner_current, two);
  rdp.other_mode_high = CYCLE_ONE << 20;
  combiner_select(m);
  EXPECT_EQ(combiner_current, one);
  EXPECT_EQ(programs_linked(), 2u);
  const auto uses = fake_gl::calls("glUseProgram");
  ASSERT_FALSE(uses.empty());
  EXPECT_EQ(uses.back().args[0], double(one->program->gl_program));

  // Modes below and above the root hang under it; the copy and fill substitutes are modes too.
  for (uint64_t other : {m - 1, m + 1, COMBINE_COPY_MODE, COMBINE_FILL_MODE, uint64_t(0), ~uint64_t(0)})
    combiner_select(other);
  EXPECT_EQ(programs_linked(), 8u);
  combiner_select(m - 1);
  combiner_select(COMBINE_FILL_MODE);
  EXPECT_EQ(programs_linked(), 8u);
  ASSERT_NE(combiner_root, nullptr);
  EXPECT_EQ(combiner_root, one);
  EXPECT_EQ(combiner_root->lower->mux, m - 1);
  EXPECT_EQ(combiner_root->higher->mux, m);
  EXPECT_EQ(combiner_root->higher->two_cycle, 1u);

  rdp.dirty |= RDP_DIRTY_COLORS;
  combiner_update_colors();
  EXPECT_FALSE(rdp.dirty & RDP_DIRTY_COLORS);
}

TEST_F(CombinerSelect, TextureUseFlags) {
  struct Case {
    const char* what;
    Cycle one, two;
    bool two_cycle;
    uint32_t tex0, tex1;
  } const cases[] = {
      {"shade only", {15, 15, 31, 4, 7, 7, 7, 4}, kZeroCycle, false, 0, 0},
      {"texel 0 colour", {1, 15, 4, 7, 7, 7, 7, 4}, kZeroCycle, false, 1, 0},
      {"texel 1 alpha", {15, 15, 31, 4, 2, 7, 4, 7}, kZeroCycle, false, 0, 1},
      // Both only as the interpolation's second and third operands: (SHADE - T0) x T1_ALPHA + T0.
      {"interpolation operands", {4, 1, 9, 1, 7, 7, 7, 7}, kZeroCycle, false, 1, 1},
      {"second cycle", {15, 15, 31, 4, 7, 7, 7, 4}, {0, 2, 4, 2, 7, 7, 7, 7}, true, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rdp.other_mode_high = (c.two_cycle ? CYCLE_TWO : CYCLE_ONE) << 20;
    combiner_select(mode(c.one, c.two));
    EXPECT_EQ(combiner_current->program->uses_tex0, c.tex0);
    EXPECT_EQ(combiner_current->program->uses_tex1, c.tex1);
    EXPECT_EQ(glsl_uses_tex[0], c.tex0);
    EXPECT_EQ(glsl_uses_tex[1], c.tex1);
  }
}

}  // namespace
