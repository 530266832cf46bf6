/*
 * Folds each run of slashes or backslashes into one '/': a//b\c gives a/b/c, and a trailing
 * separator stays.
 */
#include "frontend/views/path_key.h"

namespace PathKey {

std::string of(std::string_view utf8_path) {
  std::string key;
  key.reserve(utf8_path.size());
  for (const char c : utf8_path) {
    const bool separator = c == '/' || c == '\\';
    if (separator && !key.empty() && key.back() == '/') continue;
    key += separator ? '/' : c;
  }
  return key;
}

}  // namespace PathKey
