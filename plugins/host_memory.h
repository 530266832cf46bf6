#pragma once
// The core's memory and register blocks as the plugin records hand them out (null while there is no
// core), and the controller records the input plugins fill.
#include <cstddef>
#include <cstdint>

#include "core/core_types.h"

struct HostMemory {
  uint32_t* rom = nullptr;
  uint32_t* rdram = nullptr;
  uint32_t* dmem = nullptr;
  uint32_t* imem = nullptr;
  uint32_t* rdram_reg = nullptr;
  uint32_t* mi = nullptr;
  uint32_t* pi = nullptr;
  uint32_t* sp = nullptr;
  uint32_t* sp_pc = nullptr;
  uint32_t* si = nullptr;
  uint32_t* vi = nullptr;
  uint32_t* ri = nullptr;
  uint32_t* ai = nullptr;
  uint32_t* dpc = nullptr;
  uint32_t* dps = nullptr;
  uint64_t* rcp_lag_counter = nullptr;
};

// The core's published pointers as they are now.
HostMemory host_memory();

// The address of word `index` of a register block; null for a missing block.
inline uint32_t* register_word(uint32_t* block, size_t index) {
  return block ? block + index : nullptr;
}

// The four controller records inside CoreParams (a host-owned set while there is no core).
CoreControllerInfo* host_controllers();
