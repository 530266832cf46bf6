// The exception entries shared by the engines: the general (interrupt, syscall, coprocessor) entry and
// the TLB miss entry.
#include "core/interrupt/interrupt.h"
#include "core/interrupt/interrupt_internal.h"
#include "core/machine_hooks.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"

namespace {

// The engines' delay-slot state: 1 and 3 mean the faulting instruction sits in a branch delay slot.
inline bool in_delay() { return in_delay_slot == 1 || in_delay_slot == 3; }

inline uint32_t current_address() { return pure_interpreter_on ? pure_address : uint32_t(PC->addr); }

void continue_at(uint32_t vector) {
  if (pure_interpreter_on) {
    pure_address = vector;
  } else {
    jump_request_address = vector;
    core_jump_to_address();
  }
  last_addr = vector;
}

// The tail common to both entries: a branch in progress must not redirect execution away from the
// vector, so inside a delay slot the vector becomes the pending jump that gen_interrupt takes.
// `interp_jump`: the recompiler's flag of a jump running through its body, as it was when the exception
// was raised (continuing at the vector clears it).
void finish_entry(uint32_t pending, bool interp_jump) {
  if (recompiler_on) {
    // Native code continues in the handler; only a jump running through its body still has its
    // delay slot to finish, and takes the vector as its pending jump below.
    recomp_jump_to_native();
    if (!interp_jump) {
      // The interpreters leave a delay slot's exception through the interrupt service, which sets
      // next_interrupt from the queue's head; native code goes to the handler at once, and does the same
      // here (a COMPARE event queued behind Count is then taken at the next check, as there).
      if (in_delay()) interrupt_next_from_queue();
      in_delay_slot = 0;
      return;
    }
    recomp_interp_jump = 0;
  }
  if (in_delay()) {
    exception_resume_address = pending;
    next_interrupt = 0;
  }
}

}  // namespace

void exception_general() {
  const bool interp_jump = recomp_interp_jump != 0;
  core_update_count();
  core_Status |= CP0_STATUS_EXL;
  core_EPC = current_address();
  if (in_delay()) {
    core_Cause |= CP0_CAUSE_BD;
    core_EPC -= 4;
  } else {
    core_Cause &= ~CP0_CAUSE_BD;
  }
  continue_at(GENERAL_EXCEPTION_VECTOR);
  finish_entry(GENERAL_EXCEPTION_VECTOR, interp_jump);
}

void tlb_exception(uint32_t address, int32_t kind) {
  const bool interp_jump = recomp_interp_jump != 0;
  // A load or store brings Count up to the instruction after it (where PC and the pure address stand
  // during the access) under every engine; a fetch has nothing to count yet.
  if (kind != 2) core_update_count();
  core_Cause = kind == 1 ? (3u << 2) : (2u << 2);  // TLBS : TLBL
  cop0[CP0_BADVADDR] = address;
  cop0[CP0_CONTEXT] = (cop0[CP0_CONTEXT] & 0xFF80000F) | ((address >> 9) & 0xFFFFFFF0);
  cop0[CP0_ENTRYHI] = address & 0xFFFFE000;

  uint32_t vector;
  if (core_Status & CP0_STATUS_EXL) {
    vector = GENERAL_EXCEPTION_VECTOR;
  } else {
    if (pure_interpreter_on)
      core_EPC = pure_address;
    else
      core_EPC = kind == 2 ? address : uint32_t(PC->addr);
    core_Status |= CP0_STATUS_EXL;
    bool kseg = address >= 0x80000000 && address <= 0xBFFFFFFF;
    vector = (kseg || tlb_entry_covers(address)) ? GENERAL_EXCEPTION_VECTOR : TLB_REFILL_VECTOR;
  }
  if (in_delay()) {
    core_Cause |= CP0_CAUSE_BD;
    core_EPC -= 4;
  } else {
    core_Cause &= ~CP0_CAUSE_BD;
  }
  if (kind != 2) core_EPC -= 4;

  // Execution (and the Count model's last address) moves to the vector, which is also the pending
  // jump when the miss happened in a delay slot.
  continue_at(vector);
  finish_entry(vector, interp_jump);
}
