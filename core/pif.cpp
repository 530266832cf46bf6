// The PIF: both passes over the joybus commands in PIF RAM, controllers and their paks, the EEPROM,
// the challenge exchange, and the controller poll where the whole program synchronises.
#include "core/pif.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300_requests.h"
#include "core/run_control.h"
#include "core/save_media.h"
#include "core/vcr/services.h"

namespace {

// Joybus command bytes.
constexpr uint8_t JOY_STATUS = 0x00, JOY_READ_BUTTONS = 0x01, JOY_PAK_READ = 0x02, JOY_PAK_WRITE = 0x03;
constexpr uint8_t JOY_EEPROM_READ = 0x04, JOY_EEPROM_WRITE = 0x05, JOY_RESET = 0xFF;
// Receive-length flags.
constexpr uint8_t RX_NO_DEVICE = 0x80, RX_BAD_LENGTH = 0x40, RX_LENGTH_MASK = 0x3F;
// PIF RAM entries.
constexpr uint8_t PIF_SKIP_CHANNEL = 0x00, PIF_END = 0xFE, PIF_FILLER = 0xFF;
constexpr int PIF_CONTROL = 63, EEPROM_CHANNEL = 4;
// Controller status answer: a standard controller, then whether a pak is in.
constexpr uint8_t STATUS_CONTROLLER_LO = 0x05, STATUS_CONTROLLER_HI = 0x00;

// Channel of the last controller command answered by the read pass; a poll cycle starts at a
// read-buttons command on a channel no higher than it. Never reset.
int32_t last_channel = 999;

// Save media buffers. Cleared before every file read, so a short or new file reads as zeros and never
// as the previous game's data; one whose file refused the last write keeps its data instead.
uint8_t eeprom_buffer[EEPROM_SIZE];
uint8_t mempak_buffer[4][MEMPAK_SIZE];

void read_eeprom_file() { save_media_load(SaveMedium::eeprom, eeprom_buffer, sizeof eeprom_buffer); }
void write_eeprom_file() { save_media_store(SaveMedium::eeprom, eeprom_buffer, sizeof eeprom_buffer); }
void read_mempak_file() { save_media_load(SaveMedium::mempak, mempak_buffer, sizeof mempak_buffer); }
void write_mempak_file() { save_media_store(SaveMedium::mempak, mempak_buffer, sizeof mempak_buffer); }

int min_controller_size(uint8_t command) {
  switch (command) {
    case JOY_PAK_READ: case JOY_PAK_WRITE: return 38;
    case JOY_READ_BUTTONS: return 7;
    case JOY_STATUS: case JOY_RESET: return 6;
    default: return 3;
  }
}

int min_eeprom_size(uint8_t command) {
  switch (command) {
    case JOY_EEPROM_READ: case JOY_EEPROM_WRITE: return 12;
    case JOY_STATUS: return 6;
    default: return 3;
  }
}

const CoreControllerInfo& controller(int32_t channel) { return g_core->controllers[channel]; }

bool answers_itself(int32_t channel) { return controller(channel).present && controller(channel).raw_data; }

// The work of a new poll cycle: frame advance, parking while another thread holds the wait counter or
// while paused (savestate jobs and the CPU engine requests still run), so the game never sees this poll's
// input too early.
void poll_cycle_work(bool first) {
  if (wait_counter == 0) {
    const uint64_t n = frame_advance_counter;
    if (n == 1) {
      frame_advance_counter = 0;
      vr_update_speed_mode();
      vr_pause_emu();
    } else if (n >= 2) {
      frame_advance_counter = n - 1;
      vr_update_speed_mode();
    }
  }
  // A close sets stop_requested: leave at once, or a close while a counter is held would deadlock.
  // A counter raised during the pause (a plugin's dialog holds the emulation where its pause left
  // it) keeps the thread here when something else ends the pause: round again until both are gone.
  do {
    while (wait_counter != 0 && !stop_requested.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      r4300_service_requests_mid_instruction();
      if (first) savestates_process_tasks();
    }
    while (emu_paused && !stop_requested.load(std::memory_order_relaxed)) {
      emu_pause_reached = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      g_core->callbacks.interval();
      r4300_service_requests_mid_instruction();
      if (first) savestates_process_tasks();
    }
  } while (wait_counter != 0 && !stop_requested.load(std::memory_order_relaxed));
  emu_pause_reached = false;
}

}  // namespace

uint8_t mempak_crc(const uint8_t* data) {
  uint32_t crc = 0;
  for (int i = 0; i <= 32; ++i) {
    const uint8_t byte = i < 32 ? data[i] : 0;  // 8 more zero bits after the data
    for (int bit = 7; bit >= 0; --bit) {
      const bool out = crc & 0x80;
      crc = ((crc << 1) | ((byte >> bit) & 1)) & 0xFF;
      if (out) crc ^= 0x85;
    }
  }
  return uint8_t(crc);
}

void internal_controller_command(int32_t channel, uint8_t* cmd) {
  const CoreControllerInfo& c = controller(channel);
  switch (cmd[2]) {
    case JOY_STATUS:
    case JOY_RESET:
      if (cmd[1] & RX_NO_DEVICE) return;
      if (c.present) {
        cmd[3] = STATUS_CONTROLLER_LO;
        cmd[4] = STATUS_CONTROLLER_HI;
        cmd[5] = (c.pak == pak_memory || c.pak == pak_raw) ? 1 : 0;
      } else {
        cmd[1] |= RX_NO_DEVICE;
      }
      return;
    case JOY_READ_BUTTONS:
      if (!c.present) cmd[1] |= RX_NO_DEVICE;
      return;
    case JOY_PAK_READ:
    case JOY_PAK_WRITE: {
      if (!c.present) {
        cmd[1] |= RX_NO_DEVICE;
        return;
      }
      if (c.pak == pak_raw) {
        if (g_core->controller_command) g_core->controller_command(channel, cmd);
        return;
      }
      const uint32_t address = uint32_t(cmd[3]) << 8 | cmd[4];  // low 5 bits: address CRC, ignored
      uint8_t* data = cmd + 5;
      const bool read = cmd[2] == JOY_PAK_READ;
      if (c.pak == pak_memory && address < 0x8000) {
        read_mempak_file();
        uint8_t* at = mempak_buffer[channel] + (address & 0xFFE0);
        if (read) {
          std::memcpy(data, at, 32);
        } else {
          std::memcpy(at, data, 32);
          write_mempak_file();
        }
      } else if (read) {
        std::memset(data, 0, 32);
      }
      cmd[37] = mempak_crc(data);
      return;
    }
    default:
      return;
  }
}

void internal_read_controller(int32_t channel, uint8_t* cmd) {
  const CoreControllerInfo& c = controller(channel);
  switch (cmd[2]) {
    case JOY_READ_BUTTONS:
      if (!c.present) return;
      cht_execute();
      vi_lag_reset();
      {
        CoreButtons sample{};
        vcr_on_controller_poll(channel, &sample);
        ParityChecker::on_sample(vcr_current_sample);
        std::memcpy(cmd + 3, &sample.value, 4);
      }
      return;
    case JOY_PAK_READ:
    case JOY_PAK_WRITE:
      if (c.present && c.pak == pak_raw && g_core->controller_command && g_core->read_controller) {
        g_core->read_controller(channel, cmd);
      }
      return;
    default:
      return;
  }
}

void EepromCommand(uint8_t* cmd) {
  switch (cmd[2]) {
    case JOY_STATUS:
      if ((cmd[1] & RX_LENGTH_MASK) == 3) {
        cmd[3] = 0x00, cmd[4] = 0x80, cmd[5] = 0x00;
      } else {
        cmd[1] |= RX_BAD_LENGTH;
        if (cmd[1] & 3) cmd[3] = 0x00;
        if (cmd[1] & 2) cmd[4] = 0x80;
        if ((cmd[1] & 3) == 3) cmd[5] = 0x00;
      }
      return;
    case JOY_EEPROM_READ:
      read_eeprom_file();
      std::memcpy(cmd + 4, eeprom_buffer + 8 * cmd[3], 8);
      return;
    case JOY_EEPROM_WRITE:
      read_eeprom_file();
      std::memcpy(eeprom_buffer + 8 * cmd[3], cmd + 4, 8);
      write_eeprom_file();
      return;
    default:
      core_log_warn("unknown command in EepromCommand : {:#06x}", cmd[2]);
      return;
  }
}

// The lockout chip's challenge: the nibbles of bytes 48-62 (high nibble first) are answered one by one
// by a key that walks two 16-entry tables. The control byte (63) is not part of the challenge and is
// left as the game wrote it.
void pif_challenge_response(uint8_t* pif_ram) {
  static constexpr uint8_t table_a[16] = {0x4, 0x7, 0xA, 0x7, 0xE, 0x5, 0xE, 0x1,
                                          0xC, 0xF, 0x8, 0xF, 0x6, 0x3, 0x6, 0x9};
  static constexpr uint8_t table_b[16] = {0x4, 0x1, 0xA, 0x7, 0xE, 0x5, 0xE, 0x1,
                                          0xC, 0x9, 0x8, 0x5, 0x6, 0x3, 0xC, 0x9};
  uint8_t key = 0xB;
  const uint8_t* table = table_a;
  for (int i = 0; i < 30; ++i) {
    uint8_t& byte = pif_ram[48 + i / 2];
    const bool high = (i % 2) == 0;
    const uint8_t c = high ? byte >> 4 : byte & 0xF;
    const uint8_t r = uint8_t((key + 5 * c) & 0xF);
    key = table[r];
    const uint8_t s = (r >> 3) & 1;
    const uint8_t m = uint8_t((s ? ~r : r) & 7);
    uint8_t f = (m % 3 == 1) ? s : uint8_t(1 - s);
    if (table == table_b) {
      if (r == 0x1 || r == 0x9) f = 1;
      if (r == 0xB || r == 0xE) f = 0;
    }
    table = f ? table_b : table_a;
    byte = high ? uint8_t((byte & 0x0F) | r << 4) : uint8_t((byte & 0xF0) | r);
  }
}

void update_pif_write() {
  const uint8_t control = PIF_RAM[PIF_CONTROL];
  if (control == 0 || control == 1) {
    int32_t channel = 0;
    for (int pos = 0; pos < 64;) {
      const uint8_t b = PIF_RAM[pos];
      if (b == PIF_SKIP_CHANNEL) {
        if (channel > 5) break;
        ++channel, ++pos;
        continue;
      }
      if (b == PIF_END) break;
      if (b == PIF_FILLER) {
        ++pos;
        continue;
      }
      if (pos == 63 || b > 0x3F) break;
      const int size = b + (PIF_RAM[pos + 1] & RX_LENGTH_MASK) + 2;
      if (64 - pos < size) break;
      uint8_t* cmd = &PIF_RAM[pos];
      if (channel < 4) {
        if (size < min_controller_size(cmd[2])) break;
        if (answers_itself(channel)) {
          g_core->controller_command(channel, cmd);
        } else {
          internal_controller_command(channel, cmd);
        }
      } else if (channel == EEPROM_CHANNEL) {
        if (size < min_eeprom_size(cmd[2])) break;
        EepromCommand(cmd);
      } else {
        core_log_info("channel > 4 in update_pif_write");
      }
      pos += size;
      ++channel;
    }
    g_core->controller_command(-1, nullptr);
  } else if (control == 2) {
    pif_challenge_response(PIF_RAM);
  } else if (control == 8) {
    PIF_RAM[PIF_CONTROL] = 0;
  } else {
    core_log_info("error in update_pif_write : {:#06x}", control);
  }
}

void update_pif_read() {
  // Under the recompiler the poll is the engine's only regular safe point.
  r4300_service_requests_mid_instruction();
  bool first = true;
  bool may_block = emu_paused || frame_advance_counter != 0 || wait_counter != 0;
  int32_t channel = 0;
  for (int pos = 0; pos < 64;) {
    const uint8_t b = PIF_RAM[pos];
    if (b == PIF_SKIP_CHANNEL) {
      if (channel > 5) break;
      ++channel, ++pos;
      continue;
    }
    if (b == PIF_END) break;
    if (b == 0x56 || b == 0xB4 || b == 0xB8 || b == PIF_FILLER) {
      ++pos;
      continue;
    }
    if (pos == 63 || b > 0x3F) break;
    const int size = b + (PIF_RAM[pos + 1] & RX_LENGTH_MASK) + 2;
    if (64 - pos < size) break;
    uint8_t* cmd = &PIF_RAM[pos];
    if (channel < 4) {
      if (size < min_controller_size(cmd[2])) break;
      if (channel <= last_channel && may_block && cmd[2] == JOY_READ_BUTTONS) {
        poll_cycle_work(first);
        may_block = false;
      }
      if (first) savestates_process_tasks();
      if (old_savestate_loaded) {
        core_log_info("old st detected");
        old_savestate_loaded = false;
        return;
      }
      last_channel = channel;
      if (answers_itself(channel) && vcr_get_task() == CoreVCRTask::task_idle) {
        g_core->read_controller(channel, cmd);
        // The 4 bytes after the command byte are taken as the sample, when the command holds them.
        if (pos + 7 <= 64) {
          CoreButtons sample;
          std::memcpy(&sample.value, cmd + 3, 4);
          g_core->callbacks.input(&sample, channel);
          std::memcpy(cmd + 3, &sample.value, 4);
        }
      } else {
        internal_read_controller(channel, cmd);
      }
      first = false;
    }
    pos += size;
    ++channel;
  }
  g_core->read_controller(-1, nullptr);
}
