#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

// Read with a growing buffer: a long or non-ASCII profile path must not be cut or mangled.
std::filesystem::path app_data_parent() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "LOCALAPPDATA");
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    buf.resize(n + 1);
  }
}

}  // namespace platform
