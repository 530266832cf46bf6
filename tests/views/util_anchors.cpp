// Resize anchors on real windows under Wine (the parent resized with SetWindowPos), and the list-view
// selection helper.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <vector>

#include "frontend/views/resize_anchor.h"
#include "tests/views/support/view_host.h"

namespace {

constexpr int k_width = 400;
constexpr int k_height = 300;
// Used both to create the parent and to compute its outer size; if the two differed, the client
// area would not come out at k_width x k_height.
constexpr DWORD k_style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

HWND make_parent() {
  RECT r{0, 0, k_width, k_height};
  AdjustWindowRectEx(&r, k_style, FALSE, 0);
  HWND parent = CreateWindowExW(0, L"STATIC", L"anchors", k_style, 40, 40, r.right - r.left, r.bottom - r.top,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(parent, nullptr);
  return parent;
}

HWND make_child(HWND parent, RECT r) {
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(child, nullptr);
  return child;
}

// Resizes the parent so that its client area is w x h.
void resize_client(HWND parent, int w, int h) {
  // SetWindowPos takes the outer size, so the frame is added first. The client area is then read
  // back, because the system may limit a window's size and the expected rectangles would no longer
  // apply. A failed ASSERT leaves this helper but not the calling test.
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, k_style, FALSE, 0);
  SetWindowPos(parent, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  GetClientRect(parent, &client);
  ASSERT_EQ(client.right, w);
  ASSERT_EQ(client.bottom, h);
}

// The child's rectangle in its parent's client coordinates, the same ones make_child takes. Both
// corners are mapped as two points, so results compare directly with the rectangles the tests
// write down.
RECT rect_of(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

::testing::AssertionResult is(HWND child, RECT expected) {
  const RECT r = rect_of(child);
  if (EqualRect(&r, &expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ") instead of ("
         << expected.left << ", " << expected.top << ", " << expected.right << ", " << expected.bottom << ")";
}

class Anchors : public ::testing::Test {
 protected:
  // init() must come first: it registers the common control classes that the list-view test
  // creates from. The parent is new for each test, so anchors recorded by an earlier one do not
  // carry over, and destroying it takes its children along.
  void SetUp() override {
    view_host::init();
    parent_ = make_parent();
  }
  void TearDown() override { DestroyWindow(parent_); }
  HWND parent_ = nullptr;
};

}  // namespace

TEST_F(Anchors, ChildrenFollowTheirEdgesWhenTheParentIsResized) {
  const RECT home{10, 20, 110, 70};
  // Home is 100 x 50 at (10, 20). With 0x04 the child shifts by the 50 gained, from 10..110 to
  // 60..160; with 0x06 its left edge stays and it widens to 10..160. An axis that the flags leave
  // out keeps its position, as y does in both.
  const struct {
    uint64_t flags;
    RECT grown;  // after the client area grew by (+50, +30)
  } cases[] = {
      {0x1E, {10, 20, 160, 100}}, {0x0A, {10, 20, 110, 70}},  {0x06, {10, 20, 160, 70}},
      {0x04, {60, 20, 160, 70}},  {0x10, {10, 50, 110, 100}},
  };
  std::vector<std::pair<HWND, uint64_t>> anchors;
  for (const auto& c : cases) anchors.emplace_back(make_child(parent_, home), c.flags);
  EXPECT_TRUE(ResizeAnchor::add_anchors(parent_, anchors));
  for (const auto& [child, flags] : anchors) EXPECT_TRUE(is(child, home)) << flags;

  // The positions are checked without pumping messages, so the layout has to happen within the
  // SetWindowPos call itself.
  resize_client(parent_, k_width + 50, k_height + 30);
  for (size_t i = 0; i < anchors.size(); ++i)
    EXPECT_TRUE(is(anchors[i].first, cases[i].grown)) << cases[i].flags;
  // Laying out again at the same size changes nothing.
  EXPECT_TRUE(ResizeAnchor::update(parent_));
  for (size_t i = 0; i < anchors.size(); ++i)
    EXPECT_TRUE(is(anchors[i].first, cases[i].grown)) << cases[i].flags;

  // Returning to the first size must restore home exactly: growing and shrinking may not add up to
  // a drift.
  resize_client(parent_, k_width, k_height);
  for (const auto& [child, flags] : anchors) EXPECT_TRUE(is(child, home)) << flags;
}

TEST_F(Anchors, AnchoringAgainKeepsOneEntryWithTheNewFlags) {
  HWND child = make_child(parent_, {10, 20, 110, 70});
  HWND other = make_child(parent_, {200, 20, 250, 70});
  ResizeAnchor::add_anchors(parent_, {{child, 0x1E}, {other, 0x0A}});
  SetWindowPos(child, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // moved by its owner
  ResizeAnchor::add_anchors(parent_, {{child, 0x04}}, false);

  ResizeAnchor_ctx* ctx = ResizeAnchor::context_of(parent_);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ctx->anchors.size(), 2u);
  // Anchoring a child again drops its old entry and appends the new one, so `other` has moved to
  // the front.
  EXPECT_EQ(ctx->anchors[0], std::make_pair(other, uint64_t{0x0A}));
  EXPECT_EQ(ctx->anchors[1], std::make_pair(child, uint64_t{0x04}));
  // Without recapture the first baseline stays: following the right edge puts it back at x = 10.
  EXPECT_TRUE(is(child, {10, 40, 110, 90}));
  // x is 10 + 20 = 30, counted from the first baseline and not from the 30 set by hand. y stays at
  // the owner's 40, since 0x04 does not act on the vertical axis.
  resize_client(parent_, k_width + 20, k_height);
  EXPECT_TRUE(is(child, {30, 40, 130, 90}));
}

TEST_F(Anchors, RecaptureAfterAResizeKeepsTheChildWhereItIs) {
  HWND child = make_child(parent_, {10, 20, 110, 70});
  ResizeAnchor::add_anchors(parent_, {{child, 0x0A}});
  resize_client(parent_, k_width + 50, k_height + 30);
  SetWindowPos(child, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  // The baseline becomes the present 450 x 330 with the child at (200, 150). Later sizes count
  // from there: 460 x 340 adds 10 to both coordinates, and 400 x 300 takes off 50 and 30, giving
  // (150, 120).
  ResizeAnchor::add_anchors(parent_, {{child, 0x14}}, true);
  EXPECT_TRUE(is(child, {200, 150, 300, 200}));  // not moved again by the earlier growth
  resize_client(parent_, k_width + 60, k_height + 40);
  EXPECT_TRUE(is(child, {210, 160, 310, 210}));
  resize_client(parent_, k_width, k_height);
  EXPECT_TRUE(is(child, {150, 120, 250, 170}));
}

TEST_F(Anchors, RemovingAChildKeepsTheOthersInOrderAndLaidOut) {
  HWND a = make_child(parent_, {10, 20, 110, 70});
  HWND b = make_child(parent_, {120, 20, 170, 70});
  HWND c = make_child(parent_, {200, 20, 250, 70});
  ResizeAnchor::remove_anchor(parent_, a);  // no record yet: nothing happens
  // Removing from a parent without a record must not create one either.
  EXPECT_EQ(ResizeAnchor::context_of(parent_), nullptr);

  ResizeAnchor::add_anchors(parent_, {{a, 0x04}, {b, 0x1E}, {c, 0x04}});
  ResizeAnchor::remove_anchor(parent_, b);
  ResizeAnchor_ctx* ctx = ResizeAnchor::context_of(parent_);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ctx->anchors.size(), 2u);
  EXPECT_EQ(ctx->anchors[0].first, a);
  EXPECT_EQ(ctx->anchors[1].first, c);
  // The removed child stays where it is; the others still follow the right edge.
  resize_client(parent_, k_width + 20, k_height);
  EXPECT_TRUE(is(a, {30, 20, 130, 70}));
  // Were its 0x1E still in force, the right edge would have followed the 20 gained, from 170 to
  // 190.
  EXPECT_TRUE(is(b, {120, 20, 170, 70}));
  EXPECT_TRUE(is(c, {220, 20, 270, 70}));
}

TEST_F(Anchors, UpdateNeedsALiveParentWithAContext) {
  EXPECT_FALSE(ResizeAnchor::update(parent_));  // no context yet
  // A second parent, because TearDown destroys parent_ itself. This one has a record when it dies,
  // so the result below comes from the dead window and not from a missing context.
  HWND gone = make_parent();
  HWND child = make_child(gone, {0, 0, 10, 10});
  ResizeAnchor::add_anchors(gone, {{child, 0x1E}});
  DestroyWindow(gone);
  EXPECT_FALSE(ResizeAnchor::update(gone));
  EXPECT_FALSE(ResizeAnchor::update(nullptr));
}

TEST_F(Anchors, InvalidateAndEraseFlags) {
  HWND invalidate = make_child(parent_, {10, 10, 60, 60});
  HWND erase_only = make_child(parent_, {70, 10, 120, 60});
  HWND plain = make_child(parent_, {130, 10, 180, 60});
  view_host::pump();
  UpdateWindow(parent_);
  // New windows start out needing paint. Their update regions are emptied here, and the size stays
  // the same afterwards, so whatever is invalid below was made so by the flags.
  for (HWND h : {invalidate, erase_only, plain}) ValidateRect(h, nullptr);
  ResizeAnchor::add_anchors(parent_, {{invalidate, 0x0A | 0x20}, {erase_only, 0x0A | 0x40}, {plain, 0x0A}});
  EXPECT_TRUE(GetUpdateRect(invalidate, nullptr, FALSE));
  EXPECT_FALSE(GetUpdateRect(erase_only, nullptr, FALSE));  // erasing alone does not invalidate
  EXPECT_FALSE(GetUpdateRect(plain, nullptr, FALSE));
}

TEST_F(Anchors, DestroyEnumProcDestroysEveryChild) {
  // The callback destroys windows in the middle of their own enumeration; with several children,
  // one that was skipped or an early stop would leave a window behind.
  for (int i = 0; i < 4; ++i) make_child(parent_, {i * 20, 0, i * 20 + 10, 10});
  EnumChildWindows(parent_, destroy_window_enum_proc, 0);
  EXPECT_EQ(GetWindow(parent_, GW_CHILD), nullptr);
}

namespace {

// Starting from -1 includes row 0 in the search; each later call looks after the row just found,
// so the result is in ascending order until -1 ends it.
std::vector<int> selected_rows(HWND list) {
  std::vector<int> rows;
  int row = -1;
  while ((row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, row, LVNI_SELECTED))) != -1)
    rows.push_back(row);
  return rows;
}

}  // namespace

TEST_F(Anchors, ListSelectionBecomesExactlyTheGivenRows) {
  // LVS_SINGLESEL is left out, since the cases select several rows at once.
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200,
                              parent_, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(list, nullptr);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 6; ++i) {
    LVITEMW item{};
    item.iItem = i;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  const struct {
    std::vector<size_t> before;
    std::vector<size_t> rows;
    std::vector<int> after;
  } cases[] = {
      {{0, 2}, {3, 4}, {3, 4}},  // row 0 is cleared too
      {{0}, {0, 5}, {0, 5}},
      {{1, 2, 3}, {}, {}},
      {{}, {2}, {2}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, so `before` is the whole starting selection.
    set_list_view_selection(list, {});
    set_list_view_selection(list, c.before);
    set_list_view_selection(list, c.rows);
    EXPECT_EQ(selected_rows(list), c.after);
  }
  set_list_view_selection(nullptr, {1});  // not a window: nothing happens
}

#endif
