#pragma once
// The Lua instances window's dialogs (Windows only): the window (10146) with its list of instances,
// the pane of the selected instance (10147) and the placeholder shown in the pane's place (10156).
// The model (lua_instances.h) reaches them through its notifier.
//
// Threads: GUI thread only.
#include <windows.h>

#include <functional>

namespace LuaInstancesWindow {

inline constexpr int window_dialog_id = 10146;
inline constexpr int pane_dialog_id = 10147;
inline constexpr int placeholder_dialog_id = 10156;
inline constexpr int add_id = 10145;
inline constexpr int list_id = 10149;
inline constexpr int path_id = 10150;
inline constexpr int browse_id = 10151;
inline constexpr int clear_id = 10152;
inline constexpr int stop_id = 10153;
inline constexpr int start_id = 10154;
inline constexpr int console_id = 10155;
inline constexpr int placeholder_text_id = 10000;
// The pane template's size in dialog units.
inline constexpr int pane_width_du = 220;
inline constexpr int pane_height_du = 200;

INT_PTR CALLBACK lua_instances_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Its creation parameter is the InstanceContext the pane shows.
INT_PTR CALLBACK instance_pane_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Restores the window and brings it up, or creates it (owned by the main window) and shows it.
void show_or_create();
void show_placeholder();
void destroy_placeholder();

// Tracks a pop-up menu at a screen point and answers the chosen command (0: none), without
// notifications. A test replaces it to read the menu and choose without a modal menu loop.
using MenuTracker = std::function<UINT(HMENU menu, HWND owner, POINT at)>;
UINT track_menu(HMENU menu, HWND owner, POINT at);
MenuTracker set_menu_tracker(MenuTracker tracker);

}  // namespace LuaInstancesWindow
