#pragma once
// The colour combiner: a 64-bit combine mode decoded into small programs of operations for the colour
// and the alpha channel, simplified, the two cycles merged where they can be, compiled once per
// OpenGL context into a GLSL program and kept in a search tree. Render thread only.
#include <cstdint>

enum CombinerSource : uint32_t {
  SRC_COMBINED = 0,
  SRC_TEXEL0 = 1,
  SRC_TEXEL1 = 2,
  SRC_PRIMITIVE = 3,
  SRC_SHADE = 4,
  SRC_ENVIRONMENT = 5,
  SRC_CENTER = 6,
  SRC_SCALE = 7,
  SRC_COMBINED_ALPHA = 8,
  SRC_TEXEL0_ALPHA = 9,
  SRC_TEXEL1_ALPHA = 10,
  SRC_PRIMITIVE_ALPHA = 11,
  SRC_SHADE_ALPHA = 12,
  SRC_ENV_ALPHA = 13,
  SRC_LOD_FRACTION = 14,
  SRC_PRIM_LOD_FRACTION = 15,
  SRC_NOISE = 16,
  SRC_K4 = 17,
  SRC_K5 = 18,
  SRC_ONE = 19,
  SRC_ZERO = 20,
};

enum CombinerOpCode : uint32_t { OP_LOAD = 0, OP_SUB = 1, OP_MUL = 2, OP_ADD = 3, OP_INTERPOLATE = 4 };

struct CombinerOp {
  uint32_t op = OP_LOAD;
  uint32_t param1 = SRC_ZERO, param2 = SRC_ZERO, param3 = SRC_ZERO;
  bool operator==(const CombinerOp&) const = default;
};

struct CombinerStage {
  uint32_t op_count = 0;
  CombinerOp ops[7];
};

struct Combiner {
  uint32_t stage_count = 1;
  CombinerStage stages[2];
};

struct ShaderProgram;

// One compiled combine mode. The key is the mode with the cycle count: the stage count comes from
// the cycle type, so one mode drawn in one- and in two-cycle mode is two programs.
struct CompiledCombiner {
  uint64_t mux = 0;
  uint32_t two_cycle = 0;
  ShaderProgram* program = nullptr;
  CompiledCombiner* lower = nullptr;
  CompiledCombiner* higher = nullptr;
};

extern CompiledCombiner* combiner_root;
extern CompiledCombiner* combiner_current;

// The modes the draw path passes in copy mode (TEXEL0 in both cycles) and in fill mode (SHADE, ONE).
inline constexpr uint64_t COMBINE_COPY_MODE = 0x00FFFFFFFFFCF279ull;
inline constexpr uint64_t COMBINE_FILL_MODE = 0x00FFFFFFFFFE7D3Eull;

void combiner_init();
void combiner_destroy();
// Finds or compiles the combiner for mux with the current cycle type, makes it current, raises
// RDP_DIRTY_COLORS and activates its program.
void combiner_select(uint64_t mux);
void combiner_update_colors();
void combiner_set_alpha_test(int mode, float ref);
void combiner_set_dither_alpha(float value);
void combiner_set_fog_enabled(uint8_t on);
void combiner_set_projection(const float m[16]);
void combiner_unbind();
void combiner_rebind();

// The decoded and simplified colour and alpha programs of a mode (no GL).
void combiner_decode(uint64_t mux, bool two_cycle, Combiner* color, Combiner* alpha);
// One cycle's (A - B) x C + D as a simplified stage.
CombinerStage combiner_build_stage(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Folds the second cycle of one channel into the first where it can; stage_count becomes 1 then.
void combiner_merge(Combiner* c);
