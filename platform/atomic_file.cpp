#include "platform/atomic_file.h"

#include <atomic>
#include <cstdint>

#include "platform/atomic_file_common.h"

namespace platform {

namespace {
std::size_t g_write_limit = SIZE_MAX;
std::atomic<std::uint64_t> g_temp_counter{0};
}  // namespace

namespace atomic_file_testing {
void set_write_limit(std::size_t bytes) { g_write_limit = bytes; }
}  // namespace atomic_file_testing

namespace atomic_file_detail {

std::size_t write_limit() { return g_write_limit; }

std::filesystem::path temp_path_for(const std::filesystem::path& target, unsigned long pid) {
  auto name = target.filename().native();
  using char_type = std::filesystem::path::value_type;
  std::basic_string<char_type> tmp;
  tmp += char_type('.');
  tmp += name;
  auto suffix = "." + std::to_string(pid) + "." + std::to_string(g_temp_counter.fetch_add(1)) + ".tmp";
  for (char c : suffix) tmp += char_type(c);
  return target.parent_path() / std::filesystem::path(tmp);
}

std::string display(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace atomic_file_detail
}  // namespace platform
