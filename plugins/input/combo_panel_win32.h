// The combo panel (dialog 14002) and its in-place rename box. GUI thread only; what the buttons do is
// in combo_panel.h.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "plugins/input/controller_window.h"

// The rename's commit, sent to the panel with the new name's text (a char*) as lParam.
inline constexpr UINT k_input_rename_message = WM_USER + 3;

INT_PTR CALLBACK input_combo_panel_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void input_begin_rename(ControllerWindow& w, int index);
void input_commit_rename(ControllerWindow& w, int index, const std::string& text);

// Import's open-file dialog and Export's save-file dialog (which offers "combos.cmb"), replaceable by
// tests: the chosen path, empty when cancelled. Both start in the data folder.
using InputComboOpenDialog = std::wstring (*)(HWND owner, const std::string& patterns,
                                              const std::wstring& initial_folder);
InputComboOpenDialog input_set_combo_open_dialog(InputComboOpenDialog dialog);
InputComboOpenDialog input_set_combo_save_dialog(InputComboOpenDialog dialog);
#endif
