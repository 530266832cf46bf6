// Orvo RSP: the entry points and the task dispatch. The task block the game leaves in DMEM at 0xFC0
// decides what runs: graphics goes to the video plugin, audio lists to the command interpreter,
// image jobs to the decoder, and one large microcode is recognised by its IMEM sum as the boot copy.
#include "plugins/rsp/orvo_rsp.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "plugins/rsp/audio_list.h"
#include "plugins/rsp/jpeg.h"
#include "plugins/rsp/rsp_config.h"
#include "plugins/rsp/rsp_memory.h"

namespace {

using namespace orvo_rsp;

constexpr const char* WEB_ADDRESS = "https://quillon.example.org";

// Task block words (DMEM 0xFC0).
constexpr uint32_t TASK_WORD = 0xFC0 / 4;
constexpr uint32_t T_TYPE = 0, T_UCODE = 4, T_UCODE_SIZE = 5, T_UCODE_DATA = 6, T_DATA_PTR = 12,
                   T_DATA_SIZE = 13;
constexpr uint32_t TYPE_GRAPHICS = 1, TYPE_AUDIO = 2, TYPE_IMAGE = 4;

// Register words.
constexpr uint32_t SP_STATUS = 20 / 4, MI_INTR = 16 / 4, DPC_STATUS = 16 / 4;
constexpr uint32_t SP_HALT_BROKE_SIG2 = 0x203, SP_SIGNAL2 = 0x200, SP_INTR_BREAK = 0x40;
constexpr uint32_t MI_INTR_SP = 0x01, DPC_FREEZE = 0x02;

// Sums that identify microcode.
constexpr uint32_t BOOT_SUM_A = 2546, BOOT_SUM_B = 2530, IMAGE_SUM_DECODE = 189692, IMAGE_SUM_SIGNAL = 632;
constexpr uint32_t LARGE_UCODE = 4096;

OrvoRspHost host;
// Unrecognised kinds of task already reported: each is reported once (bounded, so a game that makes
// up new sums cannot grow this without end).
std::set<std::tuple<uint32_t, uint32_t, int>> reported;
constexpr size_t MAX_REPORTED = 64;
// Tasks and events never overlap (the host delivers events while no task runs).
bool in_task = false;

Mem rdram() {
  return Mem{reinterpret_cast<uint8_t*>(host.rdram), RDRAM_BYTES - 1};
}
Mem imem() {
  return Mem{reinterpret_cast<uint8_t*>(host.imem), SPMEM_BYTES - 1};
}

enum Unrecognised { BAD_TYPE, BAD_LARGE_UCODE, BAD_IMAGE, BAD_AUDIO_DATA };

void report_unrecognised(uint32_t type, uint32_t sum, Unrecognised why) {
  auto key = std::make_tuple(type, sum, int(why));
  if (reported.size() >= MAX_REPORTED || !reported.insert(key).second || !host.log_warn) return;
  static constexpr const char* WHAT[] = {"task type", "large microcode", "image microcode",
                                         "audio microcode data"};
  std::string text =
      fmt::format("[RSP] Unrecognised {} (type {}, sum {}), task skipped", WHAT[why], type, sum);
  host.log_warn(text.c_str());
}

void set_sp_done() {
  host.sp_regs[SP_STATUS] |= SP_HALT_BROKE_SIG2;
  if (host.sp_regs[SP_STATUS] & SP_INTR_BREAK) host.mi_regs[MI_INTR] |= MI_INTR_SP;
}

// The copy a boot microcode makes: its data block to IMEM, then 252 blocks of 8 bytes out to RDRAM.
void boot_copy() {
  Mem r = rdram(), i = imem();
  copy_raw(i, 0x120, r, 0x1E8, 0x1E8);
  for (uint32_t j = 0; j < 252; ++j)
    for (uint32_t k = 0; k < 8; ++k) r.set_u8(0x2FB1F0 + 0xFF0 * j + k, i.u8(0x120 + 8 * j + k));
}

void run_task() {
  CoreSpeedMode mode = host.get_speed_mode ? host.get_speed_mode() : CoreSpeedMode::Normal;
  const uint32_t* task = host.dmem + TASK_WORD;
  const uint32_t type = task[T_TYPE];

  if (type == TYPE_GRAPHICS && task[T_DATA_PTR] != 0) {
    if (host.process_dlist) host.process_dlist();
    set_sp_done();
    host.dpc_regs[DPC_STATUS] &= ~DPC_FREEZE;
    return;
  }
  set_sp_done();

  const uint32_t ucode_size = task[T_UCODE_SIZE];
  if (ucode_size > LARGE_UCODE) {
    uint32_t sum = 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(host.imem);
    for (uint32_t n = 0; n < 2048; ++n) sum += bytes[n];
    if (sum == BOOT_SUM_A || sum == BOOT_SUM_B) {
      boot_copy();
    } else {
      report_unrecognised(type, sum, BAD_LARGE_UCODE);
    }
    return;
  }

  // Raw array order: the sum does not depend on the byte order within words.
  uint32_t sum = 0;
  const Mem r = rdram();
  for (uint32_t n = 0; n < ucode_size / 2; ++n) sum += *r.at(task[T_UCODE] + n);

  if (type == TYPE_IMAGE) {
    if (sum == IMAGE_SUM_DECODE) {
      jpg_uncompress(task, host);
    } else if (sum == IMAGE_SUM_SIGNAL) {
      host.sp_regs[SP_STATUS] |= SP_SIGNAL2;
    } else {
      report_unrecognised(type, sum, BAD_IMAGE);
    }
    return;
  }
  if (type != TYPE_AUDIO) {
    report_unrecognised(type, sum, BAD_TYPE);
    return;
  }
  if (mode == CoreSpeedMode::UltraFastForward) return;

  const uint32_t data = task[T_UCODE_DATA];
  const uint32_t first = r.raw32(data);
  int table;
  if (first == 1) {
    table = r.raw32(data + 0x30) == 0xF0000F00 ? 1 : 2;
  } else if ((first & 0xFF) != 0x0F) {
    table = 3;
  } else {
    report_unrecognised(type, sum, BAD_AUDIO_DATA);
    return;
  }
  audio_run_list(host.rdram, table, task[T_DATA_PTR], task[T_DATA_SIZE], host.rcp_lag_counter);
}

}  // namespace

void orvo_rsp_get_metadata(uint8_t* record) {
  record[0] = 3;  // RSP
  std::snprintf(reinterpret_cast<char*>(record + 1), 128, "%.127s", "Orvo RSP");
  std::snprintf(reinterpret_cast<char*>(record + 129), 1024, "%.1023s",
                fmt::format("Built-in plugin for Quillon.\n\n{}", WEB_ADDRESS).c_str());
}

void orvo_rsp_attach(const OrvoRspHost& services) {
  assert(!in_task);
  host = services;
}

void orvo_rsp_process_event(uint8_t event) {
  assert(!in_task);
  switch (event) {
    case 4:
      orvo_rsp_config_load(host);
      break;
    case 5:
      if (host.dmem) std::memset(host.dmem, 0, SPMEM_BYTES);
      if (host.imem) std::memset(host.imem, 0, SPMEM_BYTES);
      break;
    default:
      break;
  }
}

uint32_t orvo_rsp_do_rsp_cycles(uint32_t cycles) {
  if (!host.rdram || !host.dmem || !host.imem || !host.sp_regs || !host.mi_regs || !host.dpc_regs) {
    return cycles;
  }
  assert(!in_task);
  in_task = true;
  run_task();
  in_task = false;
  return cycles;
}

namespace orvo_rsp_testing {

void reset_state() {
  audio_reset_state();
  jpeg_reset_state();
  reported.clear();
}

uint8_t* working_buffer() {
  return audio_working_buffer();
}

}  // namespace orvo_rsp_testing
