#pragma once
// What the WinDarkMode units share among themselves and with their tests: the table of uxtheme entry
// points (exported by ordinal only), the module's queries without the thread check, and the
// subclass procedures. Nothing outside the dark-mode units and their tests includes this.

#include "frontend/views/dark_mode.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace WinDarkMode {

// The uxtheme entry points by their role; a null member was not found.
struct EntryPoints {
  HTHEME(WINAPI* open_nc_theme_data)(HWND, LPCWSTR) = nullptr;  // 49
  void(WINAPI* refresh_colour_policy)() = nullptr;              // 104
  bool(WINAPI* refresh_high_contrast)(bool) = nullptr;          // 106
  bool(WINAPI* apps_use_dark_mode)() = nullptr;                 // 132
  bool(WINAPI* allow_dark_for_window)(HWND, bool) = nullptr;    // 133
  bool(WINAPI* allow_dark_for_app)(bool) = nullptr;             // 135 before build 18362
  int(WINAPI* set_preferred_app_mode)(int) = nullptr;           // 135 from build 18362
  void(WINAPI* flush_menu_themes)() = nullptr;                  // 136
  void* ordinal_137 = nullptr;                                  // required, never called
};

// The build from which ordinal 135 sets the preferred mode instead of allowing dark for the app.
inline constexpr std::uint32_t preferred_mode_build = 18362;

// init() with the given entry points and build number in place of the system's: the tests run the
// module's own painting and style changes on real controls with fakes behind it.
void init_with_entry_points(const InitOptions& options, const EntryPoints& entry_points,
                            std::uint32_t build_number);

// Queries of the module's state, for its units and tests (GUI thread; no thread check).
bool is_supported();
const EntryPoints& entry_points();
const Palette& palette();
DWORD init_thread();
bool is_attached(HWND window);
std::size_t attached_count();
bool theme_message_boxes();
bool has_win_event_hook();

// *Dark applies* without the thread check, and the high-contrast test.
bool should_use_dark_mode();
bool is_high_contrast();

// Replaces the palette's colours and brushes by the dark or light ones.
void update_palette(bool dark);

// Points the slot at `rva` of the module at `base` to the scroll-bar hook when `dark`, else back to
// what it held before the first patch. The protection of the slot is restored. False when nothing
// was written.
bool patch_import_slot(std::uint8_t* base, std::uint32_t rva, bool dark);
// Redirects comctl32's delay-loaded ordinal 49 while dark applies.
void set_scrollbar_hook(bool dark);
HTHEME WINAPI scrollbar_theme_hook(HWND window, LPCWSTR class_list);

// The window steps of a theme change: frame attributes, children, menu bar and repaint.
void apply_to_window(HWND window, bool dark, const std::vector<HWND>& excluded);

LRESULT CALLBACK window_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK ctlcolor_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

// Child controls (dark_mode_controls_win32.cpp). enum_child_proc takes a ChildThemeArgs.
struct ChildThemeArgs {
  bool dark;
  const std::vector<HWND>* excluded;
};
void theme_child(HWND child, bool dark, const std::vector<HWND>& excluded);
BOOL CALLBACK enum_child_proc(HWND child, LPARAM param);
LRESULT CALLBACK list_view_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK list_box_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK tab_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK check_radio_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK group_box_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK status_bar_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
// comctl32's GetWindowSubclass, found at run time in the module that provides SetWindowSubclass
// (the import libraries lack it); false when it cannot be found.
bool get_window_subclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* data);
// The subclass cells alive now: each themed list view, tab control and check or radio button holds
// exactly one.
std::size_t live_cells();

// System message boxes (dark_mode_message_box_win32.cpp).
void CALLBACK win_event_proc(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child,
                             DWORD thread, DWORD time);
LRESULT CALLBACK message_box_subclass_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
void paint_message_box(HWND window, HDC dc, bool exclude_children);

}  // namespace WinDarkMode
