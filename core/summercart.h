#pragma once
// The SD-card cartridge (SummerCart64 register protocol) with its VHD-backed card (owned by
// summercart.cpp). The memory-map entry points (read_sc_reg ..., summercart_buffer,
// summercart_reset_buffer) are declared in core/machine_hooks.h.
#include <cstdint>
#include <filesystem>

inline constexpr uint32_t SC_STATE_SIZE = 0x2200;  // buffer, registers and flags, stored raw
inline constexpr uint32_t SC_STATUS_ERROR = 0x40000000;
inline constexpr uint32_t SC_IDENTIFIER = 0x53437632;  // "SCv2"

uint32_t summercart_read_reg(uint32_t address);
void summercart_write_reg(uint32_t address, uint32_t value);
void summercart_sd_read();
void summercart_sd_write();

// The card image and the cartridge state into one SD state file (disk data, 8704-byte state, VHD
// footer), and back. Errors are shown to the user; the result says whether it worked. Loading
// checks the whole state file before it touches the card image, and replaces the image only once
// the new one is completely written.
bool summercart_save_sd_state(const std::filesystem::path& path);
bool summercart_load_sd_state(const std::filesystem::path& path);
