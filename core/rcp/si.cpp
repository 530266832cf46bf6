// Serial interface (segment 0x0480): the PIF DMA registers and the status acknowledgement.
#include "core/dma/dma.h"
#include "core/interrupt/interrupt.h"
#include "core/rcp/rcp_internal.h"

namespace {

constexpr uint32_t SI_DRAM_ADDR = 0x00, SI_PIF_ADDR_RD64B = 0x04, SI_PIF_ADDR_WR64B = 0x10, SI_STATUS = 0x18;

uint32_t si_load(uint32_t off, RegWidth) { return plain_load(si_table, off); }

void si_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth) {
  si_register_t& si = si_register;
  switch (off) {
    case SI_DRAM_ADDR:
      si.si_dram_addr = merge(si.si_dram_addr, value, mask);
      break;
    case SI_PIF_ADDR_RD64B:
      si.si_pif_addr_rd64b = merge(si.si_pif_addr_rd64b, value, mask);
      dma_si_read();
      break;
    case SI_PIF_ADDR_WR64B:
      si.si_pif_addr_wr64b = merge(si.si_pif_addr_wr64b, value, mask);
      dma_si_write();
      break;
    case SI_STATUS:
      MI_register.mi_intr_reg &= ~MI_INTR_SI;
      si.si_stat &= ~SI_STATUS_INTERRUPT;
      check_interrupt();
      break;
    default:
      // Every other SI offset ignores stores (the shared scratch word included).
      break;
  }
}

}  // namespace

QN_RCP_HANDLERS(si, si_load, si_store)
