#pragma once
// The "Bind a Hotkey" dialog (template 10158) and the conflict-checked store of a chosen hotkey.
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "config/hotkey.h"

// Shows the dialog modally with `caption` above the capture button. True when a hotkey was chosen (it
// is then in `hotkey`); false, `hotkey` unchanged, when the dialog was closed or could not be shown.
bool show_hotkey_dialog(HWND parent, const std::string& caption, Hotkey& hotkey);
INT_PTR CALLBACK hotkey_dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK hotkey_capture_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                              DWORD_PTR data);

// Stores `hotkey` for the action `path`, asking the user ("Hotkey Conflict", owned by `parent`) when
// other actions already use it (HotkeyBinding::set_with_conflict_check).
void set_hotkey_with_conflict_check(HWND parent, const std::string& path, const Hotkey& hotkey,
                                    bool through_action_manager);
#endif
