#include "frontend/views/edit_text_dialog.h"

#include "frontend/fatal_error.h"
#include "frontend/main.h"
#include "frontend/string_conv.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/list_view.h"

namespace EditTextDialog {

namespace {

// The current request; its text receives the edited text when the dialog ends. GUI thread only.
EditTextParams g_request;

}  // namespace

std::optional<std::string> show(const EditTextParams& params) {
  runtime_assert(Main::is_on_gui_thread(), "EditTextDialog::show called from non-GUI thread");
  g_request = EditTextParams{};
  g_request = params;
  // The dialog template lives in the program's own module.
  const INT_PTR result =
      DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_id), params.hwnd, dialog_proc, 0);
  // Only OK is an answer: Cancel gives 2, a dialog that could not be made -1 (or 0 for a bad owner).
  if (result != IDOK) return std::nullopt;
  return g_request.text;
}

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      WinDarkMode::attach(hwnd);
      SetWindowTextW(hwnd, string_to_wstring(g_request.caption).c_str());
      HWND edit = GetDlgItem(hwnd, edit_id);
      SetWindowTextW(edit, string_to_wstring(g_request.text).c_str());
      SendMessageW(edit, EM_SETREADONLY, g_request.readonly ? TRUE : FALSE, 0);
      SetFocus(edit);
      return FALSE;  // the focus stays in the edit box
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          EndDialog(hwnd, IDOK);
          break;
        case IDCANCEL:
          EndDialog(hwnd, IDCANCEL);
          break;
        default:
          break;
      }
      return TRUE;
    case WM_CLOSE:
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      // However the dialog ends; show() returns it only after OK.
      g_request.text = get_window_text(GetDlgItem(hwnd, edit_id)).value_or(std::string());
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace EditTextDialog
