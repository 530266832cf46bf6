/*
 * Picks the parent folder from the environment, where the first match wins and a variable set to
 * an empty string counts as unset.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::filesystem::path app_data_parent() {
  if (const char* v = std::getenv("LOCALAPPDATA"); v && *v) return v;
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v) return v;
  if (const char* v = std::getenv("HOME"); v && *v) return std::filesystem::path(v) / ".local" / "share";
  throw std::system_error(ENOENT, std::generic_category(), "no LOCALAPPDATA, XDG_DATA_HOME or HOME");
}

}  // namespace platform
