#pragma once
// A fake host for the RSP plugin: RDRAM, DMEM, IMEM and the SP, MI and DP command register blocks,
// each inside guard bytes that must stay untouched, the RCP-lag counter, a chosen speed mode, the
// captured log lines and a data folder. Used by the RSP tests, the fuzz target and the bench.
// One instance per process (the plugin calls plain function pointers); not thread-safe.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/rsp/orvo_rsp.h"

namespace fake_rsp_host {

struct LogLine {
  std::string level;  // "trace" or "warn"
  std::string text;
};

struct State {
  uint32_t* rdram;  // 8 MiB
  uint32_t* dmem;   // 4 KiB
  uint32_t* imem;   // 4 KiB
  uint32_t* sp;     // 13 words
  uint32_t* mi;     // 9 words
  uint32_t* dpc;    // 12 words
  uint64_t counter = 0;
  CoreSpeedMode speed_mode = CoreSpeedMode::Normal;
  int dlist_calls = 0;
  std::vector<LogLine> logs;
  std::filesystem::path data_folder;  // empty: the copier reports no folder
};

// The one fake, created on first use with zeroed memory.
State& state();
// Zeroes every memory and register block, refills the guards, clears counter, logs and dlist count,
// sets the speed mode to Normal. The data folder stays.
void clear();
// The record to attach to the plugin.
OrvoRspHost record();
// True when no guard byte around any block was written.
bool guards_intact();
// The name of the first block whose guard bytes changed, or null.
const char* damaged_guard();

// Console-order helpers over the fake's memories (byte a at a ^ 3, half-word at a ^ 2).
void rdram_w32(uint32_t address, uint32_t value);
uint32_t rdram_r32(uint32_t address);
void rdram_w16(uint32_t address, int16_t value);
int16_t rdram_r16(uint32_t address);
void rdram_w8(uint32_t address, uint8_t value);
uint8_t rdram_r8(uint32_t address);

// The task block in DMEM at 0xFC0, by word.
struct Task {
  uint32_t type = 0, flags = 0, ucode = 0, ucode_size = 0, ucode_data = 0, data_ptr = 0, data_size = 0;
};
void set_task(const Task& task);

}  // namespace fake_rsp_host
