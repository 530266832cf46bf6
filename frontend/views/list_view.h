#pragma once
// A ready two-column report list ("Name", "Value") with groups, a state image per row, info tips and
// activation of a row by double-click or the Space key. The list holds no texts of its own: every cell,
// image and tip is asked of the callbacks whenever the list needs it. Beside it, the program's way of
// reading a window's text.
//
// Threads: GUI thread only (inside window procedures).
#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct slv_group {
  int32_t id = 0;
  std::string name;  // UTF-8; the group's header
};

struct slv_item {
  int32_t group_id = 0;
  std::string name;  // travels with the row for the caller; the list shows what get_text returns
};

// The parameters of slv::create and, copied, the context of one live list. A row's key is its index in
// `items`; every callback receives it. All four callbacks are required, and what they capture must
// outlive the list.
struct slv_ctx {
  HINSTANCE hinstance = nullptr;  // holds bitmaps 10183 and 10184 (images 0 and 1)
  HWND parent = nullptr;
  RECT rect{};  // in the parent's client coordinates
  std::function<void(size_t key)> on_activate;
  std::vector<slv_group> groups;
  std::vector<slv_item> items;
  std::function<std::string(size_t key)> get_tooltip;
  std::function<std::string(size_t key, size_t column)> get_text;  // column 0 "Name", 1 "Value"
  std::function<int32_t(size_t key)> get_image;
};

namespace slv {

inline constexpr int list_control_id = 10127;
inline constexpr int prohibited_bitmap_id = 10183;
inline constexpr int changed_bitmap_id = 10184;

// Creates the list as a child of ctx.parent (at most one wrapper list per parent) and returns it. The
// list owns a copy of `ctx` until it is destroyed. When the window cannot be created: null, and
// nothing is left attached to the parent.
HWND create(const slv_ctx& ctx);

// The parent hands it every WM_NOTIFY; true: the notification was the list's and was handled.
bool on_notify(HWND parent, HWND list, const NMHDR* header, UINT_PTR control_id);

LRESULT CALLBACK list_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                    DWORD_PTR ref);

}  // namespace slv

// The window's text in UTF-8; none when `hwnd` is not a window or the query fails. A window without
// text gives "".
std::optional<std::string> get_window_text(HWND hwnd);
