// The PI, SP and SI DMA engines. Every transfer completes at once; PI and SI announce completion
// through a queued interrupt event. Owned by core/dma/; emulation thread only.
#pragma once

#include <cstdint>

#include "core/rcp/rcp.h"

void dma_pi_read();   // RDRAM -> cartridge (PI_RD_LEN store)
void dma_pi_write();  // cartridge -> RDRAM (PI_WR_LEN store)
void dma_sp_read();   // RDRAM -> SP memory
void dma_sp_write();  // SP memory -> RDRAM
void dma_si_write();  // RDRAM -> PIF RAM
void dma_si_read();   // PIF RAM -> RDRAM
bool check_pif_address();
// The 64 bytes at SI_DRAM_ADDR fit inside RDRAM.
bool si_registers_valid(const si_register_t* si);

// st_finished_si_dma, set by the savestate writer when it completed a pending SI read itself, is
// declared with the savestate services (core/vcr/services.h).

inline constexpr uint32_t PIF_RAM_BUS_ADDRESS = 0x1FC007C0;
inline constexpr uint32_t SI_EVENT_DELAY = 0x900;
inline constexpr uint32_t PI_SAVE_EVENT_DELAY = 4096;
