// Video interface (segment 0x0440): the computed current line, and the plugin notifications of status
// and width changes.
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/r4300/r4300.h"
#include "core/rcp/rcp_internal.h"

namespace {

constexpr uint32_t VI_STATUS = 0x00, VI_WIDTH = 0x08, VI_CURRENT = 0x10;

// Half-lines of 1500 counts, two per line, so the line advances every 3000 counts.
constexpr uint32_t COUNTS_PER_LINE_STEP = 3000;

uint32_t vi_load(uint32_t off, RegWidth) {
  if (off == VI_CURRENT) {
    core_update_count();
    uint32_t x = vi_register.vi_delay + core_Count - next_vi;
    vi_register.vi_current = (x / COUNTS_PER_LINE_STEP) * 2 | vi_field;
  }
  return plain_load(vi_table, off);
}

void vi_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth) {
  vi_register_t& vi = vi_register;
  switch (off) {
    case VI_STATUS: {
      uint32_t v = merge(vi.vi_status, value, mask);
      if (v != vi.vi_status) {
        vi.vi_status = v;
        g_core->vi_status_changed();
      }
      break;
    }
    case VI_WIDTH: {
      uint32_t v = merge(vi.vi_width, value, mask);
      if (v != vi.vi_width) {
        vi.vi_width = v;
        g_core->vi_width_changed();
      }
      break;
    }
    case VI_CURRENT:
      // Writing the current line acknowledges the VI interrupt.
      MI_register.mi_intr_reg &= ~MI_INTR_VI;
      check_interrupt();
      break;
    default:
      plain_store(vi_table, off, value, mask);
      break;
  }
}

}  // namespace

QN_RCP_HANDLERS(vi, vi_load, vi_store)
