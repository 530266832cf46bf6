/*
 * Runs the modal capture dialog and asks the user about conflicts, leaving the rules to
 * HotkeyBinding. A parameter block on show_hotkey_dialog's stack is shared by the dialog
 * procedure, through a window property, and by the capture control's subclass, through its
 * reference data. Keys arrive at the subclass and mouse buttons at the dialog, and both write into
 * that block. The dialog ends with 1 for a chosen hotkey and 2 for a cancel.
 */
#include "frontend/actions/hotkey_dialog.h"

#include <commctrl.h>
#include <windowsx.h>

#include "frontend/actions/hotkey_binding.h"
#include "frontend/frontend_service.h"
#include "resources/resource.h"

namespace {

constexpr char k_params_property[] = "IDD_HOTKEY_Params";

struct HotkeyDialogParams {
  std::string caption;
  Hotkey hotkey;
};

HotkeyDialogParams* params_of(HWND dialog) {
  return static_cast<HotkeyDialogParams*>(GetPropA(dialog, k_params_property));
}

}  // namespace

bool show_hotkey_dialog(HWND parent, const std::string& caption, Hotkey& hotkey) {
  // Starts from an empty hotkey, so modifiers of the old binding don't leak into the new one. The
  // block outlives the dialog because DialogBoxParamA returns only once it has ended.
  HotkeyDialogParams params{caption, Hotkey{}};
  const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_HOTKEY), parent,
                                         &hotkey_dialog_proc, reinterpret_cast<LPARAM>(&params));
  // Also covers 0 and -1, which DialogBoxParamA returns when the dialog could not be shown.
  if (result != 1) return false;
  hotkey = params.hotkey;
  return true;
}

INT_PTR CALLBACK hotkey_dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* params = reinterpret_cast<HotkeyDialogParams*>(lparam);
      SetPropA(hwnd, k_params_property, params);
      SetDlgItemTextA(hwnd, IDC_HOTKEY_CAPTION, params->caption.c_str());
      HWND capture = GetDlgItem(hwnd, IDC_HOTKEY_CAPTURE);
      SetFocus(capture);
      SetWindowSubclass(capture, &hotkey_capture_subclass_proc, 0, reinterpret_cast<DWORD_PTR>(params));
      // The focus was set here: the dialog manager must not move it to the first control.
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDC_HOTKEY_CLEAR:
          if (auto* params = params_of(hwnd)) params->hotkey = HotkeyBinding::explicit_empty();
          EndDialog(hwnd, 1);
          return TRUE;
        case IDOK:
          EndDialog(hwnd, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(hwnd, 2);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(hwnd, 2);
      return TRUE;
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      auto* params = params_of(hwnd);
      // Messages can arrive while the property is not set, before WM_INITDIALOG or after
      // WM_DESTROY.
      if (!params) return FALSE;
      const int button = msg == WM_MBUTTONDOWN ? 2 : GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? 4
                         : GET_XBUTTON_WPARAM(wparam) == XBUTTON2                           ? 5
                                                                                             : 0;
      // An unknown X button maps to 0, which is refused, so the dialog stays open.
      if (HotkeyBinding::capture_mouse_button(params->hotkey, button)) EndDialog(hwnd, 1);
      return TRUE;
    }
    case WM_DESTROY:
      RemovePropA(hwnd, k_params_property);
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK hotkey_capture_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                              DWORD_PTR data) {
  auto* params = reinterpret_cast<HotkeyDialogParams*>(data);
  switch (msg) {
    case WM_GETDLGCODE:
      // Lets keys such as Enter, Escape and Tab reach the capture below instead of working the
      // dialog.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const auto step = HotkeyBinding::capture_key(params->hotkey, static_cast<std::uint32_t>(wparam));
      if (step == HotkeyBinding::CaptureStep::ignored) break;
      // Shows the progress: holding Ctrl already changes the control's text while the dialog waits
      // for the key.
      SetWindowTextA(hwnd, Hotkey::to_string(params->hotkey).c_str());
      if (step == HotkeyBinding::CaptureStep::bound) EndDialog(GetParent(hwnd), 1);
      return 1;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
      // The key-down was already handled, so its character must not reach the control as well.
      return 1;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &hotkey_capture_subclass_proc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void set_hotkey_with_conflict_check(HWND parent, const std::string& path, const Hotkey& hotkey,
                                    bool through_action_manager) {
  // The order of the three choices must match the cases 0, 1 and 2 in set_with_conflict_check.
  HotkeyBinding::set_with_conflict_check(path, hotkey, through_action_manager, [parent](const std::string& text) {
    return FrontendService::show_multiple_choice_dialog("VIEW_DLG_HOTKEY_CONFLICT",
                                                        {"Keep New", "Keep Old", "Proceed Anyway"}, text,
                                                        "Hotkey Conflict", CoreMessageTone::Warning, parent);
  });
}
