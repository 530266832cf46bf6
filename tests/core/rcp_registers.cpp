// The RCP register blocks without a CPU: interrupt masking, SP status and tasks, the semaphore, DP,
// VI current line and notifications, the AI buffer queue, PI and SI side effects.
#include "tests/core/bus_fixture.h"

namespace {

constexpr uint32_t MI = 0xA4300000, SP = 0xA4040000, DPC = 0xA4100000, VI = 0xA4400000, AI = 0xA4500000,
                   PI = 0xA4600000, SI = 0xA4800000;

class Rcp : public BusTest {
 protected:
  int rsp_runs = 0, frames = 0, vi_status_calls = 0, vi_width_calls = 0, rdp_lists = 0, ai_len_calls = 0,
      dacrate_calls = 0;
  uint32_t rsp_pc_seen = 0;

  void SetUp() override {
    BusTest::SetUp();
    params.do_rsp_cycles = [this](uint32_t cycles) {
      EXPECT_EQ(cycles, 100u);
      ++rsp_runs;
      rsp_pc_seen = rsp_register.rsp_pc;
      return 0u;
    };
    params.callbacks.frame = [this] { ++frames; };
    params.vi_status_changed = [this] { ++vi_status_calls; };
    params.vi_width_changed = [this] { ++vi_width_calls; };
    params.process_rdp_list = [this] { ++rdp_lists; };
    params.ai_len_changed = [this] { ++ai_len_calls; };
    params.callbacks.dacrate_changed = [this](CoreSystemType) { ++dacrate_calls; };
  }
};

TEST_F(Rcp, MiMaskPairs) {
  struct Case {
    uint32_t before, write, after;
  } cases[] = {
      {0x00, 0x003, 0x01},  // clear and set SP: set wins
      {0x01, 0x001, 0x00},  // clear SP
      {0x00, 0xAAA, 0x3F},  // set all
      {0x3F, 0x555, 0x00},  // clear all
      {0x3F, 0x004, 0x3D},  // clear SI only
      {0x00, 0x800, 0x20},  // set DP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    uint32_t set_before = 0;
    for (int bit = 0; bit < 6; ++bit)
      if (c.before & (1u << bit)) set_before |= 2u << (2 * bit);
    store32(MI + 0x0C, 0x555);
    store32(MI + 0x0C, set_before);
    ASSERT_EQ(load32(MI + 0x0C), c.before);
    store32(MI + 0x0C, c.write);
    EXPECT_EQ(load32(MI + 0x0C), c.after);
  }
  // Narrow stores merge into the written word.
  store32(MI + 0x0C, 0x555);
  store8(MI + 0x0F, 0x08);
  EXPECT_EQ(load32(MI + 0x0C), 0x02u);
}

TEST_F(Rcp, MiIntrIsReadOnlyAndRaisesIp2) {
  store32(MI + 0x08, 0x3F);
  EXPECT_EQ(load32(MI + 0x08), 0u);
  store32(MI + 0x04, 0);
  EXPECT_EQ(load32(MI + 0x04), MI_VERSION_VALUE);

  MI_register.mi_intr_reg = MI_INTR_VI;
  store32(MI + 0x0C, 0x080);  // unmask VI
  EXPECT_TRUE(core_Cause & CP0_CAUSE_IP2);
  store32(MI + 0x0C, 0x040);
  EXPECT_FALSE(core_Cause & CP0_CAUSE_IP2);
}

TEST_F(Rcp, MiModeBits) {
  store32(MI + 0x00, 0x7F | 0x100 | 0x400 | 0x2000);
  EXPECT_EQ(load32(MI + 0x00), 0x7Fu | 0x80 | 0x100 | 0x200);
  MI_register.mi_intr_reg = MI_INTR_DP | MI_INTR_SP;
  store32(MI + 0x00, 0x800 | 0x80 | 0x200 | 0x1000);
  EXPECT_EQ(load32(MI + 0x00), 0u);
  EXPECT_EQ(MI_register.mi_intr_reg, MI_INTR_SP);
}

TEST_F(Rcp, UnmaskedPendingInterruptIsServicedAtOnce) {
  // Unmasking with an event already due runs the interrupt service from the store itself.
  MI_register.mi_intr_reg = MI_INTR_PI;
  core_Status = CP0_STATUS_IE | 0x400;
  add_interrupt_event(PI_INT, 0);
  next_interrupt = core_Count;
  store32(MI + 0x0C, 0x200);
  EXPECT_EQ(pure_address, GENERAL_EXCEPTION_VECTOR);
  EXPECT_TRUE(core_Status & CP0_STATUS_EXL);
}

TEST_F(Rcp, SpSemaphore) {
  EXPECT_EQ(load32(SP + 0x1C), 0u);
  EXPECT_EQ(load32(SP + 0x1C), 1u);
  store32(SP + 0x1C, 0x1234);
  EXPECT_EQ(load8(SP + 0x1F), 0u);
  EXPECT_EQ(load16(SP + 0x1E), 1u);
  store8(SP + 0x1D, 0xFF);
  EXPECT_EQ(load64(SP + 0x18), 0u);  // DMA_BUSY 0, semaphore 0 ...
  EXPECT_EQ(load32(SP + 0x1C), 1u);  // ... and the doubleword load took it
}

TEST_F(Rcp, SpStatusStartsTheRspOnlyWhenNotBroken) {
  SP_DMEM[0xFC0 / 4] = 2;  // audio task
  sp_register.halt = 1;
  sp_register.broke = 1;
  store32(SP + 0x10, 0x1);  // clear halt, broke still set
  EXPECT_EQ(rsp_runs, 0);
  EXPECT_EQ(load32(SP + 0x10) & 3, 2u);

  rsp_register.rsp_pc = 0x04001234;
  store32(SP + 0x10, 0x5);  // clear halt and broke
  EXPECT_EQ(rsp_runs, 1);
  EXPECT_EQ(rsp_pc_seen, 0x234u);
  EXPECT_EQ(rsp_register.rsp_pc, 0x04001234u);
  EXPECT_EQ(due_in(SP_INT), 4000);

  // 8- and 16-bit stores only record the written word.
  sp_register.halt = 1;
  store8(SP + 0x13, 0x5);
  EXPECT_EQ(rsp_runs, 1);
  EXPECT_EQ(sp_register.w_sp_status_reg & 0xFF, 0x5u);
}

TEST_F(Rcp, SpStatusFlagPairsAndInterrupt) {
  store32(SP + 0x10, 0x2 | 0x40 | 0x100 | 0x400 | (1u << 24));  // halt, sstep, intr_break, sig0, sig7
  EXPECT_EQ(load32(SP + 0x10), 0x1u | 0x20 | 0x40 | 0x80 | (1u << 14));
  store32(SP + 0x10, 0x10);
  EXPECT_EQ(MI_register.mi_intr_reg, MI_INTR_SP);
  store32(SP + 0x10, 0x08);
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);
}

TEST_F(Rcp, GraphicsTaskCountsOneFramePerVi) {
  SP_DMEM[0xFC0 / 4] = 1;
  for (int i = 0; i < 3; ++i) {
    sp_register.halt = 1;
    store32(SP + 0x10, 0x1);
  }
  EXPECT_EQ(rsp_runs, 3);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(frame_counter, 1u);
  EXPECT_EQ(config.core.total_frames, 1u);
  EXPECT_EQ(due_in(DP_INT), 1000);
  frame_counted = 0;  // what the VI service does
  sp_register.halt = 1;
  config.core.accurate_rdp_completion = 1;
  init_interrupt();
  store32(SP + 0x10, 0x1);
  EXPECT_EQ(frame_counter, 2u);
  EXPECT_EQ(due_in(DP_INT), 20000);
}

TEST_F(Rcp, SpDmaRegistersStartTransfers) {
  rdram[0x100 / 4] = 0xCAFEBABE;
  store32(SP + 0x00, 0x1000);  // IMEM 0
  store32(SP + 0x04, 0x100);
  store32(SP + 0x08, 3);
  EXPECT_EQ(SP_IMEM[0], 0xCAFEBABEu);
  store32(SP + 0x14, 1);  // DMA_FULL ignores stores
  EXPECT_EQ(load32(SP + 0x14), 0u);
}

TEST_F(Rcp, DpcRegisters) {
  store32(DPC + 0x00, 0x1000);
  EXPECT_EQ(load32(DPC + 0x08), 0x1000u);
  store32(DPC + 0x08, 0x5);  // CURRENT is read-only
  EXPECT_EQ(load32(DPC + 0x08), 0x1000u);
  store32(DPC + 0x04, 0x2000);
  EXPECT_EQ(rdp_lists, 1);
  EXPECT_EQ(MI_register.mi_intr_reg, MI_INTR_DP);
  store32(DPC + 0x0C, 0x2 | 0x8 | 0x20);
  EXPECT_EQ(load32(DPC + 0x0C), 0x7u);
  store32(DPC + 0x0C, 0x3 | 0x4);  // set wins for xbus; freeze cleared
  EXPECT_EQ(load32(DPC + 0x0C), 0x5u);
  store64(DPC + 0x00, 0x0000300000004000ull);
  EXPECT_EQ(load32(DPC + 0x08), 0x3000u);
  EXPECT_EQ(rdp_lists, 2);
}

TEST_F(Rcp, ViStatusAndWidthNotifyOnChangeOnly) {
  store32(VI + 0x00, 0x3016);
  store32(VI + 0x00, 0x3016);
  EXPECT_EQ(vi_status_calls, 1);
  store8(VI + 0x03, 0x16);  // merged lane equal: no change
  EXPECT_EQ(vi_status_calls, 1);
  store64(VI + 0x08, (uint64_t(320) << 32) | 0x200);
  EXPECT_EQ(vi_width_calls, 1);
  EXPECT_EQ(load32(VI + 0x0C), 0x200u);
}

TEST_F(Rcp, ViCurrentLine) {
  struct Case {
    uint32_t into_period;
    uint32_t field;
    uint32_t line;
  } cases[] = {{4500, 1, 3}, {2999, 0, 0}, {3000, 0, 2}, {0, 1, 1}};
  for (const Case& c : cases) {
    vi_register.vi_delay = 10000;
    next_vi = core_Count + 10000 - c.into_period;
    vi_field = c.field;
    EXPECT_EQ(load32(VI + 0x10), c.line) << c.into_period;
  }
  MI_register.mi_intr_reg = MI_INTR_VI;
  store32(VI + 0x10, 0);
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);
  store64(VI + 0x10, 0x77);  // the low word goes to VI_BURST
  EXPECT_EQ(vi_register.vi_burst, 0x77u);
}

TEST_F(Rcp, AiLengthQueuesTwoBuffers) {
  remove_event(VI_INT);  // keep the AI event at the head
  vi_register.vi_delay = 787500;
  store32(AI + 0x10, 0x3E52);  // DAC rate
  EXPECT_EQ(dacrate_calls, 1);
  store32(AI + 0x10, 0x3E52);
  EXPECT_EQ(dacrate_calls, 1);

  store32(AI + 0x04, 0x1000);
  EXPECT_EQ(ai_len_calls, 1);
  EXPECT_EQ(ai_register.ai_status, AI_STATUS_BUSY);
  const uint32_t d = ai_register.current_delay;
  EXPECT_GT(d, 0u);
  EXPECT_EQ(due_in(AI_INT), int64_t(d));
  EXPECT_EQ(load32(AI + 0x04), 0x1000u);  // nothing played yet

  store32(AI + 0x04, 0x800);  // second buffer: queued, no new event
  EXPECT_EQ(ai_register.ai_status, AI_STATUS_BUSY | AI_STATUS_FULL);
  EXPECT_EQ(ai_register.next_len, 0x800u);
  EXPECT_EQ(queue().size(), 2u);  // AI, SPECIAL

  // The service moves the queue on: the second buffer becomes current and is scheduled after the first.
  core_Count += d;
  gen_interrupt();
  EXPECT_EQ(ai_register.ai_status, AI_STATUS_BUSY);
  EXPECT_EQ(ai_register.current_len, 0x800u);
  EXPECT_EQ(due_in(AI_INT), int64_t(ai_register.current_delay));
  EXPECT_TRUE(MI_register.mi_intr_reg & MI_INTR_AI);
  store32(AI + 0x0C, 0);
  EXPECT_FALSE(MI_register.mi_intr_reg & MI_INTR_AI);
}

TEST_F(Rcp, AiDelayByCountryAndWidth) {
  vi_register.vi_delay = 787500;
  ai_register.ai_dacrate = 0x3E52;
  struct Case {
    char country;
    int width;
    uint32_t event_delay;
  } cases[] = {
      // NTSC 32-bit: q = 48681812 / 15955 = 3051; d = 0x1000 * 60 * 787500 / (4 * 3051)
      {'E', 32, uint32_t(uint64_t(0x1000) * 60 * 787500 / (4 * (48681812 / 0x3E53)))},
      {'P', 32, uint32_t(uint64_t(0x1000) * 50 * 787500 / (4 * (49656530 / 0x3E53)))},
      {'E', 16, uint32_t(uint64_t(0x1000) * 787500 * 0x3E53 * 60 / 4 / 12170453 / 2)},
      {'P', 16, uint32_t(uint64_t(0x1000) * 787500 * 0x3E53 * 50 / 49656530 / 2)},
      {'Q', 32, 0},
      {'Q', 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.country << c.width);
    init_interrupt();
    vi_register.vi_delay = 787500;
    ai_register.ai_status = 0;
    rom_header_copy[0x3E] = uint8_t(c.country);
    if (c.width == 32)
      store32(AI + 0x04, 0x1000);
    else
      store16(AI + 0x06, 0x1000);
    EXPECT_EQ(due_in(AI_INT), int64_t(c.event_delay));
  }
}

TEST_F(Rcp, AiDelayOfExtremeRegistersDoesNotWrap) {
  // 64-bit products would overflow here; the delay saturates instead of wrapping to a short one.
  vi_register.vi_delay = 0xFFFFFFFF;
  ai_register.ai_dacrate = 0xFFFFFFFE;
  store64(AI + 0x00, 0xFFFFFFFFull);
  EXPECT_EQ(ai_register.current_delay, 0xFFFFFFFFu);
  EXPECT_EQ(due_in(AI_INT), 0x7FFFFFFF);
}

TEST_F(Rcp, AudioDelayDisabled) {
  config.core.is_audio_delay_enabled = 0;
  vi_register.vi_delay = 787500;
  ai_register.ai_dacrate = 0x3E52;
  store32(AI + 0x04, 0x1000);
  EXPECT_EQ(due_in(AI_INT), 0);
  init_interrupt();
  ai_register.ai_status = 0;
  store8(AI + 0x07, 0x40);  // the 8-bit store keeps its delay
  EXPECT_GT(due_in(AI_INT), 0);
}

TEST_F(Rcp, PiDomainRegistersKeepEightBits) {
  store32(PI + 0x14, 0x12345678);
  EXPECT_EQ(load32(PI + 0x14), 0x78u);
  store8(PI + 0x14, 0x11);  // not the register's last byte: ignored
  EXPECT_EQ(load32(PI + 0x14), 0x78u);
  store8(PI + 0x17, 0x22);
  EXPECT_EQ(load32(PI + 0x14), 0x22u);
  store16(PI + 0x18, 0x3344);  // offset 0 mod 4: ignored
  EXPECT_EQ(load32(PI + 0x18), 0u);
  store16(PI + 0x1A, 0x3344);
  EXPECT_EQ(load32(PI + 0x18), 0x44u);
  store64(PI + 0x20, 0x0000AABB0000CCDDull);
  EXPECT_EQ(load32(PI + 0x20), 0xBBu);
  EXPECT_EQ(load32(PI + 0x24), 0xDDu);
}

TEST_F(Rcp, PiStatusAcknowledge) {
  MI_register.mi_intr_reg = MI_INTR_PI;
  store32(PI + 0x10, 0x1);  // reset bit only: interrupt stays pending
  EXPECT_EQ(MI_register.mi_intr_reg, MI_INTR_PI);
  store32(PI + 0x10, 0x2);
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);
  MI_register.mi_intr_reg = MI_INTR_PI;
  store8(PI + 0x13, 0x1);  // narrow stores acknowledge on any non-zero value
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);
  pi_register.pi_status_reg = 3;
  store32(PI + 0x10, 0x2);
  EXPECT_EQ(load32(PI + 0x10), 3u);  // the value is not stored
}

TEST_F(Rcp, SiIgnoresUnassignedStores) {
  register_scratch = 0x5A5A;
  store32(SI + 0x08, 0x1234);
  EXPECT_EQ(register_scratch, 0x5A5Au);
  EXPECT_EQ(load32(SI + 0x08), 0x5A5Au);
  // Other blocks' unassigned offsets share the scratch word.
  store32(VI + 0x40, 0x77);
  EXPECT_EQ(load32(SI + 0x08), 0x77u);
  EXPECT_EQ(load32(PI + 0x100), 0x77u);

  MI_register.mi_intr_reg = MI_INTR_SI;
  si_register.si_stat = SI_STATUS_INTERRUPT;
  store32(SI + 0x18, 0);
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);
  EXPECT_EQ(si_register.si_stat, 0u);
}

TEST_F(Rcp, PlainBlocksStoreEveryWidth) {
  store32(0xA3F00004, 0x11223344);
  EXPECT_EQ(rdram_register.rdram_device_id, 0x11223344u);
  store16(0xA4700002, 0xABCD);
  EXPECT_EQ(ri_register.ri_mode, 0xABCDu);
  store64(0xA4200008, 0x0102030405060708ull);
  EXPECT_EQ(dps_register.dps_buftest_addr, 0x01020304u);
  EXPECT_EQ(dps_register.dps_buftest_data, 0x05060708u);
  store8(0xA4080000, 0x04);
  EXPECT_EQ(rsp_register.rsp_pc, 0x04000000u);
  EXPECT_EQ(load8(0xA4080000), 0x04u);
}

}  // namespace
