#pragma once
// Folders the program finds itself in.
#include <filesystem>

namespace platform {
// The folder that holds the running executable. Built from the wide path with a growing buffer on
// Windows, so long and non-ASCII install paths work.
std::filesystem::path exe_dir();
}  // namespace platform
