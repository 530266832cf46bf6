// The PI, SP and SI DMA engines. Copies run in emulated byte order through the storage convention of
// the memories on both sides; every transfer is clipped to the memories involved.
#include <algorithm>
#include <cstring>

#include "core/core_state.h"
#include "core/dma/dma.h"
#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/run_control.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"
#include "core/vcr/services.h"

namespace {

constexpr uint32_t SAVE_CHIP_BASE = 0x08000000, SAVE_CHIP_END = 0x0800FFFF;
constexpr uint32_t SC_BUFFER_BASE = 0x1FFE0000, SC_BUFFER_END = 0x1FFEFFFF;
constexpr uint32_t CART_ROM_BASE = 0x10000000, CART_ROM_END = 0x1FBFFFFF, SC_ROM_END = 0x13FFFFFF;
constexpr uint32_t PIF_ROM_BASE = 0x1FC00000;
constexpr uint32_t DD_BASE = 0x06000000, DD_END = 0x07FFFFFF;
constexpr uint32_t PI_LEN_MASK = 0xFFFFFF;
// Boot code reads the RDRAM size from these words while it is young enough to expect it.
constexpr uint64_t RDRAM_SIZE_WINDOW = 0xFFFFF;

// Copies n emulated bytes between two word-stored memories.
void copy_bytes(void* dst, uint32_t dst_off, const void* src, uint32_t src_off, uint32_t n) {
  if (((dst_off | src_off | n) & 3) == 0) {
    std::memcpy(static_cast<uint8_t*>(dst) + dst_off, static_cast<const uint8_t*>(src) + src_off, n);
    return;
  }
  for (uint32_t k = 0; k < n; ++k) mem_set8(dst, dst_off + k, mem_get8(src, src_off + k));
}

void pi_finish(uint32_t busy_bits, uint32_t delay) {
  pi_register.pi_status_reg |= busy_bits;
  core_update_count();
  add_interrupt_event(PI_INT, delay);
}

// Bytes available from `off` below `end`, 0 when off is at or past it.
inline uint64_t room(uint64_t off, uint64_t end) { return off < end ? end - off : 0; }

void sram_from_rdram(uint32_t cart, uint32_t dram, uint32_t len) {
  sram_read_file();
  uint32_t f = cart - SAVE_CHIP_BASE;
  if (f < SRAM_SIZE && dram < RDRAM_SIZE) {
    uint32_t n = uint32_t(std::min<uint64_t>({len, SRAM_SIZE - f, RDRAM_SIZE - dram}));
    copy_bytes(sram, f, rdram, dram, n);
  }
  sram_write_file();
  use_flashram = -1;
}

void sram_to_rdram(uint32_t cart, uint32_t dram, uint32_t len) {
  sram_read_file();
  uint32_t b = cart & 0xFFFF;
  if (b < SRAM_SIZE && dram < RDRAM_SIZE) {
    uint32_t n = uint32_t(std::min<uint64_t>({len, SRAM_SIZE - b, RDRAM_SIZE - dram}));
    copy_bytes(rdram, dram, sram, b, n);
    memory_rdram_written(dram, n);
  }
  use_flashram = -1;
}

// ROM to RDRAM under the compiling engines: every written word of code is flagged for rebuilding in
// both of its cached and uncached views.
void rom_to_rdram_checked(uint32_t dram, uint32_t a, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t o = dram + k;
    if (k == 0 || (o & 3) == 0) {
      memory_store_check(0x80000000 + o);
      memory_store_check(0xA0000000 + o);
    }
    mem_set8(rdram, o, mem_get8(rom, a + k));
  }
}

}  // namespace

void dma_pi_read() {
  const uint32_t c = pi_register.pi_cart_addr_reg, d = pi_register.pi_dram_addr_reg;
  const uint32_t len = (pi_register.pi_rd_len_reg & PI_LEN_MASK) + 1;

  if (c >= SAVE_CHIP_BASE && c <= SAVE_CHIP_END) {
    if (use_flashram == 1)
      dma_write_flashram();
    else
      sram_from_rdram(c, d, len);
    pi_finish(PI_STATUS_DMA_BUSY, PI_SAVE_EVENT_DELAY);
    return;
  }

  if (core_cfg().use_summercart) {
    if (c >= SC_BUFFER_BASE && c <= SC_BUFFER_END) {
      uint32_t b = c - SC_BUFFER_BASE;
      uint32_t n = uint32_t(std::min<uint64_t>({len, room(d, RDRAM_SIZE), room(b, SC_BUFFER_SIZE)}));
      copy_bytes(summercart_buffer(), b, rdram, d, n);
    } else if (c >= CART_ROM_BASE && c <= SC_ROM_END && summercart_rom_write_enabled() && rom) {
      // Bounded by the ROM buffer actually allocated, not by the 64 MiB window.
      uint32_t r = c - CART_ROM_BASE;
      uint32_t n = uint32_t(std::min<uint64_t>({len, room(d, RDRAM_SIZE), room(r, rom_buffer_size)}));
      copy_bytes(rom, r, rdram, d, n);
      memory_rom_written(r, n);
    }
    pi_finish(PI_STATUS_DMA_BUSY, len / 8);
    return;
  }

  core_log_warn("unknown dma read");
  pi_finish(PI_STATUS_DMA_BUSY, PI_SAVE_EVENT_DELAY);
}

void dma_pi_write() {
  const uint32_t c = pi_register.pi_cart_addr_reg, d = pi_register.pi_dram_addr_reg;
  const uint32_t len = (pi_register.pi_wr_len_reg & PI_LEN_MASK) + 1;

  if (c >= SC_BUFFER_BASE && c <= SC_BUFFER_END && core_cfg().use_summercart) {
    uint32_t b = c - SC_BUFFER_BASE;
    uint32_t n = uint32_t(std::min<uint64_t>({len, room(d, RDRAM_SIZE), room(b, SC_BUFFER_SIZE)}));
    copy_bytes(rdram, d, summercart_buffer(), b, n);
    memory_rdram_written(d, n);
    pi_finish(PI_STATUS_DMA_BUSY, len / 8);
    return;
  }

  if (c >= CART_ROM_BASE && c <= CART_ROM_END) {
    // Clipped at the end of the ROM, then at the end of RDRAM, in 32-bit arithmetic: the event delay
    // follows the clipped length even when nothing could be copied.
    const uint32_t r = uint32_t(rom_size);
    const uint32_t a = c & 0x7FFFFFF;
    uint32_t n = a + len > r ? r - a : len;
    if (d + n >= RDRAM_SIZE) n = RDRAM_SIZE - d;
    if (d < RDRAM_SIZE && a <= r && rom) {
      if (pure_interpreter_on)
        copy_bytes(rdram, d, rom, a, n);
      else
        rom_to_rdram_checked(d, a, n);
    }
    if (count_carry + core_Count <= RDRAM_SIZE_WINDOW) {
      switch (machine_cic_type()) {
        case 1: case 2: case 3: case 6: rdram[0x318 / 4] = RDRAM_SIZE; break;
        case 5: rdram[0x3F0 / 4] = RDRAM_SIZE; break;
        default: break;
      }
    }
    pi_finish(PI_STATUS_DMA_BUSY | PI_STATUS_IO_BUSY, n / 8);
    return;
  }

  if (c >= PIF_ROM_BASE) {
    pi_finish(PI_STATUS_DMA_BUSY, PI_SAVE_EVENT_DELAY);
    return;
  }

  if (c >= SAVE_CHIP_BASE && c <= SAVE_CHIP_END) {
    if (use_flashram == 1)
      dma_read_flashram();
    else
      sram_to_rdram(c, d, len);
    pi_finish(PI_STATUS_DMA_BUSY, PI_SAVE_EVENT_DELAY);
    return;
  }

  // The disk drive's range is probed by games and quietly ignored.
  if (c < DD_BASE || c > DD_END) core_log_warn("unknown dma write:{:#06x}", c);
  pi_finish(PI_STATUS_DMA_BUSY, PI_SAVE_EVENT_DELAY);
}

namespace {
void sp_dma(bool to_sp, uint32_t len_reg) {
  const uint32_t mem_addr = sp_register.sp_mem_addr_reg, dram_addr = sp_register.sp_dram_addr_reg;
  if (dram_addr & 0x800000) return;
  uint32_t* sp_mem = (mem_addr & 0x1000) ? SP_IMEM : SP_DMEM;
  uint32_t m = mem_addr & 0xFFF, d = dram_addr & 0xFFFFFF;
  uint32_t n = std::min({(len_reg & 0xFFF) + 1, SP_MEM_SIZE - m, RDRAM_SIZE - d});
  if (to_sp) {
    copy_bytes(sp_mem, m, rdram, d, n);
  } else {
    copy_bytes(rdram, d, sp_mem, m, n);
    memory_rdram_written(d, n);
  }
}
}  // namespace

void dma_sp_read() { sp_dma(true, sp_register.sp_rd_len_reg); }
void dma_sp_write() { sp_dma(false, sp_register.sp_wr_len_reg); }

bool si_registers_valid(const si_register_t* si) { return si->si_dram_addr < 0x7FFFC1; }

namespace {
bool check_pif_address_of(uint32_t value) {
  if (value == PIF_RAM_BUS_ADDRESS) return true;
  critical_stop(fmt::format("Unknown SI DMA PIF address {:#08x}", value));
  return false;
}
// Which PIF address register started the DMA now running.
bool si_dma_is_read = false;
}  // namespace

bool check_pif_address() {
  return check_pif_address_of(si_dma_is_read ? si_register.si_pif_addr_rd64b : si_register.si_pif_addr_wr64b);
}

void dma_si_write() {
  si_dma_is_read = false;
  if (!check_pif_address()) return;
  if (!si_registers_valid(&si_register)) {
    critical_stop("Invalid SI register contents in dma_si_write");
    return;
  }
  const uint32_t base = si_register.si_dram_addr & ~3u;
  for (uint32_t i = 0; i < PIF_RAM_SIZE; ++i) PIF_RAM[i] = mem_get8(rdram, base + i);
  update_pif_write();
  core_update_count();
  add_interrupt_event(SI_INT, SI_EVENT_DELAY);
}

void dma_si_read() {
  si_dma_is_read = true;
  if (!check_pif_address()) return;
  update_pif_read();
  if (!si_registers_valid(&si_register)) {
    critical_stop("Invalid SI register contents in dma_si_read");
    return;
  }
  const uint32_t base = si_register.si_dram_addr & ~3u;
  for (uint32_t i = 0; i < PIF_RAM_SIZE; ++i) mem_set8(rdram, base + i, PIF_RAM[i]);
  if (!st_finished_si_dma) {
    core_update_count();
    add_interrupt_event(SI_INT, SI_EVENT_DELAY);
  }
  st_finished_si_dma = 0;
}
