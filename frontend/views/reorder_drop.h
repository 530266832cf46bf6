#pragma once
// Where a dragged list row lands, and where the insertion line is drawn while it is dragged.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ReorderableListView {

// The row a drag from any row ends on: the row under the cursor; with none, row 0 when the cursor is at
// or above the list's top edge (y <= 0), else the last row; no row at all in an empty list.
inline std::optional<size_t> drop_row(std::optional<size_t> hit, int32_t y, size_t count) {
  if (hit) return hit;
  if (y <= 0) return size_t{0};
  if (count == 0) return std::nullopt;
  return count - 1;
}

// The row whose top edge the insertion line follows (the row count: the last row's bottom edge): below
// the hovered row when dragging down, above it when dragging up or onto itself.
inline size_t insertion_position(size_t drag, size_t hit) {
  return drag < hit ? hit + 1 : hit;
}

}  // namespace ReorderableListView
