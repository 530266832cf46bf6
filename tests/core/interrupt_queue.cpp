// The Count model, the event queue and the interrupt service without a CPU.
#include "tests/core/bus_fixture.h"

#include <cmath>
#include <limits>

namespace {

using Interrupts = BusTest;
using Q = BusTest::Queued;

// The queue starts with the first VI at 5000 (0x1388) and the wrap marker at 0, which stands last
// although its count is the smaller.
TEST_F(Interrupts, InitQueueAndFirstVi) {
  EXPECT_EQ(queue(), (std::vector<Q>{{VI_INT, 0x1388}, {SPECIAL_INT, 0}}));
  EXPECT_EQ(next_interrupt, 5000u);
  print_event_queue();
  EXPECT_EQ(infos, (std::vector<std::string>{"------------------ 0x5000", "@0x1388 VI", "@0x0000 SPECIAL",
                                             "------------------"}));

  // Count 0x5000 is past 5000: the first check services the VI at once.
  ASSERT_LE(next_interrupt, core_Count);
  gen_interrupt();
  EXPECT_TRUE(MI_register.mi_intr_reg & MI_INTR_VI);
  // The period is added to the count at which the VI was due, not to the later Count at which it
  // was serviced, so lateness does not accumulate.
  EXPECT_EQ(next_vi, 5000u + 500000u);  // VI_V_SYNC is 0 after start
  EXPECT_EQ(get_event(VI_INT), next_vi);
  EXPECT_EQ(rcp_lag_counter, 1u);
}

// With a nonzero vertical sync the period is (v_sync + 1) * 1500 * cpu_cf, so 525 * 1500 = 787500,
// and a sync of 0 gives 500000 instead. RCP lag takes off lag * factor: 1000 * 0.5 leaves 787000.
// The result is then held between VI_PERIOD_MIN and the 32-bit maximum.
TEST_F(Interrupts, ViPeriod) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    uint32_t v_sync;
    double cpu_cf;
    int lag_on;
    uint64_t lag;
    double lag_factor;
    uint32_t period;
  } cases[] = {
      {"NTSC", 524, 1.0, 0, 0, 1.0, 787500},
      {"vertical sync 0", 0, 1.0, 0, 0, 1.0, 500000},
      {"counter factor 2", 524, 2.0, 0, 0, 1.0, 1575000},
      {"RCP lag", 524, 1.0, 1, 1000, 1.0, 786500},
      {"RCP lag factor 0.5", 524, 1.0, 1, 1000, 0.5, 787000},
      {"lag not finite is ignored", 524, 1.0, 1, 1000, inf, 787500},
      {"huge factor saturates", 524, 1e30, 0, 0, 1.0, 0xFFFFFFFF},
      // A period of 0 would freeze the machine: these are held at the minimum.
      {"lag larger than the period", 524, 1.0, 1, 1000000, 1.0, VI_PERIOD_MIN},
      {"counter factor 0", 524, 0.0, 0, 0, 1.0, VI_PERIOD_MIN},
      {"counter factor NaN", 524, nan, 0, 0, 1.0, VI_PERIOD_MIN},
      {"counter factor negative", 524, -1.0, 0, 0, 1.0, VI_PERIOD_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vi_register.vi_v_sync = c.v_sync;
    config.core.cpu_cf = c.cpu_cf;
    config.core.rcp_lag_emulation = c.lag_on;
    config.core.rcp_lag_factor = c.lag_factor;
    rcp_lag_counter = c.lag;
    EXPECT_EQ(vi_compute_period(), c.period);
  }
}

TEST_F(Interrupts, ZeroPeriodDoesNotFreezeTheMachine) {
  config.core.cpu_cf = 0.0;
  vi_register.vi_v_sync = 524;
  event_queue_reset();
  // The VI is due exactly now, and the loop moves Count to each next due time, so three services
  // advance next_vi by three minimum periods.
  core_Count = next_vi = 1000;
  add_interrupt_event_count(VI_INT, next_vi);
  for (int i = 0; i < 3; ++i) {
    gen_interrupt();
    // The next VI lies ahead of Count, so the CPU runs before it is due.
    EXPECT_EQ(due_in(VI_INT), int64_t(VI_PERIOD_MIN));
    core_Count = next_vi;
  }
  EXPECT_EQ(next_vi, 1000u + 3 * VI_PERIOD_MIN);
}

// The field flips at each VI while the serrate bit is set, 0 to 1 to 0, and stays 0 without it.
// The callback is told whether the origin differs from the one at the previous VI, so the second
// service reports no change.
TEST_F(Interrupts, ViFieldAndOrigin) {
  bool changed = false;
  params.callbacks.vi = [&](bool origin_changed) { changed = origin_changed; };
  vi_register.vi_status = VI_STATUS_SERRATE;
  vi_register.vi_origin = 0x100;
  gen_interrupt();
  EXPECT_TRUE(changed);
  EXPECT_EQ(vi_field, 1u);
  core_Count = next_vi;
  gen_interrupt();
  EXPECT_FALSE(changed);
  EXPECT_EQ(vi_field, 0u);
  vi_register.vi_status = 0;
  core_Count = next_vi;
  gen_interrupt();
  EXPECT_EQ(vi_field, 0u);
}

// Events are ordered by their distance from Count and not by raw value: 0xFFFFFF80 is 0x80 ahead
// and comes first, while 0xFFFFFF00 + 0x300 wraps to 0x200 and comes last.
TEST_F(Interrupts, OrderingAcrossTheCountWrap) {
  event_queue_reset();
  core_Count = 0xFFFFFF00;
  add_interrupt_event(PI_INT, 0x300);
  add_interrupt_event(SI_INT, 0x100);  // due at 0x00000000
  add_interrupt_event(AI_INT, 0x200);  // due at 0x00000100
  add_interrupt_event(DP_INT, 0x80);   // before the wrap
  add_interrupt_event(SP_INT, 0x200);  // same count as AI: after it
  EXPECT_EQ(queue(), (std::vector<Q>{{DP_INT, 0xFFFFFF80},
                                     {SI_INT, 0x0},
                                     {AI_INT, 0x100},
                                     {SP_INT, 0x100},
                                     {PI_INT, 0x200}}));
  EXPECT_EQ(next_interrupt, 0xFFFFFF80u);
}

TEST_F(Interrupts, SpecialAndPastEventsGoLast) {
  event_queue_reset();
  core_Count = 0x1000;
  add_interrupt_event(PI_INT, 0x100);
  add_interrupt_event(SPECIAL_INT, 0x10);  // the wrap marker never takes the head
  add_interrupt_event(SI_INT, 0x50);
  add_interrupt_event(AI_INT, uint32_t(-0x10));  // already late
  // The marker at 0x1010 stands behind 0x1050 and 0x1100, and the late event at 0xFF0 is appended
  // behind even that.
  EXPECT_EQ(queue(), (std::vector<Q>{{SI_INT, 0x1050}, {PI_INT, 0x1100}, {SPECIAL_INT, 0x1010}, {AI_INT, 0xFF0}}));
}

TEST_F(Interrupts, DuplicateTypesAreLoggedAndKept) {
  add_interrupt_event(PI_INT, 10);
  add_interrupt_event(PI_INT, 20);
  EXPECT_TRUE(logged(infos, "two events of type 0x0010 in queue"));
  // The VI and the wrap marker from the start, plus both PI events.
  EXPECT_EQ(queue().size(), 4u);
}

TEST_F(Interrupts, FullPoolDropsEventsWithoutDamage) {
  for (int i = 0; i < 300; ++i) add_interrupt_event(PI_INT, 100 + i);
  // The two start-up events occupy pool entries as well, so the length is compared with the whole
  // pool.
  EXPECT_EQ(event_queue_length(), EVENT_POOL_SIZE);
  EXPECT_TRUE(logged(warnings, "event queue full"));
  // The queue stays sorted and serviceable.
  uint32_t previous = 0;
  for (auto& e : queue()) {
    // The VI and the wrap marker have smaller counts of their own, so just the PI events are
    // compared.
    if (e.type != PI_INT) continue;
    EXPECT_GE(e.count, previous);
    previous = e.count;
  }
  while (event_queue_length() > 0) remove_interrupt_event();
  // An add that succeeds after the drain shows that removed events give their entries back to the
  // pool.
  add_interrupt_event(SI_INT, 5);
  EXPECT_EQ(queue(), (std::vector<Q>{{SI_INT, core_Count + 5}}));
}

TEST_F(Interrupts, RepeatedChecksQueueOneCheck) {
  MI_register.mi_intr_reg = MI_INTR_SI;
  MI_register.mi_intr_mask_reg = MI_INTR_SI;
  // Interrupts enabled, with mask bit 0x400 letting through IP2, the line that MI interrupts
  // raise.
  core_Status = CP0_STATUS_IE | 0x400;
  for (int i = 0; i < 1000; ++i) {
    // Adds 0 and 2 in turn, so checks fall in pairs on the same Count.
    core_Count += i % 2 * 2;  // checks within one instruction and at later ones alike
    check_interrupt();
  }
  int checks = 0;
  for (auto& e : queue()) checks += e.type == CHECK_INT;
  EXPECT_EQ(checks, 1);
  // The single check is due at the current Count, so the interrupt is taken without delay.
  EXPECT_EQ(next_interrupt, core_Count);
  EXPECT_TRUE(core_Cause & CP0_CAUSE_IP2);
  // The check takes the interrupt exception.
  gen_interrupt();
  EXPECT_EQ(pure_address, GENERAL_EXCEPTION_VECTOR);
  EXPECT_EQ(core_EPC, 0x80001000u);
  EXPECT_FALSE(core_Cause & CP0_CAUSE_BD);
}

// Each event is saved as two little-endian words, type then count, and the list ends with
// 0xFFFFFFFF: 2 * 8 + 4 = 20 bytes. The bytes 0x88 0x13 are the VI's 0x1388.
TEST_F(Interrupts, SavestateFormRoundTrip) {
  uint8_t buf[EVENT_QUEUE_MAX_BYTES];
  size_t n = save_eventqueue_infos(buf);
  ASSERT_EQ(n, 20u);
  const uint8_t expected[20] = {0x01, 0, 0, 0, 0x88, 0x13, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), std::vector<uint8_t>(expected, expected + 20));

  event_queue_reset();
  ASSERT_TRUE(load_eventqueue_infos(buf, n));
  EXPECT_EQ(queue(), (std::vector<Q>{{VI_INT, 0x1388}, {SPECIAL_INT, 0}}));

  event_queue_reset();
  // The terminator alone is a valid, empty list.
  uint8_t empty[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(save_eventqueue_infos(buf), 4u);
  EXPECT_TRUE(load_eventqueue_infos(empty, 4));
  EXPECT_EQ(event_queue_length(), 0);
}

// Each refused load must leave the events already queued as they were, so a loader has to check
// the whole input before it replaces anything.
TEST_F(Interrupts, SavestateFormRefusesBadInputAndKeepsTheQueue) {
  const std::vector<Q> running = queue();
  uint8_t buf[8 * 200 + 4] = {};
  EXPECT_FALSE(load_eventqueue_infos(buf, 16));  // no terminator within the size
  // Each 8-byte entry gets the PI type and count 0, and a proper terminator follows at byte 1600,
  // so the number of events is the sole reason to refuse.
  for (int i = 0; i < 200; ++i) buf[8 * i] = 0x10;
  buf[8 * 200] = buf[8 * 200 + 1] = buf[8 * 200 + 2] = buf[8 * 200 + 3] = 0xFF;
  EXPECT_FALSE(load_eventqueue_infos(buf, sizeof buf));  // more events than the pool holds
  // Ends in the middle of the first event's count.
  const uint8_t truncated[6] = {0x01, 0, 0, 0, 0x88, 0x13};
  EXPECT_FALSE(load_eventqueue_infos(truncated, sizeof truncated));
  EXPECT_EQ(queue(), running);
}

// Every interrupt mask bit is set, yet the service just marks IP7 pending: EXL stays clear and the
// program counter does not move.
TEST_F(Interrupts, CompareWithoutMiInterruptSetsIp7Only) {
  event_queue_reset();
  core_Compare = core_Count;
  core_Status = CP0_STATUS_IE | 0xFF00;
  add_interrupt_event_count(COMPARE_INT, core_Compare);
  gen_interrupt();
  EXPECT_TRUE(core_Cause & CP0_CAUSE_IP7);
  EXPECT_FALSE(core_Status & CP0_STATUS_EXL);
  EXPECT_EQ(pure_address, 0x80001000u);
  EXPECT_EQ(get_event(COMPARE_INT), core_Compare);  // re-armed for the next wrap
}

TEST_F(Interrupts, ExceptionInDelaySlotResumesAtTheVector) {
  // The delay slot of a branch at 0x80001000 takes the interrupt.
  pure_address = last_addr = 0x80001004;
  in_delay_slot = 1;
  MI_register.mi_intr_reg = MI_INTR_VI;
  MI_register.mi_intr_mask_reg = MI_INTR_VI;
  core_Status = CP0_STATUS_IE | 0x400;
  // Queues the check event that the gen_interrupt below services.
  check_interrupt();
  gen_interrupt();
  EXPECT_TRUE(core_Cause & CP0_CAUSE_BD);
  // EPC names the branch, 4 bytes before the slot, so that returning from the exception runs the
  // branch again.
  EXPECT_EQ(core_EPC, 0x80001000u);
  // The branch has yet to write its target to pure_address and would overwrite a jump made now.
  // The vector is therefore held here, and next_interrupt is set to 0 to force a check straight
  // after.
  EXPECT_EQ(exception_resume_address, GENERAL_EXCEPTION_VECTOR);
  EXPECT_EQ(next_interrupt, 0u);

  // The branch moves pure_address on; the next check jumps to the vector.
  pure_address = 0x80002000;
  in_delay_slot = 0;
  // This call uses up the held vector and puts next_interrupt back to the head of the queue.
  gen_interrupt();
  EXPECT_EQ(pure_address, GENERAL_EXCEPTION_VECTOR);
  EXPECT_EQ(last_addr, GENERAL_EXCEPTION_VECTOR);
  EXPECT_EQ(exception_resume_address, 0u);
  EXPECT_EQ(next_interrupt, event_queue_head_count());
}

// A refill miss normally has its own vector; with EXL already set it goes to the general one, and
// EPC keeps the address of the first exception.
TEST_F(Interrupts, TlbExceptionWithExlSetUsesTheGeneralVector) {
  core_Status = CP0_STATUS_EXL;
  core_EPC = 0x1234;
  tlb_exception(0x00400000, 2);
  EXPECT_EQ(pure_address, GENERAL_EXCEPTION_VECTOR);
  EXPECT_EQ(core_EPC, 0x1234u);  // not rewritten under EXL for a fetch
  // The page number bits of the faulting address: 0x00400000 >> 9 = 0x2000.
  EXPECT_EQ(cop0[CP0_CONTEXT], (0x00400000u >> 9) & 0xFFFFFFF0);
}

// Each event is added with delay 0 and serviced at once. The MI register is cleared after the SI
// part so that the SP checks can compare it exactly.
TEST_F(Interrupts, DeviceEvents) {
  event_queue_reset();
  PIF_RAM[63] = 0x80;
  add_interrupt_event(SI_INT, 0);
  gen_interrupt();
  EXPECT_EQ(PIF_RAM[63], 0);
  EXPECT_EQ(si_register.si_stat, SI_STATUS_INTERRUPT);
  EXPECT_EQ(MI_register.mi_intr_reg, MI_INTR_SI);

  MI_register.mi_intr_reg = 0;
  add_interrupt_event(SP_INT, 0);
  gen_interrupt();
  // The status bits are set whether or not an interrupt is raised; intr_break decides that alone.
  EXPECT_EQ(sp_register.sp_status_reg & 0x303, 0x303u);
  EXPECT_EQ(MI_register.mi_intr_reg, 0u);  // interrupt on break is off
  sp_register.intr_break = 1;
  add_interrupt_event(SP_INT, 0);
  gen_interrupt();
  EXPECT_EQ(MI_register.mi_intr_reg, MI_INTR_SP);

  add_interrupt_event(DP_INT, 0);
  dpc_register.dpc_status = 0x2;
  gen_interrupt();
  // The service clears bit 0x2 and sets 0x81.
  EXPECT_EQ(dpc_register.dpc_status, 0x81u);
  // Tests one bit, because the SP interrupt is still pending.
  EXPECT_TRUE(MI_register.mi_intr_reg & MI_INTR_DP);
}

// Servicing the marker never removes it. At Count 0x20000000 the wrap is still ahead and it simply
// stays; at 0x10 the wrap has passed, and event_queue_special_done reports it handled.
TEST_F(Interrupts, SpecialEventWaitsForTheWrap) {
  event_queue_reset();
  core_Count = 0x20000000;
  add_interrupt_event_count(SPECIAL_INT, 0);
  gen_interrupt();
  EXPECT_EQ(queue(), (std::vector<Q>{{SPECIAL_INT, 0}}));
  core_Count = 0x10;
  gen_interrupt();
  EXPECT_EQ(queue(), (std::vector<Q>{{SPECIAL_INT, 0}}));
  EXPECT_TRUE(event_queue_special_done());
}

TEST_F(Interrupts, HeadFarBehindCountWantsAServiceNow) {
  event_queue_reset();
  core_Count = 0x90000000;
  add_interrupt_event(PI_INT, 1);
  // 0x90000000 - 0x10000000 is exactly half the 32-bit range, where a signed distance can no
  // longer tell ahead from behind.
  add_interrupt_event_count(SI_INT, 0x10000000);  // 2^31 behind: appended
  remove_interrupt_event();
  // Once the PI event is gone the SI event is the head. Its own count would not do as
  // next_interrupt, so 0 asks for a service at the next check.
  EXPECT_EQ(next_interrupt, 0u);
}

TEST_F(Interrupts, TranslateForACountWrite) {
  event_queue_reset();
  core_Count = 0x5000;
  core_Compare = 0x9000;
  add_interrupt_event_count(VI_INT, 0x6000);
  add_interrupt_event_count(COMPARE_INT, 0x9000);
  add_interrupt_event_count(SPECIAL_INT, 0);
  // Must run before Count changes, since distances are taken from the old value: the VI is 0x1000
  // ahead of 0x5000 and moves to 0x2000. The compare event stays at Compare and the marker at 0,
  // as both belong to fixed counts.
  translate_event_queue(0x1000);
  core_Count = 0x1000;
  EXPECT_EQ(queue(), (std::vector<Q>{{VI_INT, 0x2000}, {COMPARE_INT, 0x9000}, {SPECIAL_INT, 0}}));
}

TEST_F(Interrupts, CountFollowsThePureInterpreter) {
  core_Count = 100;
  last_addr = 0x80001000;
  pure_address = 0x80001010;
  core_update_count();
  // Count grows by 2 per 4-byte instruction: 0x10 bytes are four instructions, so 100 becomes 108.
  EXPECT_EQ(core_Count, 108u);
  EXPECT_EQ(last_addr, 0x80001010u);

  pure_interpreter_on = 0;
  CoreInstrRecord rec{};
  rec.addr = 0x80001000;  // going back lowers Count
  PC = &rec;
  core_update_count();
  // last_addr was left at 0x80001010, so the step is -0x10 bytes and takes the 8 off again, with a
  // log line.
  EXPECT_EQ(core_Count, 100u);
  EXPECT_TRUE(logged(infos, "PC->addr < last_addr"));
  pure_interpreter_on = 1;
}

}  // namespace
