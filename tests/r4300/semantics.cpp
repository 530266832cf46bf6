// Integer and COP0 semantics, one instruction at a time through the pure interpreter's dispatch.
#include "core/r4300/decoder.h"
#include "cpu_fixture.h"

using namespace asm_;

namespace {

// Instructions are handed straight to the handlers: no fetch takes place, so nothing has to be
// stored at pure_address. A test seeds registers and memory, calls exec for each word and reads
// the globals back. State carries over between exec calls within one test, which the
// multi-instruction sequences below depend on.
class Semantics : public CpuMachine {
 protected:
  void SetUp() override {
    CpuMachine::SetUp();
    quiet_events();
    pure_address = 0x80000000;
    // Equal to pure_address, so a test begins with no distance between the two; a test that moves
    // one and cares about Count must line them up again.
    last_addr = pure_address;
  }
  // Executes one instruction word as the engine's loop does.
  void exec(uint32_t word) {
    // The order matters: the operand fields have to be decoded from the word before its handler
    // runs. The top six bits pick the handler, so SPECIAL, REGIMM and the coprocessor groups go
    // through their own entry of the table.
    pure_opcode = word;
    core_decode_instruction(word);
    pure_main_table[word >> 26]();
    // A handler may write its result to r0; clearing it here means the next instruction reads zero
    // again.
    gpr[0] = 0;
  }
  // Lets a signed register be compared with an unsigned hex literal as a plain 64-bit pattern.
  static uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }
};

struct AluCase {
  const char* what;
  uint32_t word;
  // Signed like gpr, so a literal with bit 63 set needs a cast: brace initialisation rejects the
  // narrowing.
  int64_t rs, rt;  // in r1 and r2
  uint64_t expect;  // in r3
};

TEST_F(Semantics, AluTable) {
  // 32-bit operations must leave a sign-extended word: 0x7FFFFFFF + 1 is 0x80000000, stored as
  // 0xFFFFFFFF80000000. Variable shifts mask their count: SLLV by 33 shifts by 33 & 31 = 1, so 1
  // becomes 2, while DSLLV by 127 shifts by 127 & 63 = 63. The *32 forms add 32 to sa, so DSRA32
  // with 31 shifts by 63.
  const AluCase cases[] = {
      {"ADDIU -1", addiu(3, 0, -1), 0, 0, 0xFFFFFFFFFFFFFFFF},
      {"ADDI behaves as ADDIU (no trap)", i(8, 1, 3, 1), 0x7FFFFFFF, 0, 0xFFFFFFFF80000000},
      {"ADD 0x7FFFFFFF+1 wraps, no trap", r(32, 1, 2, 3), 0x7FFFFFFF, 1, 0xFFFFFFFF80000000},
      {"ADDU ignores upper halves", r(33, 1, 2, 3), 0x100000001, 0x200000002, 3},
      {"SUB wraps sign-extended", r(34, 1, 2, 3), 0, 1, 0xFFFFFFFFFFFFFFFF},
      {"DADD 64-bit", r(44, 1, 2, 3), 0x7FFFFFFFFFFFFFFF, 1, 0x8000000000000000},
      {"DSUBU", r(47, 1, 2, 3), 0, 1, 0xFFFFFFFFFFFFFFFF},
      {"DADDI sign-extends imm", i(24, 1, 3, -2), 0x100000000, 0, 0xFFFFFFFE},
      {"LUI 0x8000", lui(3, 0x8000), 0, 0, 0xFFFFFFFF80000000},
      {"ORI keeps upper bits", ori(3, 1, 0x1234), static_cast<int64_t>(0xFFFFFFFF80000000), 0, 0xFFFFFFFF80001234},
      {"ANDI clears upper bits", i(12, 1, 3, 0xFFFF), -1, 0, 0xFFFF},
      {"XORI", i(14, 1, 3, 0x00FF), 0x0F0F, 0, 0x0FF0},
      {"SLTI signed", i(10, 1, 3, 0), -1, 0, 1},
      {"SLTIU compares sign-extended imm unsigned", i(11, 1, 3, -1), 5, 0, 1},
      {"SLT", r(42, 1, 2, 3), -5, 3, 1},
      {"SLTU", r(43, 1, 2, 3), -5, 3, 0},
      {"AND", r(36, 1, 2, 3), 0xFF00FF, 0x0FF0, 0xF0},
      {"NOR", r(39, 1, 2, 3), 0, 0, 0xFFFFFFFFFFFFFFFF},
      {"SLL 0 sign-extends 32-bit", r(0, 0, 2, 3, 0), 0, 0x0000000180000000, 0xFFFFFFFF80000000},
      {"SRL on low 32 bits", r(2, 0, 2, 3, 4), 0, static_cast<int64_t>(0xFFFFFFFF80000000), 0x08000000},
      {"SRA arithmetic 32-bit", r(3, 0, 2, 3, 4), 0, static_cast<int64_t>(0xFFFFFFFF80000000), 0xFFFFFFFFF8000000},
      {"SLLV uses 5 bits of rs", r(4, 1, 2, 3), 33, 1, 2},
      {"SRAV", r(7, 1, 2, 3), 31, static_cast<int64_t>(0x80000000), 0xFFFFFFFFFFFFFFFF},
      {"DSLL", r(56, 0, 2, 3, 4), 0, 1, 16},
      {"DSRA32 sa 31 shifts 63", r(63, 0, 2, 3, 31), 0, static_cast<int64_t>(0x8000000000000000), 0xFFFFFFFFFFFFFFFF},
      {"DSRL32", r(62, 0, 2, 3, 0), 0, static_cast<int64_t>(0x8000000000000000), 0x80000000},
      {"DSLL32", r(60, 0, 2, 3, 1), 0, 1, 0x200000000},
      {"DSLLV uses 6 bits", r(20, 1, 2, 3), 64 + 63, 1, 0x8000000000000000},
      {"DSRAV", r(23, 1, 2, 3), 4, -256, 0xFFFFFFFFFFFFFFF0},
      {"DSRLV", r(22, 1, 2, 3), 60, -1, 0xF},
  };
  for (const AluCase& c : cases) {
    gpr[1] = c.rs;
    gpr[2] = c.rt;
    // A marker that no row expects, so a handler that writes nothing fails instead of passing on
    // the previous row's result.
    gpr[3] = 0x5555;
    exec(c.word);
    EXPECT_EQ(u(gpr[3]), c.expect) << c.what;
    EXPECT_EQ(pure_address, 0x80000004u) << c.what;
    // Each exec moves the address on by 4; putting it back lets every row check against the same
    // 0x80000004.
    pure_address = 0x80000000;
  }
}

TEST_F(Semantics, DestinationR0StaysZero) {
  for (uint32_t word : {addiu(0, 0, 5), lui(0, 0x1234), r(33, 1, 1, 0), r(0, 0, 1, 0, 3), lw(0, 0, 0x10)}) {
    // Nonzero, so the ADDU and the SLL have a nonzero result to discard: 7 + 7 = 14 and 7 << 3 =
    // 56.
    gpr[1] = 7;
    exec(word);
    EXPECT_EQ(gpr[0], 0) << std::hex << word;
  }
}

struct MulDivCase {
  const char* what;
  unsigned funct;
  int64_t rs, rt;
  uint64_t hi, lo;
};

TEST_F(Semantics, MultiplyDivideTable) {
  // Quotients go to lo and truncate toward zero; remainders go to hi with the dividend's sign: -7
  // / 2 gives lo = -3, hi = -1. 32-bit forms sign-extend each half separately, so MULTU's product
  // 0xFFFFFFFE00000001 has hi = 0xFFFFFFFFFFFFFFFE. The minimum / -1 rows are there because that
  // quotient does not fit, and the same division in C++ is undefined.
  const MulDivCase cases[] = {
      {"MULT -2*3", 24, -2, 3, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFA},
      {"MULTU max*max", 25, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFE, 1},
      {"DMULT -1*1", 28, -1, 1, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
      {"DMULT 2^62*4", 28, int64_t{1} << 62, 4, 1, 0},
      {"DMULTU max*2", 29, -1, 2, 1, 0xFFFFFFFFFFFFFFFE},
      {"DIV -7/2", 26, -7, 2, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFD},
      {"DIVU", 27, 0xFFFFFFFF, 2, 1, 0x7FFFFFFF},
      {"DIV INT32_MIN/-1 gives the dividend", 26, INT32_MIN, -1, 0, 0xFFFFFFFF80000000},
      {"DDIV INT64_MIN/-1 gives the dividend", 30, INT64_MIN, -1, 0, 0x8000000000000000},
      {"DDIV", 30, -100, 7, 0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFF2},
      {"DDIVU", 31, -1, 16, 15, 0x0FFFFFFFFFFFFFFF},
  };
  for (const MulDivCase& c : cases) {
    gpr[1] = c.rs;
    gpr[2] = c.rt;
    // rd is 0 because these instructions have no general destination register.
    exec(r(c.funct, 1, 2, 0));
    EXPECT_EQ(u(hi), c.hi) << c.what;
    EXPECT_EQ(u(lo), c.lo) << c.what;
  }
}

TEST_F(Semantics, DivisionByZeroWritesNothingAndLogs) {
  const std::pair<unsigned, const char*> divs[] = {{26, "div"}, {27, "divu"}, {30, "ddiv"}, {31, "ddivu"}};
  for (auto [funct, text] : divs) {
    // Distinct nonzero values, so a write to either register, or a swap of the two, shows up.
    hi = 11;
    lo = 22;
    gpr[1] = 5;
    gpr[2] = 0;
    // Emptied on each pass so that the single entry checked below belongs to this division.
    info_log.clear();
    exec(r(funct, 1, 2, 0));
    EXPECT_EQ(hi, 11);
    EXPECT_EQ(lo, 22);
    ASSERT_EQ(info_log.size(), 1u);
    EXPECT_EQ(info_log[0], text);
  }
}

TEST_F(Semantics, HiLoMoves) {
  gpr[1] = -3;
  exec(r(17, 1, 0, 0));  // MTHI
  exec(r(19, 1, 0, 0));  // MTLO
  exec(r(16, 0, 0, 4));  // MFHI r4
  exec(r(18, 0, 0, 5));  // MFLO r5
  EXPECT_EQ(gpr[4], -3);
  EXPECT_EQ(gpr[5], -3);
}

TEST_F(Semantics, LoadsOfEveryWidth) {
  // Emulated bytes 80 01 02 83 | 84 85 86 87 at RDRAM 0x100.
  rdram[0x100 / 4] = 0x80010283;
  // RDRAM is held as words indexed by address / 4, with the lowest emulated address in the most
  // significant byte. LB at +0 therefore reads 0x80 and LH at +2 reads 0x0283.
  rdram[0x104 / 4] = 0x84858687;
  // The cast makes the assignment sign-extend, giving the 64-bit form of a KSEG0 address,
  // 0xFFFFFFFF80000100.
  gpr[1] = static_cast<int32_t>(0x80000100);
  struct {
    uint32_t word;
    uint64_t expect;
  } cases[] = {
      {i(32, 1, 3, 0), 0xFFFFFFFFFFFFFF80},  // LB
      {i(36, 1, 3, 0), 0x80},                // LBU
      {i(32, 1, 3, 1), 0x01},                // LB
      {i(33, 1, 3, 2), 0x0283},              // LH
      {i(33, 1, 3, 0), 0xFFFFFFFFFFFF8001},  // LH
      {i(37, 1, 3, 0), 0x8001},              // LHU
      {i(35, 1, 3, 0), 0xFFFFFFFF80010283},  // LW
      {i(39, 1, 3, 0), 0x80010283},          // LWU
      {i(55, 1, 3, 0), 0x8001028384858687},  // LD
  };
  for (auto& c : cases) {
    exec(c.word);
    EXPECT_EQ(u(gpr[3]), c.expect) << std::hex << c.word;
    EXPECT_EQ(pure_address, 0x80000004u);
    pure_address = 0x80000000;
  }
}

TEST_F(Semantics, UnalignedWordLoads) {
  rdram[0x100 / 4] = 0x11223344;
  rdram[0x104 / 4] = 0x55667788;
  gpr[1] = static_cast<int32_t>(0x80000100);
  // LWL at +1 then LWR at +4 assembles the four bytes from +1, sign-extended.
  gpr[3] = 0;
  // LWL puts 22 33 44 on top, giving 0x22334400; LWR at +4 then replaces only the low byte with
  // 55. Bit 31 of the result is clear, so the upper half is zero.
  exec(i(34, 1, 3, 1));
  exec(i(38, 1, 3, 4));
  EXPECT_EQ(u(gpr[3]), 0x22334455u);
  gpr[3] = static_cast<int64_t>(0xAAAAAAAAAAAAAAAA);
  exec(i(38, 1, 3, 0));  // LWR k=0 replaces only the low byte, keeps the upper half
  EXPECT_EQ(u(gpr[3]), 0xAAAAAAAAAAAAAA11u);
  exec(i(38, 1, 3, 3));  // LWR k=3: the whole word, sign-extended
  EXPECT_EQ(u(gpr[3]), 0x11223344u);
  gpr[3] = 0x7F;
  exec(i(34, 1, 3, 3));  // LWL k=3: one byte on top, the low 24 bits kept
  EXPECT_EQ(u(gpr[3]), 0x4400007Fu);
  gpr[3] = 0;
  // LDL at +2 places the six bytes 33 to 88 on top; the LDR then fills the low two bytes from
  // 0x108 and 0x109.
  exec(i(26, 1, 3, 2));  // LDL k=2
  exec(i(27, 1, 3, 9));  // LDR at +9 (k=1 of the next doubleword, which is 0)
  EXPECT_EQ(u(gpr[3]), 0x3344556677880000u);
}

TEST_F(Semantics, StoresOfEveryWidthAndPartialStores) {
  gpr[1] = static_cast<int32_t>(0x80000200);
  gpr[2] = static_cast<int64_t>(0x0102030405060708);
  // SB writes 08 at +0 and SH writes 07 08 at +2; the byte at +1 keeps its zero, hence 0x08000708.
  exec(i(40, 1, 2, 0));  // SB
  exec(i(41, 1, 2, 2));  // SH
  EXPECT_EQ(rdram[0x200 / 4], 0x08000708u);
  exec(i(63, 1, 2, 8));  // SD
  EXPECT_EQ(rdram[0x208 / 4], 0x01020304u);
  EXPECT_EQ(rdram[0x20C / 4], 0x05060708u);

  rdram[0x210 / 4] = 0xAABBCCDD;
  gpr[2] = 0x11223344;
  exec(i(42, 1, 2, 0x13));  // SWL k=3: one byte (rt bits 31-24)
  EXPECT_EQ(rdram[0x210 / 4], 0xAABBCC11u);
  // Restored before each partial store, because the expected word includes the bytes the store
  // must leave alone.
  rdram[0x210 / 4] = 0xAABBCCDD;
  exec(i(42, 1, 2, 0x11));  // SWL k=1
  EXPECT_EQ(rdram[0x210 / 4], 0xAA112233u);
  rdram[0x210 / 4] = 0xAABBCCDD;
  exec(i(46, 1, 2, 0x10));  // SWR k=0: merge, the low byte of rt on top
  EXPECT_EQ(rdram[0x210 / 4], 0x44BBCCDDu);
  exec(i(46, 1, 2, 0x13));  // SWR k=3: the whole word
  EXPECT_EQ(rdram[0x210 / 4], 0x11223344u);

  rdram[0x218 / 4] = 0xAAAAAAAA;
  rdram[0x21C / 4] = 0xBBBBBBBB;
  gpr[2] = static_cast<int64_t>(0x0102030405060708);
  // The top six bytes of rt go to 0x21A through 0x21F, crossing from one RDRAM word into the next;
  // the two bytes before them stay AA.
  exec(i(44, 1, 2, 0x1A));  // SDL k=2
  EXPECT_EQ(rdram[0x218 / 4], 0xAAAA0102u);
  EXPECT_EQ(rdram[0x21C / 4], 0x03040506u);
  exec(i(45, 1, 2, 0x18));  // SDR k=0: the low byte of rt on top
  EXPECT_EQ(rdram[0x218 / 4], 0x08AA0102u);
}

TEST_F(Semantics, LoadLinkedStoreConditional) {
  gpr[1] = static_cast<int32_t>(0x80000300);
  rdram[0x300 / 4] = 5;
  exec(i(48, 1, 3, 0));  // LL
  EXPECT_EQ(ll_bit, 1u);
  // r3 is both the value SC stores and the place its success flag lands, so it has to be reloaded
  // before each SC.
  gpr[3] = 9;
  exec(i(56, 1, 3, 0));  // SC succeeds
  EXPECT_EQ(gpr[3], 1);
  EXPECT_EQ(rdram[0x300 / 4], 9u);
  gpr[3] = 10;
  exec(i(56, 1, 3, 0));  // a second SC without LL fails
  EXPECT_EQ(gpr[3], 0);
  EXPECT_EQ(rdram[0x300 / 4], 9u);
  exec(i(48, 1, 3, 0));
  core_Status |= CP0_STATUS_EXL;
  // ERET leaves the exception level set above and resumes at EPC, so this brings execution back to
  // the start address.
  core_EPC = 0x80000000;
  exec(ERET);  // ERET between LL and SC makes the SC fail
  gpr[3] = 11;
  exec(i(56, 1, 3, 0));
  EXPECT_EQ(gpr[3], 0);
}

TEST_F(Semantics, Mfc0Mtc0RegisterRules) {
  struct {
    unsigned reg;
    uint32_t write, expect;
  } cases[] = {
      {CP0_ENTRYHI, 0xFFFFFFFF, 0xFFFFE0FF}, {CP0_TAGHI, 0x1234, 0},         {CP0_TAGLO, 0xFFFFFFFF, 0x0FFFFFC0},
      {CP0_ENTRYLO0, 0xFFFFFFFF, 0x3FFFFFFF}, {CP0_PAGEMASK, 0xFFFFFFFF, 0x01FFE000},
      {CP0_EPC, 0x80001234, 0x80001234},     {CP0_BADVADDR, 0x1234, 0xFFFFFFFF},
  };
  for (auto& c : cases) {
    gpr[1] = static_cast<int32_t>(c.write);
    exec(mtc0(1, c.reg));
    EXPECT_EQ(cop0[c.reg], c.expect) << "register " << c.reg;
  }
  cop0[CP0_CONTEXT] = 0x007FFFF0;
  gpr[1] = -1;
  exec(mtc0(1, CP0_CONTEXT));  // only PTEBase is written
  EXPECT_EQ(cop0[CP0_CONTEXT], 0xFFFFFFF0u);
  gpr[1] = 5;
  exec(mtc0(1, CP0_WIRED));
  // Writing Wired also sets Random back to its upper bound, 31.
  EXPECT_EQ(cop0[CP0_RANDOM], 31u);
  cop0[CP0_EPC] = 0x80000010;
  exec(mfc0(4, CP0_EPC));
  EXPECT_EQ(u(gpr[4]), 0xFFFFFFFF80000010u);  // sign-extended
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(Semantics, Cop0FaultsStopOnce) {
  gpr[1] = 1;
  exec(mtc0(1, CP0_CAUSE));  // nonzero Cause write: refused
  EXPECT_TRUE(stopped_with("MTC0 core_rrt != 0 Cause"));
  EXPECT_EQ(pure_address, 0x80000004u);  // the instruction still completes
  exec(mfc0(4, CP0_RANDOM));               // a second fault while stopping: no second dialog
  EXPECT_EQ(dialogs.size(), 1u);
  // The stop flag is what holds back a second dialog, so it must be cleared by hand before the
  // next fault can be observed.
  r4300_fault_stop = 0;
  dialogs.clear();
  exec(mtc0(1, 21));
  EXPECT_TRUE(stopped_with("Unknown mtc0 write to 21"));
  r4300_fault_stop = 0;
  gpr[1] = 0;
  // Branch-delay bit, all eight pending bits and the exception code are set, so a bit that
  // survives the write would be seen.
  core_Cause = 0x8000FF7C;
  exec(mtc0(1, CP0_CAUSE));  // Cause of 0 clears every bit, pending interrupts included
  EXPECT_EQ(core_Cause, 0u);
}

TEST_F(Semantics, StatusWriteRepointsFpuViewsOnlyOnFrChange) {
  fpr[0] = 0x1111111122222222;
  fpr[1] = 0x3333333344444444;
  // Assigned directly, not through MTC0, so the write of 0x30000000 below is seen as bit 26 (FR)
  // going from 1 to 0.
  core_Status = 0x34000000;  // FR set
  gpr[1] = 0x30000000;       // FR clear, interrupts off
  exec(mtc0(1, CP0_STATUS));
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(fpr_single[1]), 0x11111111u);  // upper half of slot 0
  EXPECT_EQ(fpr_double[2], reinterpret_cast<double*>(&fpr[1]));
  EXPECT_EQ(fpr[0], 0x1111111122222222u);  // no register contents move
  float* before = fpr_single[1];
  exec(mtc0(1, CP0_STATUS));  // FR unchanged: the tables stay
  EXPECT_EQ(fpr_single[1], before);
  gpr[1] = 0x34000000;
  exec(mtc0(1, CP0_STATUS));
  // With FR set again, single register 1 is the low half of its own slot 1, no longer the upper
  // half of slot 0.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(fpr_single[1]), 0x44444444u);
}

TEST_F(Semantics, CompareWriteQueuesOneEventAndClearsIp7) {
  core_Count = 1000;
  core_Cause |= CP0_CAUSE_IP7;
  gpr[1] = 2000;
  exec(mtc0(1, CP0_COMPARE));
  gpr[1] = 3000;
  exec(mtc0(1, CP0_COMPARE));
  EXPECT_EQ(get_event(COMPARE_INT), 3000u);
  EXPECT_EQ(core_Cause & CP0_CAUSE_IP7, 0u);
  int compares = 0;
  uint8_t buf[EVENT_QUEUE_MAX_BYTES];
  const size_t n = save_eventqueue_infos(buf);
  // Queue entries are saved as 8-byte records starting with the event type; the bound skips a
  // shorter tail. Two Compare writes must leave one record, the second replacing the first.
  for (size_t k = 0; k + 8 <= n; k += 8) compares += buf[k] == COMPARE_INT;
  EXPECT_EQ(compares, 1);
}

TEST_F(Semantics, CountWriteKeepsTheCountSinceReset) {
  core_Count = 5000;
  last_addr = pure_address;
  count_carry = 0;
  add_interrupt_event(VI_INT, 700);
  gpr[1] = 0;
  exec(mtc0(1, CP0_COUNT));
  EXPECT_EQ(core_Count, 0u);
  // Old Count minus new Count, 5000 - 0, is carried over, so the total since reset is not lost.
  // The VI event, due at 5700, moves back by the same amount to 700.
  EXPECT_EQ(count_carry, 5000u);
  EXPECT_EQ(get_event(VI_INT), 700u);  // events keep their distance from Count
}

TEST_F(Semantics, TeqStopsOnlyWhenEqual) {
  gpr[1] = 3;
  gpr[2] = 4;
  exec(r(52, 1, 2, 0));
  EXPECT_TRUE(dialogs.empty());
  gpr[2] = 3;
  exec(r(52, 1, 2, 0));
  EXPECT_TRUE(stopped_with("trap exception in teq"));
  // Two TEQs have run, each advancing by 4: the taken trap stops emulation without going to an
  // exception vector.
  EXPECT_EQ(pure_address, 0x80000008u);
}

TEST_F(Semantics, SyscallEntersTheGeneralException) {
  core_Status = 0x34000000;
  core_Cause = 0xFFFF;
  exec(SYSCALL);
  // Exception code 8 shifted left by 2. Cause was seeded with 0xFFFF to show that it is replaced,
  // not ORed into.
  EXPECT_EQ(core_Cause, 0x20u);
  EXPECT_EQ(core_EPC, 0x80000000u);
  EXPECT_EQ(pure_address, 0x80000180u);
  EXPECT_TRUE(core_Status & CP0_STATUS_EXL);
}

TEST_F(Semantics, Cop1UnusableRaisesTheException) {
  core_Status = 0x04000000;  // CU1 clear
  exec(0x44000000);          // MFC1
  // Coprocessor number 1 in bits 29-28 (0x10000000) plus exception code 11 shifted left by 2
  // (0x2C).
  EXPECT_EQ(core_Cause, 0x1000002Cu);
  EXPECT_EQ(pure_address, 0x80000180u);
  EXPECT_EQ(core_EPC, 0x80000000u);
}

}  // namespace
