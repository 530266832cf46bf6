// Drag reordering on a real list view under Wine: the begin-drag notification, the cursor moved with
// SetCursorPos, the button released.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frontend/fatal_error.h"
#include "frontend/views/reorderable_list_view.h"
#include "tests/views/support/view_host.h"

namespace {

constexpr int k_list_id = 77;
constexpr int k_rows = 8;

struct Fixture {
  HWND parent = nullptr;
  HWND list = nullptr;
  std::vector<std::pair<size_t, size_t>> calls;
};

void make(Fixture& f, int rows) {
  f.parent = CreateWindowExW(0, L"STATIC", L"reorder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 400, 400,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(f.parent, nullptr);
  f.list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10, 300, 300,
                           f.parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(k_list_id)),
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(f.list, nullptr);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT;
  column.cx = 250;
  column.pszText = const_cast<wchar_t*>(L"Script");
  SendMessageW(f.list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < rows; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<wchar_t*>(L"row");
    SendMessageW(f.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  ReorderableListView::attach(f.list, f.parent,
                              [&f](size_t from, size_t to) { f.calls.emplace_back(from, to); });
  UpdateWindow(f.parent);
}

ReorderableListViewContext* context_of(HWND hwnd) {
  return static_cast<ReorderableListViewContext*>(GetPropW(hwnd, L"Quillon_ReorderableListViewContext"));
}

void begin_drag(const Fixture& f, int row) {
  NMLISTVIEW info{};
  info.hdr = {f.list, static_cast<UINT_PTR>(k_list_id), static_cast<UINT>(LVN_BEGINDRAG)};
  info.iItem = row;
  SendMessageW(f.parent, WM_NOTIFY, k_list_id, reinterpret_cast<LPARAM>(&info));
}

// A point of the list's client area, in screen coordinates.
POINT on_screen(HWND list, POINT client) {
  ClientToScreen(list, &client);
  return client;
}

POINT middle_of_row(HWND list, int row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  return {r.left + 20, (r.top + r.bottom) / 2};
}

// Moves the cursor to `screen` and waits until the system keeps reporting it there: under Wine the
// display sees the move a little later, and until then GetCursorPos may fall back to the old place.
void move_cursor(POINT screen) {
  SetCursorPos(screen.x, screen.y);
  const ULONGLONG end = GetTickCount64() + 20000;
  int steady = 0;
  POINT now{};
  while (steady < 5 && GetTickCount64() < end) {
    view_host::pump();
    Sleep(20);
    GetCursorPos(&now);
    steady = now.x == screen.x && now.y == screen.y ? steady + 1 : 0;
  }
  EXPECT_EQ(now.x, screen.x);
  EXPECT_EQ(now.y, screen.y);
}

// Moves the cursor to `client` (list coordinates), lets the list see it move, and releases the button.
void drop_at(const Fixture& f, POINT client) {
  move_cursor(on_screen(f.list, client));
  const LPARAM at = MAKELPARAM(client.x, client.y);
  SendMessageW(f.list, WM_MOUSEMOVE, MK_LBUTTON, at);
  SendMessageW(f.list, WM_LBUTTONUP, 0, at);
}

class Reorder : public ::testing::Test {
 protected:
  void SetUp() override { view_host::init(); }
  void TearDown() override {
    if (f_.parent) DestroyWindow(f_.parent);
  }
  Fixture f_;
};

}  // namespace

TEST_F(Reorder, DropsOnRowsAndBesideThem) {
  make(f_, k_rows);
  RECT client{};
  GetClientRect(f_.list, &client);
  const struct {
    const char* what;
    int from;
    POINT at;
    size_t to;
  } cases[] = {
      {"down onto row 5", 2, middle_of_row(f_.list, 5), 5},
      {"up onto row 2", 5, middle_of_row(f_.list, 2), 2},
      {"onto itself", 3, middle_of_row(f_.list, 3), 3},
      {"below the rows", 1, {20, client.bottom - 5}, k_rows - 1},
      {"above the list", 4, {20, -15}, 0},
      {"outside, to the right", 6, {client.right + 40, 60}, k_rows - 1},
  };
  for (const auto& c : cases) {
    f_.calls.clear();
    begin_drag(f_, c.from);
    ReorderableListViewContext* ctx = context_of(f_.list);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->drag_index, std::optional<size_t>(c.from)) << c.what;
    EXPECT_EQ(GetCapture(), f_.list) << c.what;
    drop_at(f_, c.at);
    ASSERT_EQ(f_.calls.size(), 1u) << c.what;
    EXPECT_EQ(f_.calls[0], std::make_pair(static_cast<size_t>(c.from), c.to)) << c.what;
    EXPECT_FALSE(ctx->drag_index.has_value()) << c.what;
    EXPECT_NE(GetCapture(), f_.list) << c.what;
  }
}

// Under Wine the reported cursor may still be where the pointer was before its last move: the drop
// and the hover follow the mouse messages' own points, here a row away from the reported cursor.
TEST_F(Reorder, TheDropIsWhereTheButtonWentUpNotWhereTheCursorIsReported) {
  make(f_, k_rows);
  begin_drag(f_, 2);
  move_cursor(on_screen(f_.list, middle_of_row(f_.list, 6)));
  const POINT row5 = middle_of_row(f_.list, 5);
  SendMessageW(f_.list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(row5.x, row5.y));
  EXPECT_EQ(context_of(f_.list)->hover_index, 5);
  SendMessageW(f_.list, WM_LBUTTONUP, 0, MAKELPARAM(row5.x, row5.y));
  ASSERT_EQ(f_.calls.size(), 1u);
  EXPECT_EQ(f_.calls[0], std::make_pair(size_t{2}, size_t{5}));
}

TEST_F(Reorder, MovingOverARowRecordsItAsHovered) {
  make(f_, k_rows);
  begin_drag(f_, 2);
  const POINT row5 = middle_of_row(f_.list, 5);
  move_cursor(on_screen(f_.list, row5));
  SendMessageW(f_.list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(row5.x, row5.y));
  EXPECT_EQ(context_of(f_.list)->hover_index, 5);
  // Leaving the list ends the drag without a call.
  SendMessageW(f_.list, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(context_of(f_.list)->drag_index.has_value());
  SendMessageW(f_.list, WM_LBUTTONUP, 0, MAKELPARAM(row5.x, row5.y));
  EXPECT_TRUE(f_.calls.empty());
  EXPECT_EQ(context_of(f_.list)->hover_index, 5);  // kept for the next drag
}

TEST_F(Reorder, AnEmptyListCallsNothing) {
  make(f_, 0);
  begin_drag(f_, 0);  // a stray begin-drag; the list has no rows to hit
  drop_at(f_, {20, 60});
  EXPECT_TRUE(f_.calls.empty());
  EXPECT_FALSE(context_of(f_.list)->drag_index.has_value());
}

TEST_F(Reorder, AfterTheListIsGoneABeginDragDoesNothing) {
  make(f_, k_rows);
  HWND list = f_.list;
  DestroyWindow(list);
  EXPECT_EQ(context_of(f_.parent), nullptr);
  begin_drag(f_, 1);  // the notification names the dead list
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(f_.calls.empty());
}

namespace {

RECT bounds_of_row(HWND list, int row) {
  RECT r{};
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
  return r;
}

COLORREF pixel(HWND list, int x, int y) {
  HDC dc = GetDC(list);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(list, dc);
  return colour;
}

}  // namespace

TEST_F(Reorder, TheInsertionLineLiesBelowTheRowWhenDraggingDownAndAboveWhenDraggingUp) {
  make(f_, k_rows);
  const int x = 120;  // inside the rows, right of their text
  const struct {
    int from;
    int over;
    int line_y;  // the list's client y of the line
  } cases[] = {
      {2, 5, bounds_of_row(f_.list, 5).bottom},
      {5, 2, bounds_of_row(f_.list, 2).top},
      {1, k_rows - 1, bounds_of_row(f_.list, k_rows - 1).bottom},  // below the last row
  };
  for (const auto& c : cases) {
    const COLORREF background = pixel(f_.list, x, c.line_y);
    begin_drag(f_, c.from);
    const POINT over = middle_of_row(f_.list, c.over);
    move_cursor(on_screen(f_.list, over));
    // The real moves on the way may have drawn a line already; this move draws it afresh.
    context_of(f_.list)->hover_index = -1;
    SendMessageW(f_.list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(over.x, over.y));
    EXPECT_EQ(context_of(f_.list)->hover_index, c.over);
    // The pen inverts what lies under it.
    EXPECT_EQ(pixel(f_.list, x, c.line_y), background ^ 0xFFFFFFu) << c.from << " over " << c.over;
    EXPECT_EQ(pixel(f_.list, x, c.line_y - 3), pixel(f_.list, x + 1, c.line_y - 3));
    SendMessageW(f_.list, WM_LBUTTONUP, 0, MAKELPARAM(over.x, over.y));
    EXPECT_EQ(pixel(f_.list, x, c.line_y), background) << "the line stayed after the drop";
  }
}

TEST_F(Reorder, AttachStopsTheProgramWhenItCannotHoldItsContext) {
  make(f_, 2);
  const MessageBoxSeam previous =
      set_message_box_seam([](const char*, const char* text) { throw std::runtime_error(text); });
  HWND dead = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(dead);
  const struct {
    HWND list;
    HWND parent;
    const char* message;
  } cases[] = {
      {f_.list, dead, "Failed to set context property on parent"},
      {dead, f_.parent, "Failed to set context property on list view"},
  };
  for (const auto& c : cases) {
    std::string caught;
    try {
      ReorderableListView::attach(c.list, c.parent, [](size_t, size_t) {});
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, fatal_error_text(c.message));
  }
  set_message_box_seam(previous);
}

#endif
