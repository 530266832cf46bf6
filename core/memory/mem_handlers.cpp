// Handlers of the plain memories: unmapped space, TLB-mapped segments, RDRAM, SP memory, PIF RAM and
// the cartridge ROM.
#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/r4300/bodies.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"

uint32_t rom_write_latch = 0;

// ---- Unmapped space ----
// The one unmapped word that reads as all ones is probed by some boot code.
void read_nothing() { *access_result = access_address == 0xA5000508 ? 0xFFFFFFFF : 0; }
void read_nothingb() { *access_result = 0; }
void read_nothingh() { *access_result = 0; }
void read_nothingd() { *access_result = 0; }

// ---- TLB-mapped segments ----
namespace {
template <MemHandler* Table>
inline void translated_load() {
  access_address = virtual_to_physical_address(access_address, 0);
  if (access_address != 0) Table[access_address >> 16]();
}
template <MemHandler* Table>
inline void translated_store() {
  memory_store_check(access_address);
  access_address = virtual_to_physical_address(access_address, 1);
  if (access_address != 0) Table[access_address >> 16]();
}
}  // namespace

void read_nomem() { translated_load<read_handlers_32>(); }
void read_nomemb() { translated_load<read_handlers_8>(); }
void read_nomemh() { translated_load<read_handlers_16>(); }
void read_nomemd() { translated_load<read_handlers_64>(); }
void write_nomem() { translated_store<write_handlers_32>(); }
void write_nomemb() { translated_store<write_handlers_8>(); }
void write_nomemh() { translated_store<write_handlers_16>(); }
void write_nomemd() { translated_store<write_handlers_64>(); }

void memory_store_check(uint32_t address) {
  if (pure_interpreter_on) return;
  uint32_t page = address >> 12;
  if (invalid_pages[page]) return;
  CoreBlockRecord* block = block_table[page];
  if (block && block->records && block->records[(address >> 2) & 0x3FF].body != core_not_compiled)
    invalid_pages[page] = 1;
}

namespace {
// Every word of [offset, offset + length) is checked in its page at base0 + offset and base1 + offset;
// a page already flagged is passed over.
void written_range(uint32_t base0, uint32_t base1, uint32_t offset, uint32_t length) {
  if (pure_interpreter_on || length == 0) return;
  const uint64_t end = uint64_t{offset} + length;
  for (uint64_t o = offset & ~3u; o < end; o += 4) {
    memory_store_check(base0 + static_cast<uint32_t>(o));
    memory_store_check(base1 + static_cast<uint32_t>(o));
  }
}
}  // namespace

void memory_rdram_written(uint32_t offset, uint32_t length) {
  written_range(0x80000000, 0xA0000000, offset, length);
}
void memory_rom_written(uint32_t offset, uint32_t length) {
  written_range(0x90000000, 0xB0000000, offset, length);
}

// ---- RDRAM ----
// Word accesses are aligned down so that no access reaches past the end of the memory.
namespace {
constexpr uint32_t RDRAM_MASK = RDRAM_SIZE - 1;
inline uint32_t rdram_off() { return access_address & 0xFFFFFF & RDRAM_MASK; }
}  // namespace

void read_rdram() { *access_result = rdram[rdram_off() >> 2]; }
void read_rdramb() { *access_result = mem_get8(rdram, rdram_off()); }
void read_rdramh() { *access_result = mem_get16(rdram, rdram_off()); }
void read_rdramd() {
  uint32_t off = rdram_off() & ~3u;
  *access_result = uint64_t(rdram[off >> 2]) << 32 | rdram[((off + 4) & RDRAM_MASK) >> 2];
}
void write_rdram() { rdram[rdram_off() >> 2] = access_word; }
void write_rdramb() { mem_set8(rdram, rdram_off(), access_byte); }
void write_rdramh() { mem_set16(rdram, rdram_off(), access_hword); }
void write_rdramd() {
  uint32_t off = rdram_off() & ~3u;
  rdram[off >> 2] = uint32_t(access_dword >> 32);
  rdram[((off + 4) & RDRAM_MASK) >> 2] = uint32_t(access_dword);
}

// ---- SP DMEM / IMEM ----
// DMEM at 0x0000, IMEM at 0x1000; the rest of the segment behaves like TLB-mapped space.
namespace {
constexpr uint32_t SP_MASK = 2 * SP_MEM_SIZE - 1;
inline uint32_t sp_off() { return access_address & 0xFFFF; }
}  // namespace

void read_rsp_mem() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return read_nomem();
  *access_result = SP_MEM[o >> 2];
}
void read_rsp_memb() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return read_nomemb();
  *access_result = mem_get8(SP_MEM, o);
}
void read_rsp_memh() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return read_nomemh();
  *access_result = mem_get16(SP_MEM, o);
}
void read_rsp_memd() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return read_nomemd();
  o &= ~3u;
  *access_result = uint64_t(SP_MEM[o >> 2]) << 32 | SP_MEM[((o + 4) & SP_MASK) >> 2];
}
void write_rsp_mem() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return write_nomem();
  SP_MEM[o >> 2] = access_word;
}
void write_rsp_memb() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return write_nomemb();
  mem_set8(SP_MEM, o, access_byte);
}
void write_rsp_memh() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return write_nomemh();
  mem_set16(SP_MEM, o, access_hword);
}
void write_rsp_memd() {
  uint32_t o = sp_off();
  if (o >= 0x2000) return write_nomemd();
  o &= ~3u;
  SP_MEM[o >> 2] = uint32_t(access_dword >> 32);
  SP_MEM[((o + 4) & SP_MASK) >> 2] = uint32_t(access_dword);
}

// ---- PIF RAM ----
// PIF RAM occupies the last 64 bytes of its segment's 2 KiB window; the rest of the window, and any
// part of an access that runs past the last byte, is unmapped (reads 0, ignores stores).
namespace {
inline int32_t pif_off() { return int32_t(access_address & 0x7FF) - 0x7C0; }

uint64_t pif_load(int size) {
  int32_t p = pif_off();
  if (p < 0) return 0;
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = v << 8 | (p + i < int32_t(PIF_RAM_SIZE) ? PIF_RAM[p + i] : 0);
  return v;
}

void pif_store(uint64_t value, int size) {
  int32_t p = pif_off();
  if (p < 0) return;
  for (int i = 0; i < size; ++i)
    if (p + i < int32_t(PIF_RAM_SIZE)) PIF_RAM[p + i] = uint8_t(value >> (8 * (size - 1 - i)));
  if (p + size < int32_t(PIF_RAM_SIZE)) return;  // the control byte was not written
  // The game wrote the control byte: 8 asks only for the SI completion, anything else runs the PIF.
  if (PIF_RAM[63] == 8) {
    PIF_RAM[63] = 0;
    core_update_count();
    add_interrupt_event(SI_INT, 0x900);
  } else {
    update_pif_write();
  }
}
}  // namespace

void read_pif() { *access_result = pif_load(4); }
void read_pifb() { *access_result = pif_load(1); }
void read_pifh() { *access_result = pif_load(2); }
void read_pifd() { *access_result = pif_load(8); }
void write_pif() { pif_store(access_word, 4); }
void write_pifb() { pif_store(access_byte, 1); }
void write_pifh() { pif_store(access_hword, 2); }
void write_pifd() { pif_store(access_dword, 8); }

// ---- Cartridge ROM ----
// Only whole ROM segments are mapped, so every offset reached here lies inside the image.
namespace {
inline uint32_t rom_off() { return access_address & 0x7FFFFFF; }
inline uint32_t rom_word(uint32_t off) { return off + 4 <= rom_buffer_size ? mem_get32(rom, off) : 0; }
}  // namespace

void read_rom() {
  if (rom_write_latch != 0) {
    *access_result = rom_write_latch;
    rom_write_latch = 0;
    return;
  }
  *access_result = rom_word(rom_off() & ~3u);
}
void read_romb() { *access_result = mem_get8(rom, rom_off()); }
void read_romh() { *access_result = mem_get16(rom, rom_off()); }
void read_romd() {
  uint32_t off = rom_off() & ~3u;
  *access_result = uint64_t(rom_word(off)) << 32 | rom_word((access_address + 4) & 0x7FFFFFF & ~3u);
}
void write_rom() { rom_write_latch = access_word; }
