// The SD-card cartridge: unlock key, commands, SD transfers against a fixed-size VHD image, and the
// SD state file of savestates.
#include "core/summercart.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "core/core_state.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/rom.h"
#include "core/run_control.h"

namespace {

constexpr uint32_t KEY_FIRST = 0x5F554E4C;   // "_UNL"
constexpr uint32_t KEY_SECOND = 0x4F434B5F;  // "OCK_"
constexpr uint32_t KEY_LOCK = 0xFFFFFFFF;
// Register numbers are word indices, not byte offsets: summercart_read_reg and
// summercart_write_reg drop the two low address bits first, so byte offset 0x10 is index 4, the
// key register.
constexpr uint32_t REG_STATUS = 0, REG_DATA0 = 1, REG_DATA1 = 2, REG_IDENTIFIER = 3, REG_KEY = 4;
constexpr uint32_t BUFFER_BASE = 0x1FFE0000, BUFFER_END = 0x1FFE2000;
constexpr uint32_t ROM_BASE = 0x10000000, ROM_END = 0x14000000;
// MAX_SECTORS is 0x20000 * 512 = 0x4000000 bytes, exactly the span from ROM_BASE to ROM_END.
// COPY_SECTORS makes the savestate copies move 64 KiB at a time.
constexpr uint32_t SECTOR = 512, MAX_SECTORS = 0x20000, COPY_SECTORS = 128;
constexpr uint32_t VHD_FIXED = 2;

// Written to and read from SD state files as raw bytes, so field order and sizes are part of that
// format. The 8192-byte buffer, four 32-bit registers, four flag bytes and 492 reserved bytes add
// up to 8704. A new field has to come out of `reserved`.
struct alignas(4) CartState {
  uint8_t buffer[SC_BUFFER_SIZE];
  uint32_t status;
  uint32_t data0;
  uint32_t data1;
  uint32_t sd_sector;
  uint8_t cfg_rom_write;
  uint8_t byte_swap;
  uint8_t unlocked;
  // Progress through the unlock sequence: 0 is idle, 2 means the first key was accepted and the
  // second is awaited.
  uint8_t lock_state;
  uint8_t reserved[492];
};
static_assert(sizeof(CartState) == SC_STATE_SIZE);

CartState sc;

void error_dialog(const char* text, const char* title) { g_core->show_dialog(text, title, CoreMessageTone::Error); }

// VHD footers store their numbers big-endian, so they are put together byte by byte, whatever the
// host's byte order.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

struct Footer {
  uint8_t bytes[SECTOR];
  uint64_t current_size() const { return be64(bytes + 40); }
};

// Reads the VHD footer at the end of `f` and checks it; nullptr-free messages through the dialog.
bool read_footer(std::fstream& f, Footer& footer, const char* title) {
  // SECTOR is unsigned, so it is converted to a signed offset before the minus; negating it first
  // would wrap to a huge positive number. A file shorter than 512 bytes fails at this seek.
  f.seekg(-std::streamoff(SECTOR), std::ios::end);
  if (!f) {
    error_dialog("Seek(1) error.", title);
    return false;
  }
  if (!f.read(reinterpret_cast<char*>(footer.bytes), SECTOR)) {
    error_dialog("Read error.", title);
    return false;
  }
  if (std::memcmp(footer.bytes, "conectix", 8) != 0) {
    error_dialog("Invalid VHD file.", title);
    return false;
  }
  if (be32(footer.bytes + 60) != VHD_FIXED) {
    error_dialog("Invalid VHD type: must be a fixed disk.", title);
    return false;
  }
  return true;
}

}  // namespace

// Validates the image and positions it at the first sector of the transfer (64-bit offsets, so cards
// past 2 GiB work). 0, or -1 after telling the user why (a range beyond the disk fails silently).
int summercart_vhd_seek(std::fstream& f, const char* title) {
  Footer footer;
  if (!read_footer(f, footer, title)) return -1;
  // The sum is made in 64 bits: sector 0xFFFFFFFF plus a count of 1 would wrap to 0 in 32 bits and
  // pass. Ending exactly at the disk's end is allowed: on a 2048-sector disk, sector 2040 with a
  // count of 8 passes.
  if (footer.current_size() / SECTOR < uint64_t(sc.sd_sector) + sc.data1) return -1;
  f.clear();
  f.seekg(std::streamoff(uint64_t(sc.sd_sector) * SECTOR), std::ios::beg);
  f.seekp(std::streamoff(uint64_t(sc.sd_sector) * SECTOR), std::ios::beg);
  if (!f) {
    error_dialog("Seek(2) error.", title);
    return -1;
  }
  return 0;
}

uint8_t* summercart_buffer() { return sc.buffer; }
bool summercart_rom_write_enabled() { return sc.cfg_rom_write != 0; }
// Clears the whole cartridge state, not just the buffer: registers and flags go to zero too, so
// the cartridge is locked again and needs both keys.
void summercart_reset_buffer() { std::memset(&sc, 0, sizeof sc); }

uint32_t summercart_read_reg(uint32_t address) {
  // While locked every register reads as 0, the identifier included.
  if (!sc.unlocked) return 0;
  switch ((address >> 2) & 0x3FFF) {
    case REG_STATUS: return sc.status;
    case REG_DATA0: return sc.data0;
    case REG_DATA1: return sc.data1;
    case REG_IDENTIFIER: return SC_IDENTIFIER;
    default: return 0;
  }
}

void summercart_write_reg(uint32_t address, uint32_t value) {
  const uint32_t i = (address >> 2) & 0x3FFF;
  // Keys are handled before the lock check below, since they must work on a locked cartridge.
  // Unlocking takes KEY_FIRST (lock_state 0 to 2), then KEY_SECOND; an unknown value in between
  // sends the sequence back to the start.
  if (i == REG_KEY) {
    if (value == KEY_FIRST) {
      if (sc.lock_state == 0) sc.lock_state = 2;
    } else if (value == KEY_SECOND) {
      if (sc.lock_state == 2) sc.unlocked = 1, sc.lock_state = 0;
    } else if (value == KEY_LOCK) {
      sc.unlocked = 0;
    } else {
      sc.lock_state = 0;
    }
    return;
  }
  if (!sc.unlocked) return;
  switch (i) {
    case REG_DATA0: sc.data0 = value; return;
    case REG_DATA1: sc.data1 = value; return;
    case REG_STATUS: break;
    default: return;
  }
  // Each command starts out failed and sets the status to 0 only on success. The SD transfers rely
  // on this: their early returns leave the error standing without setting it themselves.
  sc.status = SC_STATUS_ERROR;
  switch (value) {
    case 'C':
      if (sc.data0 == 1) {
        // The setting is exchanged: data1 brings the new value in and carries the previous one
        // back out.
        const uint8_t previous = sc.cfg_rom_write;
        sc.cfg_rom_write = sc.data1 != 0;
        sc.data1 = previous;
        sc.status = 0;
      }
      break;
    case 'c':
      if (sc.data0 == 1) {
        sc.data1 = sc.cfg_rom_write;
        sc.status = 0;
      } else if (sc.data0 == 3 || sc.data0 == 6) {
        sc.data1 = 0;
        sc.status = 0;
      }
      break;
    case 'I':
      // Only remembers the start sector for later 's' and 'S' commands. A transfer does not
      // advance it, so the next one starts at the same sector unless 'I' is sent again.
      sc.sd_sector = sc.data0;
      sc.status = 0;
      break;
    case 'i':
      if (sc.data1 == 0 || sc.data1 == 1) sc.status = 0;
      // Operations 4 and 5 switch the byte swap on and off; it affects only SD reads into ROM. 0
      // and 1 are merely acknowledged, and other values keep the error status.
      if (sc.data1 == 4) sc.byte_swap = 1, sc.status = 0;
      if (sc.data1 == 5) sc.byte_swap = 0, sc.status = 0;
      break;
    case 's': summercart_sd_read(); break;
    case 'S': summercart_sd_write(); break;
    default: break;
  }
}

namespace {

// The emulated range [a, a + b) of a transfer: the transfer buffer or the ROM space, as a host
// pointer and the lane XOR of its storage; null when the range lies in neither (or past the ROM
// buffer that really exists).
uint8_t* transfer_target(uint32_t a, uint64_t b, bool rom_first, bool swap, uint32_t& offset, uint32_t& lane) {
  const bool in_buffer = a >= BUFFER_BASE && a + b <= BUFFER_END;
  // `b` is 64-bit, so a + b cannot wrap. The last test holds the transfer to the ROM buffer's real
  // size, which may be smaller than the window.
  const bool in_rom = a >= ROM_BASE && a + b <= ROM_END && rom && (a - ROM_BASE) + b <= rom_buffer_size;
  if (in_buffer && !(rom_first && in_rom)) {
    offset = a - BUFFER_BASE, lane = 3;
    return sc.buffer;
  }
  if (in_rom) {
    // Lane 3 reverses the bytes in each 32-bit word: stream bytes 0, 1, 2, 3 land at 3, 2, 1, 0.
    // Lane 2 puts them at 2, 3, 0, 1, which swaps the two bytes of every half-word compared with
    // lane 3.
    offset = a - ROM_BASE, lane = swap ? 2 : 3;
    return rom;
  }
  return nullptr;
}

}  // namespace

void summercart_sd_read() {
  const uint32_t n = sc.data1;
  if (n > MAX_SECTORS) return;
  const char* title = "SD read error";
  std::fstream f(g_core->get_summercart_path(), std::ios::in | std::ios::binary);
  if (!f) {
    error_dialog("Could not open SD image file.", title);
    return;
  }
  if (summercart_vhd_seek(f, title) != 0) return;
  // Drops the segment bits, so 0xB0000000 and 0x10000000 name the same ROM address.
  const uint32_t a = sc.data0 & 0x1FFFFFFF;
  const uint64_t b = uint64_t(n) * SECTOR;
  uint32_t offset = 0, lane = 3;
  uint8_t* target = transfer_target(a, b, false, sc.byte_swap != 0, offset, lane);
  if (!target) return;
  // The sectors are read here first, so a failed read leaves the buffer or ROM as it was.
  std::vector<uint8_t> data(static_cast<size_t>(b));
  if (!f.read(reinterpret_cast<char*>(data.data()), std::streamsize(b))) {
    error_dialog("Read error.", title);
    return;
  }
  for (uint64_t i = 0; i < b; ++i) target[(offset + i) ^ lane] = data[size_t(i)];
  if (target == rom) memory_rom_written(offset, static_cast<uint32_t>(b));
  sc.status = 0;
}

void summercart_sd_write() {
  const uint32_t n = sc.data1;
  if (n > MAX_SECTORS) return;
  const char* title = "SD write error";
  // Opening for both input and output keeps the existing contents and fails if the image is
  // missing; output alone would truncate the card.
  std::fstream f(g_core->get_summercart_path(), std::ios::in | std::ios::out | std::ios::binary);
  if (!f) {
    error_dialog("Could not open SD image file.", title);
    return;
  }
  if (summercart_vhd_seek(f, title) != 0) return;
  const uint32_t a = sc.data0 & 0x1FFFFFFF;
  const uint64_t b = uint64_t(n) * SECTOR;
  uint32_t offset = 0, lane = 3;
  const uint8_t* source = transfer_target(a, b, true, false, offset, lane);
  if (!source) return;
  std::vector<uint8_t> data(static_cast<size_t>(b));
  for (uint64_t i = 0; i < b; ++i) data[size_t(i)] = source[(offset + i) ^ 3];
  // The flush brings out a buffered write error before success is reported.
  if (!f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(b)) || !f.flush()) {
    error_dialog("Write error.", title);
    return;
  }
  sc.status = 0;
}

void read_sc_reg() { *access_result = summercart_read_reg(access_address); }
void read_sc_regb() { *access_result = (summercart_read_reg(access_address) >> (8 * (access_address & 3))) & 0xFF; }
void read_sc_regh() {
  *access_result = (summercart_read_reg(access_address) >> (16 * ((access_address >> 1) & 1))) & 0xFFFF;
}
void read_sc_regd() { critical_stop("read_sc_regd not supported by RCP"); }
void write_sc_reg() { summercart_write_reg(access_address, access_word); }
// Places the byte in its big-endian lane: 0x12 at an address ending in 1 becomes 0x00120000. The
// other lanes are zero, and the whole register is replaced.
void write_sc_regb() { summercart_write_reg(access_address, uint32_t(access_byte) << (8 * (3 - (access_address & 3)))); }
void write_sc_regh() {
  summercart_write_reg(access_address, (access_address & 2) == 0 ? uint32_t(access_hword) << 16 : access_hword);
}
void write_sc_regd() { summercart_write_reg(access_address, uint32_t(access_dword >> 32)); }

bool summercart_save_sd_state(const std::filesystem::path& path) {
  const char* title = "Save error";
  std::vector<uint8_t> chunk(COPY_SECTORS * SECTOR);
  std::fstream image(g_core->get_summercart_path(), std::ios::in | std::ios::binary);
  if (!image) {
    error_dialog("Could not open SD image file.", title);
    return false;
  }
  std::ofstream state(path, std::ios::binary | std::ios::trunc);
  if (!state) {
    error_dialog("Could not open SD state file.", title);
    return false;
  }
  Footer footer;
  if (!read_footer(image, footer, title)) return false;
  image.clear();
  image.seekg(0);
  for (uint64_t left = footer.current_size() / SECTOR; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, COPY_SECTORS);
    if (!image.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(n * SECTOR))) {
      error_dialog("Read error.", title);
      return false;
    }
    // Not checked here: a failed write leaves the stream in its error state, which the test after
    // the final flush sees.
    state.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n * SECTOR));
    left -= n;
  }
  state.write(reinterpret_cast<const char*>(&sc), sizeof sc);
  // The footer goes last, where read_footer looks, so loading can check a state file with the same
  // function as a card image.
  state.write(reinterpret_cast<const char*>(footer.bytes), SECTOR);
  state.flush();
  if (!state) {
    error_dialog("Write error.", title);
    return false;
  }
  return true;
}

bool summercart_load_sd_state(const std::filesystem::path& path) {
  const char* title = "Load error";
  std::fstream state(path, std::ios::in | std::ios::binary);
  if (!state) {
    error_dialog("Could not open SD state file.", title);
    return false;
  }
  // Check the whole state file before the user's card image is touched.
  Footer footer;
  if (!read_footer(state, footer, title)) return false;
  state.clear();
  state.seekg(0, std::ios::end);
  const uint64_t file_size = uint64_t(std::streamoff(state.tellg()));
  const uint64_t data_size = footer.current_size() / SECTOR * SECTOR;
  // The size must match exactly: a 1 MiB disk needs 1048576 + 8704 + 512 = 1057792 bytes.
  if (footer.current_size() % SECTOR != 0 || file_size != data_size + SC_STATE_SIZE + SECTOR) {
    error_dialog("Invalid SD state file.", title);
    return false;
  }

  // Write the new image beside the old one and put it in place only when it is complete.
  const std::filesystem::path image_path = g_core->get_summercart_path();
  // The temporary file sits in the image's own directory, so the rename does not have to cross
  // file systems.
  std::filesystem::path temp = image_path;
  temp += ".loading";
  {
    // The enclosing block closes this stream before the rename below.
    std::ofstream image(temp, std::ios::binary | std::ios::trunc);
    if (!image) {
      error_dialog("Could not open SD image file.", title);
      return false;
    }
    std::vector<uint8_t> chunk(COPY_SECTORS * SECTOR);
    state.seekg(0);
    for (uint64_t left = data_size / SECTOR; left > 0;) {
      const uint64_t n = std::min<uint64_t>(left, COPY_SECTORS);
      state.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(n * SECTOR));
      image.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n * SECTOR));
      left -= n;
    }
    image.write(reinterpret_cast<const char*>(footer.bytes), SECTOR);
    image.flush();
    if (!state || !image) {
      image.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      error_dialog("Could not write SD image file.", title);
      return false;
    }
  }
  CartState loaded;
  // The copy loop stopped right after the disk data, which is where the cartridge state begins, so
  // no seek is needed.
  state.read(reinterpret_cast<char*>(&loaded), sizeof loaded);
  std::error_code ec;
  std::filesystem::rename(temp, image_path, ec);
  if (!state || ec) {
    std::filesystem::remove(temp, ec);
    error_dialog("Could not write SD image file.", title);
    return false;
  }
  // The live state is replaced last, once the new image is in place, so the error returns above
  // leave it unchanged.
  sc = loaded;
  return true;
}
