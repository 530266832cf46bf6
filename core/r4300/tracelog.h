// The instruction trace log: one record per executed instruction, a text line (address, word,
// disassembly, source operand values) or a 16-byte binary record, collected in a 64 KiB buffer and
// written to the chosen file in large pieces. Records are written on the emulation thread; start and stop
// reach it as requests served between two instructions (core/r4300/r4300_requests.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

// 1 while the log runs (read by block build and the hooks on the emulation thread; written there too,
// but core_tracelog_active may ask from any thread).
extern std::atomic<uint8_t> tracelog_active;

// Core-context operations. A path that cannot be opened is reported and leaves the log stopped.
void core_tracelog_start(const std::filesystem::path& path, bool binary, bool unused);
void core_tracelog_stop();
bool core_tracelog_active();

// Emulation thread, when a run ends: writes out what the buffer holds, so that a log left running loses
// nothing if the program ends before it is stopped.
void core_tracelog_flush();

// Hooks: the pure interpreter's, for (pure_address, pure_opcode); the cached interpreter's record body,
// which traces (PC->addr, PC->opcode) and then runs PC->traced_body.
void core_tracelog_hook_pure();
void core_tracelog_hook_cached();

// One record of each kind for the instruction `word` at `address`, with the register values as they are.
void core_tracelog_write_binary(uint32_t address, uint32_t word);
void core_tracelog_write_text(uint32_t address, uint32_t word);
