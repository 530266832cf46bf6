/*
 * Holds what the platform writers share: the temporary name, the test limit on written bytes and
 * the text overload, which views the characters as bytes without copying them.
 */
#include "platform/atomic_file.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>

#include "platform/atomic_file_common.h"

namespace platform {

namespace {
std::size_t g_write_limit = SIZE_MAX;
std::atomic<std::uint64_t> g_temp_counter{0};
}  // namespace

bool write_file_atomic(const std::filesystem::path& path, std::string_view text, std::string* error) {
  return write_file_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

namespace atomic_file_testing {
void set_write_limit(std::size_t bytes) { g_write_limit = bytes; }
}  // namespace atomic_file_testing

namespace atomic_file_detail {

std::size_t write_limit() { return g_write_limit; }

std::filesystem::path temp_path_for(const std::filesystem::path& target, unsigned long pid) {
  std::filesystem::path name(".");
  name += target.filename();
  // The process id separates programs and the atomic counter separates threads: the first name
  // made in process 42 for save.st is .save.st.42.0.tmp.
  name += fmt::format(".{}.{}.tmp", pid, g_temp_counter.fetch_add(1));
  return target.parent_path() / name;
}

std::string display(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace atomic_file_detail
}  // namespace platform
