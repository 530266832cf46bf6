/*
 * Resolves the data folders from the configured texts and the executable's folder, so a changed
 * setting takes effect at the next call.
 */
#include <algorithm>
#include <string>

#include "config/config_store.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace ConfigStore {

fs::path get_exe_directory() {
  // Looked up on the first call only; initialisation of a local static is thread-safe.
  static const fs::path dir = platform::exe_dir();
  return dir;
}

fs::path join_folder(const fs::path& base, std::string_view folder) {
  // As char8_t the text is decoded as UTF-8; plain char would go through the code page on Windows.
  std::u8string text(folder.begin(), folder.end());
#ifndef _WIN32
  // The stored folders use Windows separators; elsewhere they are taken as '/'.
  std::replace(text.begin(), text.end(), u8'\\', u8'/');
#endif
  return base / fs::path(text);
}

fs::path get_rom_directory() { return join_folder(get_exe_directory(), g_config.rom_directory); }
fs::path get_plugins_directory() { return join_folder(get_exe_directory(), g_config.plugins_directory); }
fs::path get_saves_directory() { return join_folder(get_exe_directory(), g_config.saves_directory); }
fs::path get_screenshots_directory() {
  return join_folder(get_exe_directory(), g_config.screenshots_directory);
}
fs::path get_backups_directory() { return join_folder(get_exe_directory(), g_config.backups_directory); }
fs::path get_logs_directory() { return get_exe_directory() / "logs"; }

}  // namespace ConfigStore
