// The FPU generators: moves between the general and FPU registers, arithmetic, conversions and compares
// as native SSE code on the FPU register file in memory. Every register is reached through its pointer
// in fpr_single / fpr_double, loaded when the instruction runs, so a change of Status.FR needs no new
// code. Nothing of the FPU stays in host registers between instructions.
//
// Rounding: outside an FPU instruction the host rounds to nearest (what everything the core calls out
// to expects, and what the cached bodies leave behind). An operation that rounds in the emulated mode
// switches MXCSR to fpu_rounding_mode for itself and back to nearest after it, skipping both when the
// mode is nearest; the fixed-direction conversions do the same with their own direction.
//
// Run their cached bodies instead: CVT.S.D while Wii VC emulation is on, and every COP1 instruction but
// the loads and stores (gen_int.cpp) while float exception emulation is on (the bodies then make the operand, result and conversion checks and the
// reports with the operand's value).
#include <cfenv>
#include <unordered_map>

#include "config/config.h"
#include "core/core_state.h"
#include "core/r4300/bodies.h"
#include "core/r4300/decoder.h"
#include "core/r4300/ops_cop1.h"
#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/gen.h"

namespace {

constexpr int RAX = 0, RCX = 1, RBX = 3;
constexpr uint32_t FCR31_CONDITION = 0x00800000;
constexpr uint32_t MXCSR_ROUNDING = 0x6000;

// The host's <cfenv> modes are the x87 rounding field (bits 10-11), which has the order of the MXCSR
// field (bits 13-14): the MXCSR bits of a mode are the mode shifted left by three.
static_assert(FE_TONEAREST == 0 && (FE_DOWNWARD << 3) == MXCSR_ROUND_DOWN && (FE_UPWARD << 3) == MXCSR_ROUND_UP &&
                  (FE_TOWARDZERO << 3) == static_cast<int>(MXCSR_ROUNDING),
              "rounding modes do not map onto MXCSR");

const CoreOperandsCF& ocf() { return decode_record->operands.cf; }
const CoreOperandsR& orr() { return decode_record->operands.r; }
uint32_t* lo_of(const int64_t* r) { return reinterpret_cast<uint32_t*>(const_cast<int64_t*>(r)); }
uint32_t* hi_of(const int64_t* r) { return lo_of(r) + 1; }
int32_t rel8_pos() { return code_length - 1; }

void single_ptr(int reg, unsigned n) { emit_mov_reg64_m64abs(reg, &fpr_single[n & 31]); }
void double_ptr(int reg, unsigned n) { emit_mov_reg64_m64abs(reg, &fpr_double[n & 31]); }

// The emulated rounding mode for the operation that follows (nothing to do at nearest).
void emit_round_emulated() {
  emit_mov_reg32_m32abs(RCX, &fpu_rounding_mode);
  emit_test_reg32_imm32(RCX, 0xFFFFFFFF);
  emit_je_rel8(0);
  const int32_t nearest = rel8_pos();
  emit_shl_reg32_imm8(RCX, 3);
  emit_stmxcsr_m32abs(&recomp_mxcsr_scratch);
  emit_and_m32abs_imm32(&recomp_mxcsr_scratch, ~MXCSR_ROUNDING);
  emit_or_m32abs_reg32(&recomp_mxcsr_scratch, RCX);
  emit_ldmxcsr_m32abs(&recomp_mxcsr_scratch);
  rj_patch(nearest);
}
// Back to nearest after it.
void emit_round_back() {
  emit_cmp_m32abs_imm32(&fpu_rounding_mode, 0);
  emit_je_rel8(0);
  const int32_t nearest = rel8_pos();
  emit_and_m32abs_imm32(&recomp_mxcsr_scratch, ~MXCSR_ROUNDING);
  emit_ldmxcsr_m32abs(&recomp_mxcsr_scratch);
  rj_patch(nearest);
}

// ---- Moves --------------------------------------------------------------------------------------------------
void gen_MFC1() {
  recomp_gen_cop1_check();
  single_ptr(RAX, orr().rd_number);
  emit_mov_reg32_preg64(RBX, RAX);
  emit_mov_m32abs_reg32(lo_of(orr().rt), RBX);
  emit_sar_reg32_imm8(RBX, 31);
  emit_mov_m32abs_reg32(hi_of(orr().rt), RBX);
}
void gen_DMFC1() {
  recomp_gen_cop1_check();
  double_ptr(RAX, orr().rd_number);
  emit_mov_reg32_preg64(RBX, RAX);
  emit_mov_reg32_preg64_disp32(RCX, RAX, 4);
  emit_mov_m32abs_reg32(lo_of(orr().rt), RBX);
  emit_mov_m32abs_reg32(hi_of(orr().rt), RCX);
}
// Register 31 reads FCR31 and 0 FCR0; any other number leaves rt as it was, as the cached body does.
void gen_CFC1() {
  recomp_gen_cop1_check();
  const uint8_t n = orr().rd_number;
  if (n != 31 && n != 0) return;
  emit_mov_reg32_m32abs(RAX, n == 31 ? &fcr31 : &fcr0);
  emit_mov_m32abs_reg32(lo_of(orr().rt), RAX);
  emit_sar_reg32_imm8(RAX, 31);
  emit_mov_m32abs_reg32(hi_of(orr().rt), RAX);
}
void gen_MTC1() {
  recomp_gen_cop1_check();
  emit_mov_reg32_m32abs(RAX, lo_of(orr().rt));
  single_ptr(RBX, orr().rd_number);
  emit_mov_preg64_reg32(RBX, RAX);
}
void gen_DMTC1() {
  recomp_gen_cop1_check();
  emit_mov_reg32_m32abs(RAX, lo_of(orr().rt));
  emit_mov_reg32_m32abs(RCX, hi_of(orr().rt));
  double_ptr(RBX, orr().rd_number);
  emit_mov_preg64_reg32(RBX, RAX);
  emit_mov_preg64_disp32_reg32(RBX, 4, RCX);
}

// FCR31 takes rt's low word; the emulated rounding mode follows its RM field (host modes: RM 0 to nearest,
// 1 toward zero, 2 upward, 3 downward). Other control registers are not written.
const int32_t rounding_for_rm[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
void gen_CTC1() {
  recomp_gen_cop1_check();
  if (orr().rd_number == 31) {
    emit_mov_reg32_m32abs(RAX, lo_of(orr().rt));
    emit_mov_m32abs_reg32(&fcr31, RAX);
  } else {
    emit_mov_reg32_m32abs(RAX, &fcr31);
  }
  emit_and_reg32_imm32(RAX, 3);
  emit_shl_reg32_imm8(RAX, 2);
  emit_mov_reg32_m32abs_index(RAX, rounding_for_rm, RAX);
  emit_mov_m32abs_reg32(&fpu_rounding_mode, RAX);
}

// ---- Arithmetic ---------------------------------------------------------------------------------------------
enum class Ar { add, sub, mul, div };

void gen_arith_s(Ar op) {
  recomp_gen_cop1_check();
  emit_round_emulated();
  single_ptr(RAX, ocf().fs);
  emit_movss_xreg_preg64(0, RAX);
  single_ptr(RAX, ocf().ft);
  switch (op) {
    case Ar::add: emit_addss_xreg_preg64(0, RAX); break;
    case Ar::sub: emit_subss_xreg_preg64(0, RAX); break;
    case Ar::mul: emit_mulss_xreg_preg64(0, RAX); break;
    case Ar::div: emit_divss_xreg_preg64(0, RAX); break;
  }
  single_ptr(RAX, ocf().fd);
  emit_movss_preg64_xreg(RAX, 0);
  emit_round_back();
}
void gen_arith_d(Ar op) {
  recomp_gen_cop1_check();
  emit_round_emulated();
  double_ptr(RAX, ocf().fs);
  emit_movsd_xreg_preg64(0, RAX);
  double_ptr(RAX, ocf().ft);
  switch (op) {
    case Ar::add: emit_addsd_xreg_preg64(0, RAX); break;
    case Ar::sub: emit_subsd_xreg_preg64(0, RAX); break;
    case Ar::mul: emit_mulsd_xreg_preg64(0, RAX); break;
    case Ar::div: emit_divsd_xreg_preg64(0, RAX); break;
  }
  double_ptr(RAX, ocf().fd);
  emit_movsd_preg64_xreg(RAX, 0);
  emit_round_back();
}
void gen_ADD_S() { gen_arith_s(Ar::add); }
void gen_SUB_S() { gen_arith_s(Ar::sub); }
void gen_MUL_S() { gen_arith_s(Ar::mul); }
void gen_DIV_S() { gen_arith_s(Ar::div); }
void gen_ADD_D() { gen_arith_d(Ar::add); }
void gen_SUB_D() { gen_arith_d(Ar::sub); }
void gen_MUL_D() { gen_arith_d(Ar::mul); }
void gen_DIV_D() { gen_arith_d(Ar::div); }

// The single square root through double precision: exact there, so the one rounding to single gives the
// correctly rounded result in every mode.
void gen_SQRT_S() {
  recomp_gen_cop1_check();
  emit_round_emulated();
  single_ptr(RAX, ocf().fs);
  emit_cvtss2sd_xreg_preg64(0, RAX);
  emit_sqrtsd_xreg_xreg(0, 0);
  emit_cvtsd2ss_xreg_xreg(0, 0);
  single_ptr(RAX, ocf().fd);
  emit_movss_preg64_xreg(RAX, 0);
  emit_round_back();
}
void gen_SQRT_D() {
  recomp_gen_cop1_check();
  emit_round_emulated();
  double_ptr(RAX, ocf().fs);
  emit_sqrtsd_xreg_preg64(0, RAX);
  double_ptr(RAX, ocf().fd);
  emit_movsd_preg64_xreg(RAX, 0);
  emit_round_back();
}

// ABS, NEG and MOV act on the bits (the sign in the word that holds it).
enum class Bits { abs, neg, mov };
void gen_bits_s(Bits k) {
  recomp_gen_cop1_check();
  single_ptr(RAX, ocf().fs);
  emit_mov_reg32_preg64(RBX, RAX);
  if (k == Bits::abs) emit_and_reg32_imm32(RBX, 0x7FFFFFFF);
  if (k == Bits::neg) emit_xor_reg32_imm32(RBX, 0x80000000);
  single_ptr(RAX, ocf().fd);
  emit_mov_preg64_reg32(RAX, RBX);
}
void gen_bits_d(Bits k) {
  recomp_gen_cop1_check();
  double_ptr(RAX, ocf().fs);
  emit_mov_reg32_preg64(RBX, RAX);
  emit_mov_reg32_preg64_disp32(RCX, RAX, 4);
  if (k == Bits::abs) emit_and_reg32_imm32(RCX, 0x7FFFFFFF);
  if (k == Bits::neg) emit_xor_reg32_imm32(RCX, 0x80000000);
  double_ptr(RAX, ocf().fd);
  emit_mov_preg64_reg32(RAX, RBX);
  emit_mov_preg64_disp32_reg32(RAX, 4, RCX);
}
void gen_ABS_S() { gen_bits_s(Bits::abs); }
void gen_NEG_S() { gen_bits_s(Bits::neg); }
void gen_MOV_S() { gen_bits_s(Bits::mov); }
void gen_ABS_D() { gen_bits_d(Bits::abs); }
void gen_NEG_D() { gen_bits_d(Bits::neg); }
void gen_MOV_D() { gen_bits_d(Bits::mov); }

// ---- Conversions ---------------------------------------------------------------------------------------------
// To an integer: NaN and values out of range give the host's indefinite integer, the most negative one of
// the width, as the cached bodies do.
enum class Dir { nearest, trunc, up, down, current };
template <bool FromDouble, bool Long> void gen_to_int(Dir dir) {
  recomp_gen_cop1_check();
  if (dir == Dir::up) emit_set_rounding_mode(MXCSR_ROUND_UP);
  if (dir == Dir::down) emit_set_rounding_mode(MXCSR_ROUND_DOWN);
  if (dir == Dir::current) emit_round_emulated();
  if (FromDouble)
    double_ptr(RAX, ocf().fs);
  else
    single_ptr(RAX, ocf().fs);
  const bool t = dir == Dir::trunc;
  if (FromDouble && Long) t ? emit_cvttsd2si_reg64_preg64(RBX, RAX) : emit_cvtsd2si_reg64_preg64(RBX, RAX);
  if (FromDouble && !Long) t ? emit_cvttsd2si_reg32_preg64(RBX, RAX) : emit_cvtsd2si_reg32_preg64(RBX, RAX);
  if (!FromDouble && Long) t ? emit_cvttss2si_reg64_preg64(RBX, RAX) : emit_cvtss2si_reg64_preg64(RBX, RAX);
  if (!FromDouble && !Long) t ? emit_cvttss2si_reg32_preg64(RBX, RAX) : emit_cvtss2si_reg32_preg64(RBX, RAX);
  if (dir == Dir::up || dir == Dir::down) emit_restore_rounding_mode();
  if (dir == Dir::current) emit_round_back();
  if (Long) {
    double_ptr(RAX, ocf().fd);
    emit_mov_preg64_reg64(RAX, RBX);
  } else {
    single_ptr(RAX, ocf().fd);
    emit_mov_preg64_reg32(RAX, RBX);
  }
}
#define RECOMP_TO_INT(f, fromd)                                                  \
  void gen_ROUND_L_##f() { gen_to_int<fromd, true>(Dir::nearest); }             \
  void gen_TRUNC_L_##f() { gen_to_int<fromd, true>(Dir::trunc); }               \
  void gen_CEIL_L_##f() { gen_to_int<fromd, true>(Dir::up); }                   \
  void gen_FLOOR_L_##f() { gen_to_int<fromd, true>(Dir::down); }                \
  void gen_CVT_L_##f() { gen_to_int<fromd, true>(Dir::current); }               \
  void gen_ROUND_W_##f() { gen_to_int<fromd, false>(Dir::nearest); }            \
  void gen_TRUNC_W_##f() { gen_to_int<fromd, false>(Dir::trunc); }              \
  void gen_CEIL_W_##f() { gen_to_int<fromd, false>(Dir::up); }                  \
  void gen_FLOOR_W_##f() { gen_to_int<fromd, false>(Dir::down); }               \
  void gen_CVT_W_##f() { gen_to_int<fromd, false>(Dir::current); }
RECOMP_TO_INT(S, false)
RECOMP_TO_INT(D, true)
#undef RECOMP_TO_INT

void gen_CVT_D_S() {
  recomp_gen_cop1_check();
  single_ptr(RAX, ocf().fs);
  emit_cvtss2sd_xreg_preg64(0, RAX);
  double_ptr(RAX, ocf().fd);
  emit_movsd_preg64_xreg(RAX, 0);
}
void gen_CVT_S_D() {
  if (core_cfg().wii_vc_emulation) {
    recomp_gen_interpret_call(CVT_S_D, 0);
    return;
  }
  recomp_gen_cop1_check();
  emit_round_emulated();
  double_ptr(RAX, ocf().fs);
  emit_cvtsd2ss_xreg_preg64(0, RAX);
  single_ptr(RAX, ocf().fd);
  emit_movss_preg64_xreg(RAX, 0);
  emit_round_back();
}
// From W (the single view) or L (the double view) to S or D.
template <bool FromLong, bool ToDouble> void gen_from_int() {
  recomp_gen_cop1_check();
  emit_round_emulated();
  if (FromLong)
    double_ptr(RAX, ocf().fs);
  else
    single_ptr(RAX, ocf().fs);
  if (FromLong && ToDouble) emit_cvtsi2sd_xreg_m64preg64(0, RAX);
  if (FromLong && !ToDouble) emit_cvtsi2ss_xreg_m64preg64(0, RAX);
  if (!FromLong && ToDouble) emit_cvtsi2sd_xreg_m32preg64(0, RAX);
  if (!FromLong && !ToDouble) emit_cvtsi2ss_xreg_m32preg64(0, RAX);
  if (ToDouble) {
    double_ptr(RAX, ocf().fd);
    emit_movsd_preg64_xreg(RAX, 0);
  } else {
    single_ptr(RAX, ocf().fd);
    emit_movss_preg64_xreg(RAX, 0);
  }
  emit_round_back();
}
void gen_CVT_S_W() { gen_from_int<false, false>(); }
void gen_CVT_D_W() { gen_from_int<false, true>(); }
void gen_CVT_S_L() { gen_from_int<true, false>(); }
void gen_CVT_D_L() { gen_from_int<true, true>(); }

// ---- Compares -------------------------------------------------------------------------------------------------
// `cond`: bit 0 true when unordered, bit 1 when equal, bit 2 when fs < ft. The signalling compares give
// the ordered result (no report while float exception emulation is off).
constexpr unsigned UN = 1, EQ = 2, LT = 4;
template <bool Double> void gen_compare(unsigned cond) {
  recomp_gen_cop1_check();
  int32_t to_set[3], to_clear[3];
  int ns = 0, nc = 0;
  if (cond != 0) {
    if (Double) {
      double_ptr(RAX, ocf().fs);
      emit_movsd_xreg_preg64(0, RAX);
      double_ptr(RAX, ocf().ft);
      emit_movsd_xreg_preg64(1, RAX);
      emit_ucomisd_xreg_xreg(0, 1);
    } else {
      single_ptr(RAX, ocf().fs);
      emit_movss_xreg_preg64(0, RAX);
      single_ptr(RAX, ocf().ft);
      emit_movss_xreg_preg64(1, RAX);
      emit_ucomiss_xreg_xreg(0, 1);
    }
    // Unordered sets ZF, PF and CF together: PF first.
    emit_jp_rel8(0);
    const int32_t unordered = rel8_pos();
    switch (cond & (EQ | LT)) {
      case EQ: emit_je_rel8(0); to_set[ns++] = rel8_pos(); break;
      case LT: emit_jb_rel8(0); to_set[ns++] = rel8_pos(); break;
      case EQ | LT: emit_jbe_rel8(0); to_set[ns++] = rel8_pos(); break;
      default: break;
    }
    emit_jmp_rel8(0);
    to_clear[nc++] = rel8_pos();
    rj_patch(unordered);
    if (!(cond & UN)) {
      emit_jmp_rel8(0);
      to_clear[nc++] = rel8_pos();
    }
    for (int k = 0; k < ns; k++) rj_patch(to_set[k]);
    emit_or_m32abs_imm32(&fcr31, FCR31_CONDITION);
    emit_jmp_rel8(0);
    const int32_t end = rel8_pos();
    for (int k = 0; k < nc; k++) rj_patch(to_clear[k]);
    emit_and_m32abs_imm32(&fcr31, ~FCR31_CONDITION);
    rj_patch(end);
    return;
  }
  emit_and_m32abs_imm32(&fcr31, ~FCR31_CONDITION);
}
#define RECOMP_COMPARES(f, dbl)                                   \
  void gen_C_F_##f() { gen_compare<dbl>(0); }                     \
  void gen_C_UN_##f() { gen_compare<dbl>(UN); }                   \
  void gen_C_EQ_##f() { gen_compare<dbl>(EQ); }                   \
  void gen_C_UEQ_##f() { gen_compare<dbl>(UN | EQ); }             \
  void gen_C_OLT_##f() { gen_compare<dbl>(LT); }                  \
  void gen_C_ULT_##f() { gen_compare<dbl>(UN | LT); }             \
  void gen_C_OLE_##f() { gen_compare<dbl>(EQ | LT); }             \
  void gen_C_ULE_##f() { gen_compare<dbl>(UN | EQ | LT); }        \
  void gen_C_SF_##f() { gen_compare<dbl>(0); }                    \
  void gen_C_SEQ_##f() { gen_compare<dbl>(EQ); }                  \
  void gen_C_LT_##f() { gen_compare<dbl>(LT); }                   \
  void gen_C_LE_##f() { gen_compare<dbl>(EQ | LT); }
RECOMP_COMPARES(S, false)
RECOMP_COMPARES(D, true)
#undef RECOMP_COMPARES

#define RECOMP_FMT_ROWS(f)                                                                                    \
  {ADD_##f, gen_ADD_##f}, {SUB_##f, gen_SUB_##f}, {MUL_##f, gen_MUL_##f}, {DIV_##f, gen_DIV_##f},              \
      {SQRT_##f, gen_SQRT_##f}, {ABS_##f, gen_ABS_##f}, {MOV_##f, gen_MOV_##f}, {NEG_##f, gen_NEG_##f},         \
      {ROUND_L_##f, gen_ROUND_L_##f}, {TRUNC_L_##f, gen_TRUNC_L_##f}, {CEIL_L_##f, gen_CEIL_L_##f},             \
      {FLOOR_L_##f, gen_FLOOR_L_##f}, {ROUND_W_##f, gen_ROUND_W_##f}, {TRUNC_W_##f, gen_TRUNC_W_##f},           \
      {CEIL_W_##f, gen_CEIL_W_##f}, {FLOOR_W_##f, gen_FLOOR_W_##f}, {CVT_W_##f, gen_CVT_W_##f},                 \
      {CVT_L_##f, gen_CVT_L_##f}, {C_F_##f, gen_C_F_##f}, {C_UN_##f, gen_C_UN_##f}, {C_EQ_##f, gen_C_EQ_##f},   \
      {C_UEQ_##f, gen_C_UEQ_##f}, {C_OLT_##f, gen_C_OLT_##f}, {C_ULT_##f, gen_C_ULT_##f},                       \
      {C_OLE_##f, gen_C_OLE_##f}, {C_ULE_##f, gen_C_ULE_##f}, {C_SF_##f, gen_C_SF_##f},                         \
      {C_SEQ_##f, gen_C_SEQ_##f}, {C_LT_##f, gen_C_LT_##f}, {C_LE_##f, gen_C_LE_##f}

const std::unordered_map<CoreBody, RecompGenFn>& fpu_table() {
  static const std::unordered_map<CoreBody, RecompGenFn> table = {
      {MFC1, gen_MFC1},       {DMFC1, gen_DMFC1},     {CFC1, gen_CFC1},       {MTC1, gen_MTC1},
      {DMTC1, gen_DMTC1},     {CTC1, gen_CTC1},     {CVT_D_S, gen_CVT_D_S}, {CVT_S_D, gen_CVT_S_D}, {CVT_S_W, gen_CVT_S_W},
      {CVT_D_W, gen_CVT_D_W}, {CVT_S_L, gen_CVT_S_L}, {CVT_D_L, gen_CVT_D_L}, RECOMP_FMT_ROWS(S),
      RECOMP_FMT_ROWS(D),
  };
  return table;
}
#undef RECOMP_FMT_ROWS

}  // namespace

RecompGenFn recomp_fpu_generator(CoreBody body) {
  // The checks and reports of float exception emulation are the cached bodies'.
  if (core_cfg().float_exception_emulation) return nullptr;
  const auto& t = fpu_table();
  auto it = t.find(body);
  return it == t.end() ? nullptr : it->second;
}
