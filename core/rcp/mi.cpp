// MIPS interface: interrupt status and mask, mode and version.
#include "core/interrupt/interrupt.h"
#include "core/r4300/r4300.h"
#include "core/rcp/rcp_internal.h"

namespace {

// Keeps the interrupt mask and mode as flag bytes driven by clear/set bit pairs. A store is merged
// into a "last written" word, the update function applies that word to the flags, and the flags
// are packed into the different word that loads see through mi_table. Changes to the mask or to a
// pending bit are followed by check_interrupt.
constexpr uint32_t MI_MODE = 0x00, MI_INTR_MASK = 0x0C;

// MI_MODE write bits.
constexpr uint32_t MODE_INIT_LENGTH = 0x7F;
constexpr uint32_t MODE_CLR_INIT = 0x080, MODE_SET_INIT = 0x100;
constexpr uint32_t MODE_CLR_EBUS = 0x200, MODE_SET_EBUS = 0x400;
constexpr uint32_t MODE_CLR_DP_INTR = 0x800;
constexpr uint32_t MODE_CLR_RDRAM = 0x1000, MODE_SET_RDRAM = 0x2000;

// A clear/set bit pair of a written word: the flag becomes the set bit when either is given.
inline void apply_pair(uint8_t& flag, uint32_t w, uint32_t clear_bit, uint32_t set_bit) {
  if (w & (clear_bit | set_bit)) flag = (w & set_bit) ? 1 : 0;
}

void update_mode() {
  MI_register_t& mi = MI_register;
  uint32_t w = mi.w_mi_init_mode_reg;
  // The length has no clear/set pair: each update replaces it, with 0 if the written word has
  // none. From clear flags, a write of 0x110 gives length 0x10 and init_mode 1, so MI_MODE reads
  // 0x90.
  mi.init_length = w & MODE_INIT_LENGTH;
  apply_pair(mi.init_mode, w, MODE_CLR_INIT, MODE_SET_INIT);
  apply_pair(mi.ebus_test_mode, w, MODE_CLR_EBUS, MODE_SET_EBUS);
  if (w & MODE_CLR_DP_INTR) {
    mi.mi_intr_reg &= ~MI_INTR_DP;
    check_interrupt();
  }
  apply_pair(mi.rdram_reg_mode, w, MODE_CLR_RDRAM, MODE_SET_RDRAM);
  mi.mi_init_mode_reg = mi.init_length | mi.init_mode << 7 | mi.ebus_test_mode << 8 | mi.rdram_reg_mode << 9;
}

uint32_t mi_load(uint32_t off, RegWidth) { return plain_load(mi_table, off); }

void mi_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth) {
  MI_register_t& mi = MI_register;
  switch (off) {
    case MI_MODE:
      mi.w_mi_init_mode_reg = merge(mi.w_mi_init_mode_reg, value, mask);
      update_mode();
      break;
    case MI_INTR_MASK:
      mi.w_mi_intr_mask_reg = merge(mi.w_mi_intr_mask_reg, value, mask);
      update_MI_intr_mask();
      check_interrupt();
      // core_Count must be current before the comparison; an event already due is then taken
      // inside this store.
      core_update_count();
      if (next_interrupt <= core_Count) gen_interrupt();
      break;
    default:
      // MI_VERSION, MI_INTR and the unassigned offsets are read-only.
      break;
  }
}

}  // namespace

// Source i has its clear bit at 2i and its set bit at 2i + 1, and lands in bit i of the readable
// mask, matching the MI_INTR order. From clear flags, 0x0A2 enables SP, AI and VI, giving 0x0D.
void update_MI_intr_mask() {
  MI_register_t& mi = MI_register;
  uint32_t w = mi.w_mi_intr_mask_reg;
  apply_pair(mi.SP_intr_mask, w, 0x001, 0x002);
  apply_pair(mi.SI_intr_mask, w, 0x004, 0x008);
  apply_pair(mi.AI_intr_mask, w, 0x010, 0x020);
  apply_pair(mi.VI_intr_mask, w, 0x040, 0x080);
  apply_pair(mi.PI_intr_mask, w, 0x100, 0x200);
  apply_pair(mi.DP_intr_mask, w, 0x400, 0x800);
  mi.mi_intr_mask_reg = mi.SP_intr_mask | mi.SI_intr_mask << 1 | mi.AI_intr_mask << 2 | mi.VI_intr_mask << 3 |
                        mi.PI_intr_mask << 4 | mi.DP_intr_mask << 5;
}

QN_RCP_HANDLERS(mi, mi_load, mi_store)
