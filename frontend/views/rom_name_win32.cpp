/*
 * Converts code page 932 bytes to UTF-8 by way of UTF-16, giving an empty string when the system's
 * conversion fails.
 */
#include <windows.h>

#include "frontend/string_conv.h"
#include "frontend/views/rom_name.h"

namespace RomName {

std::string cp932_to_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // Without an output buffer this only measures; n excludes a terminator because the length is
  // explicit.
  const int n = MultiByteToWideChar(932, 0, bytes.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(932, 0, bytes.data(), size, wide.data(), n) != n) return {};
  return wstring_to_string(wide);
}

}  // namespace RomName
