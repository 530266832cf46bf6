#pragma once
// Pieces shared by the POSIX and Windows halves of the atomic writer.
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::atomic_file_detail {

// How many bytes of the temporary file the writer may still write before a simulated short write.
std::size_t write_limit();

// A file name in the target's folder that no other writer (thread or process) picks at the same time:
// ".<name>.<pid>.<counter>.tmp". The leading dot keeps it out of most folder listings.
std::filesystem::path temp_path_for(const std::filesystem::path& target, unsigned long pid);

// The path as UTF-8 text for error messages; never throws on names outside the ANSI code page.
std::string display(const std::filesystem::path& path);

}  // namespace platform::atomic_file_detail
