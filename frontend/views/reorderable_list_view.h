#pragma once
// Drag reordering of a report list view's rows: while a row is dragged with the left button a line
// shows where it would land; on release the owner's callback learns which row moved to which row and
// reorders its own data. The list itself is not changed.
//
// Threads: GUI thread only; the callback runs there, inside the list's WM_LBUTTONUP.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "frontend/views/reorder_drop.h"

// Held by the list and its parent in their window property "Quillon_ReorderableListViewContext" (so a
// parent hosts one reorderable list); owned by the list.
struct ReorderableListViewContext {
  std::function<void(size_t from, size_t to)> on_reorder;
  HWND list = nullptr;
  std::optional<size_t> drag_index;  // engaged exactly while a drag is on
  int32_t hover_index = -1;          // the row of the last insertion line drawn
};

namespace ReorderableListView {

// Once, after the list is created. A property or subclass that cannot be set ends the program.
void attach(HWND list, HWND parent, std::function<void(size_t from, size_t to)> on_reorder);

LRESULT CALLBACK parent_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR ref);
LRESULT CALLBACK list_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                    DWORD_PTR ref);

}  // namespace ReorderableListView
