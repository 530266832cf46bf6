/*
 * Lets the system convert in two calls, one to learn the length and one to fill a string of that
 * size; the strict flags turn ill-formed input into a failure, returned as an empty string.
 */
#include <windows.h>

#include "frontend/string_conv.h"

std::wstring string_to_wstring(std::string_view utf8) {
  // The API reports a zero length as an error, so empty text is answered first.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          out.data(), n) != n)
    return {};
  return out;
}

std::string wstring_to_string(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                          out.data(), n, nullptr, nullptr) != n)
    return {};
  return out;
}
