#pragma once
// Obtaining plugin objects: from a configured path, from a library, or built in.
#include <filesystem>

#include "plugins/plugin.h"

namespace PluginUtil {

// The one entry used for a configured path: empty gives the type's built-in "Orvo" plugin,
// "<builtin>/NoVideo", "<builtin>/NoAudio" and "<builtin>/NoInput" give the null plugins (whatever
// type was asked for), anything else is loaded as a library, which keeps the type it declares.
PluginLoadResult create_plugin(const std::filesystem::path& path, PluginType type);
// Loads and classifies a library: classic when the classic factory accepts it, else extended.
PluginLoadResult load_dll(const std::filesystem::path& path);
// Whether the file's stem names one of our own outdated plugins, which are refused unloaded.
bool is_outdated_first_party(const std::filesystem::path& path);

}  // namespace PluginUtil
