#pragma once
// The arithmetic of anchored layout. A child is tied to some of its parent's edges; when the parent's
// client area has grown by (dx, dy) since the child's baseline was recorded, a tie to the bottom (or
// right) edge moves the child by dy (dx), and a tie to both opposite edges stretches it instead. The
// left and top edges never move, so Left and Top act only together with their opposite edge.
#include <cstdint>

namespace ResizeAnchor {

enum Anchor : uint64_t {
  Left = 0x02,
  Right = 0x04,
  Top = 0x08,
  Bottom = 0x10,
  Invalidate = 0x20,  // invalidate the child after each layout
  Erase = 0x40,       // erase the child's background after each layout (with Invalidate)
};

struct LayoutRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// A child's rectangle in its parent's client coordinates as recorded, with the parent's client size at
// that moment: the child is laid out by the parent's growth since then.
struct Baseline {
  LayoutRect rect;
  int32_t parent_width = 0;
  int32_t parent_height = 0;
};

// The vertical step: `current` (the child's rectangle now) with its top or height changed for a parent
// whose client height is `client_height`. Unchanged without Bottom.
LayoutRect layout_vertical(uint64_t flags, const Baseline& base, LayoutRect current, int32_t client_height);
// The horizontal step, the same with Right and Left.
LayoutRect layout_horizontal(uint64_t flags, const Baseline& base, LayoutRect current, int32_t client_width);
// Both steps, vertical first.
LayoutRect layout(uint64_t flags, const Baseline& base, LayoutRect current, int32_t client_width,
                  int32_t client_height);

}  // namespace ResizeAnchor
