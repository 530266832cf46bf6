// Services that the bus (memory map, RCP blocks, DMA, interrupts) calls but that belong to other units
// of the machine: the TLB (core/tlb/), the PIF's command processing (core/pif.cpp), the cartridge save
// chips (core/flashram.cpp) and the SD-card cartridge (core/summercart.cpp).
#pragma once

#include <cstdint>
#include <string_view>

// ---- TLB and address translation ----
// The translated address, or 0 after raising the TLB exception.
uint32_t virtual_to_physical_address(uint32_t address, int access);
// Whether the address lies in the even or odd page range of any of the 32 TLB entries.
bool tlb_entry_covers(uint32_t address);

// ---- PIF ----
void update_pif_write();
void update_pif_read();

// ---- Cartridge save chips ----
extern int32_t use_flashram;  // 0 not yet known, 1 FlashRAM, -1 SRAM
void flashram_reset_state();  // use_flashram, mode and status to 0 (memory_init)
void read_flashram_status();
void read_flashram_statusb();
void read_flashram_statush();
void read_flashram_statusd();
void write_flashram_command();
void write_flashram_commandb();
void write_flashram_commandh();
void write_flashram_commandd();
void dma_read_flashram();
void dma_write_flashram();
// The SRAM buffer (32 KiB, host-order words) and its .sra file, read whole before every transfer
// and written whole after every RDRAM-to-SRAM transfer.
inline constexpr uint32_t SRAM_SIZE = 0x8000;
extern uint8_t sram[SRAM_SIZE];
void sram_read_file();
void sram_write_file();

// ---- SD-card cartridge ----
inline constexpr uint32_t SC_BUFFER_SIZE = 0x2000;
uint8_t* summercart_buffer();  // the 8 KiB transfer buffer, host-order words
bool summercart_rom_write_enabled();  // cfg_rom_write
void summercart_reset_buffer();
void read_sc_reg();
void read_sc_regb();
void read_sc_regh();
void read_sc_regd();
void write_sc_reg();
void write_sc_regb();
void write_sc_regh();
void write_sc_regd();
