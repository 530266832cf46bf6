// The UTF-8 repairs shared by every target; the conversions themselves are the platform's
// (string_conv_win32.cpp, string_conv_posix.cpp).
#include <cstdint>

#include "frontend/string_conv.h"

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed character at the start of `s`, or 0 when it is none. The allowed
// second bytes exclude overlong forms, surrogates and code points above U+10FFFF.
size_t valid_length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = b(0);
  if (b0 < 0x80) return 1;
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  return len;
}

// How many bytes of an ill-formed start the replacement stands for: the lead byte and the
// continuation bytes that could still have belonged to it (one replacement per such piece).
size_t invalid_length(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t want = b0 >= 0xF0 && b0 <= 0xF4   ? 4
                : b0 >= 0xE0 && b0 <= 0xEF ? 3
                : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                           : 1;
  size_t n = 1;
  while (n < want && n < s.size()) {
    const auto c = static_cast<uint8_t>(s[n]);
    uint8_t lo = 0x80, hi = 0xBF;
    if (n == 1 && b0 == 0xE0) lo = 0xA0;
    if (n == 1 && b0 == 0xED) hi = 0x9F;
    if (n == 1 && b0 == 0xF0) lo = 0x90;
    if (n == 1 && b0 == 0xF4) hi = 0x8F;
    if (c < lo || c > hi) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string utf8_repair(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (const size_t n = valid_length(text)) {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    } else {
      out.append(k_replacement);
      text.remove_prefix(invalid_length(text));
    }
  }
  return out;
}

std::wstring string_to_wstring_lossy(std::string_view utf8) {
  return string_to_wstring(utf8_repair(utf8));
}

size_t utf8_tail_start(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return 0;
  size_t start = text.size() - max_bytes;
  // Past the continuation bytes of a character cut in two; at most three of them.
  for (int i = 0; i < 3 && start < text.size() && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80; ++i)
    ++start;
  return start;
}
