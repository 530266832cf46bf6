/*
 * Applies COP0 moves, exception returns and system calls to the register array the engines share.
 * mtc0 masks the value for its register and then steps the engine through `advance`; Count and
 * Status writes make that call themselves, since each needs it at a set point among its event and
 * interrupt checks. Anything that can reach an interrupt brings Count up to date first, then
 * compares it with next_interrupt.
 */
#include "core/r4300/ops_cop0.h"

#include <fmt/format.h>

#include "core/interrupt/interrupt.h"
#include "core/r4300/r4300.h"

namespace r4300_ops {

namespace {
constexpr uint32_t INDEX_MASK = 0x8000003F;
constexpr uint32_t INDEX_TOO_HIGH = 0x20;
constexpr uint32_t ENTRYLO_MASK = 0x3FFFFFFF;
constexpr uint32_t CONTEXT_BADVPN2_MASK = 0x007FFFF0;
constexpr uint32_t CONTEXT_PTEBASE_MASK = 0xFF800000;
constexpr uint32_t PAGEMASK_MASK = 0x01FFE000;
constexpr uint32_t ENTRYHI_MASK = 0xFFFFE0FF;
constexpr uint32_t TAGLO_MASK = 0x0FFFFFC0;
// The exception code sits in Cause from bit 2 up, so code 8 is stored as 0x20.
constexpr uint32_t CAUSE_SYSCALL = 8 << 2;

void count_write(uint32_t value, void (*advance)()) {
  core_update_count();
  if (next_interrupt <= core_Count) {
    const uint32_t at = current_address();
    gen_interrupt();
    // The event took an exception before the MTC0 completed (EPC is the MTC0): the handler runs first
    // and the MTC0 runs again after it returns.
    if (current_address() != at) return;
  }
  // The sum count_carry + core_Count is the same before and after the write: with Count 0x5000 and
  // value 0, the carry grows by 0x5000. The queue is translated while core_Count still holds the
  // old value.
  count_carry += core_Count;
  translate_event_queue(value);
  core_Count = value;
  count_carry -= value;
  advance();
}

// The old compare event is removed before the new one is queued, so the previous deadline cannot
// still fire. Writing Compare also acknowledges the timer interrupt by dropping IP7.
void compare_write(uint32_t value) {
  core_update_count();
  remove_event(COMPARE_INT);
  add_interrupt_event_count(COMPARE_INT, value);
  core_Compare = value;
  core_Cause &= ~CP0_CAUSE_IP7;
}

void status_write(uint32_t value, void (*advance)()) {
  // Must precede the store, because the FR change is found by comparing with the old core_Status.
  // Stepping past the MTC0 before the interrupt check makes an interrupt return to the next
  // instruction, not to this write.
  status_fr_change(value);
  core_Status = value;
  advance();
  check_interrupt();
  core_update_count();
  if (next_interrupt <= core_Count) gen_interrupt();
}
}  // namespace

uint32_t current_address() {
  return pure_interpreter_on ? pure_address : static_cast<uint32_t>(PC->addr);
}

void mfc0(int64_t* rt, uint8_t reg) {
  if (reg == CP0_RANDOM) {
    r4300_critical_stop("MFC0 invalid read");
    return;
  }
  *rt = static_cast<int32_t>(cop0[reg & 31]);
}

void status_fr_change(uint32_t new_status) {
  if ((new_status ^ core_Status) & CP0_STATUS_FR) r4300_set_fpr_views((new_status & CP0_STATUS_FR) != 0);
}

void mtc0(uint8_t reg, int64_t value64, void (*advance)()) {
  const uint32_t value = static_cast<uint32_t>(value64);
  switch (reg & 31) {
    case CP0_INDEX:
      cop0[CP0_INDEX] = value & INDEX_MASK;
      if (value & INDEX_TOO_HIGH) r4300_critical_stop("MTC0 TLB Index too high");
      break;
    case CP0_RANDOM:
    case CP0_BADVADDR:
    case CP0_PREVID:
    case CP0_CACHEERR:
      break;
    case CP0_ENTRYLO0:
    case CP0_ENTRYLO1:
      cop0[reg] = value & ENTRYLO_MASK;
      break;
    case CP0_CONTEXT:
      // Only the PTEBase part is writable: with Context 0x007FFFF0, writing 0x12345678 gives
      // 0x127FFFF0.
      cop0[CP0_CONTEXT] = (cop0[CP0_CONTEXT] & CONTEXT_BADVPN2_MASK) | (value & CONTEXT_PTEBASE_MASK);
      break;
    case CP0_PAGEMASK:
      cop0[CP0_PAGEMASK] = value & PAGEMASK_MASK;
      break;
    case CP0_WIRED:
      cop0[CP0_WIRED] = value;
      // Random restarts at its upper bound, the last of the 32 TLB entries, whenever Wired
      // changes.
      cop0[CP0_RANDOM] = 31;
      break;
    case CP0_COUNT:
      count_write(value, advance);
      return;
    case CP0_ENTRYHI:
      cop0[CP0_ENTRYHI] = value & ENTRYHI_MASK;
      break;
    case CP0_COMPARE:
      compare_write(value);
      break;
    case CP0_STATUS:
      status_write(value, advance);
      return;
    case CP0_CAUSE:
      if (value64 == 0)
        core_Cause = 0;
      else
        r4300_critical_stop("MTC0 core_rrt != 0 Cause");
      break;
    case CP0_EPC:
    case CP0_CONFIG:
    case CP0_WATCHLO:
    case CP0_WATCHHI:
      cop0[reg] = value;
      break;
    case CP0_TAGLO:
      cop0[CP0_TAGLO] = value & TAGLO_MASK;
      break;
    case CP0_TAGHI:
      cop0[CP0_TAGHI] = 0;
      break;
    default:
      r4300_critical_stop(fmt::format("Unknown mtc0 write to {}", reg & 31));
      break;
  }
  advance();
}

void eret_pure() {
  core_update_count();
  if (core_Status & CP0_STATUS_ERL) {
    r4300_critical_stop("!(core_Status & 0x4) in ERET");
  } else {
    core_Status &= ~(CP0_STATUS_EXL | CP0_STATUS_ERL);
    pure_address = core_EPC;
  }
  // Clearing the link makes an SC fail if its LL ran before the exception return.
  ll_bit = 0;
  check_interrupt();
  last_addr = pure_address;
  if (next_interrupt <= core_Count) gen_interrupt();
}

void syscall_exception() {
  core_Cause = CAUSE_SYSCALL;
  exception_general();
}

}  // namespace r4300_ops
