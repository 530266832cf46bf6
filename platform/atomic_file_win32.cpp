#include "platform/atomic_file.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace platform {
namespace {

std::atomic<unsigned> g_temp_counter{0};

bool fail(std::string* error, const char* what, const std::filesystem::path& p, DWORD err) {
  if (error) {
    auto u8 = p.u8string();
    *error = fmt::format("{} '{}': {} (error {})", what, std::string(u8.begin(), u8.end()),
                         std::system_category().message(static_cast<int>(err)), err);
  }
  return false;
}

HANDLE open_temp(const std::filesystem::path& path, std::filesystem::path& tmp, DWORD& err) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path;
    tmp += L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(g_temp_counter.fetch_add(1));
    HANDLE h =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       std::string* error) {
  std::filesystem::path tmp;
  DWORD err = 0;
  HANDLE h = open_temp(path, tmp, err);
  if (h == INVALID_HANDLE_VALUE) return fail(error, "cannot create temporary file for", path, err);

  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      err = GetLastError();
      CloseHandle(h);
      DeleteFileW(tmp.c_str());
      return fail(error, "cannot write", tmp, err);
    }
    p += written;
    left -= written;
  }
  if (!FlushFileBuffers(h)) {
    err = GetLastError();
    CloseHandle(h);
    DeleteFileW(tmp.c_str());
    return fail(error, "cannot flush", tmp, err);
  }
  CloseHandle(h);

  // Another program (a reader, a virus scanner) may hold the old file open for a moment; retry briefly
  // before giving up, the old file staying intact either way.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    err = GetLastError();
    if (attempt >= 4 || (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)) break;
    Sleep(20);
  }
  DeleteFileW(tmp.c_str());
  return fail(error, "cannot replace", path, err);
}

}  // namespace platform
