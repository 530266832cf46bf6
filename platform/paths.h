#pragma once
// Folders the program finds itself in.
#include <filesystem>

namespace platform {
// The folder that holds the running executable. Built from the wide path with a growing buffer on
// Windows, so long and non-ASCII install paths work.
std::filesystem::path exe_dir();
// The running executable's full path, read the same way; throws std::system_error when it cannot be
// read.
std::filesystem::path exe_path();
}  // namespace platform
