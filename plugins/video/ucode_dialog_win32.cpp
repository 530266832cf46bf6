// Dialog 12501 from the program's own resources, owned by the host's main window so that it stays in
// front of it, and brought to the front when it opens: the game waits for it, and behind the main
// window it would look like a frozen game. It runs on the render thread while the emulation thread
// waits, with a message loop of its own rather than a modal one: a modal dialog disables its owner,
// which for an owner on the GUI thread is a message sent there, and the GUI thread may itself be
// waiting on the emulation thread (a ROM closing).
#include <windows.h>

#include <string>

#include "plugins/video/gbi.h"
#include "plugins/video/ucode_dialog.h"
#include "plugins/video/video_plugin.h"
#include "resources/video_resource.h"

namespace {

struct Chooser {
  bool done = false;
  int choice = -1;
};

std::wstring widen(const std::string& text) {
  std::wstring out;
  for (unsigned char c : text) out += wchar_t(c);
  return out;
}

INT_PTR CALLBACK ucode_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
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
      if (LOWORD(wparam) == IDOK) {
        auto* chooser = reinterpret_cast<Chooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (chooser) {
          chooser->choice = int(SendDlgItemMessageW(dialog, IDC_VIDEO_UCODE_LIST, CB_GETCURSEL, 0, 0));
          chooser->done = true;
        }
      }
      return TRUE;  // Escape (IDCANCEL) does not close it either
    default:
      return FALSE;
  }
}

HWND main_window() {
  const VireoHostServices* host = vid_host();
  HWND owner = host ? reinterpret_cast<HWND>(static_cast<uintptr_t>(host->main_window)) : nullptr;
  return owner && IsWindow(owner) ? owner : nullptr;
}

}  // namespace

int ucode_dialog_run() {
  Chooser chooser;
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_VIDEO_UCODE), main_window(),
                                   &ucode_dialog_proc, reinterpret_cast<LPARAM>(&chooser));
  if (!dialog) return -1;
  ShowWindow(dialog, SW_SHOWNORMAL);
  // The program is the foreground process while its main window is active, so the render thread may
  // take the foreground for the dialog.
  BringWindowToTop(dialog);
  SetForegroundWindow(dialog);
  MSG msg;
  while (!chooser.done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));  // for the loop that asked to end
      break;
    }
    if (got == -1) break;
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DestroyWindow(dialog);
  return chooser.done ? chooser.choice : -1;
}
