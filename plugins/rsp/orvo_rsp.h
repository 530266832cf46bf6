#pragma once
// Orvo RSP, the built-in RSP plugin: carries out the task the game hands to the RSP at a high level
// (graphics to the video plugin, audio command lists, image decompression, the boot copy).
//
// The entry points are plain functions over one small record of what the plugin needs from the
// host, so the plugin host can bind them to its own host-services record and export map.
//
// Threads: orvo_rsp_do_rsp_cycles runs on the emulation thread; orvo_rsp_attach and
// orvo_rsp_process_event on the GUI thread while no task runs. Nothing here takes a lock.
#include <cstddef>
#include <cstdint>

#include "core/core_types.h"

// What the plugin uses of the host. Memory blocks are arrays of 32-bit words in host byte order
// (the console byte at a lies at a ^ 3): RDRAM 8 MiB, DMEM and IMEM 4096 bytes each. The register
// blocks are the core's whole blocks (SP status at byte 20, MI interrupt at byte 16, DP command
// status at byte 16). Every function may be null.
struct OrvoRspHost {
  uint32_t* rdram = nullptr;
  uint32_t* dmem = nullptr;
  uint32_t* imem = nullptr;
  uint32_t* sp_regs = nullptr;
  uint32_t* mi_regs = nullptr;
  uint32_t* dpc_regs = nullptr;
  // The video plugin's display-list entry.
  void (*process_dlist)() = nullptr;
  void (*log_trace)(const char* text) = nullptr;
  void (*log_warn)(const char* text) = nullptr;
  CoreSpeedMode (*get_speed_mode)() = nullptr;
  // The data-folder copier: (null, 0) gives the size needed with the NUL; a buffer of that size gets
  // the UTF-8 text; a smaller one gets nothing and 0.
  size_t (*copy_app_data_path)(char* buffer, size_t size) = nullptr;
  // The core's RCP-lag counter, advanced once per audio command.
  uint64_t* rcp_lag_counter = nullptr;
};

// The extended interface's metadata record (1153 bytes: type byte, 128-byte name, 1024-byte
// description), as the host's loader reads it.
constexpr size_t ORVO_RSP_METADATA_SIZE = 1153;

// Fills a metadata record of ORVO_RSP_METADATA_SIZE bytes.
void orvo_rsp_get_metadata(uint8_t* record);
// Event 0 (attach): the host's services; the plugin keeps a copy until the next attach.
void orvo_rsp_attach(const OrvoRspHost& host);
// Every other event by number: 4 (ROM open) loads the settings, 5 (ROM closed) clears DMEM and IMEM;
// the rest are ignored.
void orvo_rsp_process_event(uint8_t event);
// Runs the task the game left in DMEM at 0xFC0; returns the cycle count unchanged.
uint32_t orvo_rsp_do_rsp_cycles(uint32_t cycles);

// The settings record; only the file's version lives in it.
struct RSPConfig {
  int32_t version = 2;
};
const RSPConfig& orvo_rsp_config();

namespace orvo_rsp_testing {
// The audio interpreter's state lives for the whole process and the plugin never resets it; tests
// and the fuzz target start each case from zero with this. Also forgets which unrecognised tasks
// were reported.
void reset_state();
// The 64 KiB working buffer of the audio commands (console word layout).
uint8_t* working_buffer();
}  // namespace orvo_rsp_testing
