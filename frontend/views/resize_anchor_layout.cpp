/*
 * Works out where an anchored child goes from plain numbers, without touching a window. A moved
 * edge is its baseline position plus the parent's growth, never its present position plus growth,
 * so repeating a layout for the same client size does not shift the child again.
 */
#include "frontend/views/resize_anchor_layout.h"

namespace ResizeAnchor {

LayoutRect layout_vertical(uint64_t flags, const Baseline& base, LayoutRect current, int32_t client_height) {
  if ((flags & Bottom) == 0) return current;
  const int32_t dy = client_height - base.parent_height;
  if ((flags & Top) != 0) {
    // Baseline bottom 100 in a parent 200 high, now 250: dy is 50 and the bottom becomes 150.
    current.bottom = base.rect.bottom + dy;
  } else {
    // The height is today's, not the baseline's, so a child resized since recording keeps its new
    // size.
    const int32_t height = current.bottom - current.top;
    current.top = base.rect.top + dy;
    current.bottom = current.top + height;
  }
  return current;
}

LayoutRect layout_horizontal(uint64_t flags, const Baseline& base, LayoutRect current, int32_t client_width) {
  if ((flags & Right) == 0) return current;
  const int32_t dx = client_width - base.parent_width;
  if ((flags & Left) != 0) {
    current.right = base.rect.right + dx;
  } else {
    const int32_t width = current.right - current.left;
    current.left = base.rect.left + dx;
    current.right = current.left + width;
  }
  return current;
}

LayoutRect layout(uint64_t flags, const Baseline& base, LayoutRect current, int32_t client_width,
                  int32_t client_height) {
  return layout_horizontal(flags, base, layout_vertical(flags, base, current, client_height), client_width);
}

}  // namespace ResizeAnchor
