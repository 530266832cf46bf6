#pragma once
// The cartridge's save chips: SRAM and FlashRAM (owned by flashram.cpp). The memory-map and DMA entry
// points are declared in core/machine_hooks.h; these are the savestate services.
#include <cstdint>

inline constexpr uint32_t FLASHRAM_SIZE = 0x20000;
inline constexpr uint32_t FLASHRAM_STATE_SIZE = 24;

// The FlashRAM control state as one 24-byte record: use_flashram (i32), mode (i32), status (u64),
// erase_offset (u32), write_pointer (u32).
void flashram_save_state(uint8_t* record);
void flashram_load_state(const uint8_t* record);
// Whether a following program or erase of 128 bytes stays inside RDRAM and the FlashRAM.
bool flashram_state_valid(const uint8_t* record);
