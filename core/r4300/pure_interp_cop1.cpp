// The pure interpreter's COP1 bodies over the shared COP1 semantics. A body advances only when its
// operation completed; one that reported a floating-point exception stays at the vector it entered.
#include <utility>

#include "core/core_state.h"
#include "core/r4300/ops_cop1.h"
#include "core/r4300/pure_interp_cop1.h"
#include "core/r4300/r4300.h"

namespace ops = r4300_ops;

namespace {
// Wraps the shared COP1 operations as argument-free bodies and lays them out in four 64-entry
// tables, one per operand format. A body takes its operands from the record PC points at, so the
// instruction must be decoded into that record first. It then runs the shared operation and moves
// pure_address on by 4. Operations that return a completion flag advance only when it is true,
// while loads and stores advance before they touch memory.
const CoreOperandsCF& cf() { return PC->operands.cf; }
const CoreOperandsR& rr() { return PC->operands.r; }
// On false, adding 4 would skip the first instruction at the exception vector.
void advance_if(bool completed) {
  if (completed) pure_address += 4;
}

#define PURE_CF(name, op) void p_##name() { advance_if(ops::op(cf())); }
#define PURE_CF_VOID(name, op) void p_##name() { ops::op(cf()); pure_address += 4; }
// The suffix is pasted into both names, so PURE_FMT(s) defines p_ADD_s over ops::add_s.
// Conversions that exist for one source format only are listed one by one below.
#define PURE_FMT(f)                                                                                   \
  PURE_CF(ADD_##f, add_##f) PURE_CF(SUB_##f, sub_##f) PURE_CF(MUL_##f, mul_##f) PURE_CF(DIV_##f, div_##f) \
  PURE_CF(SQRT_##f, sqrt_##f) PURE_CF(ABS_##f, abs_##f) PURE_CF_VOID(MOV_##f, mov_##f)                 \
  PURE_CF(NEG_##f, neg_##f) PURE_CF(ROUND_L_##f, round_l_##f) PURE_CF(TRUNC_L_##f, trunc_l_##f)        \
  PURE_CF(CEIL_L_##f, ceil_l_##f) PURE_CF(FLOOR_L_##f, floor_l_##f) PURE_CF(ROUND_W_##f, round_w_##f)  \
  PURE_CF(TRUNC_W_##f, trunc_w_##f) PURE_CF(CEIL_W_##f, ceil_w_##f) PURE_CF(FLOOR_W_##f, floor_w_##f)  \
  PURE_CF(CVT_W_##f, cvt_w_##f) PURE_CF(CVT_L_##f, cvt_l_##f)
PURE_FMT(s)
PURE_FMT(d)
PURE_CF(CVT_D_S, cvt_d_s)
PURE_CF(CVT_S_D, cvt_s_d)
PURE_CF_VOID(CVT_S_W, cvt_s_w)
PURE_CF_VOID(CVT_D_W, cvt_d_w)
PURE_CF_VOID(CVT_S_L, cvt_s_l)
PURE_CF_VOID(CVT_D_L, cvt_d_l)

// The signalling compares report a NaN operand while float exception emulation is on, as in the other
// engines.
bool signalling_checked(unsigned cond) { return cond >= 8 && core_cfg().float_exception_emulation != 0; }
// C is the low four bits of the function code: entry 60 runs condition 12. The setting is read at
// each execution, not when the table is built.
template <unsigned C> void p_c_s() { advance_if(ops::compare_s(cf(), C, signalling_checked(C))); }
template <unsigned C> void p_c_d() { advance_if(ops::compare_d(cf(), C, signalling_checked(C))); }

#define NI pure_interp_ni
#define NI8 NI, NI, NI, NI, NI, NI, NI, NI
#define COMPARES(f) \
  p_c_##f<0>, p_c_##f<1>, p_c_##f<2>, p_c_##f<3>, p_c_##f<4>, p_c_##f<5>, p_c_##f<6>, p_c_##f<7>, \
  p_c_##f<8>, p_c_##f<9>, p_c_##f<10>, p_c_##f<11>, p_c_##f<12>, p_c_##f<13>, p_c_##f<14>, p_c_##f<15>
// The order is the table index, from ADD at 0 to FLOOR_W at 15.
#define ARITH(f)                                                                                     \
  p_ADD_##f, p_SUB_##f, p_MUL_##f, p_DIV_##f, p_SQRT_##f, p_ABS_##f, p_MOV_##f, p_NEG_##f,          \
  p_ROUND_L_##f, p_TRUNC_L_##f, p_CEIL_L_##f, p_FLOOR_L_##f, p_ROUND_W_##f, p_TRUNC_W_##f,         \
  p_CEIL_W_##f, p_FLOOR_W_##f
}  // namespace

void pure_MFC1() { ops::mfc1(rr()); pure_address += 4; }
void pure_DMFC1() { ops::dmfc1(rr()); pure_address += 4; }
void pure_CFC1() { ops::cfc1(rr()); pure_address += 4; }
void pure_MTC1() { ops::mtc1(rr()); pure_address += 4; }
void pure_DMTC1() { ops::dmtc1(rr()); pure_address += 4; }
void pure_CTC1() { ops::ctc1(rr()); pure_address += 4; }

// The FPU loads and stores test usability themselves, then advance before the access.
#define PURE_LF(name, op)                        \
  void pure_##name() {                           \
    if (core_check_cop1_unusable()) return;      \
    pure_address += 4;                           \
    ops::op(PC->operands.lf);                    \
  }
// Advancing first means that a pure_address set during the access is not moved by 4 afterwards.
// With COP1 unusable the exception has already been raised, so the body neither advances nor
// accesses memory.
PURE_LF(LWC1, lwc1)
PURE_LF(LDC1, ldc1)
PURE_LF(SWC1, swc1)
PURE_LF(SDC1, sdc1)

const PureBody pure_cop1_s_table[64] = {ARITH(s), NI8, NI8, NI, p_CVT_D_S, NI, NI, p_CVT_W_s, p_CVT_L_s,
                                        NI, NI, NI8, COMPARES(s)};
// ARITH fills 0-15, CVT_S_D sits at 32, CVT_W and CVT_L at 36 and 37, and the compares at 48-63.
// An NI dropped or added shifts every later entry.
const PureBody pure_cop1_d_table[64] = {ARITH(d), NI8, NI8, p_CVT_S_D, NI, NI, NI, p_CVT_W_d, p_CVT_L_d,
                                        NI, NI, NI8, COMPARES(d)};
// Four NI8 groups cover 0-31, which puts the two conversions at 32 and 33.
const PureBody pure_cop1_w_table[64] = {NI8, NI8, NI8, NI8, p_CVT_S_W, p_CVT_D_W, NI, NI, NI, NI, NI, NI,
                                        NI8, NI8, NI8};
const PureBody pure_cop1_l_table[64] = {NI8, NI8, NI8, NI8, p_CVT_S_L, p_CVT_D_L, NI, NI, NI, NI, NI, NI,
                                        NI8, NI8, NI8};
