#include <windows.h>

#include "core/core_api.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/views/cheats_dialog.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/list_view.h"

namespace CheatsDialog {

namespace {

// The dialog keeps nothing between messages: the rows and fields mirror the core's active list.

std::vector<CoreCheat> core_list() {
  std::vector<CoreCheat> list;
  if (g_main_ctx.core != nullptr) g_main_ctx.core->cht_get_list(list);
  return list;
}

void set_core_list(const std::vector<CoreCheat>& list) {
  if (g_main_ctx.core != nullptr) g_main_ctx.core->cht_set_list(list);
}

// The selected row, or -1.
int selection(HWND dialog) {
  return static_cast<int>(SendDlgItemMessageW(dialog, list_id, LB_GETCURSEL, 0, 0));
}

void refresh_list(HWND dialog) {
  const int selected = selection(dialog);
  SendDlgItemMessageW(dialog, list_id, LB_RESETCONTENT, 0, 0);
  for (const CoreCheat& cheat : core_list()) {
    const std::wstring text = string_to_wstring(row_text(cheat));
    SendDlgItemMessageW(dialog, list_id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendDlgItemMessageW(dialog, list_id, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void show_selection(HWND dialog) {
  const int selected = selection(dialog);
  if (selected < 0) return;
  const std::vector<CoreCheat> list = core_list();
  if (static_cast<size_t>(selected) >= list.size()) return;
  const CoreCheat& cheat = list[static_cast<size_t>(selected)];
  CheckDlgButton(dialog, enabled_id, cheat.active ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemTextW(dialog, code_id, string_to_wstring(code_for_edit(cheat.code)).c_str());
  SetDlgItemTextW(dialog, name_id, string_to_wstring(cheat.name).c_str());
}

void store(HWND dialog, const std::vector<CoreCheat>& list) {
  set_core_list(list);
  refresh_list(dialog);
  show_selection(dialog);
}

// The code and name fields as the core keeps them.
std::string typed_code(HWND dialog) {
  return code_from_edit(get_window_text(GetDlgItem(dialog, code_id)).value_or(std::string()));
}
std::string typed_name(HWND dialog) {
  return get_window_text(GetDlgItem(dialog, name_id)).value_or(std::string());
}

void show_compile_error() {
  FrontendService::show_dialog("Cheat code could not be compiled.\r\nVerify that the syntax is correct",
                               "Cheats", CoreMessageTone::Error, g_main_ctx.hwnd);
}

void toggle_enabled(HWND dialog) {
  const int selected = selection(dialog);
  if (selected < 0 || g_main_ctx.core == nullptr) return;
  std::vector<CoreCheat> list = core_list();
  if (static_cast<size_t>(selected) >= list.size()) return;
  CoreCheat& cheat = list[static_cast<size_t>(selected)];
  const bool active = IsDlgButtonChecked(dialog, enabled_id) == BST_CHECKED;
  // Showing the selection again would put the stored texts back over what the user typed: a code or
  // name edited and not yet applied is applied with the switch (a user who types a code and ticks
  // Enabled means that code to run, never the one it replaced).
  const std::string code = typed_code(dialog);
  const std::string name = typed_name(dialog);
  if (cheat_edit_pending(cheat, code, name)) {
    CoreCheat typed;
    if (!g_main_ctx.core->cht_compile(code, typed)) {
      // Nothing changes: the box shows the stored state again, the fields keep the typing.
      CheckDlgButton(dialog, enabled_id, cheat.active ? BST_CHECKED : BST_UNCHECKED);
      show_compile_error();
      return;
    }
    typed.name = name;
    cheat = std::move(typed);
  }
  cheat.active = active;
  store(dialog, list);
}

void add(HWND dialog) {
  if (g_main_ctx.core == nullptr) return;
  CoreCheat cheat;
  if (!g_main_ctx.core->cht_compile(sample_code, cheat)) return;
  // The sample is a template to edit (its codes belong to no particular game): it must not write
  // into the running game, or into a recording, before the user switches it on.
  cheat.name = "Unnamed Cheat";
  cheat.active = false;
  std::vector<CoreCheat> list = core_list();
  list.push_back(std::move(cheat));
  store(dialog, list);
}

void apply(HWND dialog) {
  const int selected = selection(dialog);
  if (selected < 0 || g_main_ctx.core == nullptr) return;
  std::vector<CoreCheat> list = core_list();
  if (static_cast<size_t>(selected) >= list.size()) return;
  const bool active = list[static_cast<size_t>(selected)].active;
  const std::string code = typed_code(dialog);
  const std::string name = typed_name(dialog);
  CoreCheat cheat;
  if (!g_main_ctx.core->cht_compile(code, cheat)) {
    show_compile_error();
    return;
  }
  cheat.name = name;
  cheat.active = active;
  list[static_cast<size_t>(selected)] = std::move(cheat);
  store(dialog, list);
}

void remove(HWND dialog) {
  const int selected = selection(dialog);
  if (selected < 0) return;
  std::vector<CoreCheat> list = core_list();
  if (static_cast<size_t>(selected) >= list.size()) return;
  list.erase(list.begin() + selected);
  store(dialog, list);
}

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      std::stack<std::vector<CoreCheat>> stack;
      if (g_main_ctx.core != nullptr) g_main_ctx.core->cht_get_stack(stack);
      if (!stack.empty()) {
        SetDlgItemTextW(dialog, notice_id, L"Read-only: Cheats are overriden by the core.");
      }
      WinDarkMode::attach(dialog);
      refresh_list(dialog);
      show_selection(dialog);
      return TRUE;  // the focus goes to the list
    }
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case list_id:
          show_selection(dialog);
          break;
        case enabled_id:
          toggle_enabled(dialog);
          break;
        case add_id:
          add(dialog);
          break;
        case apply_id:
          apply(dialog);
          break;
        case remove_id:
          remove(dialog);
          break;
        default:  // Enter and Escape (IDOK, IDCANCEL) included: only the close box ends the dialog
          break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

intptr_t show() {
  runtime_assert(Main::is_on_gui_thread(), "CheatsDialog::show called from non-GUI thread");
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_id), g_main_ctx.hwnd, dialog_proc,
                         0);
}

}  // namespace CheatsDialog
