// The machine's bus: the memories of the console, the memory-access interface every CPU engine uses,
// and the eight handler tables that route an access by its 64 KiB segment.
//
// Owned by the memory map (core/memory/). Everything here belongs to the emulation thread; other
// threads reach the memories only through the core context's pointers, without locks.
//
// Storage convention: RDRAM, SP DMEM/IMEM and the ROM image hold the big-endian machine's data as
// host-order 32-bit words. The emulated byte at offset a is host byte a ^ 3, the emulated halfword at a
// is the host halfword at a ^ 2, a doubleword is (word at a) << 32 | word at a + 4. PIF RAM alone holds
// emulated byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/memory/handler_family.h"

#include "core/core_types.h"

// ---- Memories ---------------------------------------------------------------------------------------
inline constexpr uint32_t RDRAM_SIZE = 0x800000;      // 8 MiB, fixed
inline constexpr uint32_t SP_MEM_SIZE = 0x1000;       // DMEM and IMEM, 4 KiB each
inline constexpr uint32_t PIF_RAM_SIZE = 64;

extern uint32_t rdram[RDRAM_SIZE / 4];
// DMEM followed directly by IMEM, as the RSP plugin expects.
extern uint32_t SP_MEM[2 * SP_MEM_SIZE / 4];
inline uint32_t* const SP_DMEM = SP_MEM;
inline uint32_t* const SP_IMEM = SP_MEM + SP_MEM_SIZE / 4;
extern uint8_t PIF_RAM[PIF_RAM_SIZE];

// The cartridge ROM image (`rom`, `rom_size`, `rom_buffer_size`) belongs to ROM loading (core/rom.h).

// The RCP-lag counter that plugins advance while the RCP works; set to 1 at every VI.
extern uint64_t rcp_lag_counter;

// ---- Memory-access interface ------------------------------------------------------------------------
// An engine sets access_address (and the store value of its width), then calls
// <table>[access_address >> 16](). Loads write the zero-extended value through access_result.
extern uint32_t access_address;
extern uint32_t access_word;
extern uint8_t access_byte;
extern uint16_t access_hword;
extern uint64_t access_dword;
extern uint64_t* access_result;

using MemHandler = void (*)();
inline constexpr size_t MEM_SEGMENTS = 0x10000;

extern MemHandler read_handlers_32[MEM_SEGMENTS];
extern MemHandler read_handlers_8[MEM_SEGMENTS];
extern MemHandler read_handlers_16[MEM_SEGMENTS];
extern MemHandler read_handlers_64[MEM_SEGMENTS];
extern MemHandler write_handlers_32[MEM_SEGMENTS];
extern MemHandler write_handlers_8[MEM_SEGMENTS];
extern MemHandler write_handlers_16[MEM_SEGMENTS];
extern MemHandler write_handlers_64[MEM_SEGMENTS];

// Builds the map, clears the memories and register blocks, resets the save-media and frame-buffer
// state. Emulation thread, once per emulation start, before the engine runs. Returns 0.
int memory_init();

// The shared empty function that unmapped stores call.
void core_do_nothing();

// Unmapped space.
void read_nothing();   // 32-bit: 0, or 0xFFFFFFFF exactly at 0xA5000508
void read_nothingb();
void read_nothingh();
void read_nothingd();

// Handler families of this unit (32-, 8-, 16-, 64-bit load; then stores).
QN_HANDLER_FAMILY(nomem)
QN_HANDLER_FAMILY(rdram)
QN_HANDLER_FAMILY(rdram_fb)
QN_HANDLER_FAMILY(rsp_mem)
QN_HANDLER_FAMILY(pif)
// The cartridge ROM: loads, and the one-word store latch (KSEG1 32-bit store only).
void read_rom();
void read_romb();
void read_romh();
void read_romd();
void write_rom();
extern uint32_t rom_write_latch;

// The store rule of compiled code: flags the page of `address` for rebuilding when the written word
// holds decoded code. No effect under the pure interpreter.
void memory_store_check(uint32_t address);
// The store check for `length` bytes written at RDRAM offset `offset` (by DMA), on both unmapped views of
// each written word; and the same for bytes written into the cartridge ROM image at `offset`.
void memory_rdram_written(uint32_t offset, uint32_t length);
void memory_rom_written(uint32_t offset, uint32_t length);

// ---- Frame-buffer regions ---------------------------------------------------------------------------
// What the video plugin last reported; the rdram_fb family notifies it of CPU access to these.
inline constexpr int FB_REGION_COUNT = 6;
extern CoreFBInfo fb_regions[FB_REGION_COUNT];
extern uint8_t fb_page_flags[RDRAM_SIZE / 0x1000];
extern uint8_t fb_first_report;
extern int fast_memory;  // 1 until the first frame-buffer report; the recompiler reads it

// Puts the plain RDRAM handlers back on the segments of the last report.
void fb_uninstall_regions();
// Asks the video plugin for a new report (when it offers the three frame-buffer functions) and
// installs the rdram_fb family on the reported segments, clamped to RDRAM.
void fb_install_regions();

// ---- Host-order helpers for the storage convention ---------------------------------------------------
// The unit of the memories is the host 32-bit word; these read and write emulated bytes, halfwords
// and words at an emulated offset of a word-stored buffer.
inline uint8_t mem_get8(const void* base, uint32_t off) {
  return static_cast<const uint8_t*>(base)[off ^ 3];
}
inline void mem_set8(void* base, uint32_t off, uint8_t v) { static_cast<uint8_t*>(base)[off ^ 3] = v; }
inline uint16_t mem_get16(const void* base, uint32_t off) {
  uint16_t v;
  __builtin_memcpy(&v, static_cast<const uint8_t*>(base) + (off ^ 2), 2);
  return v;
}
inline void mem_set16(void* base, uint32_t off, uint16_t v) {
  __builtin_memcpy(static_cast<uint8_t*>(base) + (off ^ 2), &v, 2);
}
inline uint32_t mem_get32(const void* base, uint32_t off) {
  uint32_t v;
  __builtin_memcpy(&v, static_cast<const uint8_t*>(base) + off, 4);
  return v;
}
inline void mem_set32(void* base, uint32_t off, uint32_t v) {
  __builtin_memcpy(static_cast<uint8_t*>(base) + off, &v, 4);
}
