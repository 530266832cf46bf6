// Stand-in until the TLB is built: no mapping exists, so check_nop answers for the unmapped segments
// only, and the TLB instructions stop the emulation as unimplemented.
#include "core/memory/memory.h"
#include "core/r4300/pure_interp.h"
#include "core/tlb/tlb.h"

bool check_nop(uint32_t a) {
  if (a >= 0xA4000000 && a <= 0xA4000FFF) return SP_DMEM[(a >> 2) & 0x3FF] == 0;
  if (a >= 0x80000000 && a <= 0x807FFFFF) return rdram[(a >> 2) & 0x1FFFFF] == 0;
  return false;
}

void pure_TLBR() { pure_interp_ni(); }
void pure_TLBWI() { pure_interp_ni(); }
void pure_TLBWR() { pure_interp_ni(); }
void pure_TLBP() { pure_interp_ni(); }
void tlb_reset() {}
