// Present stand-ins for the units of the machine still to be built (see machine_hooks.h). Each does
// the least that keeps the bus consistent: translation always misses, the PIF and the SD-card
// cartridge answer nothing, the save chip holds its data in memory only.
#include <cstring>

#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"

// ---- TLB: core/tlb/tlb.cpp ----

// ---- Save chips ----
int32_t use_flashram = 0;
uint8_t sram[SRAM_SIZE];
void flashram_reset_state() { use_flashram = 0; }
void read_flashram_status() {}
void read_flashram_statusb() {}
void read_flashram_statush() {}
void read_flashram_statusd() {}
void write_flashram_command() {}
void write_flashram_commandb() {}
void write_flashram_commandh() {}
void write_flashram_commandd() {}
void dma_read_flashram() {}
void dma_write_flashram() {}
void sram_read_file() {}
void sram_write_file() {}

// ---- SD-card cartridge: locked, every register reads 0 ----
namespace {
alignas(4) uint8_t sc_buffer[SC_BUFFER_SIZE];
}
uint8_t* summercart_buffer() { return sc_buffer; }
bool summercart_rom_write_enabled() { return false; }
void summercart_reset_buffer() { std::memset(sc_buffer, 0, sizeof sc_buffer); }
void read_sc_reg() { *access_result = 0; }
void read_sc_regb() { *access_result = 0; }
void read_sc_regh() { *access_result = 0; }
void read_sc_regd() { *access_result = 0; }
void write_sc_reg() {}
void write_sc_regb() {}
void write_sc_regh() {}
void write_sc_regd() {}
