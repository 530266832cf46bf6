#pragma once
// Helpers shared by the movie file and cheat tests: files of given bytes and a log recorder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vcr/vcr_log.h"

namespace vcr_test {

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records every log line at its level while it lives.
struct LogRecorder {
  std::vector<std::string> info, warn, error;
  LogRecorder() {
    vcr_set_log_sinks({[this](std::string_view s) { info.emplace_back(s); },
                       [this](std::string_view s) { warn.emplace_back(s); },
                       [this](std::string_view s) { error.emplace_back(s); }});
  }
  ~LogRecorder() { vcr_set_log_sinks({}); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;
};

// Files left in a folder (to see that no temporary file stays behind).
inline std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace vcr_test
