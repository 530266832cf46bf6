#pragma once
// A modal dialog that edits a multi-line text under a caption, or shows it read-only.
//
// Threads: GUI thread only; one dialog at a time.
#include <windows.h>

#include <optional>
#include <string>

struct EditTextParams {
  HWND hwnd = nullptr;                // owner
  std::string text;                   // initial text, UTF-8
  std::string caption = "Edit Text";  // title, UTF-8
  bool readonly = false;
};

namespace EditTextDialog {

inline constexpr int dialog_id = 10036;
inline constexpr int edit_id = 10117;

// Blocks until the dialog ends. The edited text after OK; none after Cancel, Escape or the close box,
// and none when the dialog could not be shown (a failure is never an answer).
std::optional<std::string> show(const EditTextParams& params);

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace EditTextDialog
