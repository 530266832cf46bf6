/*
 * Writes the data to a new temporary file beside the target, flushes and closes it, then renames
 * it over the target. `ok` carries the first failure onward: the flush and the rename run only
 * while it is true, but the close happens either way. A failure after the temporary file exists
 * ends in deleting it.
 */
#include <windows.h>

#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/atomic_file_common.h"

namespace platform {

namespace {

void set_error(std::string* error, const std::string& what, DWORD err) {
  if (!error) return;
  char buf[256] = {};
  // System messages end in a line break, which is trimmed below to keep the reason on one line. A
  // result of 0 means no text was found, and the bare number is shown instead.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf,
                           sizeof(buf), nullptr);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = 0;
  *error = what + ": " + (n ? std::string(buf) : "error " + std::to_string(err));
}

bool write_all(HANDLE h, std::span<const std::uint8_t> data, std::string* error) {
  const std::size_t limit = atomic_file_detail::write_limit();
  std::size_t done = 0;
  while (done < data.size()) {
    if (done >= limit) {
      set_error(error, "write failed", ERROR_DISK_FULL);
      return false;
    }
    // The 1 MiB cap keeps the chunk within a DWORD. With a limit of 100 and 60 bytes done, at most
    // 40 more go out before the loop reports a full disk.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>({data.size() - done, 1 << 20, limit - done}));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + done, chunk, &written, nullptr)) {
      set_error(error, "write failed", GetLastError());
      return false;
    }
    // A success that wrote nothing would otherwise repeat this loop forever.
    if (written == 0) {
      set_error(error, "write failed", ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                       std::string* error) {
  if (path.empty() || !path.has_filename()) {
    if (error) *error = "no file name given";
    return false;
  }
  const auto tmp = atomic_file_detail::temp_path_for(path, GetCurrentProcessId());

  DWORD old_attr = GetFileAttributesW(path.c_str());
  if (old_attr != INVALID_FILE_ATTRIBUTES && (old_attr & FILE_ATTRIBUTE_DIRECTORY)) {
    if (error) *error = "the target is a folder";
    return false;
  }

  // CREATE_NEW fails if the name is already taken, so another file is never overwritten.
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    set_error(error, "cannot create " + atomic_file_detail::display(tmp), GetLastError());
    return false;
  }
  bool ok = write_all(h, data, error);
  if (ok && !FlushFileBuffers(h)) {
    set_error(error, "flush to disk failed", GetLastError());
    ok = false;
  }
  // The handle was opened without sharing, so it must be closed before the file can be renamed or
  // deleted.
  CloseHandle(h);
  if (ok) {
    // One rename that replaces the old file, written through to the disk before it returns. (Not
    // ReplaceFileW: on some failures it leaves the old file deleted or a stray file of its own behind.)
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      set_error(error, "cannot replace " + atomic_file_detail::display(path), GetLastError());
      ok = false;
    }
  }
  if (!ok) {
    DeleteFileW(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
