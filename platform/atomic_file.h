#pragma once
// Replacing a user file without ever leaving it half written.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to disk and renames it over
// `path`. On failure the old file (if any) is left untouched, the temporary file is removed, false is
// returned and, when `error` is given, it receives a one-line description of what failed.
bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       std::string* error = nullptr);
bool write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       std::string* error = nullptr);

}  // namespace platform
