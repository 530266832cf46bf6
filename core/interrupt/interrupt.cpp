// The Count model and the interrupt service: gen_interrupt per event type, check_interrupt, and the
// VI period.
#include <cmath>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "core/interrupt/interrupt_internal.h"
#include "core/machine_hooks.h"
#include "core/run_control.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"
#include "core/rcp/rcp.h"
#include "core/vcr/services.h"

// Advances Count by the distance the CPU has moved and services the event at the head of the
// queue. gen_interrupt first takes any jump left pending by an exception in a delay slot;
// otherwise it updates the device registers for the head event, queues a follow-up where one is
// due, and enters the general exception if an unmasked line is up and the CPU accepts it.
// check_interrupt never enters the exception itself: it puts a CHECK event at the head, which
// gen_interrupt then turns into one.
uint64_t count_carry = 0;

namespace {

// The VI origin at the previous VI, to tell the front end whether a new frame was set up.
uint32_t previous_vi_origin = 0;

inline bool mi_pending() { return (MI_register.mi_intr_reg & MI_register.mi_intr_mask_reg) != 0; }
// Comparing all three low bits requires IE set with EXL and ERL clear, so no interrupt is taken
// inside a handler. A pending bit counts only if the same bit is enabled in Status.
inline bool cpu_accepts() {
  return (core_Status & 7) == CP0_STATUS_IE && (core_Cause & core_Status & 0xFF00) != 0;
}
// Clearing the exception code matters as much as setting the bit, since code 0 is what marks an
// interrupt.
inline void raise_ip2() { core_Cause = (core_Cause & ~(CP0_CAUSE_IP2 | CP0_CAUSE_EXCCODE_MASK)) | CP0_CAUSE_IP2; }

// A double clamped into 0..2^32-1 and truncated; 0 when not finite.
uint32_t clamp_u32(double v) {
  if (!std::isfinite(v) || v <= 0.0) return 0;
  // Converting an out-of-range double to an integer is undefined, so the limit is applied before
  // the cast.
  if (v >= 4294967295.0) return 0xFFFFFFFF;
  return uint32_t(v);
}

void service_vi() {
  vi_lag_increment();
  frame_counted = 0;
  vi_present_frame();
  g_core->callbacks.vi(vi_register.vi_origin != previous_vi_origin);
  vcr_on_vi();
  timer_new_vi();
  previous_vi_origin = vi_register.vi_origin;

  // The period depends on rcp_lag_counter, so it must be computed before the counter is set back
  // to 1 below.
  vi_register.vi_delay = vi_compute_period();
  // Counting from the previous due time rather than from Count keeps late service from adding up
  // as drift.
  next_vi += vi_register.vi_delay;
  vi_field = (vi_register.vi_status & VI_STATUS_SERRATE) ? (vi_field ^ 1) : 0;

  remove_interrupt_event();
  add_interrupt_event_count(VI_INT, next_vi);
  MI_register.mi_intr_reg |= MI_INTR_VI;
  rcp_lag_counter = 1;
}

void service_ai() {
  if (ai_register.ai_status & AI_STATUS_FULL) {
    // Read the due count before removing the event, as it is lost afterwards. The next buffer is
    // timed from it: due at 1000 with a delay of 400 gives 1400, even if Count is already 1010.
    uint32_t due = get_event(AI_INT);
    remove_interrupt_event();
    ai_register.ai_status &= ~AI_STATUS_FULL;
    ai_register.current_delay = ai_register.next_delay;
    ai_register.current_len = ai_register.next_len;
    add_interrupt_event_count(AI_INT, due + ai_register.current_delay);
  } else {
    remove_interrupt_event();
    ai_register.ai_status &= ~AI_STATUS_BUSY;
  }
  MI_register.mi_intr_reg |= MI_INTR_AI;
}

}  // namespace

uint32_t vi_compute_period() {
  uint32_t p;
  if (vi_register.vi_v_sync == 0) {
    p = 500000;
  } else {
    // A v_sync of 525 with a factor of 1 gives 526 * 1500 = 789000.
    p = clamp_u32((double(vi_register.vi_v_sync) + 1.0) * 1500.0 * core_cfg().cpu_cf);
  }
  if (core_cfg().rcp_lag_emulation) {
    double lag = double(rcp_lag_counter) * core_cfg().rcp_lag_factor;
    if (std::isfinite(lag)) {
      uint32_t l = clamp_u32(lag);
      // The comparison avoids unsigned wraparound; a lag larger than the period gives 0, which the
      // minimum below then raises.
      p = l > p ? 0 : p - l;
    }
  }
  // A period of 0 would queue every VI at the current Count and the CPU would never advance.
  return p < VI_PERIOD_MIN ? VI_PERIOD_MIN : p;
}

void core_update_count() {
  if (pure_interpreter_on) {
    // Instructions are 4 bytes long, so half the distance is 2 counts each: 0x10 bytes add 8.
    // Moving last_addr afterwards keeps the same stretch from being counted twice.
    core_Count += (pure_address - last_addr) >> 1;
    last_addr = pure_address;
    return;
  }
  uint64_t addr = PC->addr;
  if (addr < last_addr) core_log_info("PC->addr < last_addr");
  core_Count += uint32_t((addr - uint64_t(last_addr)) >> 1);
  last_addr = uint32_t(addr);
}

void init_interrupt() {
  event_queue_set_special_done(true);
  next_interrupt = 5000;
  // This must match the queued event's count, because service_vi computes the following VI from
  // next_vi.
  next_vi = 5000;
  vi_register.vi_delay = 5000;
  vi_field = 0;
  previous_vi_origin = 0;
  event_queue_reset();
  add_interrupt_event_count(VI_INT, 5000);
  add_interrupt_event_count(SPECIAL_INT, 0);
}

void check_interrupt() {
  if (mi_pending())
    raise_ip2();
  else
    core_Cause &= ~CP0_CAUSE_IP2;
  if (cpu_accepts()) event_queue_push_check();
}

void interrupt_next_from_queue() {
  const uint32_t n = event_queue_head_count();
  // A head 2^31 or more behind gives 0, so that it is serviced at the next check: with Count
  // 0x90000000 and n 0x10 the difference is negative as a signed value, yet Count is above n.
  next_interrupt = event_queue_head_type() == 0 ? 0 : ((int32_t(core_Count - n) < 0 && core_Count >= n) ? 0 : n);
}

void gen_interrupt() {
  // The recompiler leaves its code here when a stop is requested; the interpreters end at their
  // own test of the flag.
  if (recomp_running && stop_requested.load(std::memory_order_relaxed)) recomp_stop();

  if (exception_resume_address != 0) {
    uint32_t target = exception_resume_address;
    // finish_entry forced next_interrupt to 0 to get here, so the real value is restored from the
    // queue, which this path leaves untouched.
    interrupt_next_from_queue();
    if (pure_interpreter_on) {
      pure_address = target;
    } else {
      jump_request_address = target;
      core_jump_to_address();
    }
    // Without this, the jump to the vector would be counted as executed instructions.
    last_addr = target;
    exception_resume_address = 0;
    return;
  }

  switch (event_queue_head_type()) {
    case 0:
      // Nothing queued (never at run time: SPECIAL is always there).
      next_interrupt = 0;
      return;
    case VI_INT:
      service_vi();
      break;
    case COMPARE_INT:
      remove_interrupt_event();
      // With Count moved 2 past Compare, the new event counts as already behind and goes to the
      // tail. At equal values it would be due again at once instead of after Count wraps.
      core_Count += 2;
      add_interrupt_event_count(COMPARE_INT, core_Compare);
      core_Count -= 2;
      core_Cause = (core_Cause & ~(CP0_CAUSE_IP7 | CP0_CAUSE_EXCCODE_MASK)) | CP0_CAUSE_IP7;
      break;
    case CHECK_INT:
      // No test is needed before the exception: check_interrupt had already set the cause and
      // found the CPU accepting when it queued this event.
      remove_interrupt_event();
      exception_general();
      return;
    case SI_INT:
      PIF_RAM[63] = 0;
      remove_interrupt_event();
      MI_register.mi_intr_reg |= MI_INTR_SI;
      si_register.si_stat |= SI_STATUS_INTERRUPT;
      break;
    case PI_INT:
      remove_interrupt_event();
      MI_register.mi_intr_reg |= MI_INTR_PI;
      pi_register.pi_status_reg &= ~(PI_STATUS_DMA_BUSY | PI_STATUS_IO_BUSY);
      break;
    case SPECIAL_INT:
      // SPECIAL is queued at count 0, so it marks Count's wraparound. While Count is still high
      // the event stays queued; after the wrap it is replaced by the one for the next cycle.
      if (core_Count > 0x10000000) return;
      remove_interrupt_event();
      add_interrupt_event_count(SPECIAL_INT, 0);
      return;
    case AI_INT:
      service_ai();
      break;
    case SP_INT:
      remove_interrupt_event();
      sp_register.sp_status_reg |= SP_STATUS_HALT | SP_STATUS_BROKE | SP_STATUS_SIG1 | SP_STATUS_SIG2;
      sp_register.halt = 1;
      sp_register.broke = 1;
      sp_register.signal2 = 1;
      if (!sp_register.intr_break) return;
      MI_register.mi_intr_reg |= MI_INTR_SP;
      break;
    case DP_INT:
      remove_interrupt_event();
      dpc_register.dpc_status = (dpc_register.dpc_status & ~0x83u) | 0x81u;
      MI_register.mi_intr_reg |= MI_INTR_DP;
      break;
    default:
      remove_interrupt_event();
      break;
  }

  if (!mi_pending()) return;
  raise_ip2();
  if (cpu_accepts()) exception_general();
}
