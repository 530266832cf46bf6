#pragma once
// Whole-file reading and writing of user files (movies, savestates, cheat files, settings exports).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The whole file as bytes; empty when the file is missing, cannot be read or is empty.
std::vector<uint8_t> read_file_buffer(const std::filesystem::path& path);

// Replaces the file at path with data. The old file is only replaced once the new contents are
// completely on disk, so a failed write (full disk, I/O error) leaves it as it was. Returns whether
// the write succeeded; error, when given, receives the reason of a failure.
bool write_file_buffer(const std::filesystem::path& path, std::span<const uint8_t> data,
                       std::string* error = nullptr);
