#pragma once
// Action arguments carry paths as UTF-8 text (the process's narrow encoding on Windows); these turn
// them into paths and back the same way on every target.
#include <filesystem>
#include <string>
#include <string_view>

namespace AppText {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace AppText
