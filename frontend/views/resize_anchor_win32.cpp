/*
 * Applies the anchored layout to real windows and keeps its record alive as long as the parent.
 * Adding anchors stores a context in a window property and subclasses the parent; from then on
 * WM_SIZE runs the same update that adding and removing run directly. An update measures each
 * child, asks the layout arithmetic for its new place and moves or resizes it. The context is
 * freed when the parent's last message arrives. The list view and enumeration helpers at the end
 * share none of this state.
 */
#include "frontend/views/resize_anchor.h"

#include <algorithm>

#include <commctrl.h>

#include "frontend/fatal_error.h"
#include "frontend/main.h"

namespace ResizeAnchor {

namespace {

constexpr wchar_t k_property[] = L"ResizeAnchor_ctx";

LayoutRect rect_in_parent(HWND child, HWND parent) {
  RECT r{};
  GetWindowRect(child, &r);
  // A null source window means screen coordinates, which is what GetWindowRect gives; the
  // rectangle is converted as two points, its two corners.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

SIZE client_size(HWND hwnd) {
  RECT r{};
  // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
  GetClientRect(hwnd, &r);
  return {r.right, r.bottom};
}

void merge_anchors(ResizeAnchor_ctx& ctx, const std::vector<std::pair<HWND, uint64_t>>& anchors,
                   bool recapture) {
  // Old entries go first, so the append below does not leave a child with both its old and new
  // flags.
  std::erase_if(ctx.anchors, [&](const auto& entry) {
    return std::any_of(anchors.begin(), anchors.end(), [&](const auto& a) { return a.first == entry.first; });
  });
  // Each baseline keeps the parent's size of its moment, so a child recaptured after the parent grew is
  // laid out by the growth since then, not by the growth since the first layout as well.
  const SIZE parent = client_size(ctx.parent);
  for (const auto& [child, flags] : anchors) {
    // Keeping the old baseline matters when only the flags change: the child may already have been
    // moved by a layout, and its present place belongs to the present parent size, not the
    // recorded one.
    if (recapture || !ctx.rects.contains(child)) {
      ctx.rects[child] = Baseline{rect_in_parent(child, ctx.parent), parent.cx, parent.cy};
    }
  }
  ctx.anchors.insert(ctx.anchors.end(), anchors.begin(), anchors.end());
}

}  // namespace

ResizeAnchor_ctx* context_of(HWND parent) {
  return static_cast<ResizeAnchor_ctx*>(GetPropW(parent, k_property));
}

bool add_anchors(HWND parent, const std::vector<std::pair<HWND, uint64_t>>& anchors, bool recapture) {
  runtime_assert(Main::is_on_gui_thread(), "ResizeAnchor::add_anchors called from non-GUI thread");
  if (ResizeAnchor_ctx* ctx = context_of(parent)) {
    merge_anchors(*ctx, anchors, recapture);
  } else {
    auto* created = new ResizeAnchor_ctx{parent, {}, {}};
    merge_anchors(*created, anchors, recapture);
    // The property must be set before the update below, which finds the context only through it.
    SetPropW(parent, k_property, created);
    SetWindowSubclass(parent, subclass_proc, 0, 0);
  }
  update(parent);
  return true;
}

void remove_anchor(HWND parent, HWND child) {
  ResizeAnchor_ctx* ctx = context_of(parent);
  if (ctx == nullptr) return;
  std::erase_if(ctx->anchors, [&](const auto& entry) { return entry.first == child; });
  // Windows can reuse a destroyed window's handle; a baseline left here would then be taken for
  // that of a new child.
  ctx->rects.erase(child);
  update(parent);
}

bool update(HWND parent) {
  if (!IsWindow(parent)) return false;
  ResizeAnchor_ctx* ctx = context_of(parent);
  if (ctx == nullptr) return false;
  const SIZE client = client_size(parent);
  for (const auto& [child, flags] : ctx->anchors) {
    // A child without a baseline (only a caller editing `anchors` can make one) is laid out against an
    // empty one.
    const auto found = ctx->rects.find(child);
    const Baseline base = found != ctx->rects.end() ? found->second : Baseline{};
    if (flags & Bottom) {
      const LayoutRect cur = rect_in_parent(child, parent);
      const LayoutRect next = layout_vertical(flags, base, cur, client.cy);
      if (flags & Top) {
        // SWP_NOMOVE makes the zero position ignored. The width has to be passed along unchanged,
        // because a resize sets both dimensions.
        SetWindowPos(child, nullptr, 0, 0, cur.right - cur.left, next.bottom - next.top,
                     SWP_NOMOVE | SWP_NOZORDER);
      } else {
        SetWindowPos(child, nullptr, cur.left, next.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
    }
    if (flags & Right) {
      // Measured again because the vertical step may have changed the child; with the earlier
      // rectangle, the call below would put back the old height or top.
      const LayoutRect cur = rect_in_parent(child, parent);
      const LayoutRect next = layout_horizontal(flags, base, cur, client.cx);
      if (flags & Left) {
        SetWindowPos(child, nullptr, 0, 0, next.right - next.left, cur.bottom - cur.top,
                     SWP_NOMOVE | SWP_NOZORDER);
      } else {
        SetWindowPos(child, nullptr, next.left, cur.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
    }
    if (flags & (Invalidate | Erase)) {
      const UINT redraw = ((flags & Invalidate) ? RDW_INVALIDATE : 0u) | ((flags & Erase) ? RDW_ERASE : 0u);
      RedrawWindow(child, nullptr, nullptr, redraw);
    }
  }
  return true;
}

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR) {
  switch (message) {
    case WM_SIZE:
      update(hwnd);
      break;
    case WM_NCDESTROY:
      // WM_NCDESTROY is the last message a window gets, so no later WM_SIZE can look for the
      // context. The property is removed as its pointer is taken, and the message still goes on to
      // the next procedure below.
      RemoveWindowSubclass(hwnd, subclass_proc, id);
      delete static_cast<ResizeAnchor_ctx*>(RemovePropW(hwnd, k_property));
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace ResizeAnchor

void set_list_view_selection(HWND list, std::vector<size_t> rows) {
  if (!IsWindow(list)) return;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
  std::vector<int> selected;
  int row = -1;
  for (int i = 0; i < count; ++i) {
    // Each search starts after the row found last; -1 makes the first one start at the top of the
    // list.
    row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED));
    if (row == -1) break;
    selected.push_back(row);
  }
  LVITEMW item{};
  // The mask limits both passes to the selection bit, so the other item states stay as they are.
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  for (int r : selected)
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
  item.state = LVIS_SELECTED;
  for (size_t r : rows) SendMessageW(list, LVM_SETITEMSTATE, r, reinterpret_cast<LPARAM>(&item));
}

BOOL CALLBACK destroy_window_enum_proc(HWND hwnd, LPARAM) {
  DestroyWindow(hwnd);
  return TRUE;
}
