// The pure interpreter engine: the loop and its start, delay slots, likely branches, links, idle loops,
// Count at branches, exceptions in delay slots, interrupts with ERET, and the fetch sources.
#include "core/r4300/pure_interp.h"

#include "core/rom.h"
#include "cpu_fixture.h"

using namespace asm_;

namespace {

class PureInterp : public CpuMachine {
 protected:
  void SetUp() override {
    CpuMachine::SetUp();
    quiet_events();
    std::memset(gpr, 0, sizeof gpr);
  }
  // One step of the engine's loop at pure_address.
  void step() {
    ASSERT_TRUE(pure_interp_fetch());
    pure_main_table[pure_opcode >> 26]();
    gpr[0] = 0;
  }
  void start_at(uint32_t address) {
    pure_address = address;
    last_addr = address;
  }
  // Jumps from the boot address to `target` (in t9), then the program there runs.
  static std::vector<uint32_t> jump_to(uint32_t target) {
    return {lui(25, static_cast<int32_t>(target >> 16)), ori(25, 25, static_cast<int32_t>(target & 0xFFFF)),
            r(8, 25, 0, 0), NOP};
  }
};

TEST_F(PureInterp, StartsAtTheBootAddressAndReportsExecuting) {
  bool executing = false;
  params.callbacks.core_executing_changed = [&](bool e) { executing = e; };
  run({addiu(1, 0, 7), BREAK});
  EXPECT_EQ(gpr[1], 7);
  EXPECT_TRUE(executing);
  EXPECT_EQ(std::count(info_log.begin(), info_log.end(), "core_executing: true"), 1);
  ASSERT_EQ(dialogs.size(), 1u);  // BREAK: unimplemented, one report, and the engine ended
  EXPECT_TRUE(stopped_with("NI:0x000d"));
  EXPECT_EQ(pure_address, 0xA4000044u);  // NI does not advance
  EXPECT_EQ(pure_interp_record()->addr, 0xA4000044u);
}

TEST_F(PureInterp, DelaySlotsAndLikelyBranches) {
  run({addiu(1, 0, 1),
       beq(0, 0, 2), addiu(2, 0, 2),   // taken: the slot runs
       addiu(3, 0, 3),                 // skipped
       bne(0, 0, 1), addiu(4, 0, 4),   // not taken: the slot runs, falls through
       i(20, 0, 1, 2), addiu(5, 0, 5),  // BEQL r0, r1 not taken: the slot is nullified
       i(21, 0, 1, 2), addiu(6, 0, 6),  // BNEL taken: the slot runs
       addiu(7, 0, 7),                  // skipped
       BREAK});
  EXPECT_EQ(gpr[2], 2);
  EXPECT_EQ(gpr[3], 0);
  EXPECT_EQ(gpr[4], 4);
  EXPECT_EQ(gpr[5], 0);
  EXPECT_EQ(gpr[6], 6);
  EXPECT_EQ(gpr[7], 0);
}

TEST_F(PureInterp, LinksOfJumpsAndLinkingBranches) {
  put_rdram(0x1000, {j(3, 0x80001100), NOP});                      // JAL
  put_rdram(0x1100, {r(37, 31, 0, 20), regimm(17, 0, 2), NOP, NOP, r(37, 31, 0, 21), BREAK});  // BGEZAL r0
  put_dmem(0x40, jump_to(0x80001000));
  pure_interp_run();
  EXPECT_EQ(static_cast<uint64_t>(gpr[20]), 0xFFFFFFFF80001008u);  // JAL: sign-extended
  EXPECT_EQ(static_cast<uint64_t>(gpr[21]), 0xFFFFFFFF8000110Cu);  // BGEZAL: sign-extended too
  EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(PureInterp, LinkingBranchOnR31DecidesOnItsOldValue) {
  // BLTZAL r31 with r31 negative: links, then branches on the value r31 had before the link.
  put_rdram(0x1000, {addiu(31, 0, -1), regimm(16, 31, 2), addiu(1, 0, 1), addiu(2, 0, 2), addiu(3, 0, 3), BREAK});
  put_dmem(0x40, jump_to(0x80001000));
  pure_interp_run();
  EXPECT_EQ(gpr[1], 1);  // delay slot ran
  EXPECT_EQ(gpr[2], 0);  // branch taken
  EXPECT_EQ(gpr[3], 3);
  EXPECT_EQ(static_cast<uint64_t>(gpr[31]), 0xFFFFFFFF8000100Cu);
  EXPECT_EQ(dialogs.size(), 1u);  // only the final BREAK
}

TEST_F(PureInterp, IdleLoopSkipsCountToTheNextEvent) {
  put_rdram(0x2000, {beq(0, 0, -1), NOP});
  start_at(0x80002000);
  core_Count = 1000;
  add_interrupt_event(PI_INT, 102);
  ASSERT_EQ(next_interrupt, 1102u);
  step();
  EXPECT_EQ(core_Count, 1100u);  // 102 & ~3
  EXPECT_EQ(pure_address, 0x80002000u);
  step();  // 2 left: runs the loop once, passes the event and services it
  EXPECT_EQ(core_Count, 1104u);
  EXPECT_EQ(get_event(PI_INT), 0u);
  EXPECT_EQ(pure_address, 0x80002000u);

  // BGTZ over itself, as every branch: taken with rs = 1 (an endless loop) it skips; not taken with
  // rs = 0 it does not.
  put_rdram(0x2100, {i(7, 1, 0, -1), NOP});
  gpr[1] = 0;
  start_at(0x80002100);
  add_interrupt_event(PI_INT, 1000);
  const uint32_t before = core_Count;
  step();
  EXPECT_EQ(core_Count, before + 4);
  start_at(0x80002100);
  gpr[1] = 1;
  step();
  EXPECT_GT(core_Count, before + 900);
}

TEST_F(PureInterp, UntakenLikelyBranchesCountDifferently) {
  put_rdram(0x3000, {NOP, NOP, NOP, regimm(2, 1, 5), NOP});  // BLTZL r1 (r1 = 1: not taken)
  gpr[1] = 1;
  start_at(0x80003000);
  core_Count = 100;
  for (int k = 0; k < 4; k++) step();
  EXPECT_EQ(core_Count, 100u);  // not counted
  EXPECT_EQ(last_addr, 0x80003014u);
  put_rdram(0x3100, {NOP, NOP, NOP, i(20, 0, 1, 5), NOP});  // BEQL r0, r1: not taken
  start_at(0x80003100);
  for (int k = 0; k < 4; k++) step();
  EXPECT_EQ(core_Count, 100u + 10u);  // (0x14 bytes) / 2
}

TEST_F(PureInterp, ExceptionInTheDelaySlotOfAJal) {
  put_rdram(0x180, {BREAK});
  gpr[31] = 0x1234;
  run({j(3, 0x80004000), SYSCALL});
  EXPECT_EQ(gpr[31], 0x1234);  // no link
  EXPECT_EQ(pure_address, 0x80000180u);
  EXPECT_EQ(core_EPC, 0xA4000040u);  // the jump
  EXPECT_EQ(core_Cause, 0x80000020u);  // BD and the SYSCALL code
  EXPECT_EQ(exception_resume_address, 0u);
}

TEST_F(PureInterp, CompareInterruptTakenAndReturnedWithEret) {
  put_rdram(0x180, {mfc0(17, CP0_CAUSE), mfc0(18, CP0_EPC), mtc0(8, CP0_COMPARE), ERET});
  run({mfc0(8, CP0_COUNT), addiu(8, 8, 100), mtc0(8, CP0_COMPARE),
       mfc0(9, CP0_CAUSE), i(12, 9, 9, 0x8000), beq(9, 0, -3), NOP,  // wait for IP7
       lui(10, 0x3400), ori(10, 10, 0x8001), mtc0(10, CP0_STATUS),   // IE + IM7: taken at once
       addiu(16, 16, 1), BREAK});
  EXPECT_EQ(gpr[16], 1);
  EXPECT_EQ(static_cast<uint32_t>(gpr[17]) & 0x807C, 0x8000u);  // IP7, interrupt code 0
  EXPECT_EQ(static_cast<uint32_t>(gpr[18]), 0xA4000068u);       // the instruction after the MTC0
  EXPECT_EQ(core_Status & CP0_STATUS_EXL, 0u);
  EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(PureInterp, FetchSources) {
  // Uncached RDRAM is a fetch source as cached RDRAM is; past the 8 MiB of RDRAM nothing is.
  put_rdram(0x1000, {addiu(5, 0, 5), BREAK});
  run(jump_to(0xA0001000));
  EXPECT_EQ(gpr[5], 5);
  EXPECT_EQ(dialogs.size(), 1u);  // the BREAK
  dialogs.clear();
  r4300_fault_stop = 0;
  run(jump_to(0xA0800000));
  EXPECT_TRUE(stopped_with("Attempted to prefetch unmapped memory at 0xa0800000"));
  EXPECT_EQ(dialogs.size(), 1u);

  // The cartridge: 0xB0000004 fetches ROM offset 4; past the image is unmapped, as is 0xB0000000.
  std::vector<uint32_t> image(0x2000 / 4, 0);
  image[1] = addiu(1, 0, 42);
  image[2] = BREAK;
  rom = reinterpret_cast<uint8_t*>(image.data());
  rom_size = rom_buffer_size = 0x2000;
  for (uint32_t target : {0xB0000004u, 0xB0002000u, 0xB0000000u}) {
    dialogs.clear();
    r4300_fault_stop = 0;
    gpr[1] = 0;
    run(jump_to(target));
    if (target == 0xB0000004u) {
      EXPECT_EQ(gpr[1], 42);
      EXPECT_TRUE(stopped_with("NI:"));
    } else {
      EXPECT_TRUE(stopped_with("Attempted to prefetch unmapped memory")) << std::hex << target;
    }
    EXPECT_EQ(dialogs.size(), 1u);
  }
  rom = nullptr;
  rom_size = rom_buffer_size = 0;
}

TEST_F(PureInterp, Cop1UnusableInsideTheEngine) {
  put_rdram(0x180, {BREAK});
  core_Status = 0x04000000;
  run({0x44815000});  // MTC1 with CU1 clear
  EXPECT_EQ(core_Cause, 0x1000002Cu);
  EXPECT_EQ(core_EPC, 0xA4000040u);
}

}  // namespace
