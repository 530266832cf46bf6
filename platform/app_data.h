#pragma once
// The per-user data folder: config.json and the built-in plugins' settings live there.
#include <filesystem>

namespace platform {
// The folder "quillondesk" below the per-user application-data folder (LOCALAPPDATA on Windows; on
// other systems LOCALAPPDATA when set, else $XDG_DATA_HOME, else ~/.local/share). The location is
// taken on the first call and kept; every call creates the folder when it is missing. Throws
// std::system_error when the parent folder is unknown and std::filesystem::filesystem_error when the
// folder cannot be created.
std::filesystem::path get_app_data_directory();
}  // namespace platform
