// The integer generators: ALU, shifts, HI/LO, multiply and divide on the register cache, and the loads
// and stores with their RDRAM fast path and the memory-handler path. 32-bit results are 32-bit holdings
// (sign-extended when written back); 64-bit results are pairs. No instruction raises an overflow
// exception in native code.
#include <unordered_map>
#include <utility>

#include "core/memory/memory.h"
#include "core/r4300/blocks.h"
#include "core/r4300/bodies.h"
#include "core/r4300/decoder.h"
#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/regcache.h"

namespace {

constexpr int RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSI = 6;

const CoreOperandsI& oi() { return decode_record->operands.i; }
const CoreOperandsR& orr() { return decode_record->operands.r; }
uint32_t* lo_of(const int64_t* r) { return reinterpret_cast<uint32_t*>(const_cast<int64_t*>(r)); }
uint32_t* hi_of(const int64_t* r) { return lo_of(r) + 1; }
uint32_t simm() { return static_cast<uint32_t>(static_cast<int32_t>(oi().immediate)); }
uint32_t uimm() { return static_cast<uint16_t>(oi().immediate); }
int32_t rel8_pos() { return code_length - 1; }
int32_t rel32_pos() { return code_length - 4; }

// A scratch register that the instruction's operands do not hold, written back and freed.
int scratch() {
  int x = regcache_lru();
  regcache_free_register(x);
  return x;
}
int scratch_except(int other) {
  int x = regcache_lru_except(other);
  regcache_free_register(x);
  return x;
}

// d = 1 when (hi, lo) of a is below (hi, lo) of b: high words signed (or unsigned), low words unsigned.
// `bh` / `bl` < 0 compares with the immediates.
void emit_set_less(int d, int ah, int al, int bh, int bl, uint32_t ih, uint32_t il, bool unsigned_high) {
  if (bh >= 0)
    emit_cmp_reg32_reg32(ah, bh);
  else
    emit_cmp_reg32_imm32(ah, ih);
  if (unsigned_high)
    emit_jb_rel8(0);
  else
    emit_jl_rel8(0);
  const int32_t set1 = rel8_pos();
  emit_jne_rel8(0);
  const int32_t clear = rel8_pos();
  if (bl >= 0)
    emit_cmp_reg32_reg32(al, bl);
  else
    emit_cmp_reg32_imm32(al, il);
  emit_jb_rel8(0);
  const int32_t set2 = rel8_pos();
  rj_patch(clear);
  emit_mov_reg32_imm32(d, 0);
  emit_jmp_rel8(0);
  const int32_t end = rel8_pos();
  rj_patch(set1);
  rj_patch(set2);
  emit_mov_reg32_imm32(d, 1);
  rj_patch(end);
}

// ---- ALU with immediate --------------------------------------------------------------------------------------
void gen_ADDIU() {
  int s = regcache_alloc(oi().rs);
  int d = regcache_alloc_w(oi().rt);
  emit_mov_reg32_reg32(d, s);
  emit_add_reg32_imm32(d, simm());
}
void gen_DADDIU() {
  int sl = regcache_alloc64_low(oi().rs), sh = regcache_alloc64_high(oi().rs);
  int dl = regcache_alloc64_low_w(oi().rt), dh = regcache_alloc64_high_w(oi().rt);
  emit_mov_reg32_reg32(dl, sl);
  emit_mov_reg32_reg32(dh, sh);
  emit_add_reg32_imm32(dl, simm());
  emit_adc_reg32_imm32(dh, oi().immediate < 0 ? 0xFFFFFFFF : 0);
}
// d = 1 or 0 from the flags of the comparison just made (setcc keeps nothing else of d).
void emit_set_from_flags(int64_t* rd, uint8_t cc) {
  int d = regcache_alloc_w(rd);
  emit_setcc_reg8(cc, d);
  emit_movzx_reg32_reg8(d, d);
}

// How an operand is held: 0 a dirty 32-bit holding (the value is its low word sign-extended, as it will
// be written back), 1 a pair, -1 read from memory (not cached, or a clean 32-bit holding: then memory
// holds the whole value, which need not be a sign-extended word). General register 0 is taken into a
// register (xor) rather than read, as every other read of it is.
int holding(int64_t* r) {
  if (r == &gpr[0]) {
    regcache_alloc(r);
    return 0;
  }
  const int k = regcache_is64(r);
  if (k != 0) return k;
  return reg_dirty[regcache_alloc(r)] ? 0 : -1;
}

void gen_slti(bool unsigned_high) {
  const uint8_t cc = unsigned_high ? CC_B : CC_L;
  // The immediate is sign-extended to 64 bits; against a sign-extended 32-bit value the 32-bit
  // comparison orders the two as the 64-bit one does, signed and unsigned.
  const int k = holding(oi().rs);
  if (k == 0) {
    emit_cmp_reg32_imm32(regcache_alloc(oi().rs), simm());
    emit_set_from_flags(oi().rt, cc);
    return;
  }
  if (k < 0) {
    emit_cmp_m64abs_imm32(oi().rs, simm());
    emit_set_from_flags(oi().rt, cc);
    return;
  }
  int sl = regcache_alloc64_low(oi().rs), sh = regcache_alloc64_high(oi().rs);
  int d = regcache_alloc_w(oi().rt);
  emit_set_less(d, sh, sl, -1, -1, oi().immediate < 0 ? 0xFFFFFFFF : 0, simm(), unsigned_high);
}
void gen_SLTI() { gen_slti(false); }
void gen_SLTIU() { gen_slti(true); }
void gen_ANDI() {
  int s = regcache_alloc(oi().rs);
  int d = regcache_alloc_w(oi().rt);
  emit_mov_reg32_reg32(d, s);
  emit_and_reg32_imm32(d, uimm());
}
void gen_or_xor_imm(bool x) {
  int sl = regcache_alloc64_low(oi().rs), sh = regcache_alloc64_high(oi().rs);
  int dl = regcache_alloc64_low_w(oi().rt), dh = regcache_alloc64_high_w(oi().rt);
  emit_mov_reg32_reg32(dl, sl);
  emit_mov_reg32_reg32(dh, sh);
  if (x)
    emit_xor_reg32_imm32(dl, uimm());
  else
    emit_or_reg32_imm32(dl, uimm());
}
void gen_ORI() { gen_or_xor_imm(false); }
void gen_XORI() { gen_or_xor_imm(true); }
void gen_LUI() {
  int d = regcache_alloc_w(oi().rt);
  emit_mov_reg32_imm32(d, simm() << 16);
}

// ---- ALU with registers ----------------------------------------------------------------------------------------
// 32-bit results: ADDU and SUBU wrap and never raise the overflow exception.
void gen_add_sub32(bool sub) {
  int s = regcache_alloc(orr().rs), t = regcache_alloc(orr().rt);
  int d = regcache_alloc_w(orr().rd);
  // rd = rt (and not rs) would overwrite the second operand before it is read.
  int x = (d == t && d != s) ? scratch() : d;
  emit_mov_reg32_reg32(x, s);
  if (sub)
    emit_sub_reg32_reg32(x, t);
  else
    emit_add_reg32_reg32(x, t);
  emit_mov_reg32_reg32(d, x);
}
void gen_ADDU() { gen_add_sub32(false); }
void gen_SUBU() { gen_add_sub32(true); }

enum class Op64 { and_, or_, xor_, nor, add, sub };
void move64(int64_t* dst, int64_t* src) {
  int sl = regcache_alloc64_low(src), sh = regcache_alloc64_high(src);
  int dl = regcache_alloc64_low_w(dst), dh = regcache_alloc64_high_w(dst);
  emit_mov_reg32_reg32(dl, sl);
  emit_mov_reg32_reg32(dh, sh);
}

// The 64-bit value of an operand as two registers. A 32-bit holding stays one: its high word, the sign
// extension, goes into a register taken for this instruction only (so later instructions still see a
// 32-bit holding, and its write-back stays one store).
void read64(int64_t* r, int* low, int* high) {
  if (holding(r) == 0) {
    *low = regcache_alloc(r);
    *high = regcache_alloc(nullptr);
    emit_mov_reg32_reg32(*high, *low);
    emit_sar_reg32_imm8(*high, 31);
    return;
  }
  *low = regcache_alloc64_low(r);
  *high = regcache_alloc64_high(r);
}

void emit_op32(Op64 op, int x, int t) {
  switch (op) {
    case Op64::and_: emit_and_reg32_reg32(x, t); break;
    case Op64::or_: emit_or_reg32_reg32(x, t); break;
    case Op64::xor_: emit_xor_reg32_reg32(x, t); break;
    case Op64::nor:
      emit_or_reg32_reg32(x, t);
      emit_not_reg32(x);
      break;
    default: break;
  }
}

void gen_op64(Op64 op) {
  int64_t* const rs = orr().rs;
  int64_t* const rt = orr().rt;
  int64_t* const rd = orr().rd;
  const bool commutes = op != Op64::sub;
  const bool bitwise = op != Op64::add && op != Op64::sub;
  // A copy (the assembler's "move": OR, XOR or an add with general register 0, or a subtraction of it)
  // is a move of the holding: a dirty 32-bit holding stays one, anything else moves as a pair.
  int64_t* copy = nullptr;
  if (op != Op64::and_ && op != Op64::nor && rt == &gpr[0]) copy = rs;
  else if (op != Op64::and_ && op != Op64::nor && op != Op64::sub && rs == &gpr[0]) copy = rt;
  if (copy) {
    if (holding(copy) == 0) {
      int s = regcache_alloc(copy);
      int d = regcache_alloc_w(rd);
      emit_mov_reg32_reg32(d, s);
    } else {
      move64(rd, copy);
    }
    return;
  }
  if (bitwise && holding(rs) == 0 && holding(rt) == 0) {
    // Bitwise operations of sign-extended words give a sign-extended word: a 32-bit holding.
    int s = regcache_alloc(rs), t = regcache_alloc(rt);
    int d = regcache_alloc_w(rd);
    if (d == t && d != s) std::swap(s, t);
    emit_mov_reg32_reg32(d, s);
    emit_op32(op, d, t);
    return;
  }
  int sl, sh, tl, th;
  read64(rs, &sl, &sh);
  read64(rt, &tl, &th);
  int dl = regcache_alloc64_low_w(rd), dh = regcache_alloc64_high_w(rd);
  // The destination is written in place when it is the first operand (or, for an operation that
  // commutes, the second one); otherwise it must not be any operand register, or temporaries take the
  // result.
  if (commutes && dl == tl && dh == th && !(dl == sl && dh == sh)) {
    std::swap(sl, tl);
    std::swap(sh, th);
  }
  const bool in_place = dl == sl && dh == sh && dl != th && dh != tl;
  const bool aliased = dl == sl || dl == sh || dl == tl || dl == th || dh == sl || dh == sh || dh == tl ||
                       dh == th;
  int xl = dl, xh = dh;
  if (!in_place && aliased) {
    xl = scratch();
    xh = scratch_except(xl);
  }
  emit_mov_reg32_reg32(xl, sl);
  emit_mov_reg32_reg32(xh, sh);
  switch (op) {
    case Op64::and_:
    case Op64::or_:
    case Op64::xor_:
    case Op64::nor:
      emit_op32(op, xl, tl);
      emit_op32(op, xh, th);
      break;
    case Op64::add: emit_add_reg32_reg32(xl, tl); emit_adc_reg32_reg32(xh, th); break;
    case Op64::sub: emit_sub_reg32_reg32(xl, tl); emit_sbb_reg32_reg32(xh, th); break;
  }
  emit_mov_reg32_reg32(dl, xl);
  emit_mov_reg32_reg32(dh, xh);
}
void gen_AND() { gen_op64(Op64::and_); }
void gen_OR() { gen_op64(Op64::or_); }
void gen_XOR() { gen_op64(Op64::xor_); }
void gen_NOR() { gen_op64(Op64::nor); }
void gen_DADDU() { gen_op64(Op64::add); }
void gen_DSUBU() { gen_op64(Op64::sub); }

void gen_slt(bool unsigned_high) {
  int64_t* const rs = orr().rs;
  int64_t* const rt = orr().rt;
  const int ks = holding(rs), kt = holding(rt);
  if (ks != 1 && kt != 1) {
    // No pair: one comparison, 32-bit when both are 32-bit holdings, else on the 64-bit values (a
    // holding sign-extended into a scratch register, the other operand from memory).
    const uint8_t less = unsigned_high ? CC_B : CC_L, greater = unsigned_high ? CC_A : CC_G;
    uint8_t cc = less;
    if (ks == 0 && kt == 0) {
      int a = regcache_alloc(rs), b = regcache_alloc(rt);
      emit_cmp_reg32_reg32(a, b);
    } else if (ks == 0) {
      int a = regcache_alloc(rs);
      int x = scratch_except(a);
      emit_movsxd_reg64_reg32(x, a);
      emit_cmp_reg64_m64abs(x, rt);
    } else if (kt == 0) {
      int b = regcache_alloc(rt);
      int x = scratch_except(b);
      emit_movsxd_reg64_reg32(x, b);
      emit_cmp_reg64_m64abs(x, rs);
      cc = greater;  // rt > rs
    } else {
      int x = scratch();
      emit_mov_reg64_m64abs(x, rs);
      emit_cmp_reg64_m64abs(x, rt);
    }
    emit_set_from_flags(orr().rd, cc);
    return;
  }
  int sl = regcache_alloc64_low(orr().rs), sh = regcache_alloc64_high(orr().rs);
  int tl = regcache_alloc64_low(orr().rt), th = regcache_alloc64_high(orr().rt);
  int d = regcache_alloc_w(orr().rd);
  emit_set_less(d, sh, sl, th, tl, 0, 0, unsigned_high);
}
void gen_SLT() { gen_slt(false); }
void gen_SLTU() { gen_slt(true); }

// ---- Shifts -----------------------------------------------------------------------------------------------------
enum class Sh { l, r, ra };
void shift_imm(int reg, Sh k, uint8_t n) {
  if (k == Sh::l) emit_shl_reg32_imm8(reg, n);
  else if (k == Sh::r) emit_shr_reg32_imm8(reg, n);
  else emit_sar_reg32_imm8(reg, n);
}
void shift_cl(int reg, Sh k) {
  if (k == Sh::l) emit_shl_reg32_cl(reg);
  else if (k == Sh::r) emit_shr_reg32_cl(reg);
  else emit_sar_reg32_cl(reg);
}
void gen_shift(Sh k) {
  int s = regcache_alloc(orr().rt);
  int d = regcache_alloc_w(orr().rd);
  emit_mov_reg32_reg32(d, s);
  shift_imm(d, k, orr().sa & 31);
}
void gen_SLL() { gen_shift(Sh::l); }
void gen_SRL() { gen_shift(Sh::r); }
void gen_SRA() { gen_shift(Sh::ra); }
void gen_shiftv(Sh k) {
  regcache_alloc_fixed(RCX, orr().rs);
  int s = regcache_alloc(orr().rt);
  int d = regcache_alloc_w(orr().rd);
  if (d == RCX) {
    int x = scratch();
    emit_mov_reg32_reg32(x, s);
    shift_cl(x, k);
    emit_mov_reg32_reg32(RCX, x);
  } else {
    emit_mov_reg32_reg32(d, s);
    shift_cl(d, k);
  }
}
void gen_SLLV() { gen_shiftv(Sh::l); }
void gen_SRLV() { gen_shiftv(Sh::r); }
void gen_SRAV() { gen_shiftv(Sh::ra); }

void gen_dshift(Sh k) {
  int tl = regcache_alloc64_low(orr().rt), th = regcache_alloc64_high(orr().rt);
  int dl = regcache_alloc64_low_w(orr().rd), dh = regcache_alloc64_high_w(orr().rd);
  const uint8_t n = orr().sa & 31;
  emit_mov_reg32_reg32(dl, tl);
  emit_mov_reg32_reg32(dh, th);
  if (k == Sh::l) {
    emit_shld_reg32_reg32_imm8(dh, dl, n);
    emit_shl_reg32_imm8(dl, n);
  } else {
    emit_shrd_reg32_reg32_imm8(dl, dh, n);
    shift_imm(dh, k, n);
  }
}
void gen_DSLL() { gen_dshift(Sh::l); }
void gen_DSRL() { gen_dshift(Sh::r); }
void gen_DSRA() { gen_dshift(Sh::ra); }
void gen_DSLL32() {
  int tl = regcache_alloc(orr().rt);
  int dl = regcache_alloc64_low_w(orr().rd), dh = regcache_alloc64_high_w(orr().rd);
  emit_mov_reg32_reg32(dh, tl);
  emit_shl_reg32_imm8(dh, orr().sa & 31);
  emit_xor_reg32_reg32(dl, dl);
}
void gen_DSRL32() {
  regcache_alloc64_low(orr().rt);
  int th = regcache_alloc64_high(orr().rt);
  int dl = regcache_alloc64_low_w(orr().rd), dh = regcache_alloc64_high_w(orr().rd);
  emit_mov_reg32_reg32(dl, th);
  emit_shr_reg32_imm8(dl, orr().sa & 31);
  emit_xor_reg32_reg32(dh, dh);
}
void gen_DSRA32() {
  regcache_alloc64_low(orr().rt);
  int th = regcache_alloc64_high(orr().rt);
  int d = regcache_alloc_w(orr().rd);
  emit_mov_reg32_reg32(d, th);
  emit_sar_reg32_imm8(d, orr().sa & 31);
}
void gen_dshiftv(Sh k) {
  regcache_alloc_fixed(RCX, orr().rs);
  int tl = regcache_alloc64_low(orr().rt), th = regcache_alloc64_high(orr().rt);
  int dl = regcache_alloc64_low_w(orr().rd), dh = regcache_alloc64_high_w(orr().rd);
  int l = dl, h = dh;
  if (dl == RCX || dh == RCX) {
    l = scratch();
    h = scratch_except(l);
  }
  emit_mov_reg32_reg32(l, tl);
  emit_mov_reg32_reg32(h, th);
  if (k == Sh::l) {
    emit_shld_reg32_reg32_cl(h, l);
    emit_shl_reg32_cl(l);
  } else {
    emit_shrd_reg32_reg32_cl(l, h);
    shift_cl(h, k);
  }
  emit_test_reg32_imm32(RCX, 32);
  emit_je_rel8(0);
  const int32_t over = rel8_pos();
  if (k == Sh::l) {
    emit_mov_reg32_reg32(h, l);
    emit_xor_reg32_reg32(l, l);
  } else {
    emit_mov_reg32_reg32(l, h);
    if (k == Sh::r)
      emit_xor_reg32_reg32(h, h);
    else
      emit_sar_reg32_imm8(h, 31);
  }
  rj_patch(over);
  emit_mov_reg32_reg32(dl, l);
  emit_mov_reg32_reg32(dh, h);
}
void gen_DSLLV() { gen_dshiftv(Sh::l); }
void gen_DSRLV() { gen_dshiftv(Sh::r); }
void gen_DSRAV() { gen_dshiftv(Sh::ra); }

// ---- HI and LO ------------------------------------------------------------------------------------------------
void gen_MFHI() { move64(orr().rd, &hi); }
void gen_MFLO() { move64(orr().rd, &lo); }
void gen_MTHI() { move64(&hi, orr().rs); }
void gen_MTLO() { move64(&lo, orr().rs); }

// ---- Multiply and divide ---------------------------------------------------------------------------------------
// A register whose 64-bit value is known here to be its low word sign-extended: general register 0, or a
// dirty 32-bit holding (written back sign-extended).
bool known_word(int64_t* r) {
  if (r == &gpr[0]) return true;
  if (regcache_is64(r) != 0) return false;
  const int h = regcache_holder(r);
  return h >= 0 && reg_dirty[h] != 0;
}

// MULT of registers that may not hold sign-extended words: the low 64 bits of the product of the whole
// registers, its low word to lo and its high word to hi, each sign-extended (the interpreters' result).
void gen_mult_wide() {
  regcache_free_all();
  emit_mov_reg64_m64abs(RAX, orr().rs);
  emit_mov_reg64_m64abs(RCX, orr().rt);
  emit_byte(0x48);  // imul rax, rcx
  emit_byte(0x0F);
  emit_byte(0xAF);
  emit_byte(0xC1);
  emit_movsxd_reg64_reg32(RDX, RAX);
  emit_mov_m64abs_reg64(&lo, RDX);
  emit_byte(0x48);  // sar rax, 32
  emit_byte(0xC1);
  emit_byte(0xF8);
  emit_byte(0x20);
  emit_mov_m64abs_reg64(&hi, RAX);
}

// The low words of rs and rt multiply (for sign-extended 32-bit values this is the full result).
void gen_mult(bool is_unsigned) {
  if (!is_unsigned && !(known_word(orr().rs) && known_word(orr().rt))) {
    gen_mult_wide();
    return;
  }
  regcache_alloc_fixed_w(RAX, &lo, 0);
  regcache_alloc_fixed_w(RDX, &hi, 0);
  int s = regcache_alloc(orr().rs), t = regcache_alloc(orr().rt);
  emit_mov_reg32_reg32(RAX, s);
  if (is_unsigned)
    emit_mul_reg32(t);
  else
    emit_imul_reg32(t);
}
// The full 128-bit product of the 64-bit registers (a 64-bit mul), written straight to lo and hi.
void gen_DMULTU() {
  regcache_free_all();
  regcache_mark_entry();
  emit_mov_reg64_m64abs(RAX, orr().rs);
  emit_mov_reg64_m64abs(RCX, orr().rt);
  emit_byte(0x48);  // mul rcx (64-bit): rdx:rax = rax * rcx
  emit_byte(0xF7);
  emit_byte(0xE1);
  emit_mov_m64abs_reg64(&lo, RAX);
  emit_mov_m64abs_reg64(&hi, RDX);
}
void gen_MULT() { gen_mult(false); }
void gen_MULTU() { gen_mult(true); }

// A zero divisor leaves hi and lo, all 64 bits of them: it is tested on the divisor in memory, with the
// cache written back, and jumps over the division, whose 32-bit results are written back before the
// paths meet again. 0x80000000 / -1, which faults on the host, gives lo = 0x80000000, hi = 0 as in the
// interpreters.
void gen_div(bool is_unsigned) {
  regcache_free_all();
  emit_cmp_m32abs_imm32_near(reinterpret_cast<uint32_t*>(orr().rt), 0);
  emit_je_rel32(0);
  const int32_t zero_divisor = rel32_pos();
  regcache_alloc_fixed_w(RAX, &lo, 1);
  regcache_alloc_fixed_w(RDX, &hi, 1);
  int s = regcache_alloc(orr().rs), t = regcache_alloc(orr().rt);
  emit_cmp_reg32_imm32(t, 0);
  emit_je_rel8(0);
  const int32_t over = rel8_pos();
  int32_t plain = -1, overflow_end = -1;
  if (!is_unsigned) {
    emit_cmp_reg32_imm32(t, 0xFFFFFFFF);
    emit_jne_rel8(0);
    plain = rel8_pos();
    emit_cmp_reg32_imm32(s, 0x80000000);
    emit_jne_rel8(0);
    const int32_t plain2 = rel8_pos();
    emit_mov_reg32_imm32(RAX, 0x80000000);
    emit_xor_reg32_reg32(RDX, RDX);
    emit_jmp_rel8(0);
    overflow_end = rel8_pos();
    rj_patch(plain2);
    rj_patch(plain);
  }
  emit_mov_reg32_reg32(RAX, s);
  if (is_unsigned) {
    emit_xor_reg32_reg32(RDX, RDX);
    emit_div_reg32(t);
  } else {
    emit_cdq();
    emit_idiv_reg32(t);
  }
  rj_patch(over);
  if (overflow_end >= 0) rj_patch(overflow_end);
  regcache_free_all();
  rj_patch32(zero_divisor);
}
void gen_DIV() { gen_div(false); }
void gen_DIVU() { gen_div(true); }

// ---- Loads and stores -----------------------------------------------------------------------------------------
enum class W { b, h, w, d };

MemHandler* read_table(W w) {
  switch (w) {
    case W::b: return read_handlers_8;
    case W::h: return read_handlers_16;
    case W::w: return read_handlers_32;
    default: return read_handlers_64;
  }
}
MemHandler* write_table(W w) {
  switch (w) {
    case W::b: return write_handlers_8;
    case W::h: return write_handlers_16;
    case W::w: return write_handlers_32;
    default: return write_handlers_64;
  }
}
MemHandler rdram_reader(W w) {
  switch (w) {
    case W::b: return read_rdramb;
    case W::h: return read_rdramh;
    case W::w: return read_rdram;
    default: return read_rdramd;
  }
}
MemHandler rdram_writer(W w) {
  switch (w) {
    case W::b: return write_rdramb;
    case W::h: return write_rdramh;
    case W::w: return write_rdram;
    default: return write_rdramd;
  }
}
// The RDRAM offset mask of the fast path, which keeps every access inside RDRAM and lands where the
// RDRAM handlers do: words and doublewords by their aligned word, halfwords and bytes as they are
// (the xor with 2 or 3 keeps them in their word).
uint32_t fast_mask(W w) { return (w == W::w || w == W::d) ? 0x7FFFFC : 0x7FFFFF; }

// eax = ebx = base + offset; je to the returned rel32 position when the access may go straight to
// RDRAM.
int32_t emit_address_and_test(uint8_t base, int16_t offset, MemHandler* table, MemHandler plain) {
  emit_mov_eax_m32abs(lo_of(&gpr[base]));
  if (offset != 0) emit_add_eax_imm32(static_cast<uint32_t>(static_cast<int32_t>(offset)));
  emit_mov_reg32_reg32(RBX, RAX);
  if (fast_memory) {
    emit_and_eax_imm32(0xDF800000);
    emit_cmp_eax_imm32(0x80000000);
  } else {
    emit_shr_reg32_imm8(RAX, 16);
    emit_mov_reg64_m64abs_index8(RAX, table, RAX);
    emit_cmp_eax_imm32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(plain)));
  }
  emit_je_rel32(0);
  return rel32_pos();
}

void emit_handler_call(MemHandler* table) {
  emit_shr_reg32_imm8(RBX, 16);
  emit_mov_reg64_m64abs_index8(RBX, table, RBX);
  emit_call_out(RBX);
}

struct LoadKind {
  W w;
  bool sign;  // LB, LH
  bool wu;    // LWU
};

void gen_load_spilled(LoadKind k) {
  regcache_free_all();
  regcache_mark_entry();
  int64_t* rt = oi().rt;
  const uint8_t base = static_cast<uint8_t>(oi().rs - gpr);
  const int32_t fast = emit_address_and_test(base, oi().immediate, read_table(k.w), rdram_reader(k.w));
  emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(decode_record + 1));
  emit_mov_m32abs_reg32(&access_address, RBX);
  emit_mov_m64abs_imm64(&access_result, reinterpret_cast<uint64_t>(rt));
  emit_handler_call(read_table(k.w));
  switch (k.w) {
    case W::b: emit_movsx_reg32_m8abs(RAX, rt); break;
    case W::h: emit_movsx_reg32_m16abs(RAX, rt); break;
    case W::w: emit_mov_reg32_m32abs(RAX, rt); break;
    case W::d:
      emit_mov_reg32_m32abs(RAX, lo_of(rt));
      emit_mov_reg32_m32abs(RCX, hi_of(rt));
      break;
  }
  emit_jmp_rel32(0);
  const int32_t done = rel32_pos();
  rj_patch32(fast);
  emit_and_reg32_imm32(RBX, fast_mask(k.w));
  switch (k.w) {
    case W::b:
      emit_xor_reg8_imm8(RBX, 3);
      emit_movsx_reg32_m8abs_index(RAX, rdram, RBX);
      break;
    case W::h:
      emit_xor_reg8_imm8(RBX, 2);
      emit_movsx_reg32_m16abs_index(RAX, rdram, RBX);
      break;
    case W::w: emit_mov_reg32_m32abs_index(RAX, rdram, RBX); break;
    case W::d:
      // The high word at the offset, the low word at the next one, wrapping at the end as the
      // handler does.
      emit_mov_reg32_m32abs_index(RCX, rdram, RBX);
      emit_add_reg32_imm32(RBX, 4);
      emit_and_reg32_imm32(RBX, 0x7FFFFC);
      emit_mov_reg32_m32abs_index(RAX, rdram, RBX);
      break;
  }
  rj_patch32(done);
  if (k.w == W::b && !k.sign) emit_and_eax_imm32(0xFF);
  if (k.w == W::h && !k.sign) emit_and_eax_imm32(0xFFFF);
  if (k.wu) {
    emit_xor_reg32_reg32(RBX, RBX);
    regcache_set64_state(RAX, RBX, rt, 1);
  } else if (k.w == W::d) {
    regcache_set64_state(RAX, RCX, rt, 1);
  } else {
    regcache_set_state(RAX, rt, 1);
  }
}

// A doubleword store checks both of its words for decoded code, as the cached bodies do.
void call_store_check(W w) {
  emit_mov_reg64_imm64(RAX, reinterpret_cast<uint64_t>(w == W::d ? core_store_check64 : core_store_check));
  emit_call_out(RAX);
}

// The store of the value already in ecx (and edx, the high word of a doubleword) to base + offset.
void emit_store(W w, uint8_t base, int16_t offset) {
  const int32_t fast = emit_address_and_test(base, offset, write_table(w), rdram_writer(w));
  emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(decode_record + 1));
  emit_mov_m32abs_reg32(&access_address, RBX);
  switch (w) {
    case W::b: emit_mov_m8abs_reg8(&access_byte, RCX); break;
    case W::h: emit_mov_m16abs_reg16(&access_hword, RCX); break;
    case W::w: emit_mov_m32abs_reg32(&access_word, RCX); break;
    case W::d:
      emit_mov_m32abs_reg32(&access_dword, RCX);
      emit_mov_m32abs_reg32(reinterpret_cast<uint32_t*>(&access_dword) + 1, RDX);
      break;
  }
  emit_handler_call(write_table(w));
  // access_address holds the address the handler wrote (translated, or 0 after a TLB miss).
  call_store_check(w);
  emit_jmp_rel32(0);
  const int32_t done = rel32_pos();
  rj_patch32(fast);
  emit_mov_reg32_reg32(RAX, RBX);
  emit_and_reg32_imm32(RBX, fast_mask(w));
  switch (w) {
    case W::b:
      emit_xor_reg8_imm8(RBX, 3);
      emit_mov_m8abs_index_reg8_near(rdram, RBX, RCX);
      break;
    case W::h:
      emit_xor_reg8_imm8(RBX, 2);
      emit_mov_m16abs_index_reg16_near(rdram, RBX, RCX);
      break;
    case W::w:
      emit_mov_m32abs_index_reg32_near(rdram, RBX, RCX);
      break;
    case W::d:
      emit_mov_m32abs_index_reg32_near(rdram, RBX, RDX);
      emit_add_reg32_imm32(RBX, 4);
      emit_and_reg32_imm32(RBX, 0x7FFFFC);
      emit_mov_m32abs_index_reg32_near(rdram, RBX, RCX);
      break;
  }
  // The store check, inline where it has nothing to do: a page whose two unmapped aliases have no
  // block has no decoded code to flag (core_store_check would look at the same two pages). Otherwise
  // it runs with the address in access_address.
  emit_mov_reg32_reg32(RCX, RAX);
  emit_shr_reg32_imm8(RCX, 12);
  emit_and_reg32_imm32(RCX, 0x7FF);
  emit_movsx_reg32_m8abs_index(RCX, rdram_code_pages, RCX);
  emit_test_reg32_reg32(RCX, RCX);
  emit_je_rel8(0);
  const int32_t no_code = rel8_pos();
  emit_mov_m32abs_eax(&access_address);
  call_store_check(w);
  rj_patch(no_code);
  rj_patch32(done);
}
void gen_store_spilled(W w) {
  regcache_free_all();
  regcache_mark_entry();
  int64_t* rt = oi().rt;
  switch (w) {
    case W::b: emit_mov_reg8_m8abs(RCX, rt); break;
    case W::h: emit_mov_reg16_m16abs(RCX, rt); break;
    case W::w: emit_mov_reg32_m32abs(RCX, rt); break;
    case W::d:
      emit_mov_reg32_m32abs(RCX, lo_of(rt));
      emit_mov_reg32_m32abs(RDX, hi_of(rt));
      break;
  }
  emit_store(w, static_cast<uint8_t>(oi().rs - gpr), oi().immediate);
}

// ---- Loads and stores that keep the register cache -----------------------------------------------------------
// While no frame buffer has been reported, an access goes straight to RDRAM when its address lies in
// KSEG0's or KSEG1's RDRAM and is aligned to its width: one test of a = address - 0x80000000 decides,
// and its low 23 bits are the RDRAM offset. Every other address (devices, TLB-mapped, misaligned)
// calls the segment's handler, as the interpreters do, so the fast path never needs to reproduce what
// the handlers make of an odd address. The registers the
// cache holds stay where they are: the handler path alone writes the dirty ones back before its call
// and loads them again after it.
uint32_t align_bits(W w) {
  switch (w) {
    case W::b: return 0;
    case W::h: return 1;
    case W::w: return 3;
    default: return 7;
  }
}
unsigned bit(int reg) { return reg >= 0 ? 1u << reg : 0u; }
uint8_t* rdram_at(uint32_t offset) { return reinterpret_cast<uint8_t*>(rdram) + offset; }

// Emits the address test: je to the returned rel32 position when the access may go straight to
// RDRAM (KSEG0 or KSEG1, aligned), where emit_fast_offset makes `a` the RDRAM offset. Falls through
// to the handler path with `a` holding the address - 0x80000000.
int32_t emit_cached_address_test(int a, int base, int16_t offset, W w) {
  const uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(offset)) + 0x80000000u;
  emit_lea_reg32_preg64_disp32(a, base, static_cast<int32_t>(disp));
  emit_test_reg32_imm32(a, 0xDF800000u | align_bits(w));
  emit_je_rel32(0);
  return rel32_pos();
}
void emit_fast_offset(int32_t to_fast, int a) {
  rj_patch32(to_fast);
  emit_and_reg32_imm32(a, 0x7FFFFF);
}

// The handler call of the slow path: access_address from `a` (restored to the virtual address) and
// PC on the next record, as the cached bodies have it during the access.
void emit_cached_handler_call(int a) {
  emit_add_reg32_imm32(a, 0x80000000u);
  emit_mov_m32abs_reg32(&access_address, a);
}
void emit_cached_handler_call_tail(MemHandler* table) {
  emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(decode_record + 1));
  emit_mov_reg32_m32abs(RBX, &access_address);
  emit_handler_call(table);
}

void gen_load_cached(LoadKind k) {
  int64_t* const rt = oi().rt;
  // rt's old value must be in memory: a failed access (a TLB miss) leaves it, and the handler path
  // does not write back the register that is to receive the result.
  if (const int h = regcache_holder(rt); h >= 0) regcache_free_register(h);
  const int base = regcache_alloc(oi().rs);
  const int a = regcache_alloc(nullptr);
  int d, dh = -1;
  if (k.w == W::d || k.wu) {
    d = regcache_alloc64_low_w(rt);
    dh = regcache_alloc64_high_w(rt);
  } else {
    d = regcache_alloc_w(rt);
  }
  const int32_t to_fast = emit_cached_address_test(a, base, oi().immediate, k.w);
  regcache_store_dirty(bit(d) | bit(dh));
  emit_cached_handler_call(a);
  emit_mov_m64abs_imm64(&access_result, reinterpret_cast<uint64_t>(rt));
  emit_cached_handler_call_tail(read_table(k.w));
  regcache_reload(bit(d) | bit(dh));
  switch (k.w) {
    case W::b:
      if (k.sign) {
        emit_movsx_reg32_m8abs(d, rt);
      } else {
        emit_mov_reg32_m32abs(d, rt);
        emit_and_reg32_imm32(d, 0xFF);
      }
      break;
    case W::h:
      if (k.sign) {
        emit_movsx_reg32_m16abs(d, rt);
      } else {
        emit_mov_reg32_m32abs(d, rt);
        emit_and_reg32_imm32(d, 0xFFFF);
      }
      break;
    case W::w: emit_mov_reg32_m32abs(d, rt); break;
    case W::d:
      emit_mov_reg32_m32abs(d, lo_of(rt));
      emit_mov_reg32_m32abs(dh, hi_of(rt));
      break;
  }
  emit_jmp_rel32(0);
  const int32_t done = rel32_pos();
  emit_fast_offset(to_fast, a);
  switch (k.w) {
    case W::b:
      emit_xor_reg32_imm32(a, 3);
      if (k.sign)
        emit_movsx_reg32_m8abs_index_near(d, rdram, a);
      else
        emit_movzx_reg32_m8abs_index_near(d, rdram, a);
      break;
    case W::h:
      emit_xor_reg32_imm32(a, 2);
      if (k.sign)
        emit_movsx_reg32_m16abs_index_near(d, rdram, a);
      else
        emit_movzx_reg32_m16abs_index_near(d, rdram, a);
      break;
    case W::w: emit_mov_reg32_m32abs_index(d, rdram, a); break;
    case W::d:
      // The high word at the (doubleword-aligned) offset, the low word after it.
      emit_mov_reg32_m32abs_index(dh, rdram, a);
      emit_mov_reg32_m32abs_index(d, rdram_at(4), a);
      break;
  }
  rj_patch32(done);
  if (k.wu) emit_xor_reg32_reg32(dh, dh);
}

void gen_store_cached(W w) {
  int64_t* const rt = oi().rt;
  int t, th = -1;
  if (w == W::d) {
    t = regcache_alloc64_low(rt);
    th = regcache_alloc64_high(rt);
  } else {
    t = regcache_alloc(rt);
  }
  const int base = regcache_alloc(oi().rs);
  const int a = regcache_alloc(nullptr);
  const int c = regcache_alloc(nullptr);
  const int32_t to_fast = emit_cached_address_test(a, base, oi().immediate, w);
  regcache_store_dirty(0);
  emit_cached_handler_call(a);
  switch (w) {
    case W::b: emit_mov_m8abs_reg8(&access_byte, t); break;
    case W::h: emit_mov_m16abs_reg16(&access_hword, t); break;
    case W::w: emit_mov_m32abs_reg32(&access_word, t); break;
    case W::d:
      emit_mov_m32abs_reg32(&access_dword, t);
      emit_mov_m32abs_reg32(reinterpret_cast<uint32_t*>(&access_dword) + 1, th);
      break;
  }
  emit_cached_handler_call_tail(write_table(w));
  // access_address holds the address the handler wrote (translated, or 0 after a TLB miss).
  call_store_check(w);
  regcache_reload(0);
  emit_jmp_rel32(0);
  const int32_t done = rel32_pos();
  emit_fast_offset(to_fast, a);
  switch (w) {
    case W::b:
      emit_xor_reg32_imm32(a, 3);
      emit_mov_m8abs_index_reg8_near(rdram, a, t);
      break;
    case W::h:
      emit_xor_reg32_imm32(a, 2);
      emit_mov_m16abs_index_reg16_near(rdram, a, t);
      break;
    case W::w: emit_mov_m32abs_index_reg32_near(rdram, a, t); break;
    case W::d:
      emit_mov_m32abs_index_reg32_near(rdram, a, th);
      emit_mov_m32abs_index_reg32_near(rdram_at(4), a, t);
      break;
  }
  // The store check, inline where it has nothing to do: a page whose two unmapped aliases have no
  // block has no decoded code to flag. Otherwise core_store_check runs on the KSEG0 address (it looks
  // at both aliases).
  emit_mov_reg32_reg32(c, a);
  emit_shr_reg32_imm8(c, 12);
  emit_cmp_m8abs_index_imm8_near(rdram_code_pages, c, 0);
  emit_je_rel32(0);
  const int32_t no_code = rel32_pos();
  regcache_store_dirty(0);
  emit_and_reg32_imm32(a, 0x7FFFFC);
  emit_add_reg32_imm32(a, 0x80000000u);
  emit_mov_m32abs_reg32(&access_address, a);
  call_store_check(w);
  regcache_reload(0);
  rj_patch32(no_code);
  rj_patch32(done);
}

void gen_load(LoadKind k) {
  // A load into general register 0 keeps the form that goes through memory.
  if (fast_memory && oi().rt != &gpr[0])
    gen_load_cached(k);
  else
    gen_load_spilled(k);
}
void gen_store(W w) {
  if (fast_memory)
    gen_store_cached(w);
  else
    gen_store_spilled(w);
}

void gen_LB() { gen_load({W::b, true, false}); }
void gen_LBU() { gen_load({W::b, false, false}); }
void gen_LH() { gen_load({W::h, true, false}); }
void gen_LHU() { gen_load({W::h, false, false}); }
void gen_LW() { gen_load({W::w, true, false}); }
void gen_LWU() { gen_load({W::w, false, true}); }
void gen_LD() { gen_load({W::d, true, false}); }

// ---- FPU loads and stores -------------------------------------------------------------------------------------
// After the usability check (which has written the cache back and marked the entry), through the pointer
// of the FPU register in fpr_single / fpr_double, read when the instruction runs (Status.FR may have
// changed the views since the code was built). Only the 32 bits of a single register are written.
const CoreOperandsLF& olf() { return decode_record->operands.lf; }
uint64_t fpu_load_cell;

void gen_LWC1() {
  recomp_gen_cop1_check();
  const int32_t fast = emit_address_and_test(olf().base, olf().offset, read_handlers_32, read_rdram);
  emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(decode_record + 1));
  emit_mov_m32abs_reg32(&access_address, RBX);
  emit_mov_m64abs_imm64(&access_result, reinterpret_cast<uint64_t>(&fpu_load_cell));
  emit_handler_call(read_handlers_32);
  emit_mov_reg32_m32abs(RAX, &fpu_load_cell);
  emit_jmp_rel32(0);
  const int32_t done = rel32_pos();
  rj_patch32(fast);
  emit_and_reg32_imm32(RBX, fast_mask(W::w));
  emit_mov_reg32_m32abs_index(RAX, rdram, RBX);
  rj_patch32(done);
  emit_mov_reg64_m64abs(RBX, &fpr_single[olf().ft & 31]);
  emit_mov_preg64_reg32(RBX, RAX);
}

void gen_LDC1() {
  recomp_gen_cop1_check();
  const int32_t fast = emit_address_and_test(olf().base, olf().offset, read_handlers_64, read_rdramd);
  emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(decode_record + 1));
  emit_mov_m32abs_reg32(&access_address, RBX);
  emit_mov_reg64_m64abs(RDX, &fpr_double[olf().ft & 31]);
  emit_mov_m64abs_reg64(&access_result, RDX);
  emit_handler_call(read_handlers_64);
  emit_jmp_rel32(0);
  const int32_t done = rel32_pos();
  rj_patch32(fast);
  // The high word at the offset, the low word at the next one, wrapping at the end as the handler does.
  emit_and_reg32_imm32(RBX, fast_mask(W::d));
  emit_mov_reg32_m32abs_index(RCX, rdram, RBX);
  emit_add_reg32_imm32(RBX, 4);
  emit_and_reg32_imm32(RBX, 0x7FFFFC);
  emit_mov_reg32_m32abs_index(RAX, rdram, RBX);
  emit_mov_reg64_m64abs(RBX, &fpr_double[olf().ft & 31]);
  emit_mov_preg64_reg32(RBX, RAX);
  emit_mov_preg64_disp32_reg32(RBX, 4, RCX);
  rj_patch32(done);
}

void gen_SWC1() {
  recomp_gen_cop1_check();
  emit_mov_reg64_m64abs(RDX, &fpr_single[olf().ft & 31]);
  emit_mov_reg32_preg64(RCX, RDX);
  emit_store(W::w, olf().base, olf().offset);
}

void gen_SDC1() {
  recomp_gen_cop1_check();
  emit_mov_reg64_m64abs(RSI, &fpr_double[olf().ft & 31]);
  emit_mov_reg32_preg64(RCX, RSI);
  emit_mov_reg32_preg64_disp32(RDX, RSI, 4);
  emit_store(W::d, olf().base, olf().offset);
}

void gen_SB() { gen_store(W::b); }
void gen_SH() { gen_store(W::h); }
void gen_SW() { gen_store(W::w); }
void gen_SD() { gen_store(W::d); }

const std::unordered_map<CoreBody, RecompGenFn>& int_table() {
  static const std::unordered_map<CoreBody, RecompGenFn> table = {
      {ADDIU, gen_ADDIU}, {DADDIU, gen_DADDIU}, {SLTI, gen_SLTI},   {SLTIU, gen_SLTIU}, {ANDI, gen_ANDI},
      {ORI, gen_ORI},     {XORI, gen_XORI},     {LUI, gen_LUI},     {ADDU, gen_ADDU},   {SUBU, gen_SUBU},
      {AND, gen_AND},     {OR, gen_OR},         {XOR, gen_XOR},     {NOR, gen_NOR},     {DADDU, gen_DADDU},
      {DSUBU, gen_DSUBU}, {SLT, gen_SLT},       {SLTU, gen_SLTU},   {SLL, gen_SLL},     {SRL, gen_SRL},
      {SRA, gen_SRA},     {SLLV, gen_SLLV},     {SRLV, gen_SRLV},   {SRAV, gen_SRAV},   {DSLL, gen_DSLL},
      {DSRL, gen_DSRL},   {DSRA, gen_DSRA},     {DSLL32, gen_DSLL32}, {DSRL32, gen_DSRL32},
      {DSRA32, gen_DSRA32}, {DSLLV, gen_DSLLV}, {DSRLV, gen_DSRLV}, {DSRAV, gen_DSRAV}, {MFHI, gen_MFHI},
      {MFLO, gen_MFLO},   {MTHI, gen_MTHI},     {MTLO, gen_MTLO},   {MULT, gen_MULT},   {MULTU, gen_MULTU},
      {DMULTU, gen_DMULTU},
      {DIV, gen_DIV},     {DIVU, gen_DIVU},     {LB, gen_LB},       {LBU, gen_LBU},     {LH, gen_LH},
      {LHU, gen_LHU},     {LW, gen_LW},         {LWU, gen_LWU},     {LD, gen_LD},       {SB, gen_SB},
      {SH, gen_SH},       {SW, gen_SW},         {SD, gen_SD},       {LWC1, gen_LWC1},   {LDC1, gen_LDC1},
      {SWC1, gen_SWC1},   {SDC1, gen_SDC1},
  };
  return table;
}

}  // namespace

RecompGenFn recomp_int_generator(CoreBody body) {
  const auto& t = int_table();
  auto it = t.find(body);
  return it == t.end() ? nullptr : it->second;
}
