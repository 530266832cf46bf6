// Dialog 11000 from the program's own resources: moves the settings into the controls and back.
#include <windows.h>

#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "frontend/views/dark_mode.h"
#include "plugins/audio/orvo_audio.h"
#include "resources/audio_resource.h"

namespace {

// Converts UTF-8 in two calls, one for the length and one for the text. Passing the explicit size
// means no terminator is counted, and empty text returns early because the API fails on a length
// of zero.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

void show_volume(HWND dialog) {
  // The position is asked of the trackbar, since only some scroll messages carry it.
  LRESULT position = SendDlgItemMessageW(dialog, IDC_AUDIO_VOLUME, TBM_GETPOS, 0, 0);
  SetDlgItemTextW(dialog, IDC_AUDIO_VOLUME_TEXT, (std::to_wstring(position) + L"%").c_str());
}

void initialise(HWND dialog, const orvo_audio::AudioConfig& c) {
  CheckDlgButton(dialog, IDC_AUDIO_SWAP_CHANNELS, c.swap_channels ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_AUDIO_SYNC_AUDIO, c.sync_audio ? BST_CHECKED : BST_UNCHECKED);
  HWND trackbar = GetDlgItem(dialog, IDC_AUDIO_VOLUME);
  SendMessageW(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  SendMessageW(trackbar, TBM_SETTICFREQ, 10, 0);
  // The trackbar holds the position within its range: a stored volume of 200 shows as 100, and OK
  // then writes back 100.
  SendMessageW(trackbar, TBM_SETPOS, TRUE, LPARAM(c.volume_db));
  show_volume(dialog);
  try {
    WinDarkMode::attach(dialog, WinDarkMode::AttachOptions{true, {}});
  } catch (const std::exception&) {
    // Without the program's theme set up (a host that never initialised it) the dialog stays light.
  }
}

INT_PTR CALLBACK audio_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // Keeps the pointer to the caller's settings for the OK handler; the object must outlive the
      // dialog, which the modal call ensures.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      initialise(dialog, *reinterpret_cast<orvo_audio::AudioConfig*>(lparam));
      return TRUE;
    case WM_HSCROLL:
      if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, IDC_AUDIO_VOLUME)) show_volume(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        // Only OK writes to the settings, and all three values are read before EndDialog.
        auto* c = reinterpret_cast<orvo_audio::AudioConfig*>(GetWindowLongPtrW(dialog, DWLP_USER));
        c->swap_channels = IsDlgButtonChecked(dialog, IDC_AUDIO_SWAP_CHANNELS) == BST_CHECKED;
        c->sync_audio = IsDlgButtonChecked(dialog, IDC_AUDIO_SYNC_AUDIO) == BST_CHECKED;
        c->volume_db = uint8_t(SendDlgItemMessageW(dialog, IDC_AUDIO_VOLUME, TBM_GETPOS, 0, 0));
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wparam) == IDCANCEL) {
        // Escape and the close box arrive here as well as the Cancel button.
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

HWND owner_of(uint64_t parent) {
  // A parent of 0 becomes a null handle, which gives a window without an owner.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(parent));
}

}  // namespace

bool orvo_audio_dialog_run(uint64_t parent, orvo_audio::AudioConfig& config) {
  // The trackbar's window class has to be registered before the dialog is created, or creation
  // fails.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The dialog edits a copy, so cancelling, or a dialog that could not be created, leaves the
  // caller's settings as they were.
  orvo_audio::AudioConfig edited = config;
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_AUDIO_CONFIG),
                                   owner_of(parent), &audio_dialog_proc, reinterpret_cast<LPARAM>(&edited));
  if (result != IDOK) return false;
  config = edited;
  return true;
}

bool orvo_audio_dialog_offer_defaults(uint64_t parent, const std::string& reason) {
  std::wstring text = L"The audio settings file can't be read:\n" + widen(reason) +
                      L"\n\nOpen the settings with the defaults? Saving them replaces the file.";
  return MessageBoxW(owner_of(parent), text.c_str(), L"Orvo Audio Settings", MB_YESNO | MB_ICONWARNING) ==
         IDYES;
}
