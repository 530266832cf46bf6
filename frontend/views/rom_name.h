#pragma once
// The display form of a cartridge's internal name (the header's 20-byte field, Shift-JIS text padded
// with blanks): the title bar, the ROM browser, savestate slot and save-file names use it. Any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Decodes the 20 bytes as code page 932, keeps the text before the first NUL and trims ASCII white
// space at both ends. UTF-8; empty when nothing decodes.
std::string rom_name_to_utf8(std::span<const uint8_t, 20> name);

namespace RomName {
// Code page 932 bytes to UTF-8. A byte sequence that does not decode becomes U+FFFD natively; on
// Windows the system's conversion decides.
std::string cp932_to_utf8(std::string_view bytes);
}  // namespace RomName
