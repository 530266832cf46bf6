// The cached interpreter's engine: its loop, page entry (core_jump_to_address), the bodies of jumps and
// branches with their delay slots, Count and idle-loop skipping, leaving a page (core_block_end), the
// first execution of a record (core_not_compiled), and the unimplemented and reserved opcodes.
#include "core/r4300/cached_interp.h"

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/r4300/blocks.h"
#include "core/r4300/bodies.h"
#include "core/r4300/ops_int.h"
#include "core/r4300/r4300_requests.h"
#include "core/r4300/tracelog.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"

namespace ops = r4300_ops;

namespace {

constexpr uint32_t BOOT_ADDRESS = 0xA4000040;
constexpr uint32_t BOOT_PAGE = 0xA4000000;
constexpr uint32_t FCR31_CONDITION = 0x00800000;

CoreInstrRecord final_record;

// ---- The common steps of jumps and branches --------------------------------------------------------------
// The delay slot is the next record; it advances PC itself. Count then covers the branch and its slot.
inline void run_delay_slot() {
  PC++;
  in_delay_slot = 1;
  PC->body();
  core_update_count();
  in_delay_slot = 0;
}

// The end of every jump and branch: Count's last address follows PC, and a due event is serviced.
inline void finish_branch() {
  last_addr = static_cast<uint32_t>(PC->addr);
  if (next_interrupt <= core_Count) gen_interrupt();
}

// A move to a target of the current page without leaving it (its records stay as they are even when the
// page has been flagged meanwhile). A target that is not in the block (a branch whose delay slot left the
// page) enters its page properly.
inline void move_in_block(uint32_t target) {
  const CoreBlockRecord* b = current_block;
  if (target >= b->start && target < b->end) {
    PC = b->records + ((target - static_cast<uint32_t>(b->start)) >> 2);
    return;
  }
  jump_request_address = target;
  core_jump_to_address();
}

inline void move_far(uint32_t target) {
  jump_request_address = target;
  core_jump_to_address();
}

enum class Cond { eq, ne, lez, gtz, ltz, gez, c1f, c1t };
enum class Variant { in_block, far };

template <Cond C> bool holds(int64_t rs, int64_t rt) {
  switch (C) {
    case Cond::eq: return rs == rt;
    case Cond::ne: return rs != rt;
    case Cond::lez: return rs <= 0;
    case Cond::gtz: return rs > 0;
    case Cond::ltz: return rs < 0;
    case Cond::gez: return rs >= 0;
    case Cond::c1f: return (fcr31 & FCR31_CONDITION) == 0;
    case Cond::c1t: return (fcr31 & FCR31_CONDITION) != 0;
  }
  return false;
}
constexpr bool is_cop1(Cond c) { return c == Cond::c1f || c == Cond::c1t; }

// A branch that decides after its delay slot, on the register values read before it; BC1F and BC1T
// read the condition bit before it too, as the console does (a compare in the slot does not change the
// branch). The REGIMM linking forms write r31 before the slot, after reading rs, so that a branch on
// r31 itself decides on its old value and runs like any other.
template <Cond C, bool Link, Variant V> void branch() {
  if (is_cop1(C) && core_check_cop1_unusable()) return;
  CoreInstrRecord* const self = PC;
  const CoreOperandsI& o = self->operands.i;
  const int64_t rs = *o.rs, rt = *o.rt;
  const uint32_t own = static_cast<uint32_t>(self->addr);
  branch_rs_value = static_cast<uint64_t>(rs);
  branch_rt_value = static_cast<uint64_t>(rt);
  if (Link) gpr[31] = ops::branch_link(own);
  if (V == Variant::far) saved_jump_target = static_cast<uint32_t>(static_cast<int32_t>(o.immediate));
  const uint32_t target = ops::branch_target(own, o.immediate);
  bool taken = holds<C>(rs, rt);
  run_delay_slot();
  // A savestate restored at the exception vector during the slot keeps the restored PC.
  if (C == Cond::eq && V == Variant::in_block && state_loaded_at_vector) taken = false;
  if (exception_resume_address == 0 && taken) {
    if (V == Variant::far)
      move_far(target);
    else
      move_in_block(target);
  }
  finish_branch();
}

// A likely branch decides before its delay slot, which runs only when the branch is taken. Not taken,
// the first group counts the branch and the skipped slot; the second leaves every instruction since the
// last update uncounted.
template <Cond C, bool Link, bool CountNotTaken, Variant V> void branch_likely() {
  if (is_cop1(C) && core_check_cop1_unusable()) return;
  CoreInstrRecord* const self = PC;
  const CoreOperandsI& o = self->operands.i;
  const int64_t rs = *o.rs, rt = *o.rt;
  const uint32_t own = static_cast<uint32_t>(self->addr);
  const bool taken = holds<C>(rs, rt);
  if (Link) gpr[31] = ops::branch_link(own);
  if (taken) {
    if (V == Variant::far) saved_jump_target = static_cast<uint32_t>(static_cast<int32_t>(o.immediate));
    const uint32_t target = ops::branch_target(own, o.immediate);
    run_delay_slot();
    if (exception_resume_address == 0) {
      if (V == Variant::far)
        move_far(target);
      else
        move_in_block(target);
    }
  } else {
    PC = self + 2;
    if (CountNotTaken) core_update_count();
  }
  finish_branch();
}

// An idle loop (a branch to itself over a zero word, chosen when the block was built): when the loop
// would go on, Count jumps to just before the next event and the record runs again; once fewer than 4
// cycles remain the ordinary body runs the loop once and reaches the interrupt service.
template <Cond C> bool idle_skip() {
  const CoreOperandsI& o = PC->operands.i;
  if (!holds<C>(*o.rs, *o.rt)) return false;
  core_update_count();
  const int32_t skip = static_cast<int32_t>(next_interrupt - core_Count);
  if (skip < 4) return false;
  core_Count += static_cast<uint32_t>(skip) & 0x7FFFFFFC;
  return true;
}

template <bool Link, Variant V> void jump() {
  CoreInstrRecord* const self = PC;
  const uint32_t own = static_cast<uint32_t>(self->addr);
  const uint32_t target = ops::jump_target(own, self->operands.j.inst_index);
  if (V == Variant::far) saved_jump_target = target;
  run_delay_slot();
  if (exception_resume_address == 0) {
    if (Link) gpr[31] = ops::jump_link(own);
    if (V == Variant::far)
      move_far(target);
    else
      move_in_block(target);
  }
  finish_branch();
}

bool idle_skip_jump() {
  core_update_count();
  const int32_t skip = static_cast<int32_t>(next_interrupt - core_Count);
  if (skip < 4) return false;
  core_Count += static_cast<uint32_t>(skip) & 0x7FFFFFFC;
  return true;
}

void unimplemented_report(const char* what, const char* stop_text, bool error_level) {
  const CoreInstrRecord* r = PC;
  const uint32_t a = static_cast<uint32_t>(r->addr);
  // The record's own word: reading it back from memory by address would reach outside RDRAM for ROM,
  // KSEG1, IMEM or TLB-mapped code.
  const uint32_t word = static_cast<uint32_t>(r->opcode);
  if (error_level) {
    core_log_error("NI() @ {:#06x}\n", a);
    core_log_error("{}", what);
  } else {
    core_log_info("{}", what);
  }
  core_log_info("{:#06x}:{:#06x}", a, word);
  r4300_critical_stop(stop_text);
}

}  // namespace

// ---- Jumps and branches ---------------------------------------------------------------------------------
void J() { jump<false, Variant::in_block>(); }
void J_FAR() { jump<false, Variant::far>(); }
void J_SELF() {
  if (!idle_skip_jump()) J();
}
void JAL() { jump<true, Variant::in_block>(); }
void JAL_FAR() { jump<true, Variant::far>(); }
void JAL_SELF() {
  if (!idle_skip_jump()) JAL();
}

void JR() {
  const uint32_t target = ops::lo32(PC->operands.i.rs);
  jr_saved_target = target;
  run_delay_slot();
  move_far(target);  // returns at once after an exception in the slot
  finish_branch();
}

void JALR() {
  CoreInstrRecord* const self = PC;
  const uint32_t own = static_cast<uint32_t>(self->addr);
  const uint32_t target = ops::lo32(self->operands.r.rs);
  int64_t* const rd = self->operands.r.rd;
  jr_saved_target = target;
  run_delay_slot();
  if (exception_resume_address == 0) {
    if (rd != &gpr[0]) *rd = ops::jump_link(own);
    move_far(target);
  }
  finish_branch();
}

#define CACHED_BRANCH(name, cond, link)                                                   \
  void name() { branch<Cond::cond, link, Variant::in_block>(); }                           \
  void name##_FAR() { branch<Cond::cond, link, Variant::far>(); }                          \
  void name##_SELF() {                                                                     \
    if (!idle_skip<Cond::cond>()) name();                                                  \
  }
#define CACHED_LIKELY(name, cond, link, counted)                                          \
  void name() { branch_likely<Cond::cond, link, counted, Variant::in_block>(); }           \
  void name##_FAR() { branch_likely<Cond::cond, link, counted, Variant::far>(); }          \
  void name##_SELF() {                                                                     \
    if (!idle_skip<Cond::cond>()) name();                                                  \
  }

CACHED_BRANCH(BEQ, eq, false)
CACHED_BRANCH(BNE, ne, false)
CACHED_BRANCH(BLEZ, lez, false)
CACHED_BRANCH(BGTZ, gtz, false)
CACHED_LIKELY(BEQL, eq, false, true)
CACHED_LIKELY(BNEL, ne, false, true)
CACHED_LIKELY(BLEZL, lez, false, true)
CACHED_LIKELY(BGTZL, gtz, false, true)
CACHED_BRANCH(BLTZ, ltz, false)
CACHED_BRANCH(BGEZ, gez, false)
CACHED_LIKELY(BLTZL, ltz, false, false)
CACHED_LIKELY(BGEZL, gez, false, false)
CACHED_BRANCH(BLTZAL, ltz, true)
CACHED_BRANCH(BGEZAL, gez, true)
CACHED_LIKELY(BLTZALL, ltz, true, false)
CACHED_LIKELY(BGEZALL, gez, true, false)
CACHED_BRANCH(BC1F, c1f, false)
CACHED_BRANCH(BC1T, c1t, false)
CACHED_LIKELY(BC1FL, c1f, false, false)
CACHED_LIKELY(BC1TL, c1t, false, false)

// ---- Engine bodies ------------------------------------------------------------------------------------
void NOP() { PC++; }

void NI() { unimplemented_report("opcode not implemented : ", "Executed NI. See logs for more info", true); }
void RESERVED() { unimplemented_report("reserved opcode : ", "Executed RESERVED. See logs for more info", false); }

void core_block_end() {
  CoreInstrRecord* const self = PC;
  const uint32_t next = static_cast<uint32_t>((self - 1)->addr) + 4;
  if (!in_delay_slot) {
    move_far(next);
    // The recompiler continues in the next page's native code (core_jump_to_address redirected).
    if (!recompiler_on) PC->body();
    return;
  }
  // A branch at the end of a decoded run is running its delay slot, which lies on the next page: run it
  // there, then come back so that the branch finishes from the record of branch + 8 — unless the slot
  // raised an exception, which has moved PC to the handler (the branch then leaves for it).
  CoreBlockRecord* const block = current_block;
  // The branch's body is still running: entering the next page must not end its interpreted-jump flag.
  const uint32_t interp_jump = recomp_interp_jump;
  move_far(next);
  recomp_interp_jump = interp_jump;
  PC->body();
  if (exception_resume_address == 0) {
    current_block = block;
    PC = self + 1;
  }
  if (recompiler_on) recomp_jump_to_native();
}

namespace {
// A record's body run from here under the recompiler, as the interpreter-call sequence runs it: a jump
// (or ERET) with the flag of interpreted jumps set, so that an exception in its delay slot lets it
// finish and then continue at the handler. Without the flag the exception entry leaves for the handler
// at once, and the jump, going on to its target, would take execution away from it.
void run_body() {
  if (recompiler_on) {
    const CoreBody b = PC->body == core_tracelog_hook_cached ? PC->traced_body : PC->body;
    if (core_is_jump_body(b) || b == ERET) {
      recomp_interp_jump = 1;
      PC->body();
      recomp_interp_jump = 0;
      return;
    }
  }
  PC->body();
}

// Recompiler, a page whose native code could not be generated: its records run their bodies here until
// execution leaves the block, then native code takes over again.
void interpret_block() {
  CoreBlockRecord* const b = current_block;
  while (stop_requested.load(std::memory_order_relaxed) == 0 && r4300_fault_stop == 0 && current_block == b &&
         PC >= b->records && PC < b->records + CORE_BLOCK_RECORDS) {
    run_body();
  }
  recomp_jump_to_native();
}
}  // namespace

void core_not_compiled() {
  CoreInstrRecord* const r = PC;
  CoreBlockRecord* const b = current_block;
  const uint32_t a = static_cast<uint32_t>(r->addr);
  if (b == nullptr || r < b->records || r >= b->records + CORE_BLOCK_WORDS) {
    // A spare record past the page end that no run has decoded: enter the page it belongs to.
    move_far(a);
    if (PC == r) {
      r4300_critical_stop(fmt::format("Attempted to prefetch unmapped memory at {:#08x}", a));
      return;
    }
    if (!recompiler_on) PC->body();
    return;
  }
  if (recompiler_on && r->body != core_not_compiled && r->body != core_not_compiled_mapped &&
      recomp_page_interpreted(a)) {
    interpret_block();
    return;
  }
  uint32_t physical = a;
  if ((a & 0xFFFF0000) != BOOT_PAGE && (a < 0x80000000 || a >= 0xC0000000)) {
    physical = virtual_to_physical_address(a, 2);
    if (physical == 0) {
      core_log_info("not compiled exception");
      run_body();
      if (recompiler_on) recomp_jump_to_native();
      return;
    }
  }
  const uint32_t* words;
  uint32_t count;
  if (!blocks_source(a, physical, &words, &count) || ((a >> 2) & 0x3FF) >= count) {
    // Code outside RDRAM, the ROM image and SP DMEM: nothing to decode, as the pure interpreter stops.
    r4300_critical_stop(fmt::format("Attempted to prefetch unmapped memory at {:#08x}", a));
    return;
  }
  recomp_compile_block(words, b, a);
  if (recompiler_on && recomp_page_interpreted(a)) {
    interpret_block();
    return;
  }
  if (PC->body == core_not_compiled) {  // never expected: stop rather than recurse
    r4300_critical_stop(fmt::format("Attempted to prefetch unmapped memory at {:#08x}", a));
    return;
  }
  run_body();
  if (recompiler_on) recomp_jump_to_native();
}

void core_not_compiled_mapped() { core_not_compiled(); }

void core_jump_to_address() {
  if (exception_resume_address != 0) return;
  uint32_t t = jump_request_address;
  if (core_sync_invalid_pages(t) == 0) return;
  const uint32_t page = t >> 12;
  current_block = block_table[page];
  if (invalid_pages[page] || current_block == nullptr || current_block->records == nullptr) {
    CoreBlockRecord* b = blocks_get(t);
    current_block = b;
    recomp_prepare_block(b);
    current_block = block_table[page];
    t = jump_request_address;
  }
  PC = current_block->records + ((t - static_cast<uint32_t>(current_block->start)) >> 2);
  if (recompiler_on) {
    // The return goes to native code now, not back to the interpreter-call sequence that would clear
    // the flag of an interpreted jump (ERET and the far jumps leave through here): its body has done
    // its work. The exception entries read the flag before they come here.
    recomp_interp_jump = 0;
    recomp_jump_to_native();
  }
}

// ---- The engine ------------------------------------------------------------------------------------------
void cached_interp_start_state() {
  blocks_reset_tables();
  CoreBlockRecord* b = blocks_get(BOOT_PAGE);
  current_block = b;
  recomp_prepare_block(b);
  PC = b->records + (BOOT_ADDRESS - BOOT_PAGE) / 4;
  last_addr = static_cast<uint32_t>(PC->addr);
}

void cached_interp_run() {
  stop_requested.store(0, std::memory_order_relaxed);
  cached_interp_start_state();

  core_executing.store(true, std::memory_order_release);
  g_core->callbacks.core_executing_changed(true);
  core_log_info("core_executing: {}", true);

  while (stop_requested.load(std::memory_order_relaxed) == 0 && r4300_fault_stop == 0) {
    PC->body();
    state_loaded_at_vector = 0;
    if (r4300_requests_pending.load(std::memory_order_relaxed)) r4300_service_requests();
  }
  final_record = CoreInstrRecord{};
  final_record.addr = PC->addr;
  PC = &final_record;
  current_block = nullptr;  // machine start frees the blocks next
}

CoreInstrRecord* cached_interp_final_record() { return &final_record; }
