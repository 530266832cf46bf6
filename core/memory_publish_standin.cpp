// Stand-in for the memory map's publication until it is built: placeholder blocks of the right
// sizes, so the context's pointers are valid.
#include <cstdint>

#include "core/core_state.h"

namespace {
uint32_t standin_rdram[0x800000 / 4];
uint32_t standin_blocks[11][16];
uint32_t standin_dmem[0x400];
uint32_t standin_imem[0x400];
uint8_t standin_pif_ram[64];
uint64_t standin_rcp_lag_counter;
}  // namespace

void core_publish_memory(CoreCtx& ctx) {
  ctx.rdram = standin_rdram;
  uint32_t** blocks[] = {&ctx.rdram_register, &ctx.pi_register, &ctx.MI_register, &ctx.sp_register,
                         &ctx.si_register, &ctx.vi_register, &ctx.rsp_register, &ctx.ri_register,
                         &ctx.ai_register, &ctx.dpc_register, &ctx.dps_register};
  for (int i = 0; i < 11; ++i) *blocks[i] = standin_blocks[i];
  ctx.SP_DMEM = standin_dmem;
  ctx.SP_IMEM = standin_imem;
  ctx.PIF_RAM = standin_pif_ram;
  ctx.rcp_lag_counter = &standin_rcp_lag_counter;
  CORE_RDRAM = standin_rdram;
}

int memory_init() { return 0; }
