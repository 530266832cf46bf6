/*
 * Resolves the /proc/self/exe link to find the running executable; when it cannot be read, the
 * folder query falls back to the current directory while the path query throws.
 */
#include "platform/paths.h"

#include <system_error>

namespace platform {

std::filesystem::path exe_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path exe_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec);
  return exe;
}

}  // namespace platform
