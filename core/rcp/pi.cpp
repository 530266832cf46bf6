// Peripheral interface (segment 0x0460): cartridge DMA, status acknowledgement, domain timings.
#include "core/dma/dma.h"
#include "core/interrupt/interrupt.h"
#include "core/rcp/rcp_internal.h"

namespace {

constexpr uint32_t PI_RD_LEN = 0x08, PI_WR_LEN = 0x0C, PI_STATUS = 0x10, PI_BSD_DOM1_LAT = 0x14,
                   PI_BSD_DOM2_RLS = 0x30;
// PI_STATUS write bit that acknowledges the interrupt (bit 0 resets the controller: not emulated).
constexpr uint32_t PI_STATUS_CLR_INTR = 0x2;

uint32_t pi_load(uint32_t off, RegWidth) { return plain_load(pi_table, off); }

void pi_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth width) {
  pi_register_t& pi = pi_register;
  if (off >= PI_BSD_DOM1_LAT && off <= PI_BSD_DOM2_RLS && (off & 3) == 0) {
    // The domain registers hold 8 bits: only a write that reaches the low byte lane counts.
    if (mask & 0xFF) *pi_table[off] = value & 0xFF;
    return;
  }
  switch (off) {
    case PI_RD_LEN:
      pi.pi_rd_len_reg = merge(pi.pi_rd_len_reg, value, mask);
      dma_pi_read();
      break;
    case PI_WR_LEN:
      pi.pi_wr_len_reg = merge(pi.pi_wr_len_reg, value, mask);
      dma_pi_write();
      break;
    case PI_STATUS: {
      bool ack = width == W32 ? (value & PI_STATUS_CLR_INTR) != 0 : (value & mask) != 0;
      if (ack) MI_register.mi_intr_reg &= ~MI_INTR_PI;
      check_interrupt();
      break;
    }
    default:
      plain_store(pi_table, off, value, mask);
      break;
  }
}

}  // namespace

QN_RCP_HANDLERS(pi, pi_load, pi_store)
