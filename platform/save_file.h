#pragma once
// A file opened for reading and writing of raw bytes at explicit offsets, created when missing and
// never truncated, shared with readers but denying other writers: two program instances running the
// same game cannot interleave writes into one cartridge save file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

class SaveFile {
 public:
  SaveFile() = default;
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  // Opens (creating an empty file when none exists). False when the file cannot be created or
  // opened, or another writer holds it.
  bool open(const std::filesystem::path& path);
  bool is_open() const;
  // Bytes read at `offset` (fewer at the end of the file; 0 on error).
  size_t read_at(uint64_t offset, void* data, size_t size);
  // False when not every byte reached the file; error() then says why.
  bool write_at(uint64_t offset, const void* data, size_t size);
  bool flush();
  void close();
  const std::filesystem::path& path() const { return path_; }
  // The system's text for the last failed write or flush ("No space left on device"...).
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace platform
