// COP1 semantics shared by the CPU engines: moves, FPU loads and stores, arithmetic, conversions and
// compares, with the optional floating-point checks (float_exception_emulation).
//
// Host rounding: outside an FPU instruction the host rounds to nearest, which is what every piece of
// code the core calls out to (plugins, callbacks, hooks) expects. Each operation that rounds sets the
// host to the mode it needs for the operation itself and back to nearest before it returns; the emulated
// mode lives in fpu_rounding_mode.
//
// The operations that can report a floating-point exception return false when they did: the exception
// has been entered and the instruction ends at once (no advance, no further write).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/r4300/r4300.h"

// The host rounding mode (an FE_* value of <cfenv>) selected by FCR31 bits 0-1.
extern int fpu_rounding_mode;

namespace r4300_ops {

// FCR31 bit 23, the condition bit.
inline constexpr uint32_t FCR31_C = 0x00800000;
// FCR31 bit 10, the divide-by-zero enable.
inline constexpr uint32_t FCR31_ENABLE_DIV0 = 0x00000400;

// fpu_rounding_mode for the RM field of FCR31.
int fpu_mode_for(uint32_t fcr31_value);

// ---- Reports (also used by generated code) ---------------------------------------------------------------
void fail_float(std::string_view message);
void fail_float_operand(double value);
void fail_float_operand();
void fail_float_result();
void fail_float_conversion();

// ---- Moves -----------------------------------------------------------------------------------------------
void mfc1(const CoreOperandsR& o);
void dmfc1(const CoreOperandsR& o);
void cfc1(const CoreOperandsR& o);
void mtc1(const CoreOperandsR& o);
void dmtc1(const CoreOperandsR& o);
void ctc1(const CoreOperandsR& o);

// ---- Loads and stores (after the usability test) -------------------------------------------------------
void lwc1(const CoreOperandsLF& o);
void ldc1(const CoreOperandsLF& o);
void swc1(const CoreOperandsLF& o);
void sdc1(const CoreOperandsLF& o);

// ---- Arithmetic ---------------------------------------------------------------------------------------
// DIV logs "div_s by 0" / "div_d by 0" when the divide-by-zero enable is set and ft is a zero.
#define R4300_FPU_ARITH(f)                     \
  bool add_##f(const CoreOperandsCF& o);       \
  bool sub_##f(const CoreOperandsCF& o);       \
  bool mul_##f(const CoreOperandsCF& o);       \
  bool div_##f(const CoreOperandsCF& o);       \
  bool sqrt_##f(const CoreOperandsCF& o);      \
  bool abs_##f(const CoreOperandsCF& o);       \
  bool neg_##f(const CoreOperandsCF& o);       \
  void mov_##f(const CoreOperandsCF& o);       \
  bool round_l_##f(const CoreOperandsCF& o);   \
  bool trunc_l_##f(const CoreOperandsCF& o);   \
  bool ceil_l_##f(const CoreOperandsCF& o);    \
  bool floor_l_##f(const CoreOperandsCF& o);   \
  bool round_w_##f(const CoreOperandsCF& o);   \
  bool trunc_w_##f(const CoreOperandsCF& o);   \
  bool ceil_w_##f(const CoreOperandsCF& o);    \
  bool floor_w_##f(const CoreOperandsCF& o);   \
  bool cvt_w_##f(const CoreOperandsCF& o);     \
  bool cvt_l_##f(const CoreOperandsCF& o);
R4300_FPU_ARITH(s)
R4300_FPU_ARITH(d)
#undef R4300_FPU_ARITH

bool cvt_d_s(const CoreOperandsCF& o);
bool cvt_s_d(const CoreOperandsCF& o);
void cvt_s_w(const CoreOperandsCF& o);
void cvt_d_w(const CoreOperandsCF& o);
void cvt_s_l(const CoreOperandsCF& o);
void cvt_d_l(const CoreOperandsCF& o);

// ---- Compares --------------------------------------------------------------------------------------------
// `cond` is the low four bits of the compare's function field (0 C.F ... 15 C.NGT). The signalling half
// (8-15) reports a NaN operand when `check_signalling` is true, and then writes no condition bit.
bool compare_s(const CoreOperandsCF& o, unsigned cond, bool check_signalling);
bool compare_d(const CoreOperandsCF& o, unsigned cond, bool check_signalling);

}  // namespace r4300_ops
