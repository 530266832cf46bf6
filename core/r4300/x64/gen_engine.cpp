// The recompiler engine (core type 1): the records of each page carry native code that block build
// generates; execution starts in the boot record's not-compiled stub and leaves only through
// recomp_stop (a stop request seen by the interrupt service, or a critical stop).
#include "core/core_state.h"
#include "core/r4300/blocks.h"
#include "core/r4300/cached_interp.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"

namespace {
constexpr uint32_t BOOT_ADDRESS = 0xA4000040;
constexpr uint32_t BOOT_PAGE = 0xA4000000;
CoreInstrRecord final_record;
}  // namespace

void (*recomp_run_end_hook)();

bool recomp_run() {
  stop_requested.store(0, std::memory_order_relaxed);
  recompiler_on = 1;
  r4300_core_selector = 1;
  recomp_branch_taken = 0;
  recomp_interp_jump = 0;
  recomp_interrupt_check_record = CoreInstrRecord{};
  blocks_reset_tables();
  CoreBlockRecord* boot = blocks_get(BOOT_PAGE);
  current_block = boot;
  recomp_prepare_block(boot);
  if (boot->records == nullptr || boot->code == nullptr) {
    // No executable memory for the boot page: run the cached interpreter instead.
    blocks_free_all();
    recompiler_on = 0;
    r4300_core_selector = 0;
    return false;
  }
  PC = boot->records + (BOOT_ADDRESS - BOOT_PAGE) / 4;
  last_addr = BOOT_ADDRESS;
  const uint8_t* entry = boot->code + PC->native_offset;
  recomp_running = 1;
  const bool ran = recomp_start(entry);
  recomp_running = 0;
  final_record = CoreInstrRecord{};
  final_record.addr = PC->addr;
  PC = &final_record;
  if (recomp_run_end_hook) recomp_run_end_hook();
  blocks_free_all();
  // No generated code runs any more: the code buffers replaced by growth during the run can go.
  exec_mem_free_deferred();
  recompiler_on = 0;
  r4300_core_selector = 0;
  return ran;
}
