// SRAM and FlashRAM: the chip model, and write-through to their save files on every change.
#include "core/flashram.h"

#include <algorithm>
#include <cstring>

#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/rcp/rcp.h"
#include "core/run_control.h"
#include "core/save_media.h"

// Emulates a FlashRAM chip driven by command words, and keeps an SRAM array with its load and
// store. Commands set a mode and a page number; the execute command then erases or programs one
// 128-byte page and returns the chip to idle. The DMA entry points depend on that mode: reading
// copies chip data or the status into RDRAM, while writing only notes where the data lie. To
// program a page, the write command must come before the DMA, and the execute command after both.
// Mode, status and the two offsets are the only link between these calls, so they make up the
// saved record.
int32_t use_flashram = 0;  // 0 not yet known, 1 FlashRAM, -1 SRAM
uint8_t sram[SRAM_SIZE];

namespace {

enum FlashMode : int32_t { mode_idle = 0, mode_erase = 1, mode_write = 2, mode_read = 3, mode_status = 4 };

// Command words, by their top byte.
constexpr uint8_t CMD_SELECT_ERASE = 0x4B, CMD_ERASE = 0x78, CMD_SELECT_WRITE = 0xA5, CMD_WRITE = 0xB4;
constexpr uint8_t CMD_EXECUTE = 0xD2, CMD_STATUS = 0xE1, CMD_READ = 0xF0;
constexpr uint64_t STATUS_ERASE = 0x1111800800C20000, STATUS_WRITE = 0x1111800400C20000;
constexpr uint64_t STATUS_ID = 0x1111800100C20000, STATUS_READ = 0x11118004F0000000;
constexpr uint32_t PAGE = 128;
constexpr uint32_t LAST_PAGE_OFFSET = FLASHRAM_SIZE - PAGE;  // 0x1FF80
constexpr uint32_t LAST_RDRAM_PAGE = RDRAM_SIZE - PAGE;      // 0x7FFF80

#pragma pack(push, 1)
// The field order is the record's layout, in host byte order: 4 + 4 + 8 + 4 + 4 = 24 bytes. Moving
// a field would misread existing records without tripping the size assertion.
struct FlashState {
  int32_t use_flashram;
  int32_t mode;
  uint64_t status;
  uint32_t erase_offset;
  uint32_t write_pointer;
};
#pragma pack(pop)
static_assert(sizeof(FlashState) == FLASHRAM_STATE_SIZE);

int32_t mode = mode_idle;
uint64_t status = 0;
uint32_t erase_offset = 0;
uint32_t write_pointer = 0;

// No persistent copy of the chip: every operation reloads the file (cleared first, so a short file
// reads as zero past its end rather than as another game's data), unless the file refused the last
// write: then the buffer holds the chip.
uint8_t flash_buffer[FLASHRAM_SIZE];

void read_flash_file() { save_media_load(SaveMedium::flashram, flash_buffer, sizeof flash_buffer); }
void write_flash_file() { save_media_store(SaveMedium::flashram, flash_buffer, sizeof flash_buffer); }

// Emulated byte i of host-order word storage lies at host byte i ^ 3.
void copy_emulated(uint8_t* dst, uint32_t dst_off, const uint8_t* src, uint32_t src_off, uint32_t n) {
  // Each side is swizzled from its own offset, so source and destination need not share an
  // alignment: emulated bytes 0, 1 and 4 lie at host bytes 3, 2 and 7.
  for (uint32_t i = 0; i < n; ++i) dst[(dst_off + i) ^ 3] = src[(src_off + i) ^ 3];
}

uint8_t* rdram_bytes() { return reinterpret_cast<uint8_t*>(rdram); }

void flashram_command(uint32_t command) {
  switch (command >> 24) {
    // The low half of the word is a page number, turned into a byte offset: 0x3FF gives 0x1FF80,
    // the last page, and 0x400 gives 0x20000, which the execute step ignores.
    case CMD_SELECT_ERASE: erase_offset = (command & 0xFFFF) * PAGE; break;
    case CMD_ERASE: mode = mode_erase, status = STATUS_ERASE; break;
    // Selecting a page does not change the mode; the separate write command does that, so the
    // execute step needs both.
    case CMD_SELECT_WRITE: erase_offset = (command & 0xFFFF) * PAGE, status = STATUS_WRITE; break;
    case CMD_WRITE: mode = mode_write; break;
    case CMD_STATUS: mode = mode_status, status = STATUS_ID; break;
    case CMD_READ: mode = mode_read, status = STATUS_READ; break;
    case CMD_EXECUTE:
      switch (mode) {
        case mode_idle:
        case mode_status:
          break;
        case mode_erase:
          if (erase_offset <= LAST_PAGE_OFFSET) {
            // The store writes the whole chip, so the other pages must be loaded before this one
            // is changed.
            read_flash_file();
            // Erased bytes read as ones. No byte swizzle is needed, because the page covers whole
            // words and every byte gets the same value.
            std::memset(flash_buffer + erase_offset, 0xFF, PAGE);
            write_flash_file();
          }
          break;
        case mode_write:
          // Both ends are checked here because neither the select command nor the DMA limits its
          // value; a page outside either range is skipped and the mode still returns to idle.
          if (erase_offset <= LAST_PAGE_OFFSET && write_pointer <= LAST_RDRAM_PAGE) {
            read_flash_file();
            copy_emulated(flash_buffer, erase_offset, rdram_bytes(), write_pointer, PAGE);
            write_flash_file();
          }
          break;
        default:
          critical_stop(fmt::format("Unknown flashram command with mode {:#06x}", mode));
          break;
      }
      // One execute uses up the mode: a second one without a new mode command finds the chip idle
      // and changes nothing.
      mode = mode_idle;
      break;
    default:
      core_log_warn("unknown flashram command:{:#06x}", int32_t(command));
      break;
  }
}

// An undecided chip kind (0) passes too, which lets the first valid access settle on FlashRAM.
// Only offset 0 of a 64 KiB block answers.
bool chip_access_ok() { return use_flashram != -1 && (access_address & 0xFFFF) == 0; }

}  // namespace

void flashram_reset_state() {
  use_flashram = 0;
  mode = mode_idle;
  status = 0;
}

void read_flashram_status() {
  if (!chip_access_ok()) {
    core_log_error("unknown read in read_flashram_status");
    return;
  }
  *access_result = uint32_t(status >> 32);
  use_flashram = 1;
}
void read_flashram_statusb() { core_log_error("read_flashram_statusb"); }
void read_flashram_statush() { core_log_error("read_flashram_statush"); }
void read_flashram_statusd() { core_log_error("read_flashram_statusd"); }

void write_flashram_command() {
  if (!chip_access_ok()) {
    core_log_error("unknown write in write_flashram_command");
    return;
  }
  flashram_command(access_word);
  use_flashram = 1;
}
void write_flashram_commandb() { core_log_error("write_flashram_commandb"); }
void write_flashram_commandh() { core_log_error("write_flashram_commandh"); }
void write_flashram_commandd() { core_log_error("write_flashram_commandd"); }

void dma_read_flashram() {
  const uint32_t cart = pi_register.pi_cart_addr_reg, dram = pi_register.pi_dram_addr_reg;
  switch (mode) {
    case mode_read:
      read_flash_file();
      if (dram <= RDRAM_SIZE - 1) {
        const uint32_t f = (cart & 0xFFFF) * 2;  // the chip is addressed in 16-bit units
        if (f < FLASHRAM_SIZE) {
          // The length register holds the byte count minus one. The copy is cut at the end of
          // RDRAM and of the chip: cart offset 0xFFC0 gives f = 0x1FF80, so a request for 4096
          // bytes copies 128.
          const uint32_t n = std::min({RDRAM_SIZE - dram, FLASHRAM_SIZE - f, (pi_register.pi_wr_len_reg & 0xFFFFFF) + 1});
          copy_emulated(rdram_bytes(), dram, flash_buffer, f, n);
          memory_rdram_written(dram, n);
        }
      }
      break;
    case mode_status:
      if (dram <= RDRAM_SIZE - 8) {
        const uint32_t w = (dram & ~3u) / 4;
        // The upper status word goes first, as on the emulated big-endian bus. Words are stored in
        // host order, so no swizzle is applied.
        rdram[w] = uint32_t(status >> 32);
        rdram[w + 1] = uint32_t(status);
        memory_rdram_written(w * 4, 8);
      }
      break;
    default:
      critical_stop(fmt::format("Unknown dma_read_flashram {:#06x}", mode));
      break;
  }
}

// Only the address is recorded, so the RDRAM contents at execute time are what gets programmed,
// and the range check also waits until then.
void dma_write_flashram() {
  if (mode == mode_write) {
    write_pointer = pi_register.pi_dram_addr_reg;  // the data are taken when the program executes
  } else {
    critical_stop(fmt::format("Unknown dma_write_flashram {:#06x}", mode));
  }
}

void sram_read_file() { save_media_load(SaveMedium::sram, sram, sizeof sram); }
void sram_write_file() { save_media_store(SaveMedium::sram, sram, sizeof sram); }

void flashram_save_state(uint8_t* record) {
  const FlashState s{use_flashram, mode, status, erase_offset, write_pointer};
  std::memcpy(record, &s, sizeof s);
}

void flashram_load_state(const uint8_t* record) {
  FlashState s;
  std::memcpy(&s, record, sizeof s);
  use_flashram = s.use_flashram, mode = s.mode, status = s.status;
  erase_offset = s.erase_offset, write_pointer = s.write_pointer;
}

bool flashram_state_valid(const uint8_t* record) {
  FlashState s;
  std::memcpy(&s, record, sizeof s);
  // These are the execute step's own limits written as strict bounds: 0x7FFF80 and 0x1FF80 are the
  // last accepted offsets.
  return s.write_pointer < 0x7FFF81 && s.erase_offset < 0x1FF81;
}
