// The three engines (0 cached interpreter, 1 recompiler, 2 pure interpreter) on one program each, from
// one state: every register, Count included, the FPU control word and the data area must agree, and
// where the console's result is known the engines give it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cached_fixture.h"
#include "core/machine_hooks.h"
#include "core/rom.h"

namespace {

using namespace asm_;

constexpr uint32_t CODE = 0x80001000;    // the program
constexpr uint32_t CALLEE = 0x80004000;  // a subroutine on a page of its own, rewritten by some programs
constexpr uint32_t DATA = 0x80100000;    // CachedMachine's data area
constexpr unsigned k0 = 26, k1 = 27, t4 = 12, t5 = 13, t6 = 14, t7 = 15, s2 = 18;

uint32_t special(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
  return r(funct, rs, rt, rd, sa);
}
uint32_t dsll32(unsigned rd, unsigned rt, unsigned sa) { return special(60, 0, rt, rd, sa); }
uint32_t or_(unsigned rd, unsigned rs, unsigned rt) { return special(37, rs, rt, rd); }
uint32_t mult(unsigned rs, unsigned rt) { return special(24, rs, rt, 0); }
uint32_t div_(unsigned rs, unsigned rt) { return special(26, rs, rt, 0); }
uint32_t divu(unsigned rs, unsigned rt) { return special(27, rs, rt, 0); }
uint32_t mfhi(unsigned rd) { return special(16, 0, 0, rd); }
uint32_t mflo(unsigned rd) { return special(18, 0, 0, rd); }
uint32_t mthi(unsigned rs) { return special(17, rs, 0, 0); }
uint32_t mtlo(unsigned rs) { return special(19, rs, 0, 0); }
uint32_t bgtz(unsigned rs, int32_t off) { return i(7, rs, 0, off); }
uint32_t bgez(unsigned rs, int32_t off) { return regimm(1, rs, off); }
uint32_t mtc1(unsigned rt, unsigned fs) { return (17u << 26) | (4u << 21) | (rt << 16) | (fs << 11); }
uint32_t c_s(unsigned cond, unsigned fs, unsigned ft) {
  return (17u << 26) | (16u << 21) | (ft << 16) | (fs << 11) | (48u + cond);
}
uint32_t bc1(bool t, int32_t off) { return (17u << 26) | (8u << 21) | ((t ? 1u : 0u) << 16) | (uint32_t(off) & 0xFFFF); }
uint32_t sdc1(unsigned ft, unsigned base, int32_t off) { return i(61, base, ft, off); }
uint32_t dmtc1(unsigned rt, unsigned fs) { return (17u << 26) | (5u << 21) | (rt << 16) | (fs << 11); }
// Puts a 32-bit constant into a register (sign-extended, as LUI and ORI leave it).
void li(std::vector<uint32_t>& p, unsigned rt, uint32_t v) {
  p.push_back(lui(rt, static_cast<int32_t>(v >> 16)));
  p.push_back(ori(rt, rt, static_cast<int32_t>(v & 0xFFFF)));
}
// Stores register rt's 64 bits at the data cursor s2 and advances it.
void out(std::vector<uint32_t>& p, unsigned rt) {
  p.push_back(sd(rt, s2, 0));
  p.push_back(addiu(s2, s2, 8));
}
// The end of every program: a jump (which brings Count up to date, as every engine does at jumps),
// Count stored, and the BREAK that stops the engine.
void finish(std::vector<uint32_t>& p) {
  const uint32_t next = CODE + 4 * uint32_t(p.size() + 2);
  p.push_back(jump(next));
  p.push_back(asm_::NOP);
  p.push_back(mfc0(t7, 9));
  out(p, t7);
  p.push_back(BREAK);
}
std::vector<uint32_t> start() {
  std::vector<uint32_t> p;
  li(p, s2, DATA);
  return p;
}

// The exception handler at 0x80000180 (and the refill vector 0x80000000 jumping to it): counts the
// exceptions at DATA + 0x3F8, stops at the 20th, and returns past the faulting instruction (past the
// branch when it sat in a delay slot).
std::vector<uint32_t> handler() {
  return {lui(k0, 0x8010),     lw(k1, k0, 0x3F8),  addiu(k1, k1, 1),  sw(k1, k0, 0x3F8),
          i(10, k1, k1, 20),   bne(k1, 0, 2),      asm_::NOP,         BREAK,
          mfc0(k1, 14),        mfc0(k0, 13),       bgez(k0, 2),       addiu(k1, k1, 4),
          addiu(k1, k1, 4),    mtc0(k1, 14),       asm_::NOP,         asm_::ERET};
}

class EnginesAgree : public CachedMachine {
 protected:
  std::vector<std::string> float_reports;
  void SetUp() override {
    CachedMachine::SetUp();
    params.show_multiple_choice_dialog = [this](std::string_view, const std::vector<std::string>&, const char* text,
                                                const char*, CoreMessageTone) -> size_t {
      float_reports.emplace_back(text);
      return 1;  // continue
    };
  }
  // The program at CODE with the handler in place; `extra` adds what the program needs besides.
  template <class Extra>
  MachineResult run_on(int engine, const std::vector<uint32_t>& program, uint32_t entry, Extra extra) {
    float_reports.clear();
    return run_engine(engine, entry, [&] {
      put_rdram(0x180, handler());
      put_rdram(0x000, {jump(0x80000180), asm_::NOP});
      put_rdram(CODE & 0x7FFFFF, program);
      core_Status = 0x34000000;
      extra();
    });
  }
  MachineResult run_on(int engine, const std::vector<uint32_t>& program) {
    return run_on(engine, program, CODE, [] {});
  }
  // The three engines on one program; they must agree with each other, the pure interpreter's result
  // is returned.
  template <class Extra>
  MachineResult all_agree(const std::vector<uint32_t>& program, uint32_t entry, Extra extra) {
    const MachineResult pure = run_on(2, program, entry, extra);
    const std::vector<std::string> pure_reports = float_reports;
    for (int engine : {0, 1}) {
      const MachineResult m = run_on(engine, program, entry, extra);
      EXPECT_EQ(m, pure) << "engine " << engine;
      EXPECT_EQ(float_reports, pure_reports) << "engine " << engine;
    }
    return pure;
  }
  MachineResult all_agree(const std::vector<uint32_t>& program) { return all_agree(program, CODE, [] {}); }
};

// The doubleword at data word pair k, as the program stored it (SD writes the high word first).
uint64_t stored(const MachineResult& m, size_t k) { return uint64_t(m.data[2 * k]) << 32 | m.data[2 * k + 1]; }

// ERET leaves a flag of the recompiler's interpreted jumps set; an exception in a native delay slot
// afterwards must not take the interpreted-jump path (which runs the handler's start twice and counts
// the distance from the vector again).
TEST_F(EnginesAgree, AnExceptionInADelaySlotAfterEretCountsAsBeforeIt) {
  std::vector<uint32_t> p = start();
  const uint32_t after_eret = CODE + 4 * uint32_t(p.size() + 5);
  li(p, t0, after_eret);
  p.push_back(mtc0(t0, 14));
  p.push_back(asm_::NOP);
  p.push_back(asm_::ERET);
  for (int k = 0; k < 6; k++) p.push_back(addiu(t1, t1, 1));  // after_eret
  p.push_back(beq(0, 0, 3));
  p.push_back(SYSCALL);  // in the delay slot: the handler returns past the branch
  for (int k = 0; k < 4; k++) p.push_back(addiu(t2, t2, 1));
  finish(p);
  const MachineResult m = all_agree(p);
  EXPECT_EQ(m.data[0x3F8 / 4], 1u) << "one exception";
  EXPECT_EQ(m.regs[t1], 6);
  EXPECT_EQ(m.regs[t2], 4);
}

// The linking REGIMM branches write r31 = the branch's address + 8 sign-extended, as JAL does, taken or
// not.
TEST_F(EnginesAgree, RegimmLinksAreSignExtended) {
  const struct { unsigned code; bool takes_on_zero; } branches[] = {{16, false}, {17, true}, {18, false}, {19, true}};
  for (const auto& b : branches) {
    std::vector<uint32_t> p = start();
    const uint32_t branch_at = CODE + 4 * uint32_t(p.size());
    p.push_back(regimm(b.code, 0, 2));
    p.push_back(asm_::NOP);
    p.push_back(addiu(t0, t0, 1));  // skipped when taken
    out(p, ra);
    finish(p);
    const MachineResult m = all_agree(p);
    EXPECT_EQ(uint64_t(m.regs[ra]), 0xFFFFFFFF00000000u | (branch_at + 8)) << "regimm " << b.code;
    EXPECT_EQ(m.regs[t0], b.takes_on_zero ? 0 : 1) << "regimm " << b.code;
  }
}

// BC1T and BC1F decide on the condition bit as it was before their delay slot: a compare in the slot
// does not change the branch.
TEST_F(EnginesAgree, Bc1DecidesOnTheConditionBeforeItsDelaySlot) {
  const struct { bool t; bool before; bool slot_sets; bool taken; } cases[] = {
      {true, false, true, false}, {true, true, false, true}, {false, false, true, true}, {false, true, false, false}};
  for (const auto& c : cases) {
    std::vector<uint32_t> p = start();
    li(p, t0, 0x3F800000);  // 1.0
    li(p, t1, 0x40000000);  // 2.0
    p.push_back(mtc1(t0, 0));
    p.push_back(mtc1(t0, 1));
    p.push_back(mtc1(t1, 2));
    // The bit before: C.EQ.S of 1.0 with itself sets it, with 2.0 clears it.
    p.push_back(c_s(2, 0, c.before ? 1 : 2));
    p.push_back(bc1(c.t, 2));
    p.push_back(c_s(2, 0, c.slot_sets ? 1 : 2));  // the delay slot
    p.push_back(addiu(t2, t2, 1));                // skipped when taken
    finish(p);
    const MachineResult m = all_agree(p);
    EXPECT_EQ(m.regs[t2], c.taken ? 0 : 1) << "bc1" << (c.t ? "t" : "f") << " before " << c.before;
  }
}

// The signalling compares report a NaN operand only while float exception emulation is on, in every
// engine; off, they clear the condition and go on.
TEST_F(EnginesAgree, SignallingComparesOnANanFollowTheSetting) {
  for (int setting : {0, 1}) {
    config.core.float_exception_emulation = setting;
    std::vector<uint32_t> p = start();
    li(p, t0, 0x7FC00000);  // NaN
    li(p, t1, 0x3F800000);
    p.push_back(mtc1(t0, 0));
    p.push_back(mtc1(t1, 1));
    p.push_back(c_s(0, 1, 1));   // C.F: clears C
    p.push_back(c_s(15, 1, 1));  // C.NGT of 1.0 and 1.0: sets C
    p.push_back(c_s(12, 0, 1));  // C.LT with a NaN
    p.push_back(addiu(t2, t2, 1));
    finish(p);
    const MachineResult m = all_agree(p);
    EXPECT_EQ(m.data[0x3F8 / 4], setting ? 1u : 0u) << "setting " << setting;
    EXPECT_EQ((m.fcr31_value >> 23) & 1, setting ? 1u : 0u) << "a report leaves C as it was; off, C.LT clears it";
    EXPECT_EQ(m.regs[t2], 1);
  }
  config.core.float_exception_emulation = 0;
}

// A BGTZ to itself over a zero delay slot waits for an event only while it is taken; not taken, it
// falls through without skipping Count.
TEST_F(EnginesAgree, BgtzToItselfNotTakenSkipsNoCount) {
  std::vector<uint32_t> p = start();
  p.push_back(bgtz(0, -1));
  p.push_back(asm_::NOP);
  p.push_back(addiu(t0, t0, 1));
  finish(p);
  const MachineResult m = all_agree(p);
  EXPECT_LT(m.count, 0x01000000u) << "no skip towards the far event";
}

// Code runs from uncached RDRAM (KSEG1) under every engine.
TEST_F(EnginesAgree, CodeRunsFromUncachedRdram) {
  std::vector<uint32_t> p = start();
  p.push_back(addiu(t0, 0, 5));
  finish(p);
  // finish() jumps to a KSEG0 address of the program: the next word, also there.
  const MachineResult m = all_agree(p, CODE | 0x20000000, [] {});
  EXPECT_EQ(m.regs[t0], 5);
  for (const std::string& d : m.dialogs) EXPECT_EQ(d.find("prefetch"), std::string::npos) << d;
}

// MULT takes the registers' full 64-bit values (the low 64 bits of the product, split into sign-extended
// halves); a zero divisor leaves all 64 bits of hi and lo.
TEST_F(EnginesAgree, MultOfWideRegistersAndDivisionByZeroKeepWholeValues) {
  std::vector<uint32_t> p = start();
  li(p, t0, 1);
  p.push_back(dsll32(t0, t0, 0));
  p.push_back(ori(t0, t0, 2));  // 0x0000000100000002
  p.push_back(addiu(t1, 0, 3));
  p.push_back(mult(t0, t1));
  p.push_back(mflo(t2));
  out(p, t2);
  p.push_back(mfhi(t2));
  out(p, t2);
  p.push_back(mult(t1, t0));
  p.push_back(mfhi(t2));
  out(p, t2);
  li(p, t3, 0x12345678);
  p.push_back(dsll32(t3, t3, 0));
  p.push_back(or_(t3, t3, t0));  // not a sign-extended word
  p.push_back(mthi(t3));
  p.push_back(mtlo(t3));
  p.push_back(div_(t1, 0));
  p.push_back(divu(t0, 0));
  p.push_back(mfhi(t4));
  out(p, t4);
  p.push_back(mflo(t4));
  out(p, t4);
  finish(p);
  const MachineResult m = all_agree(p);
  EXPECT_EQ(stored(m, 0), 6u);
  EXPECT_EQ(stored(m, 1), 3u);
  EXPECT_EQ(stored(m, 2), 3u);
  EXPECT_EQ(stored(m, 3), 0x1234567900000002u);
  EXPECT_EQ(stored(m, 4), 0x1234567900000002u);
}

// A load or a store that misses the TLB brings Count up to date at the exception, as every other
// exception does.
TEST_F(EnginesAgree, ATlbMissOfALoadOrStoreCountsTheInstructionsBeforeIt) {
  for (uint32_t op : {35u, 43u}) {  // lw, sw
    std::vector<uint32_t> p = start();
    for (int k = 0; k < 20; k++) p.push_back(addiu(t0, t0, 1));
    p.push_back(i(op, 0, t1, 0x1000));  // 0x00001000: no TLB entry
    p.push_back(mfc0(t2, 9));  // the handler returns here; Count as the exception left it
    out(p, t2);
    finish(p);
    const MachineResult m = all_agree(p);
    EXPECT_EQ(m.data[0x3F8 / 4], 1u);
  }
}

// Code written by DMA is seen by the next call of it under every engine, as code written by the CPU is.
TEST_F(EnginesAgree, CodeWrittenByDmaIsRunAsWritten) {
  enum Dma { sp_to_rdram, sram_to_rdram, flash_status_to_rdram, summercart_buffer_to_rdram };
  for (Dma dma : {sp_to_rdram, sram_to_rdram, flash_status_to_rdram, summercart_buffer_to_rdram}) {
    config.core.use_summercart = dma == summercart_buffer_to_rdram;
    std::vector<uint32_t> p = start();
    p.push_back(jal(CALLEE));
    p.push_back(asm_::NOP);
    out(p, v0);
    p.push_back(addiu(v0, 0, 0));
    li(p, t0, 0xA4040000);   // SP registers
    li(p, t1, 0xA4600000);   // PI registers
    li(p, t2, CALLEE & 0x7FFFFF);
    switch (dma) {
      case sp_to_rdram:
        p.push_back(addiu(t3, 0, 0x800));
        p.push_back(sw(t3, t0, 0));  // SP_MEM_ADDR: DMEM 0x800
        p.push_back(sw(t2, t0, 4));  // SP_DRAM_ADDR
        p.push_back(addiu(t3, 0, 7));
        p.push_back(sw(t3, t0, 12));  // SP_WR_LEN: 8 bytes to RDRAM
        break;
      case flash_status_to_rdram:
        li(p, t3, 0xA8010000);
        li(p, t4, 0xE1000000);  // status mode
        p.push_back(sw(t4, t3, 0));
        [[fallthrough]];
      case sram_to_rdram:
      case summercart_buffer_to_rdram:
        p.push_back(sw(t2, t1, 0));  // PI_DRAM_ADDR
        li(p, t3, dma == summercart_buffer_to_rdram ? 0x1FFE0000 : 0x08000000);
        p.push_back(sw(t3, t1, 4));  // PI_CART_ADDR
        p.push_back(addiu(t3, 0, 7));
        p.push_back(sw(t3, t1, 12));  // PI_WR_LEN: 8 bytes to RDRAM
        break;
    }
    p.push_back(jal(CALLEE));
    p.push_back(asm_::NOP);
    out(p, v0);
    finish(p);
    const MachineResult m = all_agree(p, CODE, [dma] {
      // The callee: v0 = 1, then 10 more; the DMA replaces its first two words.
      put_rdram(CALLEE & 0x7FFFFF, {addiu(v0, 0, 1), addiu(v0, v0, 10), jr(ra), asm_::NOP});
      const uint32_t replacement[2] = {addiu(v0, 0, 2), addiu(v0, v0, 20)};
      if (dma == sp_to_rdram) put_dmem(0x800, {replacement[0], replacement[1]});
      if (dma == summercart_buffer_to_rdram)
        std::memcpy(summercart_buffer(), replacement, sizeof replacement);
    });
    EXPECT_EQ(stored(m, 0), 11u) << "dma " << dma;
    EXPECT_NE(stored(m, 1), 11u) << "dma " << dma << ": the new code ran";
  }
  config.core.use_summercart = 0;
}

// A doubleword store (SD, SDC1) that writes code in its second word only flags the page for rebuilding,
// as one into its first word does.
TEST_F(EnginesAgree, ADoublewordStoreIntoCodeChecksBothWords) {
  for (bool fpu : {false, true}) {
    std::vector<uint32_t> p = start();
    p.push_back(jal(CALLEE + 4));  // decodes from the second word on
    p.push_back(asm_::NOP);
    out(p, v0);
    li(p, t0, addiu(v0, 0, 2));  // the new second word; the first stays 0
    li(p, t1, CALLEE);
    if (fpu) {
      p.push_back(dmtc1(t0, 4));
      p.push_back(sdc1(4, t1, 0));
    } else {
      p.push_back(sd(t0, t1, 0));
    }
    p.push_back(jal(CALLEE + 4));
    p.push_back(asm_::NOP);
    out(p, v0);
    finish(p);
    const MachineResult m = all_agree(p, CODE, [] {
      put_rdram(CALLEE & 0x7FFFFF, {asm_::NOP, addiu(v0, 0, 1), jr(ra), asm_::NOP});
    });
    EXPECT_EQ(stored(m, 0), 1u);
    EXPECT_EQ(stored(m, 1), 2u) << (fpu ? "sdc1" : "sd");
  }
}

// A branch in the last word of SP DMEM, of RDRAM or of the ROM image has its delay slot past the memory:
// every engine stops there with the unmapped-fetch report, and no word from behind the memory runs.
TEST_F(EnginesAgree, ABranchWhoseDelaySlotIsPastItsMemoryStopsCleanly) {
  // The ROM image: its last two words hold the code, and nothing follows it on the heap that may be read.
  std::vector<uint32_t> image(0x2000 / 4, 0);
  const struct { uint32_t at; const char* past; } places[] = {
      {0xA4000FF8, "0xa4001000"}, {0x807FFFF8, "0x80800000"}, {0xB0001FF8, "0xb0002000"}};
  for (const auto& place : places) {
    for (uint32_t branch : {beq(0, 0, 4), bne(0, 0, 4), j(2, place.at - 0xF8)}) {
      std::vector<uint32_t> p = start();
      li(p, t0, place.at);
      p.push_back(jr(t0));
      p.push_back(asm_::NOP);
      for (int engine : {2, 0, 1}) {
        const MachineResult m = run_on(engine, p, CODE, [&] {
          const std::vector<uint32_t> code = {addiu(t5, 0, 1), branch};
          if (place.at >> 24 == 0xA4) {
            put_dmem(0xF00, {BREAK});  // the jump's target
            put_dmem(0xFF8, code);
            SP_IMEM[0] = addiu(t5, 0, 0x77);  // the word behind DMEM
          } else if (place.at >> 24 == 0x80) {
            put_rdram(0x7FFF00, {BREAK});
            put_rdram(0x7FFFF8, code);
          } else {
            image.assign(image.size(), 0);
            image[0x1F00 / 4] = BREAK;
            image[0x1FF8 / 4] = code[0];
            image[0x1FFC / 4] = code[1];
            rom = reinterpret_cast<uint8_t*>(image.data());
            rom_size = rom_buffer_size = image.size() * 4;
          }
        });
        SCOPED_TRACE(testing::Message() << "engine " << engine << " at " << std::hex << place.at);
        EXPECT_EQ(m.regs[t5], 1);
        ASSERT_FALSE(m.dialogs.empty());
        EXPECT_NE(m.dialogs.back().find(std::string("Attempted to prefetch unmapped memory at ") + place.past),
                  std::string::npos)
            << m.dialogs.back();
      }
    }
  }
  rom = nullptr;
  rom_size = rom_buffer_size = 0;
}


// Code run through a TLB mapping and through KSEG0, rewritten through KSEG0: the mapped view runs the
// new code too, also when the KSEG0 view was entered (and rebuilt) first.
TEST_F(EnginesAgree, CodeRewrittenUnderATlbMappingIsRunAsWritten) {
  for (bool kseg0_first : {false, true}) {
    std::vector<uint32_t> p = start();
    li(p, t0, 0x00010000);  // the pair 0x00010000-0x00011FFF: data, then the callee's page
    p.push_back(mtc0(t0, 10));
    li(p, t0, 0x100 << 6 | 0x1F);
    p.push_back(mtc0(t0, 2));
    li(p, t0, 0x4 << 6 | 0x1F);
    p.push_back(mtc0(t0, 3));
    p.push_back(mtc0(0, 5));
    p.push_back(addiu(t0, 0, 31));
    p.push_back(mtc0(t0, 0));
    p.push_back(asm_::TLBWI);
    li(p, t3, 0x00011004);
    p.push_back(jalr(31, t3));  // the callee through the mapping
    p.push_back(asm_::NOP);
    out(p, v0);
    li(p, t1, addiu(v0, 0, 2));
    li(p, t2, CALLEE);
    p.push_back(sw(t1, t2, 4));
    if (kseg0_first) {
      p.push_back(jal(CALLEE + 4));
      p.push_back(asm_::NOP);
      out(p, v0);
    }
    p.push_back(jalr(31, t3));
    p.push_back(asm_::NOP);
    out(p, v0);
    finish(p);
    const MachineResult m = all_agree(p, CODE, [] {
      put_rdram(CALLEE & 0x7FFFFF, {asm_::NOP, addiu(v0, 0, 1), jr(ra), asm_::NOP});
    });
    EXPECT_EQ(stored(m, 0), 1u);
    EXPECT_EQ(stored(m, kseg0_first ? 2 : 1), 2u) << (kseg0_first ? "kseg0 first" : "mapped view");
  }
}


// A jump that is the first instruction run on its page runs its body once as its block is built; a TLB
// miss in its delay slot then goes to the handler under the recompiler too, not on to the jump's target.
TEST_F(EnginesAgree, AnExceptionInTheDelaySlotOfTheFirstJumpOfAPageGoesToTheHandler) {
  for (uint32_t slot : {sw(t3, 29, 0x23c8), asm_::SYSCALL}) {
    std::vector<uint32_t> p;
    p.push_back(jal(CALLEE));  // the JR of the boot stub lands here
    p.push_back(slot);
    li(p, s2, DATA);
    finish(p);
    const MachineResult m = all_agree(p, CODE, [] {
      gpr[29] = 0x10000;  // no TLB entry
      put_rdram(CALLEE & 0x7FFFFF, {addiu(v0, 0, 1), jr(ra), asm_::NOP});
    });
    EXPECT_EQ(m.regs[v0], 0) << "the callee did not run";
    EXPECT_EQ(m.data[0x3F8 / 4], 1u);
  }
}

// A branch in the last word of a TLB-mapped page runs its body under every engine, and its delay slot
// from the next page (through a block-end record); an exception there goes to the handler, the branch
// does not take execution on to its target.
TEST_F(EnginesAgree, AnExceptionInADelaySlotOnTheNextMappedPageGoesToTheHandler) {
  for (bool taken : {true, false}) {
    std::vector<uint32_t> p = start();
    li(p, t0, 0x00010FF8);
    p.push_back(jr(t0));
    p.push_back(asm_::NOP);
    const MachineResult m = all_agree(p, CODE, [taken] {
      cop0[CP0_PAGEMASK] = 0;
      cop0[CP0_ENTRYHI] = 0x00010000;
      cop0[CP0_ENTRYLO0] = (0x200u << 6) | 0x7;
      cop0[CP0_ENTRYLO1] = (0x201u << 6) | 0x7;
      tlb_write_entry(0);
      put_rdram(0x200FF8, {addiu(t1, 0, 1), taken ? beq(0, 0, 4) : bne(0, 0, 4)});
      // The slot, then where the handler returns (past the branch), then the branch's target.
      put_rdram(0x201000, {asm_::SYSCALL, addiu(t2, 0, 2), BREAK, asm_::NOP, addiu(t3, 0, 3), BREAK});
    });
    EXPECT_EQ(m.data[0x3F8 / 4], 1u);
    EXPECT_EQ(m.regs[t2], 2) << (taken ? "taken" : "not taken") << ": the handler returned past the branch";
    EXPECT_EQ(m.regs[t3], 0);
  }
}

// A Compare written just behind Count (from a Count read before the last update) queues a COMPARE event
// that the interrupt service takes at once once it looks at the queue again, as it does after an
// exception in a delay slot; the recompiler, whose native delay slots leave for the handler at once,
// looks at it there too.
TEST_F(EnginesAgree, ACompareBehindCountIsServicedAfterAnExceptionInADelaySlotUnderEveryEngine) {
  const std::vector<uint32_t> p = {
      0x401b4800, 0x277b02b0, 0x409b4800, 0x401b4800, 0x3c1a0000, 0x037ad821, 0x277b01a4, 0x409b5800,
      0xdfb00bb0, 0x401b4800, 0x3c1a0000, 0x037ad821, 0x277b0004, 0x409b5800, 0x00000000, 0x240c00c7,
      0x0580ffff, 0x00000000, 0x45010006, 0x0004937c, 0x0c00102b, 0x0000000c, 0x3c076618, 0x34e70698,
      0xafc70038, 0x0800041b, 0x00000000, 0x0000000d};
  const MachineResult m = all_agree(p, CODE, [] {
    gpr[29] = 0x10000;
    gpr[30] = static_cast<int32_t>(CALLEE);
    put_rdram(CALLEE & 0x7FFFFF, std::vector<uint32_t>(43, asm_::NOP));
    put_rdram((CALLEE & 0x7FFFFF) + 0xAC, {jr(ra), asm_::NOP});
    core_Compare = 0xD3B7;
    add_interrupt_event_count(COMPARE_INT, core_Compare);
  });
  EXPECT_EQ(m.data[0x3F8 / 4], 2u);
}

}  // namespace
