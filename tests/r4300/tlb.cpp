// The TLB: writing entries and the lookup tables they fill, translation and its misses, probe and read,
// Random, the guards on Index and Wired, the CRC1 ROM windows, and check_nop.
#include "core/tlb/tlb.h"

#include "core/machine_hooks.h"
#include "core/r4300/decoder.h"
#include "core/rom.h"
#include "cpu_fixture.h"

using namespace asm_;

namespace {

constexpr uint32_t TLBR = 0x42000001, TLBWI = 0x42000002, TLBWR = 0x42000006, TLBP = 0x42000008;

class Tlb : public CpuMachine {
 protected:
  void SetUp() override {
    CpuMachine::SetUp();
    quiet_events();
    core_Status = 0x34000000;
    at(0x80000000);
  }
  void at(uint32_t a) {
    pure_address = a;
    last_addr = a;
  }
  void exec(uint32_t word) {
    pure_opcode = word;
    core_decode_instruction(word);
    pure_main_table[word >> 26]();
    gpr[0] = 0;
  }
  void write_entry(uint32_t index, uint32_t hi, uint32_t lo0, uint32_t lo1, uint32_t mask = 0) {
    cop0[CP0_INDEX] = index;
    cop0[CP0_ENTRYHI] = hi;
    cop0[CP0_ENTRYLO0] = lo0;
    cop0[CP0_ENTRYLO1] = lo1;
    cop0[CP0_PAGEMASK] = mask;
    exec(TLBWI);
  }
};

TEST_F(Tlb, MapsLoadsAndStoresAndMissesOutside) {
  write_entry(0, 0x00002000, (0x100 << 6) | 0x6, 0);  // valid, dirty
  EXPECT_EQ(virtual_to_physical_address(0x00002010, 0), 0x80100010u);
  EXPECT_EQ(virtual_to_physical_address(0x00002FFC, 1), 0x80100FFCu);
  rdram[0x100000 / 4] = 0xCAFEF00D;
  gpr[1] = 0x2000;
  exec(lw(2, 1, 0));
  EXPECT_EQ(static_cast<uint32_t>(gpr[2]), 0xCAFEF00Du);
  gpr[3] = 0x1234;
  exec(sw(3, 1, 4));
  EXPECT_EQ(rdram[0x100004 / 4], 0x1234u);
  // 0x3000 (the odd half, not valid) misses: TLBL with the general vector, since an entry covers it.
  at(0x80000100);
  core_Status = 0x34000000;
  gpr[1] = 0x3000;
  exec(lw(2, 1, 0));
  EXPECT_EQ(core_Cause & 0x7C, 8u);
  EXPECT_EQ(cop0[CP0_BADVADDR], 0x3000u);
  EXPECT_EQ(pure_address, 0x80000180u);
  EXPECT_EQ(core_EPC, 0x80000100u);
  // Far outside every entry: the refill vector.
  at(0x80000100);
  core_Status = 0x34000000;
  gpr[1] = 0x40000000;
  exec(lw(2, 1, 0));
  EXPECT_EQ(pure_address, 0x80000000u);
}

TEST_F(Tlb, CleanPageTranslatesLoadsButNotStores) {
  write_entry(0, 0x00002000, (0x100 << 6) | 0x2, 0);  // valid, not dirty
  EXPECT_EQ(virtual_to_physical_address(0x00002000, 0), 0x80100000u);
  gpr[1] = 0x2000;
  exec(sw(3, 1, 0));
  EXPECT_EQ(core_Cause & 0x7C, 12u);  // TLBS
  // Remapping elsewhere clears the old pages from both tables.
  write_entry(0, 0x00004000, (0x200 << 6) | 0x6, 0);
  EXPECT_EQ(tlb_lookup_read[0x2], 0u);
  EXPECT_EQ(tlb_lookup_read[0x4], 0x80200000u);
}

TEST_F(Tlb, EntriesInUnmappedSegmentsMapNothing) {
  write_entry(1, 0x80000000, (0x100 << 6) | 0x6, (0x101 << 6) | 0x6);
  EXPECT_EQ(tlb_e[1].start_even, 0x80000000u);
  EXPECT_EQ(tlb_lookup_read[0x80000], 0u);
  write_entry(2, 0x00006000, (0x20000 << 6) | 0x6, 0);  // physical base 0x20000000: not entered
  EXPECT_EQ(tlb_lookup_read[0x6], 0u);
}

TEST_F(Tlb, ProbeAndRead) {
  write_entry(3, 0x00010000 | 0x05, (0x100 << 6) | 0x7, (0x101 << 6) | 0x6);  // ASID 5, g only on lo0
  cop0[CP0_ENTRYHI] = 0x00010000 | 0x05;
  exec(TLBP);
  EXPECT_EQ(cop0[CP0_INDEX], 3u);
  cop0[CP0_ENTRYHI] = 0x00010000 | 0x06;  // other ASID, no g: miss
  exec(TLBP);
  EXPECT_EQ(cop0[CP0_INDEX] & 0x80000000, 0x80000000u);
  write_entry(4, 0x00020000 | 0x05, (0x100 << 6) | 0x7, (0x101 << 6) | 0x7);  // g on both halves
  cop0[CP0_ENTRYHI] = 0x00020000 | 0x09;
  exec(TLBP);
  EXPECT_EQ(cop0[CP0_INDEX], 4u);
  cop0[CP0_INDEX] = 3;
  exec(TLBR);
  EXPECT_EQ(cop0[CP0_ENTRYHI], 0x00010005u);
  EXPECT_EQ(cop0[CP0_ENTRYLO0], (0x100u << 6) | 0x6);  // g = lo0.g AND lo1.g = 0
  EXPECT_EQ(cop0[CP0_ENTRYLO1], (0x101u << 6) | 0x6);
  cop0[CP0_INDEX] = 4;
  exec(TLBR);
  EXPECT_EQ(cop0[CP0_ENTRYLO0], (0x100u << 6) | 0x7);
}

TEST_F(Tlb, RandomAndTheGuardsOnWiredAndIndex) {
  cop0[CP0_WIRED] = 30;
  core_Count = 4;  // Count / 2 even: entry 30
  last_addr = pure_address;
  cop0[CP0_ENTRYHI] = 0x00030000;
  cop0[CP0_ENTRYLO0] = (0x100 << 6) | 0x6;
  exec(TLBWR);
  EXPECT_EQ(cop0[CP0_RANDOM], 30u);
  EXPECT_EQ(tlb_e[30].start_even, 0x00030000u);
  core_Count = 6;
  last_addr = pure_address;
  exec(TLBWR);
  EXPECT_EQ(cop0[CP0_RANDOM], 31u);
  cop0[CP0_WIRED] = 40;  // no entry left to choose: the last one, no division by zero
  exec(TLBWR);
  EXPECT_EQ(cop0[CP0_RANDOM], 31u);
  cop0[CP0_WIRED] = 32;
  exec(TLBWR);
  EXPECT_EQ(cop0[CP0_RANDOM], 31u);
  // An Index of 32-63 (left by the "too high" report) stays inside the 32 entries.
  write_entry(0x25, 0x00050000, (0x100 << 6) | 0x6, 0);
  EXPECT_EQ(tlb_e[5].start_even, 0x00050000u);
}

TEST_F(Tlb, RomWindowsOfThreeCartridges) {
  // CRC1 read as every other use reads the header's fields: the host-order number of its four bytes.
  rom_header()->crc1 = 0x61CA1404;
  EXPECT_EQ(virtual_to_physical_address(0x7F000010, 0), 0xB0032A00u);
  rom_header()->crc1 = 0xF14C4FA2;
  EXPECT_EQ(virtual_to_physical_address(0x7F000000, 0), 0xB0034B70u);
  rom_header()->crc1 = 0xD150BCDC;
  EXPECT_EQ(virtual_to_physical_address(0x7F000000, 1), 0xB0034B30u);
  // The same bytes in the other order name another cartridge: an ordinary miss.
  for (const uint32_t other : {__builtin_bswap32(0x61CA1404u), __builtin_bswap32(0xD150BCDCu), 0u}) {
    rom_header()->crc1 = other;
    at(0x80000100);
    core_Status = 0x34000000;
    EXPECT_EQ(virtual_to_physical_address(0x7F000010, 0), 0u) << std::hex << other;
  }
  rom_header()->crc1 = 0;
}

// Every entry is cleared at machine start: its ranges are the single address 0, so a miss there is a
// TLB invalid (general vector) and a miss just past it a refill.
TEST_F(Tlb, ClearedEntriesCoverAddressZeroOnly) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0x00000000, 0x80000180}, {0x00000004, 0x80000000},
                                                 {0x00001000, 0x80000000}};
  for (const auto& [address, vector] : cases) {
    at(0x80000100);
    core_Status = 0x34000000;
    gpr[1] = address;
    exec(lw(2, 1, 0));
    EXPECT_EQ(core_Cause & 0x7C, 8u) << std::hex << address;
    EXPECT_EQ(cop0[CP0_BADVADDR], address);
    EXPECT_EQ(pure_address, vector) << std::hex << address;
  }
}

TEST_F(Tlb, CheckNop) {
  rdram[0x1000 / 4] = 0;
  EXPECT_TRUE(check_nop(0x80001000));
  EXPECT_FALSE(check_nop(0xA0001000));  // KSEG1 RDRAM: false
  rdram[0x1000 / 4] = 1;
  EXPECT_FALSE(check_nop(0x80001000));
  SP_DMEM[0x10 / 4] = 0;
  EXPECT_TRUE(check_nop(0xA4000010));
  write_entry(0, 0x00002000, (0x1 << 6) | 0x6, 0);  // 0x2000 -> physical 0x1000
  EXPECT_FALSE(check_nop(0x00002000));
  rdram[0x1000 / 4] = 0;
  EXPECT_TRUE(check_nop(0x00002000));
  EXPECT_FALSE(check_nop(0x00009000));  // unmapped: no exception, false
  EXPECT_EQ(core_Cause & 0x7C, 0x5Cu & 0x7C);
}

TEST_F(Tlb, FetchThroughTheTlb) {
  // The pure interpreter runs code reached through a mapping.
  write_entry(0, 0x00002000, (0x100 << 6) | 0x6, 0);
  put_rdram(0x100000, {addiu(5, 0, 99), BREAK});
  put_dmem(0x40, {lui(25, 0), ori(25, 25, 0x2000), r(8, 25, 0, 0), NOP});
  pure_interp_run();
  EXPECT_EQ(gpr[5], 99);
  EXPECT_EQ(pure_address, 0x00002004u);  // the virtual address is kept
}

}  // namespace
