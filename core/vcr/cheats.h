#pragma once
// GameShark-format cheats: the compiler, the cheat file, and the cheat engine that runs the active list
// at every controller poll. The engine keeps the user's base list and a stack of layers that movie
// playback pushes; while a layer is on the stack it replaces the base list.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stack>
#include <string>
#include <string_view>
#include <vector>

#include "core/vcr/vcr_types.h"

// What one code, and all codes of one cheat file together, may compile to; and the largest cheat file
// read. Cheat files hold kilobytes; a crafted one (a movie's companion file comes from anyone) would
// otherwise take memory hundreds of times its size: a 28-byte serial code expands to 255 writes.
inline constexpr size_t cheat_max_instructions = size_t(1) << 20;
inline constexpr uint64_t cheat_file_max_size = uint64_t(4) << 20;

// Compiles code (lines separated by LF) into out. True when every line compiled; out then holds a
// fresh cheat named "Unnamed Cheat", active, with the code and its instructions. On failure (also
// for a code of more than cheat_max_instructions instructions) out is left as it was. Takes no lock.
bool cht_compile(std::string_view code, CoreCheat& out);

// Reads a cheat file: every "--name" line starts a cheat, the lines after it are its code. A cheat
// that would take the file past cheat_max_instructions in all is kept with no instructions, like one
// that does not compile. False when the file cannot be opened or is larger than cheat_file_max_size
// (cheats is then untouched). Takes no lock.
bool cht_read_from_file(const std::filesystem::path& path, std::vector<CoreCheat>& cheats);

// The base list in cheat-file form ("--name\ncode\n" per cheat), under the cheat lock.
std::string cht_write_to_string();

// The layer stack (oldest first) and the active list, copied under the cheat lock.
void cht_get_stack(std::stack<std::vector<CoreCheat>>& out);
void cht_get_list(std::vector<CoreCheat>& out);
// Replaces the base list; ignored (with a warning) while a layer is on the stack.
void cht_set_list(const std::vector<CoreCheat>& list);
// Pushes a copy of list as the new top layer; pops the top layer (nothing when there is none).
void cht_layer_push(const std::vector<CoreCheat>& list);
void cht_layer_pop();
// Runs the active list once; called by the PIF processing for each read-buttons command of a present
// controller, on the emulation thread.
void cht_execute();

// The emulated memory the cheats work on: RDRAM as 32-bit words in host order (emulated byte a at host
// byte a XOR 3, half-word a at host half-word a XOR 2), size in bytes. The core attaches its RDRAM once
// at start-up; an access beyond size (or with no memory attached) is never made.
void cht_attach_rdram(uint32_t* words, size_t size_bytes);
// Whether the GS button is held (vr_get_gs_button); asked each time an 88 or 89 code runs.
void cht_set_gs_button_query(bool (*query)());

// Cheat addresses are masked to the 8 MiB of RDRAM.
inline constexpr uint32_t cheat_address_mask = 0x7FFFFF;
