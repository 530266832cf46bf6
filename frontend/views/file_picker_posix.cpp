// Natively there are no system dialogs: every dialog answers as a cancel. The key memory above them is
// the same as on Windows and is tested through the seam.
#include <filesystem>
#include <system_error>

#include "frontend/views/file_picker.h"

namespace FilePicker {

std::wstring get_open_file_name(HWND__*, const std::string&, const std::wstring&) {
  return {};
}
std::wstring get_save_file_name(HWND__*, const std::string&, const std::wstring&, Replace,
                                const std::wstring&) {
  return {};
}
std::wstring pick_folder(HWND__*, const std::wstring&) {
  return {};
}

SystemSeam system_seam() {
  return {
      [] { return std::wstring(); },
      [](const std::wstring& path) {
        std::error_code ec;
        return std::filesystem::is_directory(std::filesystem::path(path), ec);
      },
      [](DialogKind, HWND__*, const std::string&, const std::wstring&) { return std::wstring(); },
  };
}

}  // namespace FilePicker
