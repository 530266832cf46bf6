// Blocks: building from each entry point, the stop rules at and past the page end, the page end of a
// TLB-mapped page, the content hash that keeps the blocks of a page the TLB maps back unchanged, the
// store check, recompile requests, and the end of RDRAM.
#include "cached_fixture.h"
#include "core/r4300/r4300_requests.h"

using namespace asm_;

namespace {

class BlockRules : public CachedMachine {
 protected:
  static void fill_rdram(uint32_t offset, uint32_t words, uint32_t word) {
    for (uint32_t k = 0; k < words; k++) rdram[offset / 4 + k] = word;
  }
  // Maps virtual 0x00010000-0x00011FFF onto physical 0x00200000-0x00201FFF (entry 0, valid, dirty, global).
  static void map_low_pages(uint32_t entry_hi = 0x00010000) {
    cop0[CP0_PAGEMASK] = 0;
    cop0[CP0_ENTRYHI] = entry_hi;
    cop0[CP0_ENTRYLO0] = (0x200u << 6) | 0x7;
    cop0[CP0_ENTRYLO1] = (0x201u << 6) | 0x7;
    tlb_write_entry(0);
  }
};

TEST_F(BlockRules, EachEntryPointBuildsFromItsWordOnward) {
  constexpr uint32_t PAGE = 0x80002000;
  fill_rdram(0x2000, 1024, addiu(1, 1, 1));
  rdram[0x2000 / 4 + 200] = jump(0x80009000);  // ends the run after its delay slot
  start_cached_at(PAGE + 100 * 4);
  step();
  EXPECT_EQ(record_of(PAGE, 100).body, ADDIU);
  EXPECT_EQ(record_of(PAGE, 200).body, J_FAR);
  EXPECT_EQ(record_of(PAGE, 201).body, ADDIU);
  EXPECT_EQ(record_of(PAGE, 202).body, core_not_compiled);
  EXPECT_EQ(record_of(PAGE, 10).body, core_not_compiled);
  EXPECT_EQ(record_of(PAGE, 99).body, core_not_compiled);

  enter(PAGE + 10 * 4);  // the page is not flagged: no preparation, the first build stays
  EXPECT_EQ(record_of(PAGE, 100).body, ADDIU);
  step();
  EXPECT_EQ(record_of(PAGE, 10).body, ADDIU);
  EXPECT_EQ(record_of(PAGE, 99).body, ADDIU);
  EXPECT_EQ(record_of(PAGE, 9).body, core_not_compiled);
  EXPECT_EQ(record_of(PAGE, 202).body, core_not_compiled);
}

TEST_F(BlockRules, StraightLineCodeRunsIntoTheSpareRecordsUpToRecord1278) {
  constexpr uint32_t PAGE = 0x80003000;
  fill_rdram(0x3000, 2048, addiu(1, 1, 1));
  start_cached_at(PAGE);
  step();
  EXPECT_EQ(record_of(PAGE, 1278).body, ADDIU);
  EXPECT_EQ(record_of(PAGE, 1278).addr, PAGE + 1278 * 4);
  EXPECT_EQ(record_of(PAGE, 1279).body, core_block_end);
  EXPECT_EQ(record_of(PAGE, 1279).addr, PAGE + 1279 * 4);
  for (int k = 1; k < 1279; k++) step();
  EXPECT_EQ(gpr[1], 1279);
  step();  // the block end enters the next page at the word after record 1278 and runs it
  EXPECT_EQ(gpr[1], 1280);
  EXPECT_EQ(current_block, block_table[(PAGE + 0x1000) >> 12]);
  EXPECT_EQ(PC->addr, PAGE + 1280 * 4);
}

TEST_F(BlockRules, JumpInTheLastWordTakesItsDelaySlotFromTheNextPage) {
  constexpr uint32_t PAGE = 0x80005000;
  fill_rdram(0x5000 + 1020 * 4, 8, addiu(2, 2, 1));
  rdram[0x5000 / 4 + 1023] = jump(0x80007000);
  rdram[0x7000 / 4] = BREAK;
  start_cached_at(PAGE + 1020 * 4);
  step();
  EXPECT_EQ(record_of(PAGE, 1023).body, J_FAR);
  EXPECT_EQ(record_of(PAGE, 1024).body, ADDIU);  // the next page's first word, decoded into this block
  EXPECT_EQ(record_of(PAGE, 1025).body, core_block_end);
  EXPECT_EQ(record_of(PAGE, 1026).body, core_block_end);
  EXPECT_EQ(record_of(PAGE, 1026).addr, PAGE + 1026 * 4);
  for (int k = 0; k < 4; k++) step();
  EXPECT_EQ(gpr[2], 4);  // three before the jump and its delay slot
  EXPECT_EQ(PC->addr, 0x80007000u);
}

TEST_F(BlockRules, BranchInTheLastWordOfAMappedPageRunsItsSlotOnTheNextPage) {
  // A mapped page ends its runs at the page end: the slot runs through the block end, and the branch
  // then finishes at its target or at branch + 8.
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken);
    auto setup = [&] {
      map_low_pages();
      put_rdram(0x200FF8, {addiu(1, 0, 1), taken ? beq(0, 0, 4) : bne(0, 0, 4)});
      put_rdram(0x201000, {addiu(2, 0, 5), addiu(3, 0, 1), BREAK, asm_::NOP, BREAK});
    };
    const MachineResult pure = run_engine(2, 0x00010FF8, setup);
    const MachineResult cached = run_engine(0, 0x00010FF8, setup);
    EXPECT_EQ(cached, pure);
    EXPECT_EQ(cached.regs[2], 5);
    EXPECT_EQ(cached.regs[3], taken ? 0 : 1);
    EXPECT_EQ(cached.final_address, taken ? 0x00011010u : 0x00011008u);
  }
  // The records of the mapped page: the far branch in the last word, then two block-end records.
  map_low_pages();
  put_rdram(0x200FF8, {addiu(1, 0, 1), beq(0, 0, 4)});
  start_cached_at(0x00010FF8);
  step();
  EXPECT_EQ(record_of(0x00010000, 1023).body, BEQ_FAR);
  EXPECT_EQ(record_of(0x00010000, 1024).body, core_block_end);
  EXPECT_EQ(record_of(0x00010000, 1025).body, core_block_end);
  // The physical words that the mapped page decoded count as decoded code.
  EXPECT_EQ(record(0x80200FF8).body, core_not_compiled_mapped);
  EXPECT_EQ(record(0x80200FF0).body, core_not_compiled);
}

TEST_F(BlockRules, UnchangedCodeMappedBackKeepsItsBlocks) {
  map_low_pages();
  put_rdram(0x200000, {addiu(1, 1, 1), addiu(1, 1, 1), BREAK});
  start_cached_at(0x00010000);
  step();
  ASSERT_EQ(invalid_pages[0x10], 0);
  ASSERT_EQ(record_of(0x00010000, 0).body, ADDIU);

  map_low_pages(0x00050000);  // the entry moves away: the page leaves the TLB and is flagged
  EXPECT_EQ(invalid_pages[0x10], 1);
  EXPECT_NE(block_table[0x10]->content_hash, 0u);
  map_low_pages();  // and comes back with the same code: the flag is cleared, the records kept
  EXPECT_EQ(invalid_pages[0x10], 0);
  EXPECT_EQ(record_of(0x00010000, 0).body, ADDIU);

  map_low_pages(0x00050000);
  rdram[0x200004 / 4] = addiu(1, 1, 2);  // changed while unmapped
  map_low_pages();
  EXPECT_EQ(invalid_pages[0x10], 1);
  enter(0x00010000);  // entering it prepares it again
  EXPECT_EQ(record_of(0x00010000, 0).body, core_not_compiled);
}

TEST_F(BlockRules, StoresFlagOnlyPagesWhoseWordHoldsDecodedCode) {
  constexpr uint32_t PAGE = 0x80004000;
  fill_rdram(0x4000, 64, addiu(1, 1, 1));
  rdram[0x4000 / 4 + 20] = jump(0x80009000);
  start_cached_at(PAGE + 8);
  step();
  // A store into a word no record decoded (before the entry, or after the run) leaves the flag.
  put_rdram(0x9000, {sw(0, 8, 0)});
  for (uint32_t address : {PAGE, PAGE + 4, PAGE + 22 * 4}) {
    gpr[8] = static_cast<int32_t>(address);
    enter(0x80009000);
    step();
    EXPECT_EQ(invalid_pages[PAGE >> 12], 0) << std::hex << address;
  }
  ASSERT_NE(block_table[PAGE >> 12], nullptr);
  gpr[8] = static_cast<int32_t>(PAGE + 12);
  enter(0x80009000);
  step();
  EXPECT_EQ(invalid_pages[PAGE >> 12], 1);
  EXPECT_EQ(record(PAGE + 8).body, ADDIU);  // the running records stay until the page is entered
  // A store through the KSEG1 alias of a word decoded through KSEG0 flags the KSEG0 page too.
  enter(PAGE + 8);
  step();
  ASSERT_EQ(invalid_pages[PAGE >> 12], 0);
  gpr[8] = static_cast<int32_t>(PAGE + 0x20000000 + 16);
  enter(0x80009000);
  step();
  EXPECT_EQ(invalid_pages[PAGE >> 12], 1);
  // The KSEG1 alias is flagged when the page is next entered through it.
  invalid_pages[(PAGE + 0x20000000) >> 12] = 0;
  enter(PAGE + 0x20000000);
  EXPECT_EQ(record(PAGE + 8).body, core_not_compiled);  // the KSEG0 twin was prepared with it
}

TEST_F(BlockRules, RecompileRequestsRunOnTheEmulationThreadsSafePoint) {
  constexpr uint32_t PAGE = 0x80006000;
  fill_rdram(0x6000, 16, addiu(1, 1, 1));
  rdram[0x6000 / 4 + 16] = jump(0x80009000);
  start_cached_at(PAGE);
  step();
  ASSERT_EQ(record_of(PAGE, 4).body, ADDIU);

  rdram[0x6000 / 4 + 4] = ori(1, 1, 1);
  r4300_requests_open();  // an engine runs: requests wait for its next safe point
  core_vr_recompile(PAGE + 16);
  EXPECT_EQ(record_of(PAGE, 4).body, ADDIU);
  r4300_service_requests();
  EXPECT_EQ(record_of(PAGE, 4).body, ORI);  // rebuilt from that word to the next stop
  EXPECT_EQ(record_of(PAGE, 3).body, ADDIU);

  // Served from inside an instruction (the poll's pause loop), the page may be running: it is only
  // flagged, and rebuilt at its next entry.
  rdram[0x6000 / 4 + 5] = ori(1, 1, 1);
  core_vr_recompile(PAGE + 20);
  r4300_service_requests_mid_instruction();
  EXPECT_EQ(record_of(PAGE, 5).body, ADDIU);
  EXPECT_EQ(invalid_pages[PAGE >> 12], 1);
  invalid_pages[PAGE >> 12] = 0;

  core_vr_recompile(0x80400000);  // a page without a block: nothing happens
  r4300_service_requests();
  EXPECT_EQ(block_table[0x80400000 >> 12], nullptr);

  info_log.clear();
  core_vr_recompile(0xFFFFFFFF);
  r4300_requests_close();  // what is still queued runs when the engine ends
  EXPECT_NE(std::find(info_log.begin(), info_log.end(), "core_vr_recompile all blocks"), info_log.end());
  EXPECT_EQ(invalid_pages[PAGE >> 12], 1);
  EXPECT_EQ(invalid_pages[0x12345], 1);
  EXPECT_EQ(record_of(PAGE, 4).body, ORI);  // nothing is rebuilt until the page is entered
}

TEST_F(BlockRules, TheLastPageOfRdramNeverReadsPastIt) {
  constexpr uint32_t PAGE = 0x807FF000;
  fill_rdram(0x7FF000, 1024, addiu(1, 1, 1));
  start_cached_at(PAGE);
  step();
  EXPECT_EQ(record_of(PAGE, 1023).body, ADDIU);
  EXPECT_EQ(record_of(PAGE, 1024).body, core_block_end);
  EXPECT_EQ(record_of(PAGE, 1025).body, core_block_end);
  for (int k = 1; k < 1024 && r4300_fault_stop == 0; k++) step();
  step();  // the block end leaves RDRAM
  EXPECT_EQ(gpr[1], 1024);
  EXPECT_TRUE(stopped_with("Attempted to prefetch unmapped memory at 0x80800000"));
}

}  // namespace
