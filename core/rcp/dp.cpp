// RDP command registers (segment 0x0410).
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/rcp/rcp_internal.h"

namespace {

// Serves the RDP command registers, with loads going through dp_table. A store to DPC_END has the
// RDP list processed and then raises the DP interrupt. A store to DPC_STATUS is latched in
// w_dpc_status, from which update_status derives the flag bytes and the separate word that loads
// return.
constexpr uint32_t DPC_START = 0x00, DPC_END = 0x04, DPC_CURRENT = 0x08, DPC_STATUS = 0x0C, DPC_CLOCK = 0x10,
                   DPC_BUFBUSY = 0x14, DPC_PIPEBUSY = 0x18, DPC_TMEM = 0x1C;

// With neither bit given the flag keeps its value; with both given, set wins.
inline void pair(uint8_t& flag, uint32_t w, uint32_t clear_bit, uint32_t set_bit) {
  if (w & (clear_bit | set_bit)) flag = (w & set_bit) ? 1 : 0;
}

// From clear flags, a written 0x0A sets xbus_dmem_dma and freeze, so dpc_status becomes 0x3.
void update_status() {
  dpc_register_t& dp = dpc_register;
  uint32_t w = dp.w_dpc_status;
  pair(dp.xbus_dmem_dma, w, 0x01, 0x02);
  pair(dp.freeze, w, 0x04, 0x08);
  pair(dp.flush, w, 0x10, 0x20);
  // Bits 6-9 (clear TMEM, pipe, command and clock counters) have no emulated effect.
  dp.dpc_status = dp.xbus_dmem_dma | dp.freeze << 1 | dp.flush << 2 | dp.start_gclk << 3 | dp.tmem_busy << 4 |
                  dp.pipe_busy << 5 | dp.cmd_busy << 6 | dp.cbuf_busy << 7 | dp.dma_busy << 8 |
                  dp.end_valid << 9 | dp.start_valid << 10;
}

uint32_t dp_load(uint32_t off, RegWidth) { return plain_load(dp_table, off); }

void dp_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth) {
  dpc_register_t& dp = dpc_register;
  switch (off) {
    case DPC_START:
      dp.dpc_start = merge(dp.dpc_start, value, mask);
      dp.dpc_current = dp.dpc_start;
      break;
    case DPC_END:
      dp.dpc_end = merge(dp.dpc_end, value, mask);
      // The call takes no arguments, so dpc_end has to be stored first.
      g_core->process_rdp_list();
      MI_register.mi_intr_reg |= MI_INTR_DP;
      check_interrupt();
      break;
    case DPC_STATUS:
      dp.w_dpc_status = merge(dp.w_dpc_status, value, mask);
      update_status();
      break;
    case DPC_CURRENT:
    case DPC_CLOCK:
    case DPC_BUFBUSY:
    case DPC_PIPEBUSY:
    case DPC_TMEM:
      break;
    default:
      plain_store(dp_table, off, value, mask);
      break;
  }
}

}  // namespace

QN_RCP_HANDLERS(dp, dp_load, dp_store)
