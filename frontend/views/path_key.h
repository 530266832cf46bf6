#pragma once
// Path sameness as the ROM browser and the recent lists see it: element by element, '/' and '\' the
// same separator, a run of separators counting once, letter case significant. Any thread.
#include <string>
#include <string_view>

namespace PathKey {

// A text that is equal for two UTF-8 paths exactly when they are the same path in that sense.
std::string of(std::string_view utf8_path);

inline bool same(std::string_view a, std::string_view b) {
  return of(a) == of(b);
}

}  // namespace PathKey
