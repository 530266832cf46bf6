// "Configure Controller" (dialog 14000): edits go straight into the live configuration; Cancel and
// the close box put back the snapshot taken at opening. The rules (texts, capture, presets) are in
// mapping_rules.h.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <SDL3/SDL_events.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/vcr/file_buffer.h"
#include "frontend/views/arrow_glyphs.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/file_picker.h"
#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"
#include "plugins/input/input_events.h"
#include "plugins/input/input_window_host.h"
#include "plugins/input/mapping_rules.h"
#include "resources/input_resource.h"

namespace {

// Ties the control that is clicked to the control showing its binding and to the configuration
// member both stand for. The member pointer lets one table serve whichever controller is selected.
struct ButtonBinding {
  int button, text;
  ButtonMapping ControllerConfig::*mapping;
};
// The text id is not always the button id plus one (13036 goes with 13038), so both are spelled
// out.
const ButtonBinding k_buttons[] = {
    {13004, 13005, &ControllerConfig::a},          {13006, 13007, &ControllerConfig::b},
    {13008, 13009, &ControllerConfig::start},      {13010, 13011, &ControllerConfig::z},
    {13012, 13013, &ControllerConfig::l},          {13014, 13015, &ControllerConfig::r},
    {13024, 13025, &ControllerConfig::c_up},       {13026, 13027, &ControllerConfig::c_down},
    {13028, 13029, &ControllerConfig::c_left},     {13030, 13031, &ControllerConfig::c_right},
    {13032, 13033, &ControllerConfig::dpad_up},    {13034, 13035, &ControllerConfig::dpad_down},
    {13036, 13038, &ControllerConfig::dpad_left},  {13039, 13040, &ControllerConfig::dpad_right},
    {13041, 13042, &ControllerConfig::mag1},       {13043, 13044, &ControllerConfig::mag2},
};
// Two rows share one axis mapping. Direction 0 is its negative side and 1 its positive side,
// matching the texts refresh puts beside the buttons.
struct StickBinding {
  int button, text;
  AxisMapping ControllerConfig::*mapping;
  int direction;
};
// Up on the stick is y's negative key: the evaluation turns Y over.
const StickBinding k_sticks[] = {
    {13016, 13017, &ControllerConfig::y, 0},
    {13018, 13019, &ControllerConfig::y, 1},
    {13020, 13021, &ControllerConfig::x, 0},
    {13022, 13023, &ControllerConfig::x, 1},
};

// State of the one dialog that can be open. `dialog` is null while none is, which refresh and the
// device events rely on; `selected` outlives the dialog, so the next opening shows the same
// controller.
struct InputConfigDialogState {
  HWND dialog = nullptr;
  HWND device_list = nullptr;
  InputConfig snapshot;
  int selected = 0;
  BindingCapture capture;
};
InputConfigDialogState g_dlg;

ControllerConfig& selected_config() {
  // The mask keeps the index within the four controllers: 0 to 3 stay as they are and 4 would wrap
  // to 0.
  return input_config().controller_config[g_dlg.selected & 3];
}

void set_text(int id, const std::string& text) {
  SetDlgItemTextA(g_dlg.dialog, id, text.c_str());
}

// Redraws the bindings, magnitudes and check boxes from the live configuration. It is called after
// changes to the configuration or the selected controller, and when a capture is dropped, which
// replaces the "..." with the real binding.
void refresh() {
  HWND d = g_dlg.dialog;
  // Device events and the focus loss of buttons being destroyed can arrive with no dialog set.
  if (!d) return;
  for (const ButtonBinding& b : k_buttons) set_text(b.text, "");
  for (const StickBinding& s : k_sticks) set_text(s.text, "");
  const ControllerConfig& c = selected_config();
  for (const ButtonBinding& b : k_buttons) set_text(b.text, input_binding_text(c.*(b.mapping)));
  // One call gives the texts of both directions of an axis, so the sticks are filled by id and not
  // through k_sticks.
  const AxisTexts x = input_axis_binding_text(c.x), y = input_axis_binding_text(c.y);
  set_text(13021, x.negative);
  set_text(13023, x.positive);
  set_text(13017, y.negative);
  set_text(13019, y.positive);
  // The magnitude box being typed in is left alone; rewriting it would replace half-typed text and
  // move the caret.
  HWND focus = GetFocus();
  if (focus != GetDlgItem(d, IDC_CFG_MAG1_VAL)) set_text(IDC_CFG_MAG1_VAL, std::to_string(c.mag1_val));
  if (focus != GetDlgItem(d, IDC_CFG_MAG2_VAL)) set_text(IDC_CFG_MAG2_VAL, std::to_string(c.mag2_val));
  const InputConfig& cfg = input_config();
  CheckDlgButton(d, IDC_CFG_ACTIVE, cfg.controller_active[g_dlg.selected & 3] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(d, IDC_CFG_MEMPAK, cfg.controller_mempak[g_dlg.selected & 3] ? BST_CHECKED : BST_UNCHECKED);
}

bool same_guid(const SDL_GUID& a, const SDL_GUID& b) {
  return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Rebuilds the device rows in the order of input_get_devices, because on_device_selected uses the
// row number as an index into that list.
void fill_devices() {
  HWND list = g_dlg.device_list;
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const std::vector<InputDevice>& devices = input_get_devices();
  for (const InputDevice& d : devices)
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d.name.c_str()));
  const InputConfig& cfg = input_config();
  // No preferred device is shown as row 0, the row that clears the preference when picked.
  if (!cfg.preferred_device_guid) {
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    return;
  }
  // The open device's id is the most exact match, so it goes first. Without one the stored path
  // decides, and the GUID is used only when no path is stored, since identical devices can share a
  // GUID.
  const std::optional<SDL_JoystickID> open = input_get_open_device_id();
  int found = -1;
  for (size_t i = 0; i < devices.size() && found < 0; ++i) {
    const InputDevice& d = devices[i];
    if (open) {
      if (d.id == open) found = static_cast<int>(i);
    } else if (cfg.preferred_device_path) {
      if (d.path == cfg.preferred_device_path) found = static_cast<int>(i);
    } else if (d.guid && same_guid(*d.guid, *cfg.preferred_device_guid)) {
      found = static_cast<int>(i);
    }
  }
  // If nothing matched, found is still -1, which clears the selection.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

void end_capture() {
  g_dlg.capture = BindingCapture{};
}

// Only drops a capture under way and marks the new field; the caller must start the new capture
// afterwards with one of the input_capture_begin functions.
void begin_capture(int text_id) {
  if (g_dlg.capture.mode != BindingCaptureMode::none) {
    end_capture();
    // Puts the binding text back where the dropped capture had shown "...".
    refresh();
  }
  set_text(text_id, "...");
}

// Subclass of the mapping buttons that feeds key presses to the current capture. Device events
// take the other way in, through input_capture_device_event.
LRESULT CALLBACK key_capture_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
  switch (msg) {
    case WM_GETDLGCODE:
      // Without this the dialog would use Tab, the arrows, Enter and Escape itself, and they could
      // not be bound.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // With a preferred device set, keys are not captured and get the button's usual handling.
      if (input_config().preferred_device_guid) break;
      if (input_capture_key(g_dlg.capture, static_cast<int>(wparam), false)) refresh();
      // Swallowed even if nothing was captured, so that Space does not click the button again.
      return 1;
    case WM_CHAR:
      return 1;
    case WM_KILLFOCUS:
      // A capture lasts only while its button has the focus; leaving it brings the old text back.
      end_capture();
      refresh();
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, key_capture_proc, id);
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void on_device_selected() {
  const int index = static_cast<int>(SendMessageW(g_dlg.device_list, LB_GETCURSEL, 0, 0));
  const std::vector<InputDevice>& devices = input_get_devices();
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) return;
  // Copied because the calls below work on the devices and the list is held only by reference.
  const InputDevice d = devices[index];
  InputConfig& cfg = input_config();
  // Row 0 stores no device at all; the other rows store both GUID and path, which fill_devices
  // later uses to find the row again.
  if (index == 0) {
    cfg.preferred_device_guid.reset();
    cfg.preferred_device_path.reset();
  } else {
    cfg.preferred_device_guid = d.guid;
    cfg.preferred_device_path = d.path;
  }
  if (d.id) {
    input_open_selected_device(*d.id);
  } else {
    input_ensure_device();
  }
  refresh();
}

// Typing updates the value at once when it parses, and text that does not parse leaves the last
// good value. Leaving the box writes that value back, so the box never keeps text that was not
// accepted.
void on_magnitude(HWND d, int id, WORD code) {
  uint32_t& value = id == IDC_CFG_MAG1_VAL ? selected_config().mag1_val : selected_config().mag2_val;
  if (code == EN_KILLFOCUS) {
    set_text(id, std::to_string(value));
  } else if (code == EN_CHANGE) {
    char text[16] = "";
    GetDlgItemTextA(d, id, text, sizeof text);
    if (std::optional<uint32_t> v = input_parse_magnitude(text)) value = *v;
  }
}

void presets_menu(HWND d) {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 1, "Gamepad");
  AppendMenuA(menu, MF_STRING, 2, "Keyboard");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, 4, "Save");
  AppendMenuA(menu, MF_STRING, 5, "Load");
  POINT p{};
  GetCursorPos(&p);
  // TPM_RETURNCMD hands back the chosen id instead of posting WM_COMMAND. A dismissed menu gives
  // 0, which matches no case.
  const int choice = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, p.x, p.y, 0, d, nullptr);
  DestroyMenu(menu);
  switch (choice) {
    case 1:
      // Presets replace the selected controller's mapping only; the other three and the device
      // choice stay.
      selected_config() = input_gamepad_preset();
      refresh();
      break;
    case 2:
      selected_config() = controller_config_keyboard_defaults();
      refresh();
      break;
    case 4: {
      // The text is made before the file dialog opens, so it holds the mapping as it was when Save
      // was chosen.
      const std::string text = input_preset_text(selected_config());
      const std::wstring path = FilePicker::get_save_file_name(d, "*.json", L"");
      if (path.empty()) break;
      std::string error;
      if (!write_file_buffer(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &error))
        input_log_error(fmt::format("Failed to save the controller preset: {}", error));
      break;
    }
    case 5: {
      const std::wstring path = FilePicker::get_open_file_name(d, "*.json", L"");
      if (path.empty()) break;
      const std::vector<uint8_t> bytes = read_file_buffer(path);
      std::string error;
      if (!input_preset_parse(bytes, selected_config(), &error)) {
        input_log_error(fmt::format("Failed to load the controller preset: {}", error));
        break;
      }
      refresh();
      break;
    }
  }
}

void restore_snapshot() {
  input_config() = g_dlg.snapshot;
}

void on_command(HWND d, int id, WORD code) {
  // Mapping buttons are looked up in the tables first; the ids in the switch below are the
  // dialog's other controls.
  for (const ButtonBinding& b : k_buttons) {
    if (id == b.button && code == BN_CLICKED) {
      begin_capture(b.text);
      input_capture_begin_button(g_dlg.capture, selected_config().*(b.mapping));
      // Key presses go to the focused window, so the button must have the focus for
      // key_capture_proc to see them.
      SetFocus(GetDlgItem(d, id));
      return;
    }
  }
  for (const StickBinding& s : k_sticks) {
    if (id == s.button && code == BN_CLICKED) {
      begin_capture(s.text);
      input_capture_begin_axis(g_dlg.capture, selected_config().*(s.mapping), s.direction);
      SetFocus(GetDlgItem(d, id));
      return;
    }
  }
  switch (id) {
    case IDCANCEL:
      restore_snapshot();
      // The caller ignores the result and saves either way, so the snapshot has to be back before
      // the dialog ends.
      EndDialog(d, 2);
      break;
    case IDOK:
      EndDialog(d, 1);
      break;
    case IDC_CFG_CONTROLLER:
      if (code == CBN_SELCHANGE) {
        const int sel = static_cast<int>(SendDlgItemMessageW(d, id, CB_GETCURSEL, 0, 0));
        if (sel >= 0) {
          // The capture belongs to the controller shown until now, so it is dropped before the
          // selection changes; refresh then reads the new one.
          end_capture();
          g_dlg.selected = sel;
          refresh();
        }
      }
      break;
    case IDC_CFG_ACTIVE:
      input_config().controller_active[g_dlg.selected & 3] = IsDlgButtonChecked(d, id) == BST_CHECKED;
      break;
    case IDC_CFG_MEMPAK:
      input_config().controller_mempak[g_dlg.selected & 3] = IsDlgButtonChecked(d, id) == BST_CHECKED;
      break;
    case IDC_CFG_DEVICES:
      if (code == LBN_SELCHANGE) on_device_selected();
      break;
    case IDC_CFG_RESET:
      end_capture();
      // Resets the whole configuration, not just the selected controller. Cancel can still undo
      // it.
      input_config() = InputConfig{};
      refresh();
      break;
    case IDC_CFG_MAG1_VAL:
    case IDC_CFG_MAG2_VAL:
      on_magnitude(d, id, code);
      break;
  }
}

INT_PTR CALLBACK config_dlg_proc(HWND d, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Must be set before refresh, which does nothing without it.
      g_dlg.dialog = d;
      g_dlg.device_list = GetDlgItem(d, IDC_CFG_DEVICES);
      ArrowGlyphs::give_split_arrow(GetDlgItem(d, IDC_CFG_PRESETS));
      end_capture();
      refresh();
      // The buttons are subclassed once at creation; each removes its own subclass at
      // WM_NCDESTROY.
      for (const ButtonBinding& b : k_buttons) SetWindowSubclass(GetDlgItem(d, b.button), key_capture_proc, 0, 0);
      for (const StickBinding& s : k_sticks) SetWindowSubclass(GetDlgItem(d, s.button), key_capture_proc, 0, 0);
      HWND combo = GetDlgItem(d, IDC_CFG_CONTROLLER);
      for (int i = 1; i <= 4; ++i)
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fmt::format("Controller {}", i).c_str()));
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(g_dlg.selected & 3), 0);
      fill_devices();
      WinDarkMode::attach(d, WinDarkMode::AttachOptions{true, {}});
      return TRUE;
    }
    case WM_COMMAND:
      on_command(d, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      if (hdr->idFrom == IDC_CFG_PRESETS && hdr->code == BCN_DROPDOWN) {
        presets_menu(d);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      // The close box is a cancel: its edits must not be saved behind the user's back.
      restore_snapshot();
      EndDialog(d, 2);
      return TRUE;
    case WM_DESTROY:
      end_capture();
      // Cleared before the child controls are destroyed, so their late messages find no dialog to
      // redraw.
      g_dlg.dialog = nullptr;
      g_dlg.device_list = nullptr;
      break;
  }
  return FALSE;
}

}  // namespace

// Loads the file, remembers that state and runs the dialog until it ends. The save is
// unconditional: after OK it writes the edits, after Cancel or the close box the restored
// snapshot.
void input_show_config_dialog(uint64_t parent) {
  input_config_load();
  g_dlg.snapshot = input_config();
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_INPUT_CONFIG),
                  reinterpret_cast<HWND>(static_cast<uintptr_t>(parent)), config_dlg_proc, 0);
  input_config_save();
}

void input_capture_device_event(const SDL_Event& event) {
  // A device coming or going changes the rows and is never taken as a binding. Other events go to
  // the capture, and the texts are redrawn only if it used one.
  if (input_is_device_change(event.type)) {
    if (g_dlg.dialog) fill_devices();
    return;
  }
  if (input_capture_event(g_dlg.capture, event)) refresh();
}
