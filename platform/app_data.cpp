/*
 * Joins a fixed folder name to the platform's parent path.
 */
#include "platform/app_data.h"

#include <system_error>

namespace platform {

std::filesystem::path app_data_parent();  // app_data_{win32,posix}.cpp

std::filesystem::path get_app_data_directory() {
  // If app_data_parent() throws, the static stays uninitialised and the next call tries again.
  static const std::filesystem::path dir = app_data_parent() / "quillondesk";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace platform
