#include "frontend/views/reorderable_list_view.h"

#include <commctrl.h>
#include <windowsx.h>

#include "frontend/fatal_error.h"
#include "frontend/main.h"

namespace ReorderableListView {

namespace {

constexpr wchar_t k_property[] = L"Quillon_ReorderableListViewContext";

ReorderableListViewContext* context_of(HWND hwnd) {
  return static_cast<ReorderableListViewContext*>(GetPropW(hwnd, k_property));
}

// The row under a point of the list's client area. The point is the mouse message's own: the
// system's cursor position may still be the pointer's place from before its last move (Wine asks the
// X server, which sees the move later).
std::optional<size_t> hit_row(HWND list, POINT cursor) {
  LVHITTESTINFO hit{};
  hit.pt = cursor;
  const int row = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0) return std::nullopt;
  return static_cast<size_t>(row);
}

RECT row_bounds(HWND list, size_t row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  return r;
}

// With the background erased too: below the last row the list paints nothing of its own, and a line
// left there would be inverted back in by the next one.
void redraw(HWND list) {
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void end_drag(ReorderableListViewContext& ctx) {
  ctx.drag_index.reset();
  redraw(ctx.list);
}

void draw_insertion_line(ReorderableListViewContext& ctx, size_t hit) {
  redraw(ctx.list);  // removes the previous line
  const size_t position = insertion_position(*ctx.drag_index, hit);
  const size_t count = static_cast<size_t>(SendMessageW(ctx.list, LVM_GETITEMCOUNT, 0, 0));
  RECT bounds{};
  int y = 0;
  if (position >= count) {
    bounds = row_bounds(ctx.list, count - 1);
    y = bounds.bottom;
  } else {
    bounds = row_bounds(ctx.list, position);
    y = bounds.top;
  }
  HDC dc = GetDC(ctx.list);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const int old_mode = SetROP2(dc, R2_NOTXORPEN);  // inverts what is under it
  MoveToEx(dc, bounds.left, y, nullptr);
  LineTo(dc, bounds.right, y);
  SetROP2(dc, old_mode);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  ReleaseDC(ctx.list, dc);
  ctx.hover_index = static_cast<int32_t>(hit);
}

}  // namespace

void attach(HWND list, HWND parent, std::function<void(size_t from, size_t to)> on_reorder) {
  runtime_assert(Main::is_on_gui_thread(), "ReorderableListView::attach called from non-GUI thread");
  auto* ctx = new ReorderableListViewContext{std::move(on_reorder), list, std::nullopt, -1};
  runtime_assert(SetPropW(parent, k_property, ctx), "Failed to set context property on parent");
  runtime_assert(SetPropW(list, k_property, ctx), "Failed to set context property on list view");
  runtime_assert(SetWindowSubclass(parent, parent_subclass_proc, 0, 0),
                 "Failed to set parent window subclass");
  runtime_assert(SetWindowSubclass(list, list_subclass_proc, 0, 0), "Failed to set list view subclass");
}

LRESULT CALLBACK parent_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR) {
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      ReorderableListViewContext* ctx = context_of(hwnd);
      // After the list is gone the parent no longer has the property: nothing to start.
      if (header != nullptr && header->code == LVN_BEGINDRAG && ctx != nullptr &&
          header->hwndFrom == ctx->list) {
        const auto* view = reinterpret_cast<const NMLISTVIEW*>(lparam);
        if (view->iItem >= 0) {
          ctx->drag_index = static_cast<size_t>(view->iItem);
          SetCapture(ctx->list);
        }
      }
      break;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, parent_subclass_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK list_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                    DWORD_PTR) {
  ReorderableListViewContext* ctx = context_of(hwnd);
  switch (message) {
    case WM_MOUSEMOVE:
      if (ctx != nullptr && ctx->drag_index) {
        const std::optional<size_t> hit = hit_row(hwnd, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (hit && static_cast<int32_t>(*hit) != ctx->hover_index) draw_insertion_line(*ctx, *hit);
      }
      break;
    case WM_LBUTTONUP:
      if (ctx != nullptr && ctx->drag_index) {
        // Where the button went up, also outside the list (it holds the capture): negative or past its
        // edges.
        const POINT cursor{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        const std::optional<size_t> hit = hit_row(hwnd, cursor);
        ReleaseCapture();
        const size_t count = static_cast<size_t>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
        const std::optional<size_t> drop = drop_row(hit, cursor.y, count);
        // The drag is over before the owner reorders (and maybe refreshes or rebuilds) the list.
        const size_t from = *ctx->drag_index;
        ctx->drag_index.reset();
        if (drop) ctx->on_reorder(from, *drop);
        if (IsWindow(hwnd)) redraw(hwnd);
      }
      break;
    case WM_MOUSELEAVE:
      if (ctx != nullptr && ctx->drag_index) end_drag(*ctx);
      break;
    case WM_NCDESTROY:
      if (ctx != nullptr) {
        RemovePropW(hwnd, k_property);
        HWND parent = GetParent(hwnd);
        if (parent != nullptr && context_of(parent) == ctx) RemovePropW(parent, k_property);
        delete ctx;
      }
      RemoveWindowSubclass(hwnd, list_subclass_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace ReorderableListView
