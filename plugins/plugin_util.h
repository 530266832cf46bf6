#pragma once
// Obtaining plugin objects: from a configured path, from a library, or built in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/plugin.h"

namespace PluginUtil {

// The one entry used for a configured path: empty gives the type's built-in "Orvo" plugin,
// "<builtin>/NoVideo", "<builtin>/NoAudio" and "<builtin>/NoInput" give the null plugins (whatever
// type was asked for), anything else is loaded as a library, which keeps the type it declares.
PluginLoadResult create_plugin(const std::filesystem::path& path, PluginType type);
// For a configured path that names a plugin built into the program: whether that plugin has a
// configuration dialog, known without creating it. Empty for a library's path, which only a loaded
// library can answer.
std::optional<bool> builtin_has_config(const std::filesystem::path& path, PluginType type);
// Loads and classifies a library: classic when the classic factory accepts it, else extended.
PluginLoadResult load_dll(const std::filesystem::path& path);
// Whether the file's stem names one of our own outdated plugins, which are refused unloaded.
bool is_outdated_first_party(const std::filesystem::path& path);

// The configured plugin paths (Config's selected_*_plugin) are UTF-8 text for every reader and
// writer, so a plugin in a folder outside the ANSI code page is found again. Text that is not UTF-8
// was written in the ANSI code page by an older version and is read that way.
std::filesystem::path path_from_setting(std::string_view text);
std::string setting_from_path(const std::filesystem::path& path);

}  // namespace PluginUtil
