#pragma once
// Anchored layout of a resizable window's children: each child is tied to some of the parent's edges
// and follows them whenever the parent is resized (a subclass of the parent lays them out on WM_SIZE).
// Beside it, two helpers of windows with list views.
//
// Threads: GUI thread only.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/views/resize_anchor_layout.h"

// One per anchoring parent, in its window property "ResizeAnchor_ctx"; owned by the parent's subclass.
// A caller may remove a child's entry from `anchors` before destroying the child and then call update.
struct ResizeAnchor_ctx {
  HWND parent = nullptr;
  std::vector<std::pair<HWND, uint64_t>> anchors;  // in layout order
  std::unordered_map<HWND, ResizeAnchor::Baseline> rects;
};

namespace ResizeAnchor {

// Anchors the children (creating the parent's context on first use) and lays them out at once. A child
// anchored again keeps one entry with the new flags, moved to the end; its baseline is recorded again
// only with `recapture` (or when it has none). Answers true.
bool add_anchors(HWND parent, const std::vector<std::pair<HWND, uint64_t>>& anchors, bool recapture = false);

// Lays out every anchored child for the parent's current client size; false when the parent is not a
// window or has no context.
bool update(HWND parent);

// Takes the child's entries out of the parent's record (the others keep their order) and lays out the
// rest; nothing when the parent has no record. For a child about to be destroyed.
void remove_anchor(HWND parent, HWND child);

// The parent's context, or null.
ResizeAnchor_ctx* context_of(HWND parent);

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR ref);

}  // namespace ResizeAnchor

// Makes the list view's selection exactly `rows` (every row selected now is deselected first). Focus
// and caret are untouched. Nothing happens when `list` is not a window.
void set_list_view_selection(HWND list, std::vector<size_t> rows);

// An EnumChildWindows callback that destroys every window it is given; always continues.
BOOL CALLBACK destroy_window_enum_proc(HWND hwnd, LPARAM);
