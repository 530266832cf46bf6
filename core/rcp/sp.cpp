// RSP registers (segment 0x0404): DMA, status with the RSP task start, semaphore.
#include "core/core_state.h"
#include "core/dma/dma.h"
#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/run_control.h"
#include "core/r4300/r4300.h"
#include "core/rcp/rcp_internal.h"

namespace {

// Serves the RSP registers and starts RSP tasks. A store to SP_STATUS is latched, and update_SP
// turns it into flag bytes, rebuilds the readable status and, if the RSP has been released to run,
// calls run_task. That runs the plugin to its return within the store, choosing the follow-up by
// the task type in DMEM, and leaves completion to a scheduled SP_INT event. Length stores start
// DMA, and loading the semaphore changes it.
constexpr uint32_t SP_MEM_ADDR = 0x00, SP_DRAM_ADDR = 0x04, SP_RD_LEN = 0x08, SP_WR_LEN = 0x0C,
                   SP_STATUS = 0x10, SP_DMA_FULL = 0x14, SP_DMA_BUSY = 0x18, SP_SEMAPHORE = 0x1C;

// SP_STATUS write bits.
constexpr uint32_t W_CLR_HALT = 0x01, W_SET_HALT = 0x02, W_CLR_BROKE = 0x04, W_CLR_INTR = 0x08,
                   W_SET_INTR = 0x10;

// Task types at DMEM 0xFC0.
constexpr uint32_t TASK_GRAPHICS = 1, TASK_AUDIO = 2;
constexpr uint32_t TASK_TYPE_OFFSET = 0xFC0;
constexpr uint32_t RSP_CYCLES = 100;

inline void pair(uint8_t& flag, uint32_t w, uint32_t clear_bit, uint32_t set_bit) {
  if (w & (clear_bit | set_bit)) flag = (w & set_bit) ? 1 : 0;
}

void compose_status() {
  sp_register_t& sp = sp_register;
  sp.sp_status_reg = sp.halt | sp.broke << 1 | sp.dma_busy << 2 | sp.dma_full << 3 | sp.io_full << 4 |
                     sp.single_step << 5 | sp.intr_break << 6 | sp.signal0 << 7 | sp.signal1 << 8 |
                     sp.signal2 << 9 | sp.signal3 << 10 | sp.signal4 << 11 | sp.signal5 << 12 |
                     sp.signal6 << 13 | sp.signal7 << 14;
}

// Runs the RSP plugin with SP_PC reduced to the 12 bits the RSP sees.
void run_rsp() {
  // With rsp_pc at 0x04001080 the plugin sees 0x080, and 0x04001000 is put back afterwards over
  // whatever PC it leaves.
  uint32_t upper = rsp_register.rsp_pc & ~0xFFFu;
  rsp_register.rsp_pc &= 0xFFF;
  g_core->do_rsp_cycles(RSP_CYCLES);
  rsp_register.rsp_pc |= upper;
}

void run_task() {
  uint32_t type = SP_DMEM[TASK_TYPE_OFFSET / 4];
  if (type == TASK_AUDIO) {
    run_rsp();
    // An SP interrupt pending after the run is dropped, since the event added below signals the
    // end. The mask 0x303 clears halt, broke, signal1 and signal2 in the readable word; the last
    // branch uses 0x203, which keeps signal1.
    MI_register.mi_intr_reg &= ~MI_INTR_SP;
    sp_register.sp_status_reg &= ~0x303u;
    core_update_count();
    add_interrupt_event(SP_INT, 4000);
  } else if (type == TASK_GRAPHICS) {
    // The regions must be off while the plugin runs and are put back at the end of this branch, so
    // do not return in between.
    fb_uninstall_regions();
    // Several graphics tasks within one VI count as a single frame.
    if (!frame_counted) {
      frame_counted = 1;
      ++frame_counter;
      ++core_cfg().total_frames;
      frame_skipped = timer_new_frame();
    }
    run_rsp();
    MI_register.mi_intr_reg &= ~(MI_INTR_SP | MI_INTR_DP);
    sp_register.sp_status_reg &= ~0x303u;
    core_update_count();
    add_interrupt_event(SP_INT, 1000);
    add_interrupt_event(DP_INT, core_cfg().accurate_rdp_completion ? 20000 : 1000);
    g_core->callbacks.frame();
    fb_install_regions();
  } else {
    run_rsp();
    MI_register.mi_intr_reg &= ~MI_INTR_SP;
    sp_register.sp_status_reg &= ~0x203u;
    core_update_count();
    add_interrupt_event(SP_INT, 0);
  }
}

uint32_t sp_load(uint32_t off, RegWidth) {
  // Test and set: a load that returns 0 has taken the semaphore, and later loads return 1 until a
  // store, of any value, releases it. Narrow loads take it too.
  if (off == SP_SEMAPHORE) {
    uint32_t v = sp_register.sp_semaphore_reg;
    sp_register.sp_semaphore_reg = 1;
    return v;
  }
  return plain_load(rsp_reg_table, off);
}

void sp_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth width) {
  sp_register_t& sp = sp_register;
  switch (off) {
    case SP_RD_LEN:
      sp.sp_rd_len_reg = merge(sp.sp_rd_len_reg, value, mask);
      dma_sp_read();
      break;
    case SP_WR_LEN:
      sp.sp_wr_len_reg = merge(sp.sp_wr_len_reg, value, mask);
      dma_sp_write();
      break;
    case SP_STATUS:
      sp.w_sp_status_reg = merge(sp.w_sp_status_reg, value, mask);
      // Only a whole-word write applies the status bits.
      if (width == W32 || width == W64) update_SP();
      break;
    case SP_DMA_FULL:
    case SP_DMA_BUSY:
      break;
    case SP_SEMAPHORE:
      sp.sp_semaphore_reg = 0;
      break;
    default:
      plain_store(rsp_reg_table, off, value, mask);
      break;
  }
}

}  // namespace

void update_SP() {
  sp_register_t& sp = sp_register;
  uint32_t w = sp.w_sp_status_reg;
  pair(sp.halt, w, W_CLR_HALT, W_SET_HALT);
  if (w & W_CLR_BROKE) sp.broke = 0;
  // Clear is handled before set, so a word with both bits leaves the interrupt pending.
  if (w & W_CLR_INTR) {
    MI_register.mi_intr_reg &= ~MI_INTR_SP;
    check_interrupt();
  }
  if (w & W_SET_INTR) {
    MI_register.mi_intr_reg |= MI_INTR_SP;
    check_interrupt();
  }
  pair(sp.single_step, w, 0x20, 0x40);
  pair(sp.intr_break, w, 0x80, 0x100);
  uint8_t* signals[8] = {&sp.signal0, &sp.signal1, &sp.signal2, &sp.signal3,
                         &sp.signal4, &sp.signal5, &sp.signal6, &sp.signal7};
  // Signal i is cleared by bit 9 + 2i and set by bit 10 + 2i; signal 7 uses 0x800000 and
  // 0x1000000.
  for (int i = 0; i < 8; ++i) pair(*signals[i], w, 0x200u << (2 * i), 0x400u << (2 * i));
  compose_status();

  // A task starts only if this word clears halt or broke and both flags are now 0. A write that
  // merely changes signals starts nothing, nor does clearing halt while broke is still set. The
  // status is composed first because run_task edits that word.
  if (sp.halt || sp.broke || !(w & (W_CLR_HALT | W_CLR_BROKE))) return;
  run_task();
}

QN_RCP_HANDLERS(rsp_reg, sp_load, sp_store)
