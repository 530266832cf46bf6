#include "frontend/views/rom_name.h"

namespace {

// The "C" locale's white space: the trim must not depend on the process locale, and no byte of a
// multi-byte character may be taken for white space.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string rom_name_to_utf8(std::span<const uint8_t, 20> name) {
  std::string text =
      RomName::cp932_to_utf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  size_t first = 0;
  while (first < text.size() && is_ascii_space(text[first])) ++first;
  size_t last = text.size();
  while (last > first && is_ascii_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}
