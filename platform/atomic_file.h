#pragma once
// Replacing a user's file without ever leaving it half written.
//
// Every writer of user files (movies, savestate slots, cheat files, backups) goes through here: the
// bytes go to a temporary file in the target's folder, are flushed to the disk, and the temporary file
// then replaces the target in one rename. A failure at any step removes the temporary file and leaves
// the previous target byte for byte as it was.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Writes data to path atomically. On failure returns false, leaves any existing file untouched and,
// when error is not null, stores a one-line reason in it.
bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                       std::string* error = nullptr);
// The same for text.
bool write_file_atomic(const std::filesystem::path& path, std::string_view text, std::string* error = nullptr);

namespace atomic_file_testing {
// Makes the next writes behave as if the disk filled up after `bytes` bytes of the temporary file
// (a short write); pass SIZE_MAX to switch it off. For tests only; not thread-safe.
void set_write_limit(std::size_t bytes);
}  // namespace atomic_file_testing

}  // namespace platform
