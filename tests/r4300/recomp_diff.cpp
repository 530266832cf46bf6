// The dynamic recompiler (engine 1) against the cached interpreter (engine 0) on generated ROMs: the
// result block and every CPU register, Count included, must agree. With compiled jumps off every jump
// runs its cached body, so the engines agree exactly; with them on they agree too, Count included (a
// likely branch not taken counts as the cached body does) and the REGIMM link (sign-extended by both).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

constexpr uint32_t DONE_ADDRESS = 0x3FF0;
constexpr uint32_t DONE_MAGIC = 0xD0D0D0D0;
constexpr uint32_t BOOT = 0xA4000040;

enum : int { zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, t2 = 10, t3 = 11,
             t4 = 12, t5 = 13, t6 = 14, t7 = 15, s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21,
             t8 = 24, t9 = 25, ra = 31 };

// A tiny assembler: words with labels for branches and jumps (resolved when the program is finished).
struct Asm {
  std::vector<uint32_t> w;
  std::vector<std::pair<size_t, int>> fixups;  // word, label; branch offsets
  std::vector<std::pair<size_t, int>> jfixups;
  std::vector<size_t> labels = std::vector<size_t>(256, SIZE_MAX);

  void r(int funct, int rs, int rt, int rd, int sa = 0) {
    w.push_back(uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | uint32_t(sa) << 6 | uint32_t(funct));
  }
  void i(int op, int rs, int rt, uint16_t imm) {
    w.push_back(uint32_t(op) << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | imm);
  }
  void br(int op, int rs, int rt, int label) {
    fixups.push_back({w.size(), label});
    i(op, rs, rt, 0);
  }
  void regimm(int rt_code, int rs, int label) { br(1, rs, rt_code, label); }
  void j(int op, int label) {
    jfixups.push_back({w.size(), label});
    w.push_back(uint32_t(op) << 26);
  }
  void label(int l) { labels.at(l) = w.size(); }
  void nop() { w.push_back(0); }
  void li(int rt, uint32_t v) {
    i(15, 0, rt, uint16_t(v >> 16));
    i(13, rt, rt, uint16_t(v));
  }
  void mfc0(int rt, int rd) { w.push_back(0x40000000u | uint32_t(rt) << 16 | uint32_t(rd) << 11); }
  void mtc0(int rt, int rd) { w.push_back(0x40800000u | uint32_t(rt) << 16 | uint32_t(rd) << 11); }
  void sw(int rt, int16_t off, int base) { i(43, base, rt, uint16_t(off)); }
  void sd(int rt, int16_t off, int base) { i(63, base, rt, uint16_t(off)); }
  // Stores rt's 64 bits at the result cursor s0 and advances it.
  void out(int rt) {
    sd(rt, 0, s0);
    i(9, s0, s0, 8);
  }
  std::vector<uint32_t> finish() {
    // done: the flag, then an idle loop.
    li(t0, 0xA0000000 | DONE_ADDRESS);
    li(t1, DONE_MAGIC);
    sw(t1, 0, t0);
    const size_t self = w.size();
    w.push_back(0x08000000u | ((BOOT + 4 * uint32_t(self)) & 0x0FFFFFFF) >> 2);
    nop();
    for (auto [at_word, l] : fixups) w[at_word] |= uint16_t(int32_t(labels[l]) - int32_t(at_word) - 1);
    for (auto [at_word, l] : jfixups) w[at_word] |= ((BOOT + 4 * uint32_t(labels[l])) & 0x0FFFFFFF) >> 2;
    return w;
  }
};

// funct codes
enum { SLL = 0, SRL = 2, SRA = 3, SLLV = 4, SRLV = 6, SRAV = 7, JR = 8, JALR = 9, MFHI = 16, MTHI = 17, MFLO = 18, MTLO = 19,
       DSLLV = 20, DSRLV = 22, DSRAV = 23, MULT = 24, MULTU = 25, DIV = 26, DIVU = 27, DMULTU = 29, ADDU = 33,
       SUBU = 35, AND = 36, OR = 37, XOR = 38, NOR = 39, SLT = 42, SLTU = 43, DADDU = 45, DSUBU = 47, DSLL = 56,
       DSRL = 58, DSRA = 59, DSLL32 = 60, DSRL32 = 62, DSRA32 = 63 };
// opcodes
enum { BEQ = 4, BNE = 5, BLEZ = 6, BGTZ = 7, ADDIU = 9, SLTI = 10, SLTIU = 11, ANDI = 12, ORI = 13, XORI = 14,
       BEQL = 20, BNEL = 21, DADDIU = 25, LB = 32, LH = 33, LW = 35, LBU = 36, LHU = 37, LWU = 39, SB = 40,
       SH = 41, LD = 55 };

// Integer ALU, shifts, HI/LO, multiply and divide edge cases, loads and stores in both segments, a
// counted loop, calls through JAL/JR and JALR, and the REGIMM branches.
std::vector<uint32_t> integer_program(bool with_likely) {
  Asm a;
  a.li(s0, 0x80002000);
  // SLTI / SLT sign cases.
  a.li(t0, 0x80000000);
  a.r(DSLL32, 0, t0, t1, 0);
  a.r(DSRL32, 0, t1, t1, 0);  // t1 = 0x0000000080000000
  a.i(SLTI, t1, t2, 1);
  a.out(t2);
  a.i(ADDIU, 0, t3, 1);
  a.r(SLT, t1, t3, t2);
  a.out(t2);
  a.r(SLT, t0, t3, t2);  // t0 = 0xFFFFFFFF80000000
  a.out(t2);
  a.i(SLTIU, t0, t2, 1);
  a.out(t2);
  a.r(SLTU, t3, t0, t2);
  a.out(t2);
  // ADDIU overflow wraps without an exception.
  a.li(t2, 0x7FFFFFFF);
  a.i(ADDIU, t2, t2, 1);
  a.out(t2);
  // DIV 0x80000000 / -1, DIV by 0, DIVU, MULT on low words, MULTU, DMULTU.
  a.i(ADDIU, 0, t4, 0xFFFF);
  a.r(DIV, t0, t4, 0);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.li(t6, 1234567);
  a.i(ADDIU, 0, t7, 1000);
  a.r(DIV, t6, t7, 0);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.r(DIV, t6, zero, 0);  // leaves hi and lo
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(DIVU, t0, t7, 0);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.li(t8, 3);
  a.r(MULT, t0, t8, 0);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.r(MULTU, t0, t8, 0);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.r(DMULTU, t0, t0, 0);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.r(MTHI, t6, 0, 0);
  a.r(MTLO, t1, 0, 0);
  a.r(MFHI, 0, 0, t5);
  a.out(t5);
  a.r(MFLO, 0, 0, t5);
  a.out(t5);
  // 64-bit shifts by constants and registers (rd = rs too), DSRA32 of 0x8000000000000000.
  a.li(t2, 0x12345678);
  a.r(DSLL32, 0, t2, t3, 4);
  a.i(ORI, t3, t3, 0xBEEF);
  a.out(t3);
  a.r(DSLL, 0, t3, t5, 7);
  a.out(t5);
  a.r(DSRL, 0, t3, t5, 9);
  a.out(t5);
  a.r(DSRA, 0, t0, t5, 3);
  a.out(t5);
  a.r(DSLL32, 0, t3, t5, 31);  // 0x8000000000000000 from bit 0 = 1
  a.r(DSRA32, 0, t5, t5, 0);
  a.out(t5);
  a.i(ADDIU, 0, t6, 40);
  a.r(DSLLV, t6, t2, t6);  // rd = rs
  a.out(t6);
  a.i(ADDIU, 0, t6, 36);
  a.r(DSRLV, t6, t3, t5);
  a.out(t5);
  a.r(DSRAV, t6, t0, t5);
  a.out(t5);
  a.i(ADDIU, 0, t6, 5);
  a.r(DSRAV, t6, t3, t6);
  a.out(t6);
  a.i(ADDIU, 0, t6, 35);
  a.r(SLLV, t6, t2, t5);
  a.out(t5);
  a.r(SRLV, t6, t0, t5);
  a.out(t5);
  a.r(SRAV, t6, t0, t6);  // rd = rs
  a.out(t6);
  a.r(SRA, 0, t0, t5, 4);
  a.out(t5);
  a.r(NOR, t2, t3, t5);
  a.out(t5);
  a.r(DSUBU, t2, t3, t2);  // rd = rs
  a.out(t2);
  a.r(DADDU, t3, t3, t3);
  a.out(t3);
  a.i(DADDIU, t3, t5, 0x8001);
  a.out(t5);
  a.i(XORI, t3, t5, 0xFFFF);
  a.out(t5);
  a.i(ANDI, t0, t5, 0xF0F0);
  a.out(t5);
  // Loads and stores: RDRAM through KSEG0 (fast path) and KSEG1, bytes and halfwords at every offset.
  a.li(a0, 0xA0003000);
  a.li(a1, 0x80FF7F01);
  a.sw(a1, 0, a0);
  a.li(a2, 0x89ABCDEF);
  a.sw(a2, 4, a0);
  a.li(a3, 0x80003000);
  for (int k = 0; k < 4; k++) {
    a.i(LB, a3, t5, uint16_t(k));
    a.out(t5);
    a.i(LBU, a0, t5, uint16_t(k));
    a.out(t5);
  }
  a.i(LH, a3, t5, 0);
  a.out(t5);
  a.i(LHU, a3, t5, 2);
  a.out(t5);
  a.i(LWU, a3, t5, 0);
  a.out(t5);
  a.i(LD, a3, t5, 0);
  a.out(t5);
  a.i(LD, a0, t5, 0);
  a.out(t5);
  a.i(SB, a3, t3, 5);
  a.i(SH, a0, t3, 6);
  a.i(LD, a3, t5, 0);
  a.out(t5);
  // A counted loop with ALU work in its body, a store/load round trip and a delay slot that works.
  a.i(ADDIU, 0, t1, 200);
  a.i(ADDIU, 0, t2, 0);
  a.label(1);
  a.r(ADDU, t2, t1, t2);
  a.r(SLL, 0, t1, t4, 3);
  a.r(XOR, t2, t4, t2);
  a.r(SRL, 0, t2, t5, 2);
  a.r(SUBU, t2, t5, t2);
  a.r(SLTU, t2, t4, t7);
  a.r(ADDU, t2, t7, t2);
  a.sw(t2, 0x10, a3);
  a.i(LW, a3, t8, 0x10);
  a.i(LB, a3, t9, 0x11);
  a.r(ADDU, t8, t9, t2);
  a.i(ADDIU, t1, t1, 0xFFFF);
  a.br(BNE, t1, zero, 1);
  a.i(ADDIU, t2, t2, 3);
  a.out(t2);
  a.mfc0(t5, 9);
  a.out(t5);
  // JAL to a leaf that returns through JR; JALR through a register.
  a.j(3, 2);
  a.i(ADDIU, 0, v0, 7);  // delay slot
  a.out(v0);
  a.out(ra);
  a.li(t9, BOOT);
  a.i(ADDIU, t9, t9, 0);
  a.j(2, 4);  // skip the leaf
  a.nop();
  a.label(2);
  a.i(ADDIU, v0, v0, 100);
  a.r(JR, ra, 0, 0);
  a.i(ADDIU, v0, v0, 1000);  // delay slot
  a.label(4);
  a.mfc0(t5, 9);
  a.out(t5);
  // REGIMM: BLTZAL with rs = r31 negative is taken and links; BGEZ; BLEZ and BGTZ on 64-bit values.
  a.li(ra, 0x80000000);
  a.regimm(16, ra, 5);  // bltzal ra, 5
  a.nop();
  a.i(ADDIU, 0, t5, 1);
  a.out(t5);
  a.label(5);
  a.out(ra);
  a.regimm(1, t1, 6);  // bgez t1 (0): taken
  a.nop();
  a.out(zero);
  a.label(6);
  a.br(BLEZ, t0, 0, 7);  // negative: taken
  a.nop();
  a.out(t0);
  a.label(7);
  a.br(BGTZ, t1, 0, 8);  // 0: not taken
  a.nop();
  a.out(t1);
  a.label(8);
  a.mfc0(t5, 9);
  a.out(t5);
  if (with_likely) {
    // A likely branch not taken, ten instructions after the last jump's destination.
    a.j(2, 9);
    a.nop();
    a.label(9);
    for (int k = 0; k < 9; k++) a.i(ADDIU, t5, t5, 1);
    a.br(BEQL, zero, t0, 10);
    a.i(ADDIU, t5, t5, 100);
    a.label(10);
    a.mfc0(t6, 9);
    a.out(t6);
  }
  return a.finish();
}

// COP1 encodings.
enum { FMT_S = 16, FMT_D = 17, FMT_W = 20, FMT_L = 21 };
enum { F_ADD = 0, F_SUB = 1, F_MUL = 2, F_DIV = 3, F_SQRT = 4, F_ABS = 5, F_MOV = 6, F_NEG = 7, F_ROUND_L = 8,
       F_TRUNC_L = 9, F_CEIL_L = 10, F_FLOOR_L = 11, F_ROUND_W = 12, F_TRUNC_W = 13, F_CEIL_W = 14,
       F_FLOOR_W = 15, F_CVT_S = 32, F_CVT_D = 33, F_CVT_W = 36, F_CVT_L = 37, F_C = 48 };
enum { C_F = 0, C_UN = 1, C_EQ = 2, C_UEQ = 3, C_OLT = 4, C_ULT = 5, C_OLE = 6, C_ULE = 7, C_SF = 8, C_NGLE = 9,
       C_SEQ = 10, C_NGL = 11, C_LT = 12, C_NGE = 13, C_LE = 14, C_NGT = 15 };
struct FpuAsm : Asm {
  void cop1(uint32_t sub, int rt, int fs) { w.push_back(0x44000000u | sub << 21 | uint32_t(rt) << 16 | uint32_t(fs) << 11); }
  void mfc1(int rt, int fs) { cop1(0, rt, fs); }
  void dmfc1(int rt, int fs) { cop1(1, rt, fs); }
  void cfc1(int rt, int fs) { cop1(2, rt, fs); }
  void mtc1(int rt, int fs) { cop1(4, rt, fs); }
  void dmtc1(int rt, int fs) { cop1(5, rt, fs); }
  void ctc1(int rt, int fs) { cop1(6, rt, fs); }
  void fop(int fmt, int funct, int fd, int fs, int ft = 0) {
    w.push_back(0x44000000u | uint32_t(fmt) << 21 | uint32_t(ft) << 16 | uint32_t(fs) << 11 | uint32_t(fd) << 6 |
                uint32_t(funct));
  }
  void lwc1(int ft, int16_t off, int base) { i(49, base, ft, uint16_t(off)); }
  void fset(int fs, uint32_t bits) {
    li(t9, bits);
    mtc1(t9, fs);
  }
  // Stores the single (or the double) view of fd as a result.
  void fout(int fd, bool dbl = false) {
    if (dbl)
      dmfc1(t5, fd);
    else
      mfc1(t5, fd);
    out(t5);
  }
  void fcr_out() {
    cfc1(t5, 31);
    out(t5);
  }
};

// Rounding modes set by CTC1 with single and double arithmetic and conversions, the fixed-direction
// conversions, out-of-range and NaN conversions, the compares on NaN, CFC1 of other registers, the
// square roots, sign operations, format conversions, and 32-bit FPU registers (Status.FR = 0).
std::vector<uint32_t> fpu_program() {
  FpuAsm a;
  a.li(s0, 0x80002000);
  a.li(t0, 0x34000000);  // CU1, FR
  a.mtc0(t0, 12);
  a.nop();
  a.fset(0, 0x3F800000);  // 1.0
  a.fset(1, 0x30800000);  // 2^-30
  a.fset(3, 0x40200000);  // 2.5
  a.fset(4, 0xC0200000);  // -2.5
  a.fset(10, 0x40400000);  // 3.0
  a.fop(FMT_S, F_CVT_D, 12, 0);  // 1.0 as double
  a.fop(FMT_S, F_CVT_D, 13, 10);  // 3.0 as double
  for (int rm = 0; rm < 4; rm++) {
    a.i(ADDIU, 0, t2, uint16_t(rm));
    a.ctc1(t2, 31);
    a.fop(FMT_S, F_ADD, 2, 0, 1);
    a.fout(2);
    a.fop(FMT_S, F_SUB, 2, 0, 1);
    a.fout(2);
    a.fop(FMT_S, F_DIV, 2, 0, 10);
    a.fout(2);
    a.fop(FMT_S, F_MUL, 2, 2, 10);
    a.fout(2);
    a.fop(FMT_D, F_DIV, 14, 12, 13);
    a.fout(14, true);
    a.fop(FMT_D, F_SQRT, 14, 13);
    a.fout(14, true);
    a.fop(FMT_S, F_SQRT, 2, 10);
    a.fout(2);
    a.fop(FMT_D, F_CVT_S, 2, 14);
    a.fout(2);
    a.fop(FMT_S, F_CVT_W, 5, 3);
    a.fout(5);
    a.fop(FMT_S, F_CVT_W, 5, 4);
    a.fout(5);
    a.fop(FMT_D, F_CVT_L, 5, 14);
    a.fout(5, true);
    a.fset(6, 0x01000001);  // 2^24 + 1 as an integer
    a.fop(FMT_W, F_CVT_S, 7, 6);
    a.fout(7);
    a.fcr_out();
  }
  a.ctc1(zero, 31);
  // ROUND, TRUNC, CEIL, FLOOR of 2.5 and -2.5 to W and L, from S and D.
  a.fop(FMT_S, F_CVT_D, 15, 3);
  a.fop(FMT_S, F_CVT_D, 16, 4);
  for (int funct = F_ROUND_L; funct <= F_FLOOR_W; funct++) {
    const bool to_long = funct < F_ROUND_W;
    a.fop(FMT_S, funct, 5, 3);
    a.fout(5, to_long);
    a.fop(FMT_S, funct, 5, 4);
    a.fout(5, to_long);
    a.fop(FMT_D, funct, 5, 15);
    a.fout(5, to_long);
    a.fop(FMT_D, funct, 5, 16);
    a.fout(5, to_long);
  }
  // Out of range and NaN.
  a.fset(8, 0x4F32D05E);  // 3.0e9
  a.fop(FMT_S, F_CVT_W, 5, 8);
  a.fout(5);
  a.fset(9, 0x7FC00000);  // NaN
  a.fop(FMT_S, F_TRUNC_W, 5, 9);
  a.fout(5);
  a.fop(FMT_S, F_ROUND_L, 5, 9);
  a.fout(5, true);
  // Compares: every condition on (1, 2^-30), (2^-30, 1), (1, 1) and (NaN, 1).
  const int pairs[][2] = {{0, 1}, {1, 0}, {0, 0}, {9, 0}};
  for (auto [fs, ft] : pairs)
    for (int c = 0; c < 16; c++) {
      a.fop(FMT_S, F_C + c, 0, fs, ft);
      a.fcr_out();
    }
  a.fop(FMT_S, F_CVT_D, 17, 9);
  for (int c = 0; c < 16; c++) {
    a.fop(FMT_D, F_C + c, 0, 17, 12);
    a.fcr_out();
    a.fop(FMT_D, F_C + c, 0, 12, 13);
    a.fcr_out();
  }
  // CFC1 of register 5 leaves rt; of 0 reads FCR0.
  a.li(t5, 0x1234);
  a.cfc1(t5, 5);
  a.out(t5);
  a.cfc1(t5, 0);
  a.out(t5);
  // Sign operations and moves, S and D, and the conversions between formats.
  a.fop(FMT_S, F_ABS, 5, 4);
  a.fout(5);
  a.fop(FMT_S, F_NEG, 5, 3);
  a.fout(5);
  a.fop(FMT_S, F_MOV, 5, 9);
  a.fout(5);
  a.fop(FMT_D, F_ABS, 5, 16);
  a.fout(5, true);
  a.fop(FMT_D, F_NEG, 5, 15);
  a.fout(5, true);
  a.fop(FMT_D, F_MOV, 5, 13);
  a.fout(5, true);
  a.li(t6, 0x80000001);
  a.dmtc1(t6, 18);
  a.fop(FMT_L, F_CVT_S, 5, 18);
  a.fout(5);
  a.fop(FMT_L, F_CVT_D, 5, 18);
  a.fout(5, true);
  a.mtc1(t6, 19);
  a.fop(FMT_W, F_CVT_D, 5, 19);
  a.fout(5, true);
  a.fop(FMT_D, F_ADD, 5, 12, 13);
  a.fout(5, true);
  a.fop(FMT_D, F_SUB, 5, 12, 13);
  a.fout(5, true);
  a.fop(FMT_D, F_MUL, 5, 13, 13);
  a.fout(5, true);
  // Status.FR = 0: MTC1 and LWC1 to an odd register write the high word of the even register.
  a.li(t0, 0x30000000);
  a.mtc0(t0, 12);
  a.nop();
  a.li(t6, 0x11111111);
  a.mtc1(t6, 20);
  a.li(t6, 0x22222222);
  a.mtc1(t6, 21);
  a.dmfc1(t5, 20);
  a.out(t5);
  a.li(a3, 0x80003000);
  a.li(t6, 0x33333333);
  a.sw(t6, 0, a3);
  a.lwc1(21, 0, a3);
  a.dmfc1(t5, 20);
  a.out(t5);
  a.fop(FMT_D, F_ADD, 22, 20, 20);
  a.dmfc1(t5, 22);
  a.out(t5);
  a.mfc1(t5, 23);
  a.out(t5);
  // FPU loads and stores on both memory paths: RDRAM and SP memory (a handler).
  a.li(a2, 0xA4000F00);
  a.sw(t6, 0, a2);
  a.lwc1(23, 0, a2);
  a.dmfc1(t5, 22);
  a.out(t5);
  a.i(61, a3, 20, 8);  // sdc1 f20, 8(a3)
  a.i(LD, a3, t5, 8);
  a.out(t5);
  a.i(57, a3, 21, 16);  // swc1 f21, 16(a3): the high word of f20's slot
  a.i(LW, a3, t5, 16);
  a.out(t5);
  a.i(53, a3, 24, 8);  // ldc1 f24, 8(a3)
  a.dmfc1(t5, 24);
  a.out(t5);
  a.i(61, a2, 22, 8);  // sdc1 f22, 8(a2)
  a.i(53, a2, 26, 8);  // ldc1 f26, 8(a2)
  a.dmfc1(t5, 26);
  a.out(t5);
  a.i(57, a2, 20, 16);  // swc1 f20, 16(a2)
  a.lwc1(28, 16, a2);
  a.mfc1(t5, 28);
  a.out(t5);
  return a.finish();
}

// Comparisons and 64-bit logic and arithmetic with their operands in every form the register cache
// holds them (only in memory, a fresh 32-bit result, a 64-bit pair, a word read by another instruction,
// general register 0), the destination apart from the operands or one of them, over three rotations of five values that are and
// are not sign-extended words. Without `written_back`, registers computed as words before the loop are
// still cached when it starts: the loop's jump back enters its first record through the wrapper while
// memory holds values (from the rotation) that are not sign-extended words.
std::vector<uint32_t> holdings_program(bool written_back) {
  Asm a;
  a.li(s0, 0x80002000);
  a.li(a0, 0x80000000);
  a.r(DSLL32, 0, a0, a0, 0);
  a.r(DSRL32, 0, a0, a0, 0);  // 0x0000000080000000
  a.li(a1, 0x80000000);       // 0xFFFFFFFF80000000
  a.i(ADDIU, 0, a2, 1);
  a.li(a3, 0x9ABCDEF0);
  a.li(t0, 0x12345678);
  a.r(DSLL32, 0, t0, t0, 0);
  a.r(DADDU, a3, t0, a3);  // 0x123456789ABCDEF0 + sign bits of the low word
  a.i(ADDIU, 0, v0, 0xFFFF);  // -1
  a.i(ADDIU, 0, s1, 3);
  if (written_back) a.sd(0, 0, s0);
  a.label(1);
  // clean: read as a 32-bit word by another instruction, so cached without its high word.
  enum Mode { mem, h32, pair, clean };
  // t6 = x, t7 = y in the given forms.
  auto prepare = [&a](int reg, int from, Mode m) {
    a.r(DADDU, from, 0, reg);
    if (m == h32) a.i(ADDIU, reg, reg, 0);
    if (m == pair) a.i(DADDIU, reg, reg, 0);
  };
  auto flush = [&a] { a.sd(0, 0, s0); };  // a store writes the cache back
  const int ops[] = {SLT, SLTU, AND, OR, XOR, NOR, DADDU, DSUBU};
  int variant = 0;
  for (int op : ops) {
    for (Mode ms : {mem, h32, pair, clean}) {
      for (Mode mt : {mem, h32, pair}) {
        a.r(DADDU, a0, 0, t6);
        a.r(DADDU, a1, 0, t7);
        flush();
        if (ms == clean) a.i(ADDIU, t6, t9, 0);
        if (ms == h32) a.i(ADDIU, t6, t6, 0);
        if (ms == pair) a.i(DADDIU, t6, t6, 0);
        if (mt == h32) a.i(ADDIU, t7, t7, 0);
        if (mt == pair) a.i(DADDIU, t7, t7, 0);
        const int rd = (variant++ % 3 == 0) ? t8 : (variant % 3 == 0 ? t6 : t7);
        a.r(op, t6, t7, rd);
        a.out(rd);
      }
    }
    prepare(t6, a0, mem);
    flush();
    a.r(op, 0, t6, t8);
    a.out(t8);
    prepare(t6, a0, h32);
    a.r(op, t6, 0, t6);
    a.out(t6);
    prepare(t6, a1, pair);
    a.r(op, 0, t6, t7);
    a.out(t7);
  }
  for (int op : {SLTI, SLTIU}) {
    for (Mode ms : {mem, h32, pair}) {
      for (uint16_t imm : {uint16_t(1), uint16_t(0xFFFF), uint16_t(0x8000)}) {
        prepare(t6, a0, ms);
        if (ms == mem) flush();
        a.i(op, t6, (imm == 1) ? t6 : t8, imm);
        a.out((imm == 1) ? t6 : t8);
      }
    }
  }
  // Next rotation of the values.
  a.r(DADDU, a0, 0, t0);
  a.r(DADDU, a1, 0, a0);
  a.r(DADDU, a2, 0, a1);
  a.r(DADDU, a3, 0, a2);
  a.r(DADDU, v0, 0, a3);
  a.r(DADDU, t0, 0, v0);
  a.i(ADDIU, s1, s1, 0xFFFF);
  a.br(BNE, s1, 0, 1);
  a.nop();
  return a.finish();
}

// Branches over a zero delay slot on registers just computed (compared in host registers), taken and
// not: equality of two registers, of one with general register 0 either way, and the sign tests, on
// words that are negative, zero, positive and the most negative.
std::vector<uint32_t> cached_branch_program() {
  Asm a;
  a.li(s0, 0x80002000);
  const uint16_t values[] = {0xFFFF, 0, 1, 0x8000};
  int label = 1;
  auto set = [&a](int reg, uint16_t v) {
    if (v == 0x8000)
      a.i(15, 0, reg, 0x8000);  // lui
    else
      a.i(ADDIU, 0, reg, v);
  };
  auto skip = [&a, &label](auto&& branch) {
    a.i(ADDIU, 0, t8, 0);
    branch(label);
    a.nop();
    a.i(ADDIU, t8, t8, 1);
    a.label(label++);
    a.out(t8);
  };
  for (int op : {int(BEQ), int(BNE)}) {
    for (uint16_t v : values) {
      for (int form = 0; form < 4; form++) {
        set(t6, v);
        set(t7, form == 0 ? v : uint16_t(v + 1));
        const int rs = form == 3 ? 0 : t6, rt = form == 2 ? 0 : (form == 3 ? t6 : t7);
        skip([&](int l) { a.br(op, rs, rt, l); });
      }
    }
  }
  for (int op : {int(BLEZ), int(BGTZ), -1, -2}) {
    for (uint16_t v : values) {
      set(t6, v);
      skip([&](int l) {
        if (op == -1)
          a.regimm(0, t6, l);  // BLTZ
        else if (op == -2)
          a.regimm(1, t6, l);  // BGEZ
        else
          a.br(op, t6, 0, l);
      });
    }
  }
  // Operands held as pairs (ORI and the doubleword shifts give pairs), against a pair, a word and r0:
  // equal low words with different high words, and the sign of a pair in its high word.
  const int pair_ops[][3] = {{BEQ, t6, t7}, {BNE, t6, t7}, {BEQ, t7, 0}, {BNE, 0, t7}, {BEQ, t5, t6},
                             {BNE, t6, t5}, {BEQ, t5, t7}, {-1, t7, 0}, {-2, t7, 0}, {-1, t6, 0}, {-2, t6, 0}};
  for (uint16_t v : values) {
    for (const auto& op : pair_ops) {
      a.i(ADDIU, 0, t5, v);           // a word
      a.i(ORI, 0, t6, v);             // a pair, high word 0
      a.r(DSLL32, 0, t5, t7, 0);      // a pair: v << 32
      if (v == 1) a.r(DSRL32, 0, t7, t6, 0);  // t6 = t5 as a pair (high word 0)
      skip([&](int l) {
        if (op[0] == -1)
          a.regimm(0, op[1], l);  // BLTZ
        else if (op[0] == -2)
          a.regimm(1, op[1], l);  // BGEZ
        else
          a.br(op[0], op[1], op[2], l);
      });
    }
  }
  a.mfc0(t5, 9);
  a.out(t5);
  return a.finish();
}

// Branches whose delay slot writes one of the compared registers (the branch decides on the value from
// before the slot) or another one, or loads from memory, taken and not, on values either side of zero.
std::vector<uint32_t> slot_branch_program() {
  Asm a;
  a.li(s0, 0x80002000);
  a.li(a3, 0x80003000);
  a.li(t9, 0x12345);
  a.sw(t9, 0, a3);
  int label = 1;
  enum Slot { writes_rs, writes_rt, writes_other, loads_other };
  for (int op : {int(BEQ), int(BNE), int(BLEZ), int(BGTZ), -1, -2}) {
    for (uint16_t v : {uint16_t(0xFFFF), uint16_t(0), uint16_t(1)}) {
      for (Slot slot : {writes_rs, writes_rt, writes_other, loads_other}) {
        a.i(ADDIU, 0, t6, v);
        a.i(ADDIU, 0, t7, 0);
        a.i(ADDIU, 0, t8, 0);
        if (op == -1)
          a.regimm(0, t6, label);  // BLTZ
        else if (op == -2)
          a.regimm(1, t6, label);  // BGEZ
        else
          a.br(op, t6, (op == BEQ || op == BNE) ? t7 : 0, label);
        switch (slot) {
          case writes_rs: a.i(ADDIU, t6, t6, 1); break;
          case writes_rt: a.i(ADDIU, t7, t7, 0xFFFF); break;
          case writes_other: a.i(ADDIU, t8, t8, 10); break;
          case loads_other: a.i(LW, a3, t8, 0); break;
        }
        a.i(ADDIU, t8, t8, 100);  // not taken only
        a.label(label++);
        a.out(t6);
        a.out(t8);
      }
    }
  }
  a.mfc0(t5, 9);
  a.out(t5);
  return a.finish();
}

struct Outcome {
  std::vector<uint8_t> block;
  std::string registers;
  bool reached = false;
  std::vector<std::string> dialogs;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(text.substr(from, nl - from));
  return lines;
}

Outcome run(const std::filesystem::path& rom, int engine, bool compiled_jumps) {
  headless::init();
  // The host runs the core on its own configuration record, not the user's.
  headless::config().core.is_compiled_jump_enabled = compiled_jumps ? 1 : 0;
  headless::RunOptions o;
  o.rom = rom;
  o.core_type = engine;
  o.until_address = DONE_ADDRESS;
  o.until_value = DONE_MAGIC;
  o.timeout_ms = 20'000;
  Outcome out;
  const headless::RunResult r = headless::run(o, [&] {
    out.block = headless::rdram_bytes(0x2000, 0x1000);
    // Count at the stop is left out: the engines leave at different points after the stop request
    // (the interpreters at their loop test, generated code at the next interrupt service). The
    // programs store Count into their results where it matters.
    for (const std::string& line : split_lines(headless::cpu_registers_text()))
      if (line.rfind("count ", 0) != 0) out.registers += line + "\n";
  });
  headless::config().core.is_compiled_jump_enabled = 1;
  out.reached = r.reason == headless::StopReason::reached;
  for (const std::string& line : headless::log_lines())
    if (line.find("Executed NI") != std::string::npos) out.dialogs.push_back(line);
  return out;
}

uint64_t result_word(const Outcome& o, size_t k) {
  uint64_t v = 0;
  for (int b = 0; b < 8; b++) v = v << 8 | o.block[8 * k + b];
  return v;
}

std::filesystem::path write_rom(const std::string& name, const std::vector<uint32_t>& program) {
  const auto dir = test_paths::scratch_dir("r4300-recomp-diff");
  return rom_fixture::write(dir / (name + ".z64"), rom_fixture::make({.name = name, .boot = program}));
}

TEST(RecompDiff, StraightLineToTheIdleLoop) {
  Asm a;
  a.li(s0, 0x80002000);
  a.i(ADDIU, 0, t5, 77);
  a.out(t5);
  const auto rom = write_rom("RECOMP MIN", a.finish());
  const Outcome cached = run(rom, 0, true);
  const Outcome recomp = run(rom, 1, true);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  EXPECT_EQ(recomp.block, cached.block);
  EXPECT_EQ(recomp.registers, cached.registers);
}

TEST(RecompDiff, ComparisonsAndLogicAgreeOnEveryHolding) {
  // With the cache written back before the loop, and with word results still cached into it.
  for (bool written_back : {true, false}) {
    SCOPED_TRACE(written_back ? "written back before the loop" : "cached into the loop");
    const std::vector<uint32_t> program = holdings_program(written_back);
    ASSERT_LT(program.size() * 4, 0x1000u - 0x40u);  // the boot code runs from SP DMEM
    const auto rom = write_rom(written_back ? "RECOMP HOLD" : "RECOMP HOLD LIVE", program);
    const Outcome cached = run(rom, 0, true);
    const Outcome recomp = run(rom, 1, true);
    const Outcome pure = run(rom, 2, true);
    ASSERT_TRUE(cached.reached);
    ASSERT_TRUE(recomp.reached);
    ASSERT_TRUE(pure.reached);
    EXPECT_EQ(recomp.block, cached.block);
    EXPECT_EQ(recomp.registers, cached.registers);
    EXPECT_EQ(pure.block, cached.block);
    EXPECT_EQ(pure.registers, cached.registers);
  }
}

TEST(RecompDiff, BranchesOnCachedRegistersAgree) {
  const auto rom = write_rom("RECOMP CBR", cached_branch_program());
  const Outcome cached = run(rom, 0, true);
  const Outcome recomp = run(rom, 1, true);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  EXPECT_EQ(recomp.block, cached.block);
  EXPECT_EQ(recomp.registers, cached.registers);
}

TEST(RecompDiff, BranchesDecideOnTheOperandsFromBeforeTheirDelaySlot) {
  const std::vector<uint32_t> program = slot_branch_program();
  ASSERT_LT(program.size() * 4, 0x1000u - 0x40u);
  const auto rom = write_rom("RECOMP SLOT", program);
  const Outcome cached = run(rom, 0, true);
  const Outcome recomp = run(rom, 1, true);
  const Outcome pure = run(rom, 2, true);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  ASSERT_TRUE(pure.reached);
  // BEQ of 0 with 0 whose slot makes rt -1, and BNE of -1 with 0 whose slot makes rs 0: both taken.
  EXPECT_EQ(result_word(cached, 11), 0u);
  EXPECT_EQ(result_word(cached, 24), 0u);
  EXPECT_EQ(result_word(cached, 25), 0u);
  EXPECT_EQ(recomp.block, cached.block);
  EXPECT_EQ(recomp.registers, cached.registers);
  EXPECT_EQ(pure.block, cached.block);
}

// Loads and stores with the register cache kept across them: a device read (the handler path) while
// words and a pair are dirty in host registers, a load whose base is its own destination, misaligned
// accesses (which take the handler path), RDRAM through KSEG1, and byte and halfword stores whose
// values sit in every host register.
std::vector<uint32_t> cached_memory_program() {
  enum { SD = 63, SW = 43 };
  Asm a;
  a.li(s0, 0x80002000);
  a.li(a3, 0x80003000);
  a.li(a0, 0xA0003000);
  const uint32_t words[] = {0x11223344, 0x8899AABB, 0xC0FFEE01, 0x7F00FF80};
  for (int k = 0; k < 4; k++) {
    a.li(t9, words[k]);
    a.sw(t9, int16_t(4 * k), a3);
  }
  a.i(ADDIU, 0, t1, 5);
  a.i(ADDIU, 0, t2, 0xFFF9);
  a.r(DSLL32, 0, t1, t3, 3);  // a dirty pair
  a.li(t4, 0xA4300004);       // MI version: a device register
  a.i(LW, t4, t5, 0);
  a.r(ADDU, t1, t2, t6);
  a.out(t6);
  a.out(t3);
  a.out(t5);
  a.i(ADDIU, a3, t7, 0);
  a.i(LW, t7, t7, 4);  // the base is the destination
  a.out(t7);
  for (int op : {int(LW), int(LH), int(LHU), int(LWU), int(LD), int(LB)}) {
    for (uint16_t off : {uint16_t(1), uint16_t(2), uint16_t(3), uint16_t(4)}) {
      a.i(op, a3, t5, off);
      a.out(t5);
    }
  }
  a.i(ADDIU, t1, t1, 1);
  a.i(LW, a0, t5, 8);  // KSEG1 RDRAM with t1 dirty
  a.r(ADDU, t1, t5, t6);
  a.out(t6);
  a.i(LD, a0, t5, 8);
  a.out(t5);
  // Seven values live at once, so that stores take them from every host register.
  const int live[] = {v0, v1, a1, a2, t0, t8, t9};
  for (int k = 0; k < 7; k++) a.i(ADDIU, 0, live[k], uint16_t(0x181 + 0x1111 * k));
  for (int k = 6; k >= 0; k--) a.i(SB, a3, live[k], uint16_t(0x20 + k));
  for (int k = 0; k < 7; k++) a.i(ADDIU, live[k], live[k], uint16_t(0x10 * k));
  for (int k = 6; k >= 0; k--) a.i(SH, a0, live[k], uint16_t(0x30 + 2 * k));
  a.i(SH, a3, t0, 0x41);  // misaligned halfword store
  a.i(SW, a3, t0, 0x46);  // misaligned word store
  a.i(SD, a0, t3, 0x50);  // a pair through KSEG1
  a.i(SD, a3, t3, 0x5C);  // a doubleword four bytes off
  for (int k = 0; k < 0x70; k += 8) {
    a.i(LD, a3, t5, uint16_t(0x20 + k));
    a.out(t5);
  }
  for (int k = 0; k < 7; k++) a.out(live[k]);
  return a.finish();
}

TEST(RecompDiff, MemoryAccessesKeepCachedRegistersOnEveryPath) {
  const std::vector<uint32_t> program = cached_memory_program();
  ASSERT_LT(program.size() * 4, 0x1000u - 0x40u);
  const auto rom = write_rom("RECOMP MEM", program);
  const Outcome cached = run(rom, 0, true);
  const Outcome recomp = run(rom, 1, true);
  const Outcome pure = run(rom, 2, true);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  ASSERT_TRUE(pure.reached);
  EXPECT_EQ(result_word(cached, 0), 0xFFFFFFFFFFFFFFFEu);  // 5 + -7, computed after the device read
  for (size_t k = 0; k < cached.block.size() / 8; k++)
    EXPECT_EQ(result_word(recomp, k), result_word(cached, k)) << "result " << k;
  EXPECT_EQ(recomp.registers, cached.registers);
  EXPECT_EQ(pure.block, cached.block);
}

// Every jump and branch through its cached body: the engines agree result for result, Count and the
// REGIMM link included.
TEST(RecompDiff, WithoutCompiledJumpsTheEnginesAgreeExactly) {
  const auto rom = write_rom("RECOMP NOJUMP", integer_program(true));
  const Outcome cached = run(rom, 0, false);
  const Outcome recomp = run(rom, 1, false);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  EXPECT_EQ(recomp.block, cached.block);
  EXPECT_EQ(recomp.registers, cached.registers);
}

TEST(RecompDiff, CompiledJumpsAgreeWithTheCachedInterpreter) {
  const auto rom = write_rom("RECOMP INT2", integer_program(false));
  const Outcome cached = run(rom, 0, true);
  const Outcome recomp = run(rom, 1, true);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  EXPECT_TRUE(recomp.dialogs.empty());
  for (size_t k = 0; k < cached.block.size() / 8; k++)
    EXPECT_EQ(result_word(recomp, k), result_word(cached, k)) << "result " << k;
  // The REGIMM link too: sign-extended by both.
  EXPECT_EQ(recomp.registers, cached.registers);
  EXPECT_NE(recomp.registers.find("ra ffffffffa4000420"), std::string::npos);
}

TEST(RecompDiff, LikelyBranchNotTakenCountsAsTheInterpretersDo) {
  const auto rom = write_rom("RECOMP LIKELY", integer_program(true));
  const Outcome cached = run(rom, 0, true);
  const Outcome recomp = run(rom, 1, true);
  ASSERT_TRUE(cached.reached);
  ASSERT_TRUE(recomp.reached);
  // Every result, the last one (Count after the likely branch not taken) included: the engines have the
  // same Count effects, so a movie replays on either.
  size_t last = 0;
  for (size_t k = 0; k < cached.block.size() / 8; k++)
    if (result_word(cached, k) != 0) last = k;
  ASSERT_GT(last, 0u);
  for (size_t k = 0; k <= last; k++)
    EXPECT_EQ(result_word(recomp, k), result_word(cached, k)) << "result " << k;
}

// A branch in the last word of an RDRAM page whose delay slot is the first word of the next page, and a
// likely branch not taken right after a jump target, in code the program writes to RDRAM first.
TEST(RecompDiff, BranchAtThePageEndRunsItsSlotFromTheNextPage) {
  Asm a;
  a.li(s0, 0x80002000);
  a.li(t0, 0x80004FF0);
  auto poke = [&a](int16_t offset, uint32_t word) {
    a.li(t1, word);
    a.sw(t1, offset, t0);
  };
  poke(0x0, 0x24020000);   // 4FF0: addiu v0, zero, 0
  poke(0x4, 0x54400003);   // 4FF4: bnel v0, zero, +3 (not taken: slot skipped)
  poke(0x8, 0x24420200);   // 4FF8: addiu v0, v0, 0x200 (the skipped slot)
  poke(0xC, 0x10000002);   // 4FFC: beq zero, zero, 0x5008
  poke(0x10, 0x24420001);  // 5000: addiu v0, v0, 1 (its slot, on the next page)
  poke(0x14, 0x24420100);  // 5004: addiu v0, v0, 0x100 (skipped)
  poke(0x18, 0x03E00008);  // 5008: jr ra
  poke(0x1C, 0x2442000A);  // 500C: addiu v0, v0, 10
  a.li(t9, 0x80004FF0);
  a.r(JALR, t9, 0, ra);
  a.nop();
  a.out(v0);
  a.mfc0(t5, 9);
  a.out(t5);
  a.r(JALR, t9, 0, ra);  // again, now that both pages are built
  a.nop();
  a.out(v0);
  a.mfc0(t5, 9);
  a.out(t5);
  const auto rom = write_rom("RECOMP PAGE END", a.finish());
  for (bool compiled_jumps : {false, true}) {
    const Outcome cached = run(rom, 0, compiled_jumps);
    const Outcome recomp = run(rom, 1, compiled_jumps);
    ASSERT_TRUE(cached.reached);
    ASSERT_TRUE(recomp.reached);
    EXPECT_EQ(result_word(cached, 0), 11u);
    EXPECT_EQ(result_word(cached, 2), 11u);
    // Count after the runs through the likely branch not taken (results 1 and 3) too.
    for (size_t k = 0; k < 4; k++)
      EXPECT_EQ(result_word(recomp, k), result_word(cached, k)) << "result " << k;
  }
}

// Native FPU code against the cached bodies: every result and register, FPU registers and FCR31
// included, with compiled jumps on and off.
TEST(RecompDiff, FpuInstructionsAgreeWithTheCachedBodies) {
  const auto rom = write_rom("RECOMP FPU", fpu_program());
  for (bool compiled_jumps : {false, true}) {
    const Outcome cached = run(rom, 0, compiled_jumps);
    const Outcome recomp = run(rom, 1, compiled_jumps);
    ASSERT_TRUE(cached.reached);
    ASSERT_TRUE(recomp.reached);
    for (size_t k = 0; k < cached.block.size() / 8; k++)
      EXPECT_EQ(result_word(recomp, k), result_word(cached, k)) << "result " << k;
    EXPECT_EQ(recomp.registers, cached.registers);
  }
}

// An unimplemented opcode stops the recompiler with the cached interpreter's report rather than being
// skipped.
TEST(RecompDiff, UnimplementedOpcodeStopsTheEngine) {
  Asm a;
  a.li(s0, 0x80002000);
  a.w.push_back(0x0000000D);  // BREAK: NI
  a.i(ADDIU, 0, t5, 1);
  a.out(t5);
  const auto rom = write_rom("RECOMP NI", a.finish());
  const Outcome recomp = run(rom, 1, true);
  EXPECT_FALSE(recomp.reached);
  ASSERT_FALSE(recomp.dialogs.empty());
  EXPECT_NE(recomp.dialogs[0].find("NI"), std::string::npos) << recomp.dialogs[0];
}

}  // namespace
