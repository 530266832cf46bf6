#pragma once
// The "Bind a Hotkey" dialog as the window tests find it from their driving thread: only once it is
// shown, when its controls exist and WM_INITDIALOG has run.
#include <windows.h>

#include "resources/resource.h"

namespace binding_dialog_test {

// The shown dialog, or null.
inline HWND shown_dialog() {
  HWND dialog = FindWindowA("#32770", "Bind a Hotkey");
  return dialog && IsWindowVisible(dialog) && GetDlgItem(dialog, IDC_HOTKEY_CAPTURE) ? dialog : nullptr;
}

}  // namespace binding_dialog_test
