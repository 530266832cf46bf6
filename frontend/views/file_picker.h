#pragma once
// The open, save and folder dialogs behind one memory per key: every successful choice is stored under
// the caller's key in g_config.persistent_folder_paths (the full path chosen), and the next dialog for
// that key starts in the chosen file's folder (or in the chosen folder). A key without an entry starts
// at the Desktop. Results are wide strings; empty means no choice (cancel or failure).
//
// Threads: GUI thread only; any other caller ends the program through runtime_assert. The calls block
// until the user closes the dialog.
#include <string>
#include <string_view>

struct HWND__;  // the Windows window handle type, without windows.h

namespace FilePicker {

// How a save dialog meets an existing file: the system asks before it is replaced, or, for a caller that
// asks its own question afterwards (a movie and the files beside it), returns it without a word, so
// that the user is asked once.
enum class Replace { ask, caller_asks };

// `patterns`: one or more wildcard patterns separated by ";", such as "*.qmv;*.rec".
std::wstring show_open_dialog(const std::string& key, HWND__* owner, const std::string& patterns);
// A file to be written: adds the first pattern's extension to a bare name.
std::wstring show_save_dialog(const std::string& key, HWND__* owner, const std::string& patterns,
                              Replace replace = Replace::ask);
std::wstring show_folder_dialog(const std::string& key, HWND__* owner);

// The system dialogs themselves, without the key memory, starting in `initial_folder` (empty: the
// dialog's own choice). The process's current directory is the same afterwards.
std::wstring get_open_file_name(HWND__* owner, const std::string& patterns,
                                const std::wstring& initial_folder);
// `initial_name`: the file name the dialog offers (empty: none).
std::wstring get_save_file_name(HWND__* owner, const std::string& patterns,
                                const std::wstring& initial_folder, Replace replace = Replace::ask,
                                const std::wstring& initial_name = {});
std::wstring pick_folder(HWND__* owner, const std::wstring& initial_folder);

// ---- Rules, portable ----

// The filter of the common dialogs: "Allowed Files ({patterns})", NUL, the patterns, NUL, and the NUL
// that ends the list.
std::string build_filter(std::string_view patterns);
// The first pattern's extension when it has the form "*.ext" ("*.st;*.savestate" gives "st"); empty
// for anything else ("*", "a.b", "*.", "*.*").
std::string default_extension(std::string_view patterns);
// Where a dialog starts for a remembered value: the value itself when it is a folder, else the folder
// that holds it ("C:\games\a.qmv" gives "C:\games", "C:\a.qmv" gives "C:\"); empty when it has none.
std::wstring initial_folder_of(const std::wstring& remembered, bool is_folder);

// ---- Seam for tests: what the key memory asks of the system ----

// `save_caller_asks`: a save dialog with Replace::caller_asks.
enum class DialogKind { open, save, folder, save_caller_asks };
struct SystemSeam {
  // The Desktop folder; empty when unknown.
  std::wstring (*desktop_folder)();
  // Whether the path names an existing folder.
  bool (*is_folder)(const std::wstring& path);
  // Shows the dialog (patterns are empty for a folder).
  std::wstring (*show)(DialogKind kind, HWND__* owner, const std::string& patterns,
                       const std::wstring& initial_folder);
};
// The system's own seam of this target (natively no dialog is ever shown: it answers a cancel).
SystemSeam system_seam();
// Replaces the seam (GUI thread); returns the previous one.
SystemSeam set_system_seam(const SystemSeam& seam);

}  // namespace FilePicker
