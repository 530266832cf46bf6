/*
 * Connects the combo panel's controls to the list operations and keeps the list box in step with
 * the window's combos. Rows and combos share their indexes, so each change to the list is mirrored
 * at the same position or by a full refill. Button clicks reach on_command through the panel
 * procedure, which finds its window record in GWLP_USERDATA. A rename lays an edit box over the
 * row; its subclass procedure decides between commit and cancel, and a commit travels back to the
 * panel as a message that updates first the row and then the combo.
 */
#include "plugins/input/combo_panel_win32.h"

#include <commdlg.h>
#include <commctrl.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "frontend/views/dark_mode.h"
#include "frontend/views/file_picker.h"
#include "plugins/input/combo_panel.h"
#include "plugins/input/controller_dialog.h"
#include "resources/input_resource.h"

namespace {

// Together with the procedure this id identifies the subclass: setting it again on the same edit
// only replaces its data.
constexpr UINT_PTR k_rename_subclass = 1;

// The program's file dialogs, without their memory per key: every controller window starts in the
// data folder, where the default file is.
std::wstring system_open_dialog(HWND owner, const std::string& patterns, const std::wstring& initial_folder) {
  return FilePicker::get_open_file_name(owner, patterns, initial_folder);
}

std::wstring system_save_dialog(HWND owner, const std::string& patterns, const std::wstring& initial_folder) {
  return FilePicker::get_save_file_name(owner, patterns, initial_folder, FilePicker::Replace::ask,
                                        input_combos_default_path().filename().wstring());
}

// The dialogs in use, swapped by the two setters below.
InputComboOpenDialog g_open_dialog = system_open_dialog;
InputComboOpenDialog g_save_dialog = system_save_dialog;

// Runs one of the dialogs from the controller window (its owner) in the data folder.
std::optional<std::filesystem::path> ask_for_file(InputComboOpenDialog dialog, const ControllerWindow& w) {
  const std::wstring chosen =
      dialog(static_cast<HWND>(w.hwnd), "*.cmb", input_combos_default_path().parent_path().wstring());
  // An empty path means cancelled, passed on as no file so that Import and Export can report it.
  if (chosen.empty()) return std::nullopt;
  return std::filesystem::path(chosen);
}

ControllerWindow* record_of(HWND panel) {
  // Null until WM_INITDIALOG has stored the pointer; a dialog gets some messages before that.
  return reinterpret_cast<ControllerWindow*>(GetWindowLongPtrW(panel, GWLP_USERDATA));
}

HWND list_of(const ControllerWindow& w) {
  return static_cast<HWND>(w.combo_list);
}

void fill_list(ControllerWindow& w) {
  HWND list = list_of(w);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // Index -1 appends without sorting, which keeps each row at its combo's index.
  for (const std::string& name : input_combo_names(w))
    SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
}

int selection(const ControllerWindow& w) {
  // LB_ERR is -1, so "nothing selected" arrives as the negative index the callers test for.
  return static_cast<int>(SendMessageW(list_of(w), LB_GETCURSEL, 0, 0));
}

// Sends the edit's text to the panel once; a second commit or cancel (the focus lost while the box is
// being destroyed) finds the subclass data cleared and does nothing.
void finish_rename(HWND edit, DWORD_PTR& pending, bool commit) {
  if (!pending) return;
  pending = 0;
  if (commit) {
    // The name lives on this stack frame, which is enough because SendMessage returns only after
    // the panel has handled it. At most 259 characters are taken.
    char text[260] = "";
    GetWindowTextA(edit, text, 260);
    // The edit is a child of the list box, which is a child of the panel, hence two steps up.
    HWND panel = GetParent(GetParent(edit));
    SendMessageA(panel, k_input_rename_message, 0, reinterpret_cast<LPARAM>(text));
  } else if (ControllerWindow* w = record_of(GetParent(GetParent(edit)))) {
    // A cancel sends no message, so the pointer is cleared here; after a commit the panel
    // procedure does it.
    w->rename_edit = nullptr;
  }
  DestroyWindow(edit);
}

LRESULT CALLBACK rename_edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                  DWORD_PTR data) {
  switch (msg) {
    case WM_KILLFOCUS:
      if (data) {
        // Clears the stored data before the edit is destroyed. Destroying it takes the focus away
        // and re-enters this procedure, which then finds 0 and does not commit twice. The local
        // copy keeps finish_rename going.
        SetWindowSubclass(hwnd, rename_edit_proc, id, 0);
        DWORD_PTR pending = data;
        finish_rename(hwnd, pending, true);
        return 0;
      }
      break;
    // The dialog's key handling asks this before it acts on a key, so Enter and Escape are caught
    // here before they can press a default button or cancel the dialog.
    case WM_GETDLGCODE:
      if (data && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
        SetWindowSubclass(hwnd, rename_edit_proc, id, 0);
        DWORD_PTR pending = data;
        finish_rename(hwnd, pending, wparam == VK_RETURN);
        return DLGC_WANTALLKEYS;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, rename_edit_proc, id);
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void on_command(ControllerWindow& w, HWND panel, int id) {
  switch (id) {
    case IDC_COMBO_PLAY:
      input_panel_play(w, selection(w));
      break;
    case IDC_COMBO_STOP:
      input_panel_stop(w);
      break;
    case IDC_COMBO_PAUSE:
      input_panel_set_paused(w, IsDlgButtonChecked(panel, IDC_COMBO_PAUSE) == BST_CHECKED);
      break;
    case IDC_COMBO_LOOP:
      input_panel_toggle_loop(w);
      break;
    case IDC_COMBO_RECORD: {
      const int index = input_panel_record(w);
      if (index >= 0) {
        // The recording's combo was appended to the list, so a row appended here gets the same
        // index and can be selected by it. Ending a recording returns -1 and leaves the rows
        // alone.
        SendMessageA(list_of(w), LB_INSERTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>("Unnamed Combo"));
        SendMessageW(list_of(w), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      }
      break;
    }
    case IDC_COMBO_CLEAR:
      input_panel_clear(w);
      SendMessageW(list_of(w), LB_RESETCONTENT, 0, 0);
      break;
    case IDC_COMBO_IMPORT: {
      input_post_status(w, "Importing...");
      // The file dialog runs first, while the status reads "Importing...". The rows are rebuilt
      // only if the list was replaced.
      if (input_panel_import(w, ask_for_file(g_open_dialog, w))) fill_list(w);
      break;
    }
    case IDC_COMBO_RENAME: {
      const int index = selection(w);
      // Kept in the record because the commit message carries only the text.
      w.rename_index = index;
      if (index < 0) {
        input_post_status(w, "No combo selected");
      } else {
        input_begin_rename(w, index);
      }
      break;
    }
    case IDC_COMBO_EXPORT:
      input_panel_export(w, ask_for_file(g_save_dialog, w));
      break;
  }
}

}  // namespace

// Null brings back the built-in dialog. The previous one is returned so that a caller can restore
// it afterwards.
InputComboOpenDialog input_set_combo_open_dialog(InputComboOpenDialog dialog) {
  InputComboOpenDialog old = g_open_dialog;
  g_open_dialog = dialog ? dialog : system_open_dialog;
  return old;
}

InputComboOpenDialog input_set_combo_save_dialog(InputComboOpenDialog dialog) {
  InputComboOpenDialog old = g_save_dialog;
  g_save_dialog = dialog ? dialog : system_save_dialog;
  return old;
}

void input_begin_rename(ControllerWindow& w, int index) {
  HWND list = list_of(w);
  RECT r{};
  // The row's rectangle is in the list box's client coordinates, which fits an edit created as its
  // child.
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                              r.left, r.top, r.right - r.left, r.bottom - r.top + 4, list, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  w.rename_edit = edit;
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SendMessageW(edit, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), FALSE);
  // Data 1 marks a rename still to be finished; it drops to 0 at the first commit or cancel.
  SetWindowSubclass(edit, rename_edit_proc, k_rename_subclass, 1);
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return;
  // LB_GETTEXTLEN leaves out the terminating zero, so one more char is needed.
  std::vector<char> text(static_cast<size_t>(length) + 1);
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  SetWindowTextA(edit, text.data());
  // Posted, so the focus moves only after the current message is done. TRUE says that wParam is a
  // window handle, not a direction.
  PostMessageW(static_cast<HWND>(w.hwnd), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
}

// A list box cannot change a row's text, so the row is deleted and inserted again at the same
// index. With four rows, renaming row 2 leaves three for a moment and then four. An empty text
// skips the insertion, matching the combo's removal.
void input_commit_rename(ControllerWindow& w, int index, const std::string& text) {
  HWND list = list_of(w);
  const bool valid = index >= 0 && index < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  if (valid) SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  const bool removed = input_panel_commit_rename(w, index, text);
  if (valid && !removed && !text.empty())
    SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
}

INT_PTR CALLBACK input_combo_panel_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    auto* w = reinterpret_cast<ControllerWindow*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, lparam);
    w->combo_list = GetDlgItem(hwnd, IDC_COMBO_LIST);
    // The load must come before fill_list, which shows whatever the record holds, and fill_list
    // needs combo_list set above.
    input_combos_load_once(*w);
    fill_list(*w);
    // A panel made again (Less, then More) during a paused combo shows it paused.
    const bool paused = input_locked(*w, [](ControllerWindow& r) { return r.combo_paused; });
    CheckDlgButton(hwnd, IDC_COMBO_PAUSE, paused ? BST_CHECKED : BST_UNCHECKED);
    WinDarkMode::attach(hwnd, WinDarkMode::AttachOptions{true, {}});
    return TRUE;
  }
  ControllerWindow* w = record_of(hwnd);
  if (!w) return FALSE;
  switch (msg) {
    case WM_SETCURSOR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    {
      // The controller window's mouse handling (autofire toggles, focus return, drag) over the panel.
      const LRESULT r = SendMessageW(static_cast<HWND>(w->hwnd), msg, wparam, lparam);
      // FALSE lets the default handling choose the cursor when the controller window did not.
      if (msg == WM_SETCURSOR && !r) return FALSE;
      // A dialog procedure's return value only says "handled"; the real result goes through
      // DWLP_MSGRESULT.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, r);
      return TRUE;
    }
    case k_input_rename_message:
      // The text belongs to the waiting sender. It is copied into a std::string here, within the
      // call.
      input_commit_rename(*w, w->rename_index, reinterpret_cast<const char*>(lparam));
      w->rename_edit = nullptr;
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) on_command(*w, hwnd, LOWORD(wparam));
      return TRUE;
  }
  return FALSE;
}

HWND input_create_combo_panel(ControllerWindow& w) {
  // The record's address becomes the panel's user data, so the record must outlive the panel.
  return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_INPUT_COMBO_PANEL),
                            static_cast<HWND>(w.hwnd), input_combo_panel_proc, reinterpret_cast<LPARAM>(&w));
}
