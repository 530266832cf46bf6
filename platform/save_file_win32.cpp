/*
 * Holds one Win32 handle whose share mode keeps other writers out, and moves bytes at explicit
 * offsets. Requests are split into rounds that fit the 32-bit counts of ReadFile and WriteFile. A
 * null handle means closed, and each operation checks for it first.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "platform/save_file.h"

namespace platform {

SaveFile::~SaveFile() { close(); }

bool SaveFile::open(const std::filesystem::path& path) {
  close();
  // FILE_SHARE_READ only: readers may look, a second writer is refused.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null; it is never stored, so null
  // stays the one mark of a closed file.
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  path_ = path;
  return true;
}

bool SaveFile::is_open() const { return handle_ != nullptr; }

size_t SaveFile::read_at(uint64_t offset, void* data, size_t size) {
  if (!handle_) return 0;
  size_t done = 0;
  while (done < size) {
    // The handle is synchronous, yet the OVERLAPPED still carries the position for this one call.
    OVERLAPPED ov{};
    const uint64_t at = offset + done;
    ov.Offset = DWORD(at);
    // The offset is split into two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    ov.OffsetHigh = DWORD(at >> 32);
    DWORD n = 0;
    // At most 1 GiB a round keeps the count inside a DWORD; a 2.5 GiB request takes at least three
    // rounds.
    const DWORD want = DWORD(std::min<size_t>(size - done, 1u << 30));
    if (!ReadFile(HANDLE(handle_), static_cast<char*>(data) + done, want, &n, &ov) || n == 0) break;
    done += n;
  }
  return done;
}

namespace {
// The system's message without the line end and full stop that FormatMessage may leave on it.
std::string last_error_text() {
  // GetLastError is read before anything else here, because a later system call could replace the
  // code.
  std::string t = std::error_code(static_cast<int>(GetLastError()), std::system_category()).message();
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ' || t.back() == '.')) t.pop_back();
  return t;
}
}  // namespace

bool SaveFile::write_at(uint64_t offset, const void* data, size_t size) {
  if (!handle_) {
    error_ = "the file is not open";
    return false;
  }
  size_t done = 0;
  while (done < size) {
    OVERLAPPED ov{};
    const uint64_t at = offset + done;
    ov.Offset = DWORD(at);
    ov.OffsetHigh = DWORD(at >> 32);
    DWORD n = 0;
    const DWORD want = DWORD(std::min<size_t>(size - done, 1u << 30));
    if (!WriteFile(HANDLE(handle_), static_cast<const char*>(data) + done, want, &n, &ov)) {
      // This must directly follow the failed WriteFile, whose error code it picks up.
      error_ = last_error_text();
      return false;
    }
    if (n == 0) {
      error_ = "nothing could be written";
      return false;
    }
    done += n;
  }
  return true;
}

bool SaveFile::flush() {
  if (!handle_) {
    error_ = "the file is not open";
    return false;
  }
  if (FlushFileBuffers(HANDLE(handle_))) return true;
  error_ = last_error_text();
  return false;
}

void SaveFile::close() {
  if (handle_) {
    CloseHandle(HANDLE(handle_));
    handle_ = nullptr;
  }
  path_.clear();
}

}  // namespace platform
