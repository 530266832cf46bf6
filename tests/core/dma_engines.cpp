// The DMA engines without a CPU: PI ROM transfers and their clipping, the save-chip and unknown
// cartridge paths, SP transfers, and the SI engine's checks.
#include "tests/core/bus_fixture.h"

#include <cstring>

#include "core/dma/dma.h"
#include "core/emu_run.h"
#include "core/r4300/bodies.h"
#include "core/r4300/r4300.h"
#include "core/vcr/services.h"
#include "tests/support/test_paths.h"

namespace {

// These are uncached KSEG1 addresses, so every register access below is a CPU store through the
// memory map's handlers, and the transfer it starts runs inside that store.
constexpr uint32_t PI = 0xA4600000, SP = 0xA4040000, SI = 0xA4800000;

class Dma : public BusTest {
 protected:
  // Collects the text of each dialog the core shows; the SI checks report through here, while the
  // PI paths log warnings instead.
  std::vector<std::string> dialogs;

  void SetUp() override {
    BusTest::SetUp();
    // The start-up VI is due at 5000 and Count is already past it, so gen_interrupt would service
    // the VI ahead of the event under test.
    remove_event(VI_INT);
    params.show_dialog = [this](const char* text, const char*, CoreMessageTone) { dialogs.emplace_back(text); };
    pi_register.pi_status_reg = 0;
  }

  // Cartridge to RDRAM. The length register holds the byte count minus one, and storing it starts
  // the transfer, so both addresses must be in place first. A len of 0 would wrap to 0xFFFFFFFF.
  static void pi_write(uint32_t cart, uint32_t dram, uint32_t len) {
    store32(PI + 0x00, dram);
    store32(PI + 0x04, cart);
    store32(PI + 0x0C, len - 1);
  }
  // The opposite direction, RDRAM to cartridge, differs only in the length register at offset
  // 0x08.
  static void pi_read(uint32_t cart, uint32_t dram, uint32_t len) {
    store32(PI + 0x00, dram);
    store32(PI + 0x04, cart);
    store32(PI + 0x08, len - 1);
  }
};

TEST_F(Dma, PiRomTransfer) {
  pi_write(0x10000100, 0x1000, 0x100);
  // The fixture ROM stores each word's own bus address, so a copied word tells where it came from:
  // offset 0x1FC holds 0x100001FC.
  EXPECT_EQ(rdram[0x1000 / 4], 0x10000100u);
  EXPECT_EQ(rdram[0x10FC / 4], 0x100001FCu);
  EXPECT_EQ(rdram[0x1100 / 4], 0u);
  EXPECT_EQ(pi_register.pi_status_reg, 3u);
  // The delay is one Count per 8 bytes copied: 0x100 / 8 = 0x20.
  EXPECT_EQ(due_in(PI_INT), 0x20);
  // The service clears the busy bits and raises the PI interrupt.
  core_Count += 0x20;
  // With the wrap marker gone too, the PI event is the only one left for gen_interrupt to service.
  remove_event(SPECIAL_INT);
  gen_interrupt();
  EXPECT_EQ(pi_register.pi_status_reg, 0u);
  EXPECT_TRUE(MI_register.mi_intr_reg & MI_INTR_PI);
}

// Five bytes from 0x2003 cross a word boundary and end at 0x2007. Both buffers are read with
// mem_get8 because they hold words, so a plain byte index could pick the wrong lane.
TEST_F(Dma, PiRomTransferUnalignedBytes) {
  pi_write(0x10000101, 0x2003, 5);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(mem_get8(rdram, 0x2003 + k), mem_get8(rom, 0x101 + k)) << k;
  EXPECT_EQ(mem_get8(rdram, 0x2008), 0);
}

// The ROM here ends at bus address 0x10020000. The delay follows the clipped size, so a request
// for 0x200 bytes that copies 0x100 is due in 0x20, and one that copies nothing still queues an
// event, due at once.
TEST_F(Dma, PiRomTransferClipping) {
  struct Case {
    const char* name;
    uint32_t cart, dram, len;
    uint32_t copied;  // bytes that reached RDRAM
    int64_t delay;
  } cases[] = {
      {"past the ROM end", 0x1001FF00, 0x0, 0x200, 0x100, 0x20},
      {"to the end of RDRAM", 0x10000000, 0x7FFF00, 0x200, 0x100, 0x20},
      {"wholly past the ROM", 0x10020000, 0x0, 0x100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A filler that is neither zero nor ROM data makes the first word past the copy recognisable
    // as untouched.
    std::memset(rdram, 0xEE, sizeof rdram);
    // The previous case's PI event was never serviced. Rebuilding the queue drops it, so due_in
    // sees this case's event, but it also brings the VI back.
    init_interrupt();
    remove_event(VI_INT);
    pi_write(c.cart, c.dram, c.len);
    // Leaves the offset into the ROM: 0x1001FF00 becomes 0x1FF00.
    uint32_t a = c.cart & 0x7FFFFFF;
    for (uint32_t k = 0; k < c.copied; k += 4) ASSERT_EQ(rdram[(c.dram + k) / 4], 0x10000000 + a + k) << k;
    // In the second case the copy ends exactly at 0x800000, where there is no next word to look
    // at.
    if (c.dram + c.copied < RDRAM_SIZE) {
      EXPECT_EQ(rdram[(c.dram + c.copied) / 4], 0xEEEEEEEEu);
    }
    EXPECT_EQ(due_in(PI_INT), c.delay);
  }
}

TEST_F(Dma, PiRomTransferFlagsCompiledCodeUnderCachedEngines) {
  pure_interpreter_on = 0;
  // Outside the pure interpreter Count is advanced from PC->addr, so PC must point at a record;
  // giving it last_addr makes that advance zero.
  static CoreInstrRecord current{};
  current.addr = last_addr;
  PC = &current;
  static CoreInstrRecord records[CORE_BLOCK_RECORDS]{};
  CoreBlockRecord block{};
  block.records = records;
  for (auto& r : records) r.body = NOP;  // decoded code
  // Both tables are indexed by address >> 12, so RDRAM 0x1000 is page 0x80001 through KSEG0 and
  // 0xA0001 through KSEG1.
  block_table[0x80001] = &block;
  invalid_pages[0x80001] = 0;
  invalid_pages[0xA0001] = 0;
  pi_write(0x10000000, 0x1000, 8);
  EXPECT_EQ(invalid_pages[0x80001], 1);
  EXPECT_EQ(invalid_pages[0xA0001], 0);  // no block there
  // The block is a local, so the table must let go of it before the test returns.
  block_table[0x80001] = nullptr;
  pure_interpreter_on = 1;
}

TEST_F(Dma, SaveChipAndUnknownCartridgeAddresses) {
  pi_write(0x08000000, 0x0, 0x100);
  // A fixed delay, whatever the length; by the ROM rule 0x100 bytes would take 0x20.
  EXPECT_EQ(due_in(PI_INT), 4096);
  EXPECT_EQ(pi_register.pi_status_reg, 1u);
  EXPECT_EQ(use_flashram, -1);

  init_interrupt();
  pi_write(0x06000000, 0x0, 0x100);  // disk drive: ignored silently
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(due_in(PI_INT), 4096);
  pi_write(0x05000000, 0x0, 0x100);
  EXPECT_TRUE(logged(warnings, "unknown dma write:0x5000000"));
  pi_read(0x10000000, 0x0, 0x100);
  EXPECT_TRUE(logged(warnings, "unknown dma read"));
  // The two warnings above would otherwise make the next check fail.
  warnings.clear();
  pi_write(0x1FC00000, 0x0, 0x100);
  EXPECT_TRUE(warnings.empty());
}

// Two words go to offsets 0x10-0x17, and reading back from 0x14 must return the second one, which
// shows the low address bits select the place in the chip.
TEST_F(Dma, SramRoundTrip) {
  // The SRAM lives in its save file, read and written around every transfer.
  ASSERT_TRUE(sram_file.open(test_paths::scratch_dir("dma-sram") / "t.sra"));
  rdram[0] = 0xA1B2C3D4;
  rdram[1] = 0x01020304;
  pi_read(0x08000010, 0x0, 8);
  EXPECT_EQ(mem_get32(sram, 0x10), 0xA1B2C3D4u);
  pi_write(0x08000014, 0x100, 4);
  EXPECT_EQ(rdram[0x100 / 4], 0x01020304u);
  sram_file.close();
}

TEST_F(Dma, SdBufferTransferIsBoundedByTheBuffer) {
  config.core.use_summercart = 1;
  // memory_init maps the SD cartridge according to the setting and clears RDRAM, so the setting
  // comes before it and the fill after.
  memory_init();
  init_interrupt();
  std::memset(rdram, 0x11, 0x4000);
  pi_read(0x1FFE1F00, 0x0, 0x1000);  // only 0x100 bytes fit in the buffer
  EXPECT_EQ(summercart_buffer()[0x1FFF], 0x11);
  // Unlike a ROM transfer, the delay follows the requested 0x1000 bytes and not the 0x100 that
  // fit.
  EXPECT_EQ(due_in(PI_INT), 0x1000 / 8);
  pi_write(0x1FFE1FFC, 0x200, 0x100);
  EXPECT_EQ(rdram[0x200 / 4], 0x11111111u);
}

// The length field is the byte count minus one: 0x1F asks for 32 bytes, of which 16 fit between
// 0xFF0 and the end of DMEM.
TEST_F(Dma, SpTransfers) {
  struct Case {
    const char* name;
    uint32_t mem_addr, dram_addr, len_field, copied;
  } cases[] = {
      {"clipped at the end of DMEM", 0xFF0, 0x0, 0x1F, 16},
      {"DRAM address with bit 23 set copies nothing", 0x0, 0x00800000, 0xFF, 0},
      {"into IMEM", 0x1000, 0x40, 0x7, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(SP_MEM, 0, sizeof SP_MEM);
    for (uint32_t i = 0; i < 0x100; ++i) rdram[i] = 0x50000000 + i;
    store32(SP + 0x00, c.mem_addr);
    store32(SP + 0x04, c.dram_addr);
    store32(SP + 0x08, c.len_field);
    uint32_t* mem = (c.mem_addr & 0x1000) ? SP_IMEM : SP_DMEM;
    uint32_t m = c.mem_addr & 0xFFF;
    for (uint32_t k = 0; k < c.copied; k += 4) EXPECT_EQ(mem[(m + k) / 4], rdram[(c.dram_addr + k) / 4]);
    // No source word is zero, so the nonzero words in SP memory count the words copied. A copy
    // that wrapped to the start of DMEM or ran on into IMEM would raise the count.
    size_t nonzero = 0;
    for (uint32_t w : SP_MEM) nonzero += w != 0;
    EXPECT_EQ(nonzero, c.copied / 4);
  }
  // And back to RDRAM.
  SP_DMEM[0] = 0x12345678;
  store32(SP + 0x00, 0x0);
  store32(SP + 0x04, 0x3000);
  store32(SP + 0x0C, 3);
  EXPECT_EQ(rdram[0x3000 / 4], 0x12345678u);
}

TEST_F(Dma, SiTransfersReverseWordsAndQueueTheEvent) {
  rdram[0x100 / 4] = 0x01020304;
  store32(SI + 0x00, 0x100);
  // Storing the PIF address starts the transfer, so the RDRAM address is written before it.
  store32(SI + 0x10, PIF_RAM_BUS_ADDRESS);
  EXPECT_EQ(PIF_RAM[0], 1);
  EXPECT_EQ(PIF_RAM[3], 4);
  EXPECT_EQ(due_in(SI_INT), 0x900);

  init_interrupt();
  PIF_RAM[4] = 0xAB;
  store32(SI + 0x00, 0x200);
  store32(SI + 0x04, PIF_RAM_BUS_ADDRESS);
  EXPECT_EQ(rdram[0x204 / 4] >> 24, 0xABu);
  EXPECT_EQ(due_in(SI_INT), 0x900);
  EXPECT_TRUE(dialogs.empty());
}

// The flag works once: the read consumes it and queues nothing, which due_in reports as -1.
TEST_F(Dma, SiReadAfterSavestateCompletedItQueuesNoEvent) {
  st_finished_si_dma = 1;
  store32(SI + 0x00, 0x200);
  store32(SI + 0x04, PIF_RAM_BUS_ADDRESS);
  EXPECT_EQ(due_in(SI_INT), -1);
  EXPECT_EQ(st_finished_si_dma, 0);
}

TEST_F(Dma, SiChecksStopEmulation) {
  store32(SI + 0x10, 0x1FC007C4);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0].find("Unknown SI DMA PIF address 0x1fc007c4"), std::string::npos);
  EXPECT_EQ(due_in(SI_INT), -1);

  // critical_stop reports one fault per run: each check below stands for a fresh run.
  r4300_fault_stop = 0;
  std::memset(PIF_RAM, 0x33, sizeof PIF_RAM);
  // 64 bytes from 0x7FFFC1 would end one byte past the 8 MiB of RDRAM; from 0x7FFFC0 they end
  // exactly at 0x800000.
  store32(SI + 0x00, 0x7FFFC1);
  store32(SI + 0x04, PIF_RAM_BUS_ADDRESS);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_NE(dialogs[1].find("Invalid SI register contents in dma_si_read"), std::string::npos);
  EXPECT_EQ(due_in(SI_INT), -1);
  EXPECT_EQ(rdram[0x7FFFC0 / 4], 0u);

  r4300_fault_stop = 0;
  // The RDRAM address is still 0x7FFFC1 from above, so the other direction meets the same check.
  store32(SI + 0x10, PIF_RAM_BUS_ADDRESS);
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_NE(dialogs[2].find("Invalid SI register contents in dma_si_write"), std::string::npos);

  si_register_t ok{0x7FFFC0, 0, 0, 0}, bad{0x7FFFC1, 0, 0, 0};
  EXPECT_TRUE(si_registers_valid(&ok));
  EXPECT_FALSE(si_registers_valid(&bad));
}

}  // namespace
