#pragma once
// The generated menu bars: every registered action that passes a window's filters is an item, nested
// by the segments of its path, in registration order. Rebuilt when the registry changes; changed
// names, enabled states and check marks are applied when the user next opens the menu. A click
// invokes the action, or opens the parameter palette for an action with parameters.
//
// Threads: the GUI thread only (the windows, and the registry's bus messages, which it sends there).
#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <string>

namespace ActionMenu {

// Once, before the first attach: subscribes to the registry's messages 32 to 35 for the process's life.
void init();
// Gives `hwnd` a generated menu bar of the actions the filters select (the prefix's segments removed
// from their paths). Always true. The window's WM_NCDESTROY detaches it.
bool attach(HWND hwnd, std::optional<std::string> include, std::optional<std::string> exclude,
            std::optional<std::string> prefix);
LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data);

}  // namespace ActionMenu
#endif
