// COP1 semantics. Built with the host's floating-point environment honoured (no contraction, rounding
// mode respected; see core/CMakeLists.txt): the results depend on it.
#include "core/r4300/ops_cop1.h"

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/r4300/ops_cop0.h"
#include "core/r4300/ops_int.h"

// Holds a host FE_ constant, not the raw RM bits. Between operations the host itself stays at
// nearest; each operation that can round installs this mode through HostRounding.
int fpu_rounding_mode = FE_TONEAREST;

namespace r4300_ops {

namespace {

// Exception code 15 shifted into Cause's code field, giving 0x3C.
constexpr uint32_t CAUSE_FPE = 15 << 2;

// Rounds in `mode` for its lifetime; the host is back at nearest afterwards.
class HostRounding {
 public:
  explicit HostRounding(int mode) { std::fesetround(mode); }
  ~HostRounding() { std::fesetround(FE_TONEAREST); }
  // A copy would have its own destructor and put the host back at nearest while the first object
  // is still in scope.
  HostRounding(const HostRounding&) = delete;
  HostRounding& operator=(const HostRounding&) = delete;
};

bool checks_on() { return core_cfg().float_exception_emulation != 0; }

// Register views. Values move through memcpy: the views alias the 64-bit slots.
template <class T> void* view(unsigned n);
// float and int32_t share the single view, double and int64_t the double view, so moves and
// arithmetic see the same bits. Which slot a number reaches depends on Status.FR, through
// r4300_set_fpr_views.
template <> void* view<float>(unsigned n) { return fpr_single[n & 31]; }
template <> void* view<double>(unsigned n) { return fpr_double[n & 31]; }
template <> void* view<int32_t>(unsigned n) { return fpr_single[n & 31]; }
template <> void* view<int64_t>(unsigned n) { return fpr_double[n & 31]; }
template <class T> T get(unsigned n) {
  T v;
  std::memcpy(&v, view<T>(n), sizeof v);
  return v;
}
template <class T> void put(unsigned n, T v) { std::memcpy(view<T>(n), &v, sizeof v); }

// The largest denormal of the format: a value not above it in magnitude is zero or denormal.
template <class T> T largest_denormal();
// Exponent bits all zero and fraction bits all one; the next pattern, 0x00800000, is the smallest
// normal float.
template <> float largest_denormal<float>() { return std::bit_cast<float>(0x007FFFFFu); }
template <> double largest_denormal<double>() { return std::bit_cast<double>(uint64_t{0x000FFFFFFFFFFFFF}); }

// With checks on, zero passes but a NaN or a denormal such as 1e-40f raises the exception. False
// means the exception has already been entered, so the caller must return without writing fd.
template <class T> bool operand_ok(T x) {
  if (!checks_on()) return true;
  if (std::isnan(x) || (x != 0 && std::fabs(x) <= largest_denormal<T>())) {
    fail_float_operand(static_cast<double>(x));
    return false;
  }
  return true;
}

// Result check on fd: NaN reported, zero or denormal flushed to a zero of its sign.
template <class T> bool result_ok(unsigned fd) {
  // The value is read back from fd, so a reported NaN stays in the register. With checks on,
  // -1e-40f becomes -0.0f, while infinity passes unchanged.
  if (!checks_on()) return true;
  const T y = get<T>(fd);
  if (std::isnan(y)) {
    fail_float_result();
    return false;
  }
  if (std::fabs(y) <= largest_denormal<T>()) put<T>(fd, std::copysign(T(0), y));
  return true;
}

enum class Op { add, sub, mul, div };
template <class T> bool arith(const CoreOperandsCF& o, Op op) {
  // Both operands are copied out before fd is written, so fd may be the same register as fs or ft.
  const T a = get<T>(o.fs), b = get<T>(o.ft);
  if (!operand_ok(a) || !operand_ok(b)) return false;
  {
    HostRounding r(fpu_rounding_mode);
    // volatile keeps the computation between the two rounding-mode changes; otherwise the compiler
    // could fold it or move it out of the scope and round it in the wrong mode.
    volatile T result;
    switch (op) {
      case Op::add: result = a + b; break;
      case Op::sub: result = a - b; break;
      case Op::mul: result = a * b; break;
      case Op::div: result = a / b; break;
    }
    put<T>(o.fd, result);
  }
  return result_ok<T>(o.fd);
}

template <class T> bool sqrt_op(const CoreOperandsCF& o) {
  const T a = get<T>(o.fs);
  if (!operand_ok(a)) return false;
  {
    HostRounding r(fpu_rounding_mode);
    put<T>(o.fd, static_cast<T>(std::sqrt(a)));
  }
  // The square root of a negative number is NaN, so with checks on sqrt(-4) is reported here, not
  // as a bad operand.
  return result_ok<T>(o.fd);
}

template <class T> bool abs_op(const CoreOperandsCF& o) {
  const T a = get<T>(o.fs);
  if (!operand_ok(a)) return false;
  // Changing the sign neither rounds nor turns a checked operand into a NaN or denormal, so there
  // is no rounding scope and no result check. The same holds for neg_op.
  put<T>(o.fd, std::fabs(a));
  return true;
}
template <class T> bool neg_op(const CoreOperandsCF& o) {
  const T a = get<T>(o.fs);
  if (!operand_ok(a)) return false;
  put<T>(o.fd, -a);
  return true;
}

// Conversion to an integer of type I in `mode`: NaN and out-of-range values give the most negative
// integer (and the invalid flag, which the conversion check reads).
template <class I, class T> I to_integer(T x) {
  // Rounds in the host's current mode without raising the inexact flag. The range test is made on
  // the rounded value: as a 32-bit integer, 2147483647.5 fits when truncated but is out of range
  // when rounded to nearest.
  const T r = std::nearbyint(x);
  constexpr T low = static_cast<T>(std::numeric_limits<I>::min());  // exact: a power of two
  // The upper limit is written as -low because the integer maximum may not be representable in T:
  // as a float, 2147483647 becomes 2147483648, which must be refused.
  if (std::isnan(r) || r < low || r >= -low) {
    std::feraiseexcept(FE_INVALID);
    return std::numeric_limits<I>::min();
  }
  return static_cast<I>(r);
}
template <class I, class T> bool convert(const CoreOperandsCF& o, int mode) {
  const T a = get<T>(o.fs);
  if (!operand_ok(a)) return false;
  I v;
  {
    HostRounding r(mode);
    // Flags left by earlier arithmetic would otherwise be blamed on this conversion.
    std::feclearexcept(FE_ALL_EXCEPT);
    v = to_integer<I>(a);
  }
  put<I>(o.fd, v);
  // Inexact is left out because ordinary rounding, such as 1.5 to 2, is no error. fd has already
  // been written, so a failed conversion leaves the most negative integer there; with checks off
  // that is simply the result.
  if (checks_on() && std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT)) {
    fail_float_conversion();
    return false;
  }
  return true;
}

template <class T> bool compare(const CoreOperandsCF& o, unsigned cond, bool check_signalling) {
  const T a = get<T>(o.fs), b = get<T>(o.ft);
  const bool unordered = std::isnan(a) || std::isnan(b);
  if (cond & 8) {
    // The signalling compares: each pair shares its first one's test.
    if (unordered && check_signalling) {
      fail_float_operand();
      return false;
    }
    // Without the unordered bit a NaN gives false, so condition 15 acts as 14: less or equal.
    cond &= ~1u;
  }
  const bool c = unordered ? (cond & 1) != 0 : (((cond & 2) && a == b) || ((cond & 4) && a < b));
  fcr31 = c ? fcr31 | FCR31_C : fcr31 & ~FCR31_C;
  return true;
}

uint32_t address_of(const CoreOperandsLF& o) {
  // The sum is taken in 32 bits and wraps: base 0x80000010 with offset -0x20 gives 0x7FFFFFF0.
  return static_cast<uint32_t>(gpr[o.base & 31]) + static_cast<uint32_t>(static_cast<int32_t>(o.offset));
}

}  // namespace

// Maps the two RM bits of FCR31 to the host's constants, whose values differ by platform. For
// example 0x01000002 has RM 2 and gives FE_UPWARD; the default case can only be 3.
int fpu_mode_for(uint32_t v) {
  switch (v & 3) {
    case 0: return FE_TONEAREST;
    case 1: return FE_TOWARDZERO;
    case 2: return FE_UPWARD;
    default: return FE_DOWNWARD;
  }
}

void fail_float(std::string_view message) {
  // Taken before exception_general, which moves execution to the handler.
  const uint32_t pc = current_address();
  const std::string text = fmt::format(
      "A floating point exception has occured in the core. This error is likely unrecoverable.\n\n{} (PC = "
      "{:#06x})\n\nHow would you like to proceed?",
      message, pc);
  const size_t choice = g_core->show_multiple_choice_dialog("CORE_DLG_FLOAT_EXCEPTION", {"Close ROM", "Continue"},
                                                            text.c_str(), "Core", CoreMessageTone{0});
  // The guest exception is raised whichever button is chosen; choosing to close only adds a task,
  // so the close does not run inside the faulting instruction.
  core_Cause = CAUSE_FPE;
  exception_general();
  if (choice == 0) g_core->submit_task([] { g_ctx.vr_close_rom(true); });
}
void fail_float_operand(double value) { fail_float(fmt::format("Operation on denormal/nan: {}", value)); }
void fail_float_operand() { fail_float("Operation on denormal/nan"); }
void fail_float_result() { fail_float("Float operation resulted in nan"); }
void fail_float_conversion() { fail_float("Out-of-range float conversion"); }

// ---- Moves ----------------------------------------------------------------------------------------------
void mfc1(const CoreOperandsR& o) { *o.rt = get<int32_t>(o.rd_number); }
void dmfc1(const CoreOperandsR& o) { *o.rt = get<int64_t>(o.rd_number); }
// Only control registers 0 and 31 are readable; with another number rt keeps its value.
void cfc1(const CoreOperandsR& o) {
  if (o.rd_number == 31) *o.rt = static_cast<int32_t>(fcr31);
  else if (o.rd_number == 0) *o.rt = static_cast<int32_t>(fcr0);
}
void mtc1(const CoreOperandsR& o) { put<int32_t>(o.rd_number, static_cast<int32_t>(*o.rt)); }
void dmtc1(const CoreOperandsR& o) { put<int64_t>(o.rd_number, *o.rt); }
void ctc1(const CoreOperandsR& o) {
  if (o.rd_number == 31) fcr31 = static_cast<uint32_t>(*o.rt);
  // Recomputed on each CTC1, so arithmetic need not decode FCR31. For a register other than 31 the
  // result is the same mode as before.
  fpu_rounding_mode = fpu_mode_for(fcr31);
}

// ---- Loads and stores ----------------------------------------------------------------------------------
void lwc1(const CoreOperandsLF& o) {
  uint64_t v;
  // A load that reports failure leaves ft untouched, and v is not read.
  if (load32(address_of(o), &v)) put<int32_t>(o.ft, static_cast<int32_t>(v));
}
void ldc1(const CoreOperandsLF& o) {
  uint64_t v;
  if (load64(address_of(o), &v)) put<int64_t>(o.ft, static_cast<int64_t>(v));
}
// The bits are read as an integer, so a NaN pattern reaches memory unaltered.
void swc1(const CoreOperandsLF& o) { store32(address_of(o), static_cast<uint32_t>(get<int32_t>(o.ft))); }
void sdc1(const CoreOperandsLF& o) { store64(address_of(o), static_cast<uint64_t>(get<int64_t>(o.ft))); }

// ---- Arithmetic and conversions -------------------------------------------------------------------------
#define R4300_FPU_ARITH_DEFS(f, T, div_text)                                                           \
  bool add_##f(const CoreOperandsCF& o) { return arith<T>(o, Op::add); }                               \
  bool sub_##f(const CoreOperandsCF& o) { return arith<T>(o, Op::sub); }                               \
  bool mul_##f(const CoreOperandsCF& o) { return arith<T>(o, Op::mul); }                               \
  bool div_##f(const CoreOperandsCF& o) {                                                              \
    if ((fcr31 & FCR31_ENABLE_DIV0) && get<T>(o.ft) == 0) core_log_info(div_text);                     \
    return arith<T>(o, Op::div);                                                                       \
  }                                                                                                    \
  bool sqrt_##f(const CoreOperandsCF& o) { return sqrt_op<T>(o); }                                     \
  bool abs_##f(const CoreOperandsCF& o) { return abs_op<T>(o); }                                       \
  bool neg_##f(const CoreOperandsCF& o) { return neg_op<T>(o); }                                       \
  void mov_##f(const CoreOperandsCF& o) { put<T>(o.fd, get<T>(o.fs)); }                                \
  bool round_l_##f(const CoreOperandsCF& o) { return convert<int64_t, T>(o, FE_TONEAREST); }          \
  bool trunc_l_##f(const CoreOperandsCF& o) { return convert<int64_t, T>(o, FE_TOWARDZERO); }         \
  bool ceil_l_##f(const CoreOperandsCF& o) { return convert<int64_t, T>(o, FE_UPWARD); }              \
  bool floor_l_##f(const CoreOperandsCF& o) { return convert<int64_t, T>(o, FE_DOWNWARD); }           \
  bool round_w_##f(const CoreOperandsCF& o) { return convert<int32_t, T>(o, FE_TONEAREST); }          \
  bool trunc_w_##f(const CoreOperandsCF& o) { return convert<int32_t, T>(o, FE_TOWARDZERO); }         \
  bool ceil_w_##f(const CoreOperandsCF& o) { return convert<int32_t, T>(o, FE_UPWARD); }              \
  bool floor_w_##f(const CoreOperandsCF& o) { return convert<int32_t, T>(o, FE_DOWNWARD); }           \
  bool cvt_w_##f(const CoreOperandsCF& o) { return convert<int32_t, T>(o, fpu_rounding_mode); }       \
  bool cvt_l_##f(const CoreOperandsCF& o) { return convert<int64_t, T>(o, fpu_rounding_mode); }
// In these expansions a division by zero is at most logged, under its enable bit, and still
// carried out: 1/0 gives infinity, while 0/0 gives a NaN that result_ok reports when checks are
// on. The round, trunc, ceil and floor forms fix their mode; cvt_w and cvt_l follow FCR31. mov
// copies without any check.
R4300_FPU_ARITH_DEFS(s, float, "div_s by 0")
R4300_FPU_ARITH_DEFS(d, double, "div_d by 0")
#undef R4300_FPU_ARITH_DEFS

bool cvt_d_s(const CoreOperandsCF& o) {
  const float a = get<float>(o.fs);
  if (!operand_ok(a)) return false;
  // Widening is exact, so it needs no rounding mode and no result check.
  put<double>(o.fd, static_cast<double>(a));
  return true;
}
bool cvt_s_d(const CoreOperandsCF& o) {
  const double a = get<double>(o.fs);
  if (!operand_ok(a)) return false;
  {
    // With wii_vc_emulation set, narrowing truncates whatever FCR31 asks for.
    HostRounding r(core_cfg().wii_vc_emulation ? FE_TOWARDZERO : fpu_rounding_mode);
    const volatile float v = static_cast<float>(a);
    put<float>(o.fd, v);
  }
  // Narrowing can create a denormal from a normal operand: 1e-40 is normal as a double, but with
  // checks on its float result is flushed to zero.
  return result_ok<float>(o.fd);
}
void cvt_s_w(const CoreOperandsCF& o) {
  // A float holds 24 significant bits, so 16777217 becomes 16777216 to nearest but 16777218
  // upward. An integer source cannot give a NaN or denormal, hence no checks.
  HostRounding r(fpu_rounding_mode);
  const volatile float v = static_cast<float>(get<int32_t>(o.fs));
  put<float>(o.fd, v);
}
// Each 32-bit integer fits a double's 53 bits exactly, so the mode does not matter; the 64-bit
// source in cvt_d_l can need rounding.
void cvt_d_w(const CoreOperandsCF& o) { put<double>(o.fd, static_cast<double>(get<int32_t>(o.fs))); }
void cvt_s_l(const CoreOperandsCF& o) {
  HostRounding r(fpu_rounding_mode);
  const volatile float v = static_cast<float>(get<int64_t>(o.fs));
  put<float>(o.fd, v);
}
void cvt_d_l(const CoreOperandsCF& o) {
  HostRounding r(fpu_rounding_mode);
  const volatile double v = static_cast<double>(get<int64_t>(o.fs));
  put<double>(o.fd, v);
}

bool compare_s(const CoreOperandsCF& o, unsigned cond, bool check) { return compare<float>(o, cond, check); }
bool compare_d(const CoreOperandsCF& o, unsigned cond, bool check) { return compare<double>(o, cond, check); }

}  // namespace r4300_ops
