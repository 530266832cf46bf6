// The colour combiner: decoding, simplification and cycle merging of combine modes, and the tree of
// compiled modes.
#include "plugins/video/combiner.h"

#include <vector>

#include "plugins/video/glsl.h"
#include "plugins/video/rdp_state.h"

// Turns a combine mode into a GLSL program and keeps it in an unbalanced binary tree, so that a
// mode is compiled when it is first selected and looked up afterwards. combiner_select walks the
// tree; on a miss the mode passes through combiner_decode, which builds one simplified stage per
// cycle and tries to merge two, and then through glsl_build_program. combiner_current points into
// the tree and names the program that colour updates go to, so it is reset whenever the root is.
CompiledCombiner* combiner_root = nullptr;
CompiledCombiner* combiner_current = nullptr;

namespace {

// Indexed by the raw field of the mode, giving a CombinerSource. Each slot has its own table
// because a raw number differs by slot: 6 is SRC_ONE in A and D, SRC_CENTER in B and SRC_SCALE in
// C.
constexpr uint32_t kColA[16] = {0, 1, 2, 3, 4, 5, 19, 16, 20, 20, 20, 20, 20, 20, 20, 20};
constexpr uint32_t kColB[16] = {0, 1, 2, 3, 4, 5, 6, 17, 20, 20, 20, 20, 20, 20, 20, 20};
constexpr uint32_t kColC[32] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 18,
                                20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
constexpr uint32_t kColD[8] = {0, 1, 2, 3, 4, 5, 19, 20};
constexpr uint32_t kAlpha[8] = {0, 9, 10, 11, 12, 13, 19, 20};
constexpr uint32_t kAlphaC[8] = {14, 9, 10, 11, 12, 13, 15, 20};

// Built stages hold at most four operations and a merge adds at most three, so seven slots are
// just enough; an operation past that would be dropped.
void append(CombinerStage& s, uint32_t op, uint32_t param1) {
  if (s.op_count >= 7) return;
  s.ops[s.op_count++] = CombinerOp{op, param1, SRC_ZERO, SRC_ZERO};
}

bool is_single_load(const CombinerStage& s, uint32_t* source = nullptr) {
  if (s.op_count != 1 || s.ops[0].op != OP_LOAD) return false;
  if (source) *source = s.ops[0].param1;
  return true;
}

// Key order: the mode as an unsigned 64-bit number, then one cycle before two.
int compare(uint64_t mux, uint32_t two_cycle, const CompiledCombiner* node) {
  if (mux != node->mux) return mux < node->mux ? -1 : 1;
  if (two_cycle != node->two_cycle) return two_cycle < node->two_cycle ? -1 : 1;
  return 0;
}

CompiledCombiner* compile(uint64_t mux, uint32_t two_cycle) {
  Combiner color, alpha;
  combiner_decode(mux, two_cycle != 0, &color, &alpha);
  auto* node = new CompiledCombiner;
  node->mux = mux;
  node->two_cycle = two_cycle;
  node->program = glsl_build_program(&color, &alpha);
  return node;
}

void free_tree(CompiledCombiner* root) {
  // Iteratively: the tree is unbalanced and may be as deep as it is large.
  std::vector<CompiledCombiner*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    CompiledCombiner* node = pending.back();
    pending.pop_back();
    if (node->lower) pending.push_back(node->lower);
    if (node->higher) pending.push_back(node->higher);
    delete node;
  }
}

}  // namespace

CombinerStage combiner_build_stage(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  CombinerStage s;
  s.ops[0] = CombinerOp{OP_LOAD, a, SRC_ZERO, SRC_ZERO};
  s.op_count = 1;
  if (b == SRC_ZERO) {
    if (a == SRC_ZERO) {
    } else if (c == SRC_ZERO) {
      s.ops[0].param1 = SRC_ZERO;
    } else if (a == SRC_ONE) {
      s.ops[0].param1 = c;
    } else {
      append(s, OP_MUL, c);
    }
  } else if (a == b) {
    s.ops[0].param1 = SRC_ZERO;
  } else {
    append(s, OP_SUB, b);
    if (c == SRC_ZERO) {
      s.op_count = 1;
      s.ops[0].param1 = SRC_ZERO;
    } else {
      append(s, OP_MUL, c);
    }
  }
  if (d != SRC_ZERO) {
    uint32_t only;
    if (is_single_load(s, &only) && only == SRC_ZERO) {
      s.ops[0].param1 = d;
    } else {
      append(s, OP_ADD, d);
      // (A - B) x C + B blends from B to A by C. With A = 1, B = 5, C = 14 and D = 5 the four
      // operations become one OP_INTERPOLATE with the parameters 1, 5, 14.
      if (s.op_count == 4 && s.ops[0].op == OP_LOAD && s.ops[1].op == OP_SUB && s.ops[2].op == OP_MUL &&
          s.ops[3].op == OP_ADD && s.ops[3].param1 == s.ops[1].param1) {
        const CombinerOp mix{OP_INTERPOLATE, s.ops[0].param1, s.ops[1].param1, s.ops[2].param1};
        s = CombinerStage{};
        s.ops[0] = mix;
        s.op_count = 1;
      }
    }
  }
  return s;
}

void combiner_merge(Combiner* c) {
  if (c->stage_count != 2) return;
  CombinerStage& s0 = c->stages[0];
  const CombinerStage s1 = c->stages[1];
  uint32_t x;
  // When the first cycle only loads x, its result is x, which can stand wherever the second cycle
  // reads SRC_COMBINED.
  if (is_single_load(s0, &x)) {
    s0 = s1;
    for (uint32_t i = 0; i < s0.op_count; ++i) {
      CombinerOp& op = s0.ops[i];
      if (op.param1 == SRC_COMBINED) op.param1 = x;
      if (op.param2 == SRC_COMBINED) op.param2 = x;
      if (op.param3 == SRC_COMBINED) op.param3 = x;
    }
    c->stage_count = 1;
    return;
  }
  // append carries one parameter, so an interpolation cannot be joined to the first stage.
  if (s1.op_count > 0 && s1.ops[0].op == OP_INTERPOLATE) return;
  uint32_t uses = 0, at = 0;
  for (uint32_t i = 0; i < s1.op_count; ++i)
    if (s1.ops[i].param1 == SRC_COMBINED) {
      if (uses++ == 0) at = i;
    }
  if (uses == 0) {
    s0 = s1;
    c->stage_count = 1;
  } else if (uses == 1 && at == 0) {
    // The second stage begins by loading the first one's result, which is already at hand: LOAD 1,
    // MUL 4 followed by LOAD 0, MUL 3 becomes LOAD 1, MUL 4, MUL 3.
    for (uint32_t i = 1; i < s1.op_count; ++i) append(s0, s1.ops[i].op, s1.ops[i].param1);
    c->stage_count = 1;
  } else if (uses == 1 && at == 1) {
    // Multiplying and adding may swap their operands, so the loaded value becomes the parameter; x
    // minus the combined value may not. Four-operation stages have OP_SUB here, so at most one
    // more operation follows below.
    if (s1.ops[1].op == OP_SUB) return;
    append(s0, s1.ops[1].op, s1.ops[0].param1);
    if (s1.op_count > 2) append(s0, s1.ops[2].op, s1.ops[2].param1);
    c->stage_count = 1;
  }
}

void combiner_decode(uint64_t mux, bool two_cycle, Combiner* color, Combiner* alpha) {
  const uint32_t lo = uint32_t(mux);
  *color = Combiner{};
  *alpha = Combiner{};
  color->stage_count = alpha->stage_count = two_cycle ? 2 : 1;
  // Example for COMBINE_COPY_MODE: A, B and C are all ones, hence SRC_ZERO, and D is 1, so the
  // colour stage is a single load of SRC_TEXEL0.
  color->stages[0] = combiner_build_stage(kColA[(mux >> 52) & 0xF], kColB[(lo >> 28) & 0xF],
                                          kColC[(mux >> 47) & 0x1F], kColD[(lo >> 15) & 7]);
  alpha->stages[0] = combiner_build_stage(kAlpha[(mux >> 44) & 7], kAlpha[(lo >> 12) & 7],
                                          kAlphaC[(mux >> 41) & 7], kAlpha[(lo >> 9) & 7]);
  if (!two_cycle) return;
  color->stages[1] = combiner_build_stage(kColA[(mux >> 37) & 0xF], kColB[(lo >> 24) & 0xF],
                                          kColC[(mux >> 32) & 0x1F], kColD[(lo >> 6) & 7]);
  alpha->stages[1] = combiner_build_stage(kAlpha[(lo >> 21) & 7], kAlpha[(lo >> 3) & 7], kAlphaC[(lo >> 18) & 7],
                                          kAlpha[lo & 7]);
  combiner_merge(color);
  combiner_merge(alpha);
}

void combiner_init() {
  glsl_init();
  combiner_root = nullptr;
  combiner_current = nullptr;
}

void combiner_destroy() {
  free_tree(combiner_root);
  combiner_root = nullptr;
  combiner_current = nullptr;
  glsl_destroy();
}

void combiner_select(uint64_t mux) {
  const uint32_t two_cycle = rdp_cycle_type() == CYCLE_TWO ? 1 : 0;
  // link is the pointer that led to node, so a new node is hung there whether the tree is empty or
  // not.
  CompiledCombiner** link = &combiner_root;
  CompiledCombiner* node = combiner_root;
  while (node) {
    const int order = compare(mux, two_cycle, node);
    if (order == 0) break;
    link = order < 0 ? &node->lower : &node->higher;
    node = *link;
  }
  if (!node) {
    node = compile(mux, two_cycle);
    *link = node;
  }
  // Uniforms belong to a GLSL program, so the newly active one needs the colours again.
  rdp.dirty |= RDP_DIRTY_COLORS;
  combiner_current = node;
  glsl_use_program(node->program);
}

void combiner_update_colors() {
  if (combiner_current) glsl_set_colors(combiner_current->program);
  rdp.dirty &= ~uint32_t(RDP_DIRTY_COLORS);
}

void combiner_set_alpha_test(int mode, float ref) {
  glsl_set_alpha_test(mode, ref);
}
void combiner_set_dither_alpha(float value) {
  glsl_set_dither_alpha(value);
}
void combiner_set_fog_enabled(uint8_t on) {
  glsl_set_fog_enabled(on);
}
void combiner_set_projection(const float m[16]) {
  glsl_set_projection(m);
}
void combiner_unbind() {
  glsl_unbind();
}
void combiner_rebind() {
  glsl_rebind();
}
