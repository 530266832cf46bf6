#pragma once
// ROM loading: the cartridge image the machine reads, its header copy, hash and video system, the
// ROM cache, and the country-code queries. Owned by rom.cpp; other units read these globals only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core_types.h"

// Size of the header copy: the 64-byte cartridge header followed by the boot code.
inline constexpr size_t rom_header_copy_size = 4096;
// The SD-card cartridge writes into a buffer of this size behind the image.
inline constexpr size_t rom_summercart_buffer_size = 0x4000000;
// Largest decompressed ROM image accepted.
inline constexpr size_t rom_max_decompressed_size = 64u << 20;

// The ROM image as 32-bit words in host order (null before the first load). The buffer is
// rom_buffer_size bytes: rom_size rounded up to a multiple of 4 (zero-padded), or 64 MiB for the
// SD-card cartridge. Loads happen only while no run is launched (ROM start, under the core mutex,
// after any running ROM was closed; rom_load refuses otherwise), so the machine never sees it change
// underneath it. A load of the same buffer size (every reset) keeps the buffer, so a pointer taken
// before stays valid; after a start of another ROM readers must take `rom` again from the context.
// Other threads read it only while the emulation is paused or stopped.
extern uint8_t* rom;
extern uint64_t rom_size;
extern uint64_t rom_buffer_size;
// The first 4096 bytes in native big-endian order, reserved words cleared, name cut (see rom_load).
extern uint8_t rom_header_copy[rom_header_copy_size];
// MD5 of the image (rom_size bytes, native order), 32 upper-case hex digits and a NUL.
extern char rom_md5_text[33];
extern CoreSystemType rom_system_type;

inline CoreROMHeader* rom_header() { return reinterpret_cast<CoreROMHeader*>(rom_header_copy); }

// Loads the file at `path` as the ROM image; false (and no ROM) when it is not a ROM.
bool rom_load(const std::filesystem::path& path);

// Decompressed content of gzip or LZ4-frame input, or a copy of any other input. Empty on bad data
// or when the output would exceed max_size bytes.
std::vector<uint8_t> auto_decompress(const std::vector<uint8_t>& input, size_t initial_capacity,
                                     size_t max_size = rom_max_decompressed_size);

// Normalises a 64-byte header in place to native order (first byte 0x37: half-word swap; then
// 0x40: word reversal; anything else: unchanged).
void vr_byteswap_header(uint8_t* header);
CoreROMHeader* vr_get_rom_header();
// 50 when the code's low byte is D, F, I, P, S, U, X or Y, else 60.
uint32_t vr_get_vis_per_second(uint16_t country_code);
std::string vr_country_code_to_country_name(uint16_t country_code);

// Turns bytes from the ROM (its internal name) into a file name that stays one plain component:
// path separators, reserved and control characters become '_', and names that are empty, dots only,
// or Windows device names are altered. Used wherever the core builds a path from ROM data.
std::string rom_safe_file_name(std::string_view raw);

// Whether the 20-byte internal name is printable ASCII up to its first NUL.
bool rom_name_is_plain_ascii(const uint8_t* name);
// The ROM's part of its save and slot file names, from `text` (the name as the caller shows it) and
// the header's 20 name bytes. A plain-ASCII name is the text itself, as file names have always been.
// Any other name gets "-" and eight hex digits of a hash of the 20 bytes: the safe mapping turns
// every byte past ASCII into '_', so two such names of one length would share their files.
std::string rom_file_name_stem(std::string_view text, const uint8_t* name);
// When `path` does not exist but `old_path` does (the name an earlier version gave the file), copies
// the old file to `path` once, so its contents carry over; the old file is left as it is. The copy is
// noted in "copied-from-old-names.txt" in the folder of `path` and never made again, also after the
// file is deleted. True when it copied. Never throws.
bool rom_adopt_file_under_old_name(const std::filesystem::path& path, const std::filesystem::path& old_path);

// Drops every cached image (tests; the cache otherwise lives until the process ends).
void rom_cache_clear();
