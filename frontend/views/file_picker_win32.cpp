// The system's open, save and folder dialogs. The wide functions with buffers for long paths: a path
// longer than 260 characters, or one that the narrow functions cannot carry, must not come back as a
// cancel.
#include <windows.h>

#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include "frontend/loggers.h"
#include "frontend/string_conv.h"
#include "frontend/views/file_picker.h"

namespace FilePicker {

namespace {

// The longest path the wide file functions take, with its NUL.
constexpr DWORD k_long_path = 32768;

// On success the call returns the length without the NUL, on a short buffer the needed size with
// it. For a directory of 300 characters the first try (260) returns 301, the buffer grows to 301,
// and the second try returns 300 and is trimmed. The further tries cover a directory that changes
// in between; an empty result tells run_file_dialog to restore nothing.
std::wstring current_directory() {
  std::wstring dir(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
    if (n == 0) return {};
    if (n < dir.size()) {
      dir.resize(n);
      return dir;
    }
    dir.resize(n);  // n counts the NUL when the buffer was too small
  }
  return {};
}

// The structure holds bare pointers, so the filter, extension, buffer and initial folder must stay
// alive until the dialog returns. `replace` and the extension take effect only when `save` is
// true. A cancel and a failure both return an empty string; the failure is also logged.
std::wstring run_file_dialog(HWND owner, const std::string& patterns, const std::wstring& initial_folder,
                             bool save, Replace replace = Replace::ask,
                             const std::wstring& initial_name = {}) {
  const std::wstring filter = string_to_wstring(build_filter(patterns));
  const std::wstring extension = string_to_wstring(default_extension(patterns));
  std::vector<wchar_t> result(k_long_path, L'\0');
  // The zeroed buffer supplies the NUL, so at most 32767 units fit; a longer name is dropped and
  // the dialog opens without one.
  if (initial_name.size() < k_long_path) std::copy(initial_name.begin(), initial_name.end(), result.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = result.data();
  ofn.nMaxFile = k_long_path;
  ofn.lpstrInitialDir = initial_folder.empty() ? nullptr : initial_folder.c_str();
  if (save) {
    // The overwrite question: savestates, trace logs and captures must not replace a file silently;
    // a caller with a question of its own asks it instead, once.
    ofn.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_EXTENSIONDIFFERENT;
    if (replace == Replace::ask) ofn.Flags |= OFN_OVERWRITEPROMPT;
    // The dialog appends it to a name typed without an extension: with "*.st;*.savestate", "slot"
    // becomes "slot.st".
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  } else {
    ofn.Flags = OFN_ENABLESIZING | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  }

  // The dialogs may change the process's current directory; relative paths elsewhere rely on it.
  const std::wstring saved = current_directory();
  const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  // Read before any other call can disturb it; 0 after an unsuccessful dialog means that the user
  // cancelled.
  const DWORD error = ok ? 0 : CommDlgExtendedError();
  if (!saved.empty()) SetCurrentDirectoryW(saved.c_str());

  if (!ok) {
    if (error != 0)
      Loggers::view_or_default()->warn("[FilePicker] the file dialog failed (error 0x{:X})", error);
    return {};
  }
  return std::wstring(result.data());
}

std::wstring desktop_folder() {
  PWSTR path = nullptr;
  std::wstring desktop;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &path))) desktop = path;
  // The buffer is the caller's to free even when the query fails; null is accepted.
  CoTaskMemFree(path);
  return desktop;
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has all bits set, the directory bit included, so without the first test a
  // missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring show(DialogKind kind, HWND__* owner, const std::string& patterns, const std::wstring& initial) {
  switch (kind) {
    case DialogKind::open:
      return get_open_file_name(owner, patterns, initial);
    case DialogKind::save:
      return get_save_file_name(owner, patterns, initial);
    case DialogKind::save_caller_asks:
      return get_save_file_name(owner, patterns, initial, Replace::caller_asks);
    case DialogKind::folder:
      return pick_folder(owner, initial);
  }
  return {};
}

}  // namespace

std::wstring get_open_file_name(HWND__* owner, const std::string& patterns,
                                const std::wstring& initial_folder) {
  return run_file_dialog(owner, patterns, initial_folder, false);
}

std::wstring get_save_file_name(HWND__* owner, const std::string& patterns,
                                const std::wstring& initial_folder, Replace replace,
                                const std::wstring& initial_name) {
  return run_file_dialog(owner, patterns, initial_folder, true, replace, initial_name);
}

// COM must be initialised on the calling thread: otherwise the dialog object cannot be created and
// the result is empty, as after a cancel.
std::wstring pick_folder(HWND__* owner, const std::wstring& initial_folder) {
  IFileDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    return {};
  }

  // The start folder is optional: when a step here fails, the dialog still opens, at a place of
  // its own choosing.
  if (!initial_folder.empty()) {
    PIDLIST_ABSOLUTE list = nullptr;
    SFGAOF attributes = 0;
    if (SUCCEEDED(SHParseDisplayName(initial_folder.c_str(), nullptr, &list, SFGAO_FOLDER, &attributes))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(SHCreateShellItem(nullptr, nullptr, list, &item))) {
        dialog->SetFolder(item);
        item->Release();
      }
      CoTaskMemFree(list);
    }
  }

  std::wstring chosen;
  FILEOPENDIALOGOPTIONS options = 0;
  // The new flags are added to the dialog's defaults instead of replacing them. FOS_NOCHANGEDIR
  // does here what saving and restoring the directory does in run_file_dialog, and
  // FOS_FORCEFILESYSTEM keeps out virtual folders, which have no path to return. Show reports a
  // cancel as a failure code, so `chosen` stays empty.
  if (SUCCEEDED(dialog->GetOptions(&options)) &&
      SUCCEEDED(dialog->SetOptions(options | FOS_NOCHANGEDIR | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM)) &&
      SUCCEEDED(dialog->Show(owner))) {
    IShellItem* result = nullptr;
    if (SUCCEEDED(dialog->GetResult(&result))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path != nullptr) chosen = path;
      CoTaskMemFree(path);
      result->Release();
    }
  }
  dialog->Release();
  return chosen;
}

// Only takes addresses, so the initialiser of g_seam can call it before main without relying on
// other globals.
SystemSeam system_seam() {
  return {&desktop_folder, &is_folder, &show};
}

}  // namespace FilePicker
