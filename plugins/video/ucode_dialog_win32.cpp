// Dialog 12501 from the program's own resources. It has no owner: it runs modally on the render
// thread while the emulation thread waits, and an owner would be disabled through the GUI thread,
// which may itself be waiting on the emulation thread (a ROM closing).
#include <windows.h>

#include <string>

#include "plugins/video/gbi.h"
#include "plugins/video/ucode_dialog.h"
#include "resources/video_resource.h"

namespace {

std::wstring widen(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += wchar_t(c);
  return out;
}

INT_PTR CALLBACK ucode_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      HWND list = GetDlgItem(dialog, IDC_VIDEO_UCODE_LIST);
      for (uint32_t type = 0; type < UCODE_UNKNOWN; ++type)
        SendMessageW(list, CB_ADDSTRING, 0, LPARAM(widen(gbi_microcode_name(type)).c_str()));
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      SetDlgItemTextW(dialog, IDC_VIDEO_UCODE_INFO, widen(ucode_dialog_info_text()).c_str());
      return TRUE;
    }
    case WM_CLOSE:
      return TRUE;  // a family must be chosen
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK)
        EndDialog(dialog, INT_PTR(SendDlgItemMessageW(dialog, IDC_VIDEO_UCODE_LIST, CB_GETCURSEL, 0, 0)));
      return TRUE;  // Escape (IDCANCEL) does not close it either
    default:
      return FALSE;
  }
}

}  // namespace

int ucode_dialog_run() {
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VIDEO_UCODE),
                                         nullptr, &ucode_dialog_proc, 0);
  return int(result);
}
