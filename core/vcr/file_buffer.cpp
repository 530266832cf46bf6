#include "core/vcr/file_buffer.h"

#include <fstream>
#include <system_error>

#include "platform/atomic_file.h"

std::vector<uint8_t> read_file_buffer(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  auto end = in.tellg();
  if (end <= 0) return {};
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank while it was read counts as unreadable rather than as a shorter file.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return {};
  return bytes;
}

bool write_file_buffer(const std::filesystem::path& path, std::span<const uint8_t> data, std::string* error) {
  return platform::write_file_atomic(path, data, error);
}
