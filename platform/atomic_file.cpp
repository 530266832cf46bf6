#include "platform/atomic_file.h"

namespace platform {

bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  return write_file_atomic(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      error);
}

}  // namespace platform
