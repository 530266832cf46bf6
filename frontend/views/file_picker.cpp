// The key memory of the file and folder dialogs, and the texts the system dialogs are given. The
// dialogs themselves sit behind the system seam (file_picker_win32.cpp on Windows).
#include "frontend/views/file_picker.h"

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/string_conv.h"

namespace FilePicker {

namespace {

// Read and replaced on the GUI thread only.
SystemSeam g_seam = system_seam();

// The common frame of the three calls: GUI thread, the remembered place, the dialog, the memory.
std::wstring run(DialogKind kind, std::string_view call, const std::string& key, HWND__* owner,
                 const std::string& patterns) {
  runtime_assert(Main::is_on_gui_thread(), fmt::format("FilePicker::{} called from non-GUI thread", call));

  std::wstring place;
  const auto found = g_config.persistent_folder_paths.find(key);
  if (found != g_config.persistent_folder_paths.end()) {
    place = string_to_wstring(found->second);
  } else {
    place = g_seam.desktop_folder();
  }
  Loggers::view_or_default()->info("[FilePicker] {} dialog {}: {}",
                                   kind == DialogKind::folder ? "folder" : "file", key,
                                   wstring_to_string(place));

  // The remembered value is the chosen file itself; the dialog wants the folder that holds it.
  const std::wstring initial = initial_folder_of(place, !place.empty() && g_seam.is_folder(place));
  const std::wstring chosen = g_seam.show(kind, owner, patterns, initial);
  if (chosen.empty()) return {};

  std::string utf8 = wstring_to_string(chosen);
  if (utf8.empty()) {
    // Not valid UTF-16 (an unpaired surrogate): the caller still gets the path; there is nothing that
    // the configuration file could hold for it.
    Loggers::view_or_default()->warn("[FilePicker] the path chosen under {} cannot be remembered", key);
    return chosen;
  }
  g_config.persistent_folder_paths[key] = utf8;
  return string_to_wstring(utf8);
}

}  // namespace

std::wstring show_open_dialog(const std::string& key, HWND__* owner, const std::string& patterns) {
  return run(DialogKind::open, "show_open_dialog", key, owner, patterns);
}

std::wstring show_save_dialog(const std::string& key, HWND__* owner, const std::string& patterns,
                              Replace replace) {
  return run(replace == Replace::ask ? DialogKind::save : DialogKind::save_caller_asks, "show_save_dialog",
             key, owner, patterns);
}

std::wstring show_folder_dialog(const std::string& key, HWND__* owner) {
  return run(DialogKind::folder, "show_folder_dialog", key, owner, {});
}

std::string build_filter(std::string_view patterns) {
  std::string filter = fmt::format("Allowed Files ({})", patterns);
  filter.push_back('\0');
  filter.append(patterns);
  filter.push_back('\0');
  filter.push_back('\0');
  return filter;
}

std::string default_extension(std::string_view patterns) {
  const std::string_view first = patterns.substr(0, patterns.find(';'));
  if (first.size() < 3 || first[0] != '*' || first[1] != '.') return {};
  const std::string_view ext = first.substr(2);
  if (ext.find_first_of("*?.") != std::string_view::npos) return {};
  return std::string(ext);
}

std::wstring initial_folder_of(const std::wstring& remembered, bool is_folder) {
  if (is_folder || remembered.empty()) return remembered;
  const size_t cut = remembered.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return {};
  // A file at the root keeps the root's separator: "C:" alone would mean the drive's current folder.
  if (cut == 0) return remembered.substr(0, 1);
  if (cut == 2 && remembered[1] == L':') return remembered.substr(0, 3);
  return remembered.substr(0, cut);
}

SystemSeam set_system_seam(const SystemSeam& seam) {
  const SystemSeam previous = g_seam;
  g_seam = seam;
  return previous;
}

}  // namespace FilePicker
