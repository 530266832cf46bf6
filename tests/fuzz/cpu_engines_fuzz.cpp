// The three CPU engines against each other: the input becomes a short program (integer, FPU, forward
// branches with their delay slots and likely branches, COP0 Count, Compare, Status and EPC with ERET,
// SYSCALL, loads and stores into the program's own callee, TLB writes and accesses through them), and
// the pure interpreter (engine 2), the cached interpreter (0) and the recompiler (1) run it from one
// state. Every register (Count included), the COP0 registers, the FPU registers and control word, the
// floating-point reports and RDRAM must be the same after each run; the first difference aborts.
//
// The programs only branch forwards, and the exception handler returns past the faulting instruction
// (past its branch inside a delay slot) and gives up after 200 exceptions, so every run ends: at the
// BREAK that closes the program, or at the handler's.
#include <cfenv>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <xxhash.h>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/blocks.h"
#include "core/r4300/cached_interp.h"
#include "core/r4300/disasm.h"
#include "core/r4300/machine_start.h"
#include "core/r4300/ops_cop1.h"
#include "core/r4300/pure_interp.h"
#include "core/r4300/r4300.h"
#include "core/r4300/tracelog.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint32_t CODE = 0x80001000;     // the program (its page is never written)
constexpr uint32_t CALLEE = 0x80004000;   // a subroutine that the program rewrites and calls
constexpr uint32_t DATA = 0x80100000;     // loads and stores; the handler's counter at DATA + 0x3FF8,
                                          // behind every frame the program can write
constexpr uint32_t MAPPED = 0x00010000;   // the virtual pair of pages the TLB writes map
constexpr size_t MAX_WORDS = 900;
constexpr size_t CALLEE_WORDS = 48;
constexpr unsigned GP = 28, SP = 29, FP = 30, RA = 31, K0 = 26, K1 = 27;

// ---- Encodings ----
uint32_t I(unsigned op, unsigned rs, unsigned rt, uint32_t imm) {
  return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
uint32_t R(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t mfc0(unsigned rt, unsigned rd) { return 0x40000000u | rt << 16 | rd << 11; }
uint32_t mtc0(unsigned rt, unsigned rd) { return 0x40800000u | rt << 16 | rd << 11; }
uint32_t cop1(unsigned fmt, unsigned ft, unsigned fs, unsigned fd, unsigned funct) {
  return 17u << 26 | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
uint32_t cop1_move(unsigned sub, unsigned rt, unsigned fs) { return 17u << 26 | sub << 21 | rt << 16 | fs << 11; }
uint32_t jump(unsigned op, uint32_t target) { return op << 26 | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t NOP = 0, ERET = 0x42000018, SYSCALL = 0x0000000C, BREAK = 0x0000000D;
constexpr uint32_t TLBR = 0x42000001, TLBWI = 0x42000002, TLBWR = 0x42000006, TLBP = 0x42000008;

// The exception handler at 0x80000180 (the refill vector 0x80000000 jumps to it): counts, gives up after
// 200, clears a timer interrupt by writing Compare again and returns to it (giving up after 200 of those
// too: an interrupt taken inside the handler returns into it, past the first count), and returns past
// any other exception (past the branch when it was raised in a delay slot).
std::vector<uint32_t> handler() {
  return {
      I(15, 0, K0, 0x8010),       // lui k0, 0x8010
      I(35, K0, K1, 0x3FF8),      // lw k1, 0x3FF8(k0)
      I(9, K1, K1, 1),            // addiu k1, k1, 1
      I(43, K0, K1, 0x3FF8),      // sw k1, 0x3FF8(k0)
      I(10, K1, K1, 200),         // slti k1, k1, 200
      I(5, K1, 0, 2),             // bne k1, zero, ok
      NOP,
      BREAK,                      // too many exceptions: the run ends here
      mfc0(K0, 13),               // ok: k0 = Cause
      I(12, K0, K1, 0x7C),        // andi k1, k0, 0x7C
      I(5, K1, 0, 12),            // bne k1, zero, other
      NOP,
      mfc0(K1, 11),               // an interrupt: Compare written again clears it
      mtc0(K1, 11),
      I(15, 0, K0, 0x8010),       // and is counted apart (its return may lie inside the handler)
      I(35, K0, K1, 0x3FFC),
      I(9, K1, K1, 1),
      I(43, K0, K1, 0x3FFC),
      I(10, K1, K1, 200),
      I(5, K1, 0, 2),             // bne k1, zero, +2
      NOP,
      BREAK,
      ERET,
      I(1, K0, 1, 2),             // other: bgez k0, +2 (not in a delay slot)
      mfc0(K1, 14),               // k1 = EPC (delay slot)
      I(9, K1, K1, 4),            // in a delay slot: past the branch too
      I(9, K1, K1, 4),
      mtc0(K1, 14),
      NOP,
      ERET,
  };
}

// ---- The program from the input ----
struct Input {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint32_t byte() { return at < n ? p[at++] : 0; }
  uint32_t u16() { return byte() | byte() << 8; }
  uint32_t u32() { return u16() | u16() << 16; }
  uint64_t u64() { return uint64_t{u32()} | uint64_t{u32()} << 32; }
  bool done() const { return at >= n; }
};

struct Program {
  std::vector<uint32_t> code;
  std::vector<uint32_t> callee;
  int64_t gprs[32] = {};
  uint64_t fprs[32] = {};
  uint32_t status = 0x34000000, fcr31 = 0, compare = 0, count = 0x5000;
  bool float_checks = false;
};

class Builder {
 public:
  Builder(Input& in, Program& out) : in_(in), out_(out) {}

  void build() {
    for (unsigned k = 1; k <= 25; k++) out_.gprs[k] = value();
    for (auto& f : out_.fprs) f = fvalue();
    out_.gprs[GP] = static_cast<int32_t>(DATA);
    out_.gprs[SP] = MAPPED;
    out_.gprs[FP] = static_cast<int32_t>(CALLEE);
    const uint32_t flags = in_.byte();
    out_.status = 0x30000000 | ((flags & 1) ? 0x04000000 : 0) | ((flags & 2) ? 0x8001 : 0);
    out_.fcr31 = (flags >> 2) & 3;
    out_.float_checks = (flags & 0x10) != 0;
    out_.compare = 0x5000 + in_.u16();
    for (size_t k = 0; k < CALLEE_WORDS - 2; k++) out_.callee.push_back(safe_word());
    out_.callee.push_back(R(8, RA, 0, 0));  // jr ra
    out_.callee.push_back(NOP);
    while (!in_.done() && code().size() + 40 < MAX_WORDS) top_level();
    // The end: a jump brings Count up to date as every engine does there, then the BREAK.
    const uint32_t next = CODE + 4 * uint32_t(code().size() + 2);
    code().push_back(jump(2, next));
    code().push_back(NOP);
    code().push_back(BREAK);
  }

 private:
  Input& in_;
  Program& out_;
  std::vector<uint32_t>& code() { return out_.code; }

  // Register values: small, sign-extended words, and 64-bit values that are not.
  uint64_t value() {
    switch (in_.byte() & 7) {
      case 0: return 0;
      case 1: return uint64_t(int64_t(int8_t(in_.byte())));
      case 2: return uint64_t(int64_t(int32_t(in_.u32())));
      case 3: return 0xFFFFFFFF80000000u;
      case 4: return 0x0000000080000000u;
      default: return in_.u64();
    }
  }
  uint64_t fvalue() {
    static const uint64_t special[] = {0,
                                       0x3F800000,           // 1.0f
                                       0x7FC00000,           // NaN (single)
                                       0x00000001,           // a denormal single
                                       0x4F32D05E,           // 3e9f
                                       0x3FF0000000000000,   // 1.0
                                       0x7FF8000000000000,   // NaN
                                       0x4004000000000000};  // 2.5
    const uint32_t b = in_.byte();
    return b < 0xC0 ? special[b & 7] : in_.u64();
  }
  unsigned dest() { return 1 + in_.byte() % 25; }
  unsigned src() { return in_.byte() & 31; }

  // Words that the callee may hold and the program may store into it: ALU, shifts, HI/LO, multiply and
  // divide on the general registers 1 to 25.
  uint32_t safe_word() {
    switch (in_.byte() % 6) {
      case 0: return I(8 + in_.byte() % 8, src(), dest(), in_.u16());  // addi .. lui
      case 1: return I(24 + (in_.byte() & 1), src(), dest(), in_.u16());  // daddi, daddiu
      case 2: {
        static const unsigned f[] = {32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 44, 45, 46, 47, 4, 6, 7, 20, 22, 23};
        return R(f[in_.byte() % 20], src(), src(), dest());
      }
      case 3: {
        static const unsigned f[] = {0, 2, 3, 56, 58, 59, 60, 62, 63};
        return R(f[in_.byte() % 9], 0, src(), dest(), in_.byte() & 31);
      }
      case 4: return R(24 + in_.byte() % 8, src(), src(), 0);  // mult .. ddivu
      default: {
        static const unsigned f[] = {16, 17, 18, 19};  // mfhi mthi mflo mtlo
        const unsigned fn = f[in_.byte() & 3];
        return fn == 17 || fn == 19 ? R(fn, src(), 0, 0) : R(fn, 0, 0, dest());
      }
    }
  }

  // One instruction word that may stand in a delay slot.
  uint32_t single() {
    const uint32_t kind = in_.byte();
    switch (kind % 16) {
      case 0: case 1: case 2: case 3: return safe_word();
      case 4: case 5: {  // loads and stores in the data area
        // A load into r0 is left out: the pure interpreter makes its access (and takes its TLB miss),
        // the other engines decode it as a no-op.
        static const unsigned ops[] = {32, 33, 35, 36, 37, 39, 55, 34, 38, 26, 27, 48,  // loads, ll
                                       40, 41, 43, 63, 42, 46, 44, 45, 56};           // stores, sc
        const unsigned which = in_.byte() % 21;
        const unsigned op = ops[which];
        const bool store = which >= 12;
        return I(op, GP, store ? src() : dest(), (in_.u16() & 0x3F0) | (in_.byte() & 7));
      }
      case 6: {  // through the TLB mapping (or a miss)
        static const unsigned ops[] = {32, 35, 36, 55, 40, 43, 63};
        const unsigned which = in_.byte() % 7;
        const unsigned op = ops[which];
        // The even page (a data frame) or, past the pair, no mapping; the odd page holds the callee.
        const uint32_t b = in_.u16();
        return I(op, SP, which >= 4 ? src() : dest(), (b & 0x0FF8) | ((b & 1) ? 0x2000 : 0) | (in_.byte() & 4));
      }
      case 7: {  // loads from the callee's code
        return I(35, FP, dest(), 4 * (in_.byte() % CALLEE_WORDS));
      }
      case 8: case 9: return fpu_word();
      case 10: {  // FPU loads and stores in the data area
        static const unsigned ops[] = {49, 53, 57, 61};
        return I(ops[in_.byte() & 3], GP, in_.byte() & 31, in_.u16() & 0x3F0);
      }
      case 11: {  // COP0 reads
        static const unsigned regs[] = {9, 11, 12, 13, 14, 8, 10, 2, 3, 5, 0, 4};
        return mfc0(dest(), regs[in_.byte() % 12]);
      }
      case 12: return (in_.byte() & 1) ? mtc0(src(), 9) : mtc0(src(), 11);  // Count, Compare
      case 13: return SYSCALL;
      case 14: return (in_.byte() & 1) ? cop1_move(4, src(), in_.byte() & 31) : cop1_move(0, dest(), in_.byte() & 31);
      default: return (in_.byte() & 1) ? cop1_move(5, src(), in_.byte() & 31) : cop1_move(1, dest(), in_.byte() & 31);
    }
  }

  uint32_t fpu_word() {
    const unsigned fs = in_.byte() & 31, ft = in_.byte() & 31, fd = in_.byte() & 31;
    const uint32_t k = in_.byte();
    switch (k % 8) {
      case 0: case 1: return cop1(16 + (k >> 7), ft, fs, fd, (k >> 3) & 7);  // add .. neg, S or D
      case 2: return cop1(16 + (k >> 7), 0, fs, fd, 8 + ((k >> 3) & 7));    // round .. floor to L and W
      case 3: {
        static const unsigned cvt[][2] = {{16, 33}, {16, 36}, {16, 37}, {17, 32}, {17, 36}, {17, 37},
                                          {20, 32}, {20, 33}, {21, 32}, {21, 33}};
        const auto& c = cvt[(k >> 3) % 10];
        return cop1(c[0], 0, fs, fd, c[1]);
      }
      case 4: case 5: return cop1(16 + (k >> 7), ft, fs, 0, 48 + ((k >> 3) & 15));  // compares
      case 6: return cop1_move(2, dest(), (k & 8) ? 31 : 0);                        // cfc1
      default: return cop1_move(6, src(), 31);                                      // ctc1
    }
  }

  // A forward branch over `n` top-level pieces, with a delay slot.
  void branch() {
    const uint32_t k = in_.byte();
    uint32_t word;
    switch (k % 6) {
      case 0: word = I(4 + (k >> 3) % 4, src(), src(), 0); break;            // beq bne blez bgtz
      case 1: word = I(20 + (k >> 3) % 4, src(), src(), 0); break;           // the likely forms
      case 2: word = I(1, src(), (k >> 3) % 4, 0); break;                    // bltz bgez bltzl bgezl
      case 3: word = I(1, src(), 16 + (k >> 3) % 4, 0); break;               // the linking forms
      default: word = 17u << 26 | 8u << 21 | ((k >> 3) % 4) << 16; break;   // bc1f bc1t bc1fl bc1tl
    }
    const size_t at = code().size();
    code().push_back(word);
    code().push_back(single());
    const unsigned pieces = in_.byte() % 4;
    for (unsigned p = 0; p < pieces && !in_.done() && code().size() < MAX_WORDS; p++) plain();
    const size_t target = code().size();
    code()[at] |= uint32_t(target - at - 1) & 0xFFFF;
  }

  // A branch to itself over a zero delay slot that is not taken: it must fall through without waiting.
  void self_not_taken() {
    const unsigned r = 1 + in_.byte() % 25;
    switch (in_.byte() % 4) {
      case 0:  // bgtz on a value <= 0
        code().push_back(I(9, 0, r, 0xFFFF & -int32_t(in_.byte())));
        code().push_back(I(7, r, 0, 0xFFFF));
        break;
      case 1:  // blez on a value > 0
        code().push_back(I(9, 0, r, 1 + in_.byte()));
        code().push_back(I(6, r, 0, 0xFFFF));
        break;
      case 2:  // bne of a register with itself
        code().push_back(I(5, r, r, 0xFFFF));
        break;
      default:  // bltz on a value >= 0
        code().push_back(I(9, 0, r, in_.byte()));
        code().push_back(I(1, r, 0, 0xFFFF));
        break;
    }
    code().push_back(NOP);
  }

  void li(unsigned r, uint32_t v) {
    code().push_back(I(15, 0, r, v >> 16));
    code().push_back(I(13, r, r, v & 0xFFFF));
  }

  // Pieces that may be skipped by a branch (no nested multi-word constructs that branch backwards).
  void plain() {
    const uint32_t k = in_.byte();
    switch (k % 10) {
      case 0: case 1: case 2: case 3: case 4: code().push_back(single()); break;
      case 5:
        if (code().size() < MAX_WORDS) branch();
        break;
      case 6: {  // a call of the callee at one of its words
        const uint32_t entry = CALLEE + 4 * (in_.byte() % (CALLEE_WORDS - 2));
        code().push_back(jump(3, entry));
        code().push_back(single());
        break;
      }
      case 7: {  // a word (or two) of the callee rewritten with a safe instruction
        const unsigned r = 1 + in_.byte() % 25;
        const uint32_t off = 4 * (in_.byte() % (CALLEE_WORDS - 2));
        li(r, safe_word());
        switch (in_.byte() % 4) {
          case 0: code().push_back(I(43, FP, r, off)); break;        // sw
          case 1: code().push_back(I(63, FP, r, off & ~7u)); break;  // sd: the high word becomes 0 (nop)
          case 2:                                                    // sdc1
            code().push_back(cop1_move(5, r, 6));
            code().push_back(I(61, FP, 6, off & ~7u));
            break;
          default: code().push_back(I(43, SP, r, 0x1000 + off)); break;  // through the TLB's odd page
        }
        break;
      }
      case 8: self_not_taken(); break;
      default: code().push_back(NOP); break;
    }
  }

  void top_level() {
    const uint32_t k = in_.byte();
    switch (k % 12) {
      case 0: {  // ERET to a forward address, skipping a few words
        const size_t at = code().size();
        li(K1, 0);
        code().push_back(mtc0(K1, 14));
        code().push_back(NOP);
        code().push_back(ERET);
        const unsigned skipped = in_.byte() % 3;
        for (unsigned s = 0; s < skipped; s++) code().push_back(safe_word());
        const uint32_t target = CODE + 4 * uint32_t(code().size());
        code()[at] = I(15, 0, K1, target >> 16);
        code()[at + 1] = I(13, K1, K1, target & 0xFFFF);
        break;
      }
      case 1: {  // Status from a set of safe values: CU1 on or off, FR, the timer interrupt enabled
        const uint32_t b = in_.byte();
        uint32_t v = 0x10000000 | ((b & 1) ? 0 : 0x20000000) | ((b & 2) ? 0x04000000 : 0) | ((b & 4) ? 0x8001 : 0);
        li(K1, v);
        code().push_back(mtc0(K1, 12));
        break;
      }
      case 2: {  // Compare or Count a short distance from Count
        code().push_back(mfc0(K1, 9));
        code().push_back(I(9, K1, K1, in_.byte() * 4));
        code().push_back(mtc0(K1, (in_.byte() & 1) ? 11 : 9));
        break;
      }
      case 3: {  // a TLB entry for the mapped pair of pages: a data frame, then the callee or nothing
        static const uint32_t frames[] = {0x100, 0x101, 0x102, 0x100};
        const uint32_t b = in_.byte();
        const uint32_t lo0 = frames[b & 3] << 6 | ((b & 4) ? 4 : 0) | 2 | 1 | 0x18;
        const uint32_t lo1 = 0x4 << 6 | ((b & 0x20) ? 4 : 0) | ((b & 0x40) ? 2 : 0) | 1 | 0x18;
        li(K1, (b & 0x80) ? 0x00020000 : MAPPED);
        code().push_back(mtc0(K1, 10));  // EntryHi
        li(K1, lo0);
        code().push_back(mtc0(K1, 2));
        li(K1, lo1);
        code().push_back(mtc0(K1, 3));
        code().push_back(mtc0(0, 5));  // PageMask 4 KB
        code().push_back(I(9, 0, K1, in_.byte() & 31));
        code().push_back(mtc0(K1, 0));  // Index
        const uint32_t w = in_.byte() % 4;
        code().push_back(w == 0 ? TLBWR : TLBWI);
        if (w == 2) code().push_back(TLBP);
        if (w == 3) code().push_back(TLBR);
        break;
      }
      case 4: {  // a call into the callee through the TLB mapping (its odd page), mapped just before: a
                 // fetch that misses at a jump's target while an event is due is serviced in another
                 // order by the pure interpreter (the event first), which the programs leave out
        const uint32_t off = 4 * (in_.byte() % (CALLEE_WORDS - 2));
        li(K1, MAPPED);
        code().push_back(mtc0(K1, 10));
        li(K1, 0x100 << 6 | 0x1F);
        code().push_back(mtc0(K1, 2));
        li(K1, 0x4 << 6 | 0x1F);
        code().push_back(mtc0(K1, 3));
        code().push_back(mtc0(0, 5));
        code().push_back(I(9, 0, K1, 31));
        code().push_back(mtc0(K1, 0));
        code().push_back(TLBWI);
        li(K1, MAPPED + 0x1000 + off);
        code().push_back(R(9, K1, 0, RA));  // jalr k1
        code().push_back(single());
        break;
      }
      default: plain(); break;
    }
  }
};

// ---- One run ----
struct Outcome {
  int64_t gprs[32];
  int64_t hi_value, lo_value;
  uint32_t cop0_regs[32];
  uint64_t fprs[32];
  uint32_t fcr31_value, ll;
  uint32_t final_address;
  size_t float_reports;
  std::vector<uint8_t> rdram_copy;  // the first RDRAM_KEPT bytes, which the programs can write
  uint64_t rdram_rest_hash;          // the rest, which they cannot (a difference there is one too)
};
constexpr size_t RDRAM_KEPT = 0x200000;

Config config;
CoreParams params;
size_t float_reports = 0;

void place(const Program& p) {
  memory_init();
  machine_reset_cpu(2, false);
  init_interrupt();
  while (event_queue_length() > 0) remove_interrupt_event();
  add_interrupt_event(SPECIAL_INT, 0x40000000);
  // The boot stub: jr to the program.
  const uint32_t stub[] = {I(15, 0, 25, CODE >> 16), I(13, 25, 25, CODE & 0xFFFF), R(8, 25, 0, 0), NOP};
  for (size_t k = 0; k < 4; k++) SP_DMEM[0x40 / 4 + k] = stub[k];
  const std::vector<uint32_t> h = handler();
  for (size_t k = 0; k < h.size(); k++) rdram[0x180 / 4 + k] = h[k];
  rdram[0] = jump(2, 0x80000180);
  rdram[1] = NOP;
  for (size_t k = 0; k < p.code.size(); k++) rdram[(CODE & 0x7FFFFF) / 4 + k] = p.code[k];
  for (size_t k = 0; k < p.callee.size(); k++) rdram[(CALLEE & 0x7FFFFF) / 4 + k] = p.callee[k];
  for (unsigned k = 0; k < 32; k++) gpr[k] = p.gprs[k];
  gpr[25] = 0;  // the stub's
  core_Status = p.status;
  r4300_set_fpr_views((p.status & 0x04000000) != 0);
  for (unsigned k = 0; k < 32; k++) fpr[k] = p.fprs[k];
  fcr31 = p.fcr31;
  // The emulated mode; the host rounds to nearest outside FPU instructions, as machine start leaves it.
  fpu_rounding_mode = r4300_ops::fpu_mode_for(p.fcr31);
  std::fesetround(FE_TONEAREST);
  // Compare from the input: a COMPARE event, as an MTC0 would queue it.
  core_Compare = p.compare;
  add_interrupt_event_count(COMPARE_INT, p.compare);
  config.core.float_exception_emulation = p.float_checks ? 1 : 0;
  // QN_FUZZ_JUMP_BODIES=1: the recompiler runs every jump and branch through its body, for reading a
  // difference.
  config.core.is_compiled_jump_enabled = std::getenv("QN_FUZZ_JUMP_BODIES") ? 0 : 1;
  r4300_fault_stop = 0;
  stop_requested = 0;
  last_addr = 0xA4000040;
  float_reports = 0;
}

Outcome run(int engine, const Program& p) {
  place(p);
  Outcome o{};
  // QN_FUZZ_TRACE=folder: each engine's text trace log of the run, for reading a difference.
  const char* trace = std::getenv("QN_FUZZ_TRACE");
  if (trace) g_ctx.core_tracelog_active = core_tracelog_active;
  if (trace) core_tracelog_start(std::string(trace) + "/engine" + std::to_string(engine) + ".txt", false, false);
  if (engine == 2) {
    pure_interpreter_on = 1;
    PC = pure_interp_record();
    pure_interp_run();
    o.final_address = pure_address;
    pure_interpreter_on = 0;
  } else if (engine == 0) {
    pure_interpreter_on = 0;
    cached_interp_run();
    o.final_address = static_cast<uint32_t>(PC->addr);
    blocks_free_all();
  } else {
    pure_interpreter_on = 0;
    if (!recomp_run()) fuzz::fail("the recompiler could not start");
    o.final_address = static_cast<uint32_t>(PC->addr);
    exec_mem_free_deferred();
  }
  if (trace) core_tracelog_stop();
  std::fesetround(FE_TONEAREST);
  std::memcpy(o.gprs, gpr, sizeof o.gprs);
  o.hi_value = hi;
  o.lo_value = lo;
  std::memcpy(o.cop0_regs, cop0, sizeof o.cop0_regs);
  std::memcpy(o.fprs, fpr, sizeof o.fprs);
  o.fcr31_value = fcr31;
  o.ll = ll_bit;
  o.float_reports = float_reports;
  const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(rdram);
  o.rdram_copy.assign(bytes, bytes + RDRAM_KEPT);
  o.rdram_rest_hash = XXH64(bytes + RDRAM_KEPT, RDRAM_SIZE - RDRAM_KEPT, 0);
  return o;
}

[[noreturn]] void report(const char* what, int engine, unsigned index, uint64_t reference, uint64_t got,
                         const Program& p) {
  std::fprintf(stderr, "engine %d differs from the pure interpreter in %s %u: %#llx, pure %#llx\n", engine, what,
               index, static_cast<unsigned long long>(got), static_cast<unsigned long long>(reference));
  auto listing = [](const std::vector<uint32_t>& words, uint32_t base) {
    for (size_t k = 0; k < words.size(); k++) {
      DisasmInstr d;
      disasm_decode(words[k], d);
      char operands[160];
      disasm_operands(operands, d, base + 4 * unsigned(k));
      std::fprintf(stderr, "  %08x: %08x  %s %s\n", base + 4 * unsigned(k), words[k], disasm_mnemonic(d), operands);
    }
  };
  std::fprintf(stderr, "state: status %08x fcr31 %08x compare %08x float checks %d\n", p.status, p.fcr31, p.compare,
               p.float_checks ? 1 : 0);
  std::fprintf(stderr, "program (%zu words):\n", p.code.size());
  listing(p.code, CODE);
  std::fprintf(stderr, "callee:\n");
  listing(p.callee, CALLEE);
  fuzz::fail("the engines disagree");
}

void compare(const Outcome& ref, const Outcome& o, int engine, const Program& p) {
  for (unsigned k = 0; k < 32; k++)
    if (o.gprs[k] != ref.gprs[k]) report("gpr", engine, k, ref.gprs[k], o.gprs[k], p);
  if (o.hi_value != ref.hi_value) report("hi", engine, 0, ref.hi_value, o.hi_value, p);
  if (o.lo_value != ref.lo_value) report("lo", engine, 0, ref.lo_value, o.lo_value, p);
  for (unsigned k = 0; k < 32; k++)
    if (o.cop0_regs[k] != ref.cop0_regs[k]) report("cop0", engine, k, ref.cop0_regs[k], o.cop0_regs[k], p);
  for (unsigned k = 0; k < 32; k++)
    if (o.fprs[k] != ref.fprs[k]) report("fpr", engine, k, ref.fprs[k], o.fprs[k], p);
  if (o.fcr31_value != ref.fcr31_value) report("fcr31", engine, 0, ref.fcr31_value, o.fcr31_value, p);
  if (o.ll != ref.ll) report("ll_bit", engine, 0, ref.ll, o.ll, p);
  if (o.final_address != ref.final_address) report("final address", engine, 0, ref.final_address, o.final_address, p);
  if (o.float_reports != ref.float_reports) report("float reports", engine, 0, ref.float_reports, o.float_reports, p);
  if (o.rdram_rest_hash != ref.rdram_rest_hash) report("rdram above", engine, RDRAM_KEPT, 0, 0, p);
  if (o.rdram_copy != ref.rdram_copy) {
    for (size_t k = 0; k < RDRAM_KEPT / 4; k++) {
      uint32_t a, b;
      std::memcpy(&a, &ref.rdram_copy[4 * k], 4);
      std::memcpy(&b, &o.rdram_copy[4 * k], 4);
      if (a != b) report("rdram word at offset", engine, unsigned(4 * k), a, b, p);
    }
  }
}

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  params.config = &config;
  params.show_dialog = [](const char*, const char*, CoreMessageTone) {};
  params.log_info = [](std::string_view) {};
  params.log_warn = [](std::string_view) {};
  params.log_error = [](std::string_view) {};
  // A close requested by a critical stop reaches the engine as a stop request.
  params.submit_task = [](const std::function<void()>&) { stop_requested = 1; };
  params.show_multiple_choice_dialog = [](std::string_view, const std::vector<std::string>&, const char*,
                                          const char*, CoreMessageTone) -> size_t {
    float_reports++;
    return 1;  // continue
  };
  g_core = &params;
}

void write_seeds(const fuzz::SeedSink& sink) {
  std::mt19937 rng(20261228);
  for (int s = 0; s < 24; s++) {
    std::vector<uint8_t> b(64 + 64 * size_t(s));
    for (auto& x : b) x = uint8_t(rng());
    sink("seed" + std::to_string(s), b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, write_seeds);
  init_once();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  init_once();
  Input in{data, size};
  Program p;
  Builder(in, p).build();
  if (p.code.size() + 3 > (CALLEE - CODE) / 4) fuzz::fail("the program reaches the callee");
  const Outcome pure = run(2, p);
  const Outcome cached = run(0, p);
  compare(pure, cached, 0, p);
  const Outcome recomp = run(1, p);
  compare(pure, recomp, 1, p);
  return 0;
}
