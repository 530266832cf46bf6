#pragma once
// What the CPU test ROMs share with the tests that run them (tests/roms/README.md): where a ROM writes
// its results and its "done" word, and the .expected files that hold the result block.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rom_suite {

inline constexpr uint32_t TEST_RESULTS = 0x00100000;
inline constexpr uint32_t TEST_DONE = 0x000FFFFC;
inline constexpr uint32_t TEST_DONE_MAGIC = 0xD0D0D0D0;

// Hex words, in order; '#' starts a comment.
inline std::vector<uint32_t> read_expected(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<uint32_t> words;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line.substr(0, line.find('#')));
    std::string token;
    while (s >> token) words.push_back(static_cast<uint32_t>(std::stoul(token, nullptr, 16)));
  }
  return words;
}

}  // namespace rom_suite
