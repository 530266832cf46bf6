/*
 * Asks Windows for the module's path; when the call fails, the folder query falls back to the
 * current directory while the path query throws.
 */
#include "platform/paths.h"

#include <windows.h>

#include <system_error>
#include <vector>

namespace platform {

std::filesystem::path exe_dir() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::filesystem::current_path();
    // A count equal to the buffer size means the path was cut, so only a smaller one is accepted;
    // the buffer goes from 260 characters to 520, then 1040.
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
    buf.resize(buf.size() * 2);
  }
}

std::filesystem::path exe_path() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
