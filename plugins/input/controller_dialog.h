// The controller window (dialog 14001), one per emulated controller: its dialog procedure, layout,
// options menu and the focus return. GUI thread only; the decisions behind it are in controller_rules.h.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include "plugins/input/controller_window.h"

// The status change a combo panel's status line waits for (posted by input_post_status's owner).
inline constexpr UINT k_input_status_message = WM_USER + 4;
// Posted to controller 1's window when a run has ended: the windows of a closed ROM are hidden.
inline constexpr UINT k_input_hide_message = WM_USER + 5;

// The dialog procedure; the creation parameter is the controller's record.
INT_PTR CALLBACK input_controller_dlg_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Applies the window options and the expanded state (and saves the configuration).
void input_apply_layout(ControllerWindow& w);
// The options menu at a screen position.
void input_show_options_menu(ControllerWindow& w, int x, int y);
// Whether the cursor lies over a control of the window (its window rectangle, edges included).
bool input_cursor_over(HWND window, int control_id);
// Gives the keyboard back to the emulator unless the user is typing into one of the window's edits.
void input_focus_return(ControllerWindow& w);

// The combo panel's creation: a child of the controller window with the record as its parameter.
HWND input_create_combo_panel(ControllerWindow& w);

#endif
