// The memory map without a CPU: unmapped space, RDRAM lanes, SP memory, PIF RAM, the ROM segments
// and write latch, TLB misses, and the frame-buffer segments.
#include "tests/core/bus_fixture.h"

#include <cstring>

namespace {

using MemoryMap = BusTest;

TEST_F(MemoryMap, UnmappedReadsZeroExceptTheProbedWord) {
  EXPECT_EQ(load32(0xA5000508), 0xFFFFFFFFu);
  EXPECT_EQ(load32(0xA5000504), 0u);
  EXPECT_EQ(load8(0xA5000508), 0u);
  EXPECT_EQ(load16(0xA5000508), 0u);
  EXPECT_EQ(load64(0xA5000508), 0u);
  store32(0xA5000504, 0x1234);  // ignored
  EXPECT_EQ(load32(0xA5000504), 0u);
  // Gaps between the RCP blocks are unmapped too.
  EXPECT_EQ(load32(0xA4090000), 0u);
  EXPECT_EQ(load32(0x80800000), 0u);
}

TEST_F(MemoryMap, RdramLanesFollowTheStorageConvention) {
  store32(0x80000000, 0x11223344);
  EXPECT_EQ(rdram[0], 0x11223344u);
  EXPECT_EQ(load16(0x80000002), 0x3344u);
  EXPECT_EQ(load16(0xA0000000), 0x1122u);
  EXPECT_EQ(load8(0x80000001), 0x22u);
  store8(0x80000003, 0xAA);
  EXPECT_EQ(load32(0x80000000), 0x112233AAu);
  store16(0xA0000000, 0xBEEF);
  EXPECT_EQ(load32(0x80000000), 0xBEEF33AAu);
  store64(0x80000008, 0x0102030405060708ull);
  EXPECT_EQ(rdram[2], 0x01020304u);
  EXPECT_EQ(rdram[3], 0x05060708u);
  EXPECT_EQ(load64(0xA0000008), 0x0102030405060708ull);
  // The last doubleword of RDRAM stays inside it.
  store64(0x807FFFF8, 0xA1A2A3A4B1B2B3B4ull);
  EXPECT_EQ(load64(0x807FFFF8), 0xA1A2A3A4B1B2B3B4ull);
  EXPECT_EQ(load64(0x807FFFFC) >> 32, 0xB1B2B3B4u);
}

TEST_F(MemoryMap, SpMemoryAndItsUnmappedTail) {
  store32(0xA4000000, 0xD0D0D0D0);
  store32(0xA4001000, 0x1A1A1A1A);
  EXPECT_EQ(SP_DMEM[0], 0xD0D0D0D0u);
  EXPECT_EQ(SP_IMEM[0], 0x1A1A1A1Au);
  EXPECT_EQ(load8(0x84001003), 0x1Au);

  // Past IMEM the segment behaves like mapped space: with no TLB entry the load misses.
  core_Status = 0;
  EXPECT_EQ(load32(0x84002000), 0xDEADBEEFDEADBEEFull);  // the load does nothing
  EXPECT_EQ(core_Cause & 0x7C, 8u);                       // TLBL
  EXPECT_EQ(cop0[CP0_BADVADDR], 0x84002000u);
  EXPECT_EQ(pure_address, GENERAL_EXCEPTION_VECTOR);      // inside KSEG: not the refill vector
}

TEST_F(MemoryMap, MappedSpaceMissesWithoutTlb) {
  core_Status = 0;
  pure_address = last_addr = 0x80001004;
  // Not address 0: the cleared entries' ranges hold that one address, so a miss there is a TLB invalid.
  load32(0x00000010);
  EXPECT_EQ(core_Cause & 0x7C, 8u);
  EXPECT_EQ(pure_address, TLB_REFILL_VECTOR);
  EXPECT_EQ(core_EPC, 0x80001000u);  // loads have advanced past themselves
  EXPECT_TRUE(core_Status & CP0_STATUS_EXL);

  core_Status = 0;
  store32(0xC0001234, 1);
  EXPECT_EQ(core_Cause & 0x7C, 12u);  // TLBS
  EXPECT_EQ(cop0[CP0_ENTRYHI], 0xC0000000u);
}

TEST_F(MemoryMap, RomSegmentsCoverOnlyWholeSegments) {
  set_rom(0x1F000);
  memory_init();
  EXPECT_EQ(load32(0xB0000040), 0x10000040u);
  EXPECT_EQ(load32(0x90000040), 0x10000040u);
  EXPECT_EQ(load16(0xB0000042), 0x0040u);
  EXPECT_EQ(load8(0xB0000040), 0x10u);
  EXPECT_EQ(load64(0xB0000040), 0x1000004010000044ull);
  EXPECT_EQ(load32(0xB0010000), 0u);  // the partial last segment is not mapped
}

TEST_F(MemoryMap, RomWriteLatchOnlyThroughKseg1) {
  store32(0x90000000, 0x12345678);
  EXPECT_EQ(load32(0xB0000040), 0x10000040u);
  store32(0xB0000000, 0x12345678);
  EXPECT_EQ(load16(0xB0000040), 0x1000u);  // narrower loads ignore the latch
  EXPECT_EQ(load32(0xB0000040), 0x12345678u);
  EXPECT_EQ(load32(0xB0000040), 0x10000040u);
  store16(0xB0000000, 0x5555);  // only the 32-bit store latches
  EXPECT_EQ(load32(0xB0000040), 0x10000040u);
}

TEST_F(MemoryMap, LastRomDoublewordStaysInsideTheBuffer) {
  set_rom(0x10000);
  memory_init();
  EXPECT_EQ(load64(0xB000FFFC), 0x1000FFFCull << 32);
}

TEST_F(MemoryMap, PifRamIsBigEndianBytes) {
  store32(0xBFC007C0, 0x01020304);
  EXPECT_EQ(PIF_RAM[0], 1);
  EXPECT_EQ(PIF_RAM[3], 4);
  EXPECT_EQ(load16(0xBFC007C2), 0x0304u);
  EXPECT_EQ(load8(0x9FC007C1), 0x02u);
  store64(0xBFC007C8, 0x1112131415161718ull);
  EXPECT_EQ(load64(0xBFC007C8), 0x1112131415161718ull);
  EXPECT_EQ(load32(0xBFC007CC), 0x15161718u);
}

TEST_F(MemoryMap, PifControlByteStore) {
  struct Case {
    const char* name;
    int width;
    uint32_t address;
    uint64_t value;
    bool si_event;
  } cases[] = {
      {"32-bit 8 at 0x7FC", 32, 0xBFC007FC, 0x00000008, true},
      {"8-bit 8 at 0x7FF", 8, 0xBFC007FF, 8, true},
      {"16-bit 8 at 0x7FE", 16, 0xBFC007FE, 8, true},
      {"64-bit 8 at 0x7F8", 64, 0xBFC007F8, 8, true},
      {"32-bit 1 at 0x7FC runs the PIF", 32, 0xBFC007FC, 1, false},
      {"32-bit 8 at 0x7F8 does not reach byte 63", 32, 0xBFC007F8, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    init_interrupt();
    std::memset(PIF_RAM, 0, sizeof PIF_RAM);
    if (c.width == 32) store32(c.address, uint32_t(c.value));
    if (c.width == 8) store8(c.address, uint8_t(c.value));
    if (c.width == 16) store16(c.address, uint16_t(c.value));
    if (c.width == 64) store64(c.address, c.value);
    EXPECT_EQ(due_in(SI_INT), c.si_event ? 0x900 : -1);
    if (c.si_event) {
      EXPECT_EQ(PIF_RAM[63], 0);
    }
  }
}

TEST_F(MemoryMap, PifWindowBelowRamIsUnmapped) {
  // Offsets 0x000-0x7BF of the PIF window lie before PIF RAM: reading them must not reach host memory
  // below the buffer, and storing there must change nothing.
  std::memset(PIF_RAM, 0x5A, sizeof PIF_RAM);
  EXPECT_EQ(load32(0xBFC00000), 0u);
  EXPECT_EQ(load8(0xBFC007BF), 0u);
  EXPECT_EQ(load64(0xBFC00100), 0u);
  store32(0xBFC00000, 0xFFFFFFFF);
  store64(0xBFC007B8, ~0ull);
  for (uint8_t b : PIF_RAM) EXPECT_EQ(b, 0x5A);
  // A doubleword at the last word keeps to the 64 bytes.
  EXPECT_EQ(load64(0xBFC007FC), 0x5A5A5A5Aull << 32);
}

TEST_F(MemoryMap, SdCartRegistersOnlyWhenEnabledAtStart) {
  EXPECT_EQ(read_handlers_32[0xBFFF], read_nothing);
  config.core.use_summercart = 1;
  memory_init();
  EXPECT_EQ(read_handlers_32[0xBFFF], read_sc_reg);
  EXPECT_EQ(write_handlers_8[0x9FFF], write_sc_regb);
}

TEST_F(MemoryMap, MemoryInitResetsState) {
  rdram[5] = 1;
  SP_DMEM[1] = 2;
  PIF_RAM[3] = 3;
  MI_register.mi_intr_reg = 0x3F;
  memory_init();
  EXPECT_EQ(rdram[5], 0u);
  EXPECT_EQ(SP_DMEM[1], 0u);
  EXPECT_EQ(PIF_RAM[3], 0u);
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);
  EXPECT_EQ(load32(0xA4300004), MI_VERSION_VALUE);
  EXPECT_EQ(fast_memory, 1);
  EXPECT_TRUE(logged(infos, "memory initialized"));
}

class FrameBuffer : public BusTest {
 protected:
  std::vector<CoreFBInfo> report;
  std::vector<uint32_t> reads;
  std::vector<std::pair<uint32_t, uint32_t>> writes;

  void SetUp() override {
    BusTest::SetUp();
    params.fb_read = [this](uint32_t a) { reads.push_back(a); };
    params.fb_write = [this](uint32_t a, uint32_t s) { writes.emplace_back(a, s); };
    params.fb_get_framebuffer_info = [this](CoreFBInfo* info) {
      for (size_t i = 0; i < report.size() && i < 6; ++i) info[i] = report[i];
    };
  }
};

TEST_F(FrameBuffer, RegionsGetNotifyingHandlers) {
  report = {{0x00100000, 2, 320, 240}};  // 0x25800 bytes: segments 0x10-0x12
  std::memset(invalid_pages, 0, sizeof invalid_pages);
  fb_install_regions();
  EXPECT_EQ(read_handlers_32[0x8010], read_rdram_fb);
  EXPECT_EQ(read_handlers_32[0xA012], read_rdram_fb);
  EXPECT_EQ(read_handlers_32[0x8013], read_rdram);
  EXPECT_EQ(fast_memory, 0);
  EXPECT_EQ(invalid_pages[0x80000], 1);

  load32(0x80100010);
  load32(0x80100020);  // same page: announced once
  load32(0x80101000);
  EXPECT_EQ(reads, (std::vector<uint32_t>{0x80100010, 0x80101000}));
  store16(0xA0100002, 7);
  store64(0x80100008, 1);
  EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0xA0100002, 2}, {0x80100008, 8}}));
  EXPECT_EQ(load16(0x80100002), 7u);

  fb_uninstall_regions();
  EXPECT_EQ(read_handlers_32[0x8010], read_rdram);
  EXPECT_EQ(write_handlers_64[0xA011], write_rdramd);
}

TEST_F(FrameBuffer, RegionPastRdramIsClampedToRdram) {
  // A region the plugin reports beyond 8 MiB must not reach the RCP, PIF or ROM segments.
  report = {{0x007F0000, 4, 1024, 1024}, {0x00000000, 0, 0, 0}};
  fb_install_regions();
  EXPECT_EQ(read_handlers_32[0x807F], read_rdram_fb);
  for (uint32_t seg : {0x8080u, 0x8400u, 0x8404u, 0x8430u, 0x9000u, 0x9FC0u, 0xA080u, 0xA430u, 0xB000u})
    EXPECT_NE(read_handlers_32[seg], read_rdram_fb) << std::hex << seg;
  EXPECT_EQ(read_handlers_32[0xA430], read_mi);
  load32(0x807FFFFC);
  EXPECT_EQ(reads.size(), 1u);
}

TEST_F(FrameBuffer, EmptyFirstEntryInstallsNothing) {
  report = {{0, 2, 320, 240}, {0x00100000, 2, 320, 240}};
  fb_install_regions();
  EXPECT_EQ(read_handlers_32[0x8010], read_rdram);
  EXPECT_EQ(fast_memory, 1);
  // Without the three plugin functions nothing is asked.
  params.fb_read = nullptr;
  report = {{0x00100000, 2, 320, 240}};
  fb_install_regions();
  EXPECT_EQ(read_handlers_32[0x8010], read_rdram);
}

}  // namespace
