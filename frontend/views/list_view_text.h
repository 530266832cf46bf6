#pragma once
// How the grouped list view hands a callback's text to a notification's buffer: at most capacity - 1
// units and a NUL, nothing at all for a capacity of 0 or less. Narrow buffers take UTF-8 bytes (a cut
// may leave the leading bytes of a character), wide ones UTF-16 units (a cut may split a pair).
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace slv {

template <typename Ch>
void copy_text(Ch* buffer, int capacity, std::basic_string_view<Ch> text) {
  if (buffer == nullptr || capacity <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = Ch(0);
}

}  // namespace slv
