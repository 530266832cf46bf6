// The grouped list view and get_window_text on real windows under Wine.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/string_conv.h"
#include "frontend/views/list_view.h"
#include "tests/views/support/view_host.h"

namespace {

// Plays the part of a host window: the list reports to its parent through WM_NOTIFY, and
// slv::on_notify decides whether the message is its own. What it declines goes on to the default
// handling.
LRESULT CALLBACK parent_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (slv::on_notify(hwnd, header->hwndFrom, header, header->idFrom)) return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND make_parent() {
  // A static local runs the registration once per process. Every test makes a parent, and
  // registering the same class name a second time would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = parent_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"QuillonSlvTestParent";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  HWND parent = CreateWindowExW(0, L"QuillonSlvTestParent", L"slv", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                520, 360, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(parent, nullptr);
  return parent;
}

// What the callbacks saw.
struct Model {
  // Keys are kept in order and repeats are not merged, so an activation that fires twice shows up
  // as an extra entry.
  std::vector<size_t> activated;
};

// An item's key is its index in `items`, while the first number of each pair is its group, so
// groups 1 and 2 are interleaved on purpose. Every callback captures the model, even where it is
// not used, which lets the tests count the copies of the callbacks through use_count().
slv_ctx make_params(HWND parent, std::shared_ptr<Model> model) {
  slv_ctx ctx;
  ctx.hinstance = GetModuleHandleW(nullptr);
  ctx.parent = parent;
  ctx.rect = {10, 10, 490, 300};
  ctx.groups = {{1, "General"}, {2, "Vid\xC3\xA9o"}};
  ctx.items = {{1, "a"}, {2, "b"}, {2, "c"}, {1, "d"}};
  ctx.on_activate = [model](size_t key) { model->activated.push_back(key); };
  ctx.get_tooltip = [model](size_t key) { return "tip " + std::to_string(key) + " \xC3\xA9t\xC3\xA9"; };
  ctx.get_text = [model](size_t key, size_t column) {
    return (column == 0 ? "name " : "valeur \xC3\xA9 ") + std::to_string(key);
  };
  // Key 2 and above answer 50, an index beyond the two images in the list, to show that the number
  // is passed on as given.
  ctx.get_image = [model](size_t key) { return key == 0 ? 0 : key == 1 ? 1 : 50; };
  return ctx;
}

// This message takes the row in wparam, so the structure carries just the column and the buffer.
// The text comes back converted to UTF-8 for comparison with narrow literals.
std::string cell(HWND list, int row, int column) {
  wchar_t buffer[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return wstring_to_string(buffer);
}

// Meant for masks without LVIF_TEXT, because pszText is left null here; cell() is the one that
// reads text.
LVITEMW item_of(HWND list, int row, UINT mask) {
  LVITEMW item{};
  item.mask = mask;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item;
}

// A negative row addresses all items and, with the state at 0, clears the selection. The mask
// limits the change to the selected bit, leaving focus and other states alone.
void select_row(HWND list, int row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED;
  state.state = row >= 0 ? LVIS_SELECTED : 0;
  SendMessageW(list, LVM_SETITEMSTATE, row >= 0 ? row : -1, reinterpret_cast<LPARAM>(&state));
}

// Searching from -1 includes row 0; the result is -1 when nothing is selected.
int selected_row(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Pumps until `done` or a generous deadline.
bool pump_until(const std::function<bool()>& done) {
  // Twenty seconds in milliseconds. The condition is tested before the deadline on each round, so
  // a result that arrives late in the last sleep still counts.
  const ULONGLONG end = GetTickCount64() + 20000;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    view_host::pump();
    Sleep(10);
  }
  return true;
}

// Each test gets its own parent, list and model. Destroying the parent takes the child list with
// it, so TearDown also works for tests that have already destroyed the list themselves.
class ListView : public ::testing::Test {
 protected:
  void SetUp() override {
    view_host::init();
    parent_ = make_parent();
    model_ = std::make_shared<Model>();
    list_ = slv::create(make_params(parent_, model_));
    ASSERT_NE(list_, nullptr);
    view_host::pump();
  }
  void TearDown() override {
    DestroyWindow(parent_);
    view_host::pump();
  }
  HWND parent_ = nullptr;
  HWND list_ = nullptr;
  std::shared_ptr<Model> model_;
};

}  // namespace

TEST_F(ListView, RowsTextsImagesAndTheListsShape) {
  EXPECT_EQ(GetDlgCtrlID(list_), slv::list_control_id);
  EXPECT_EQ(GetParent(list_), parent_);
  // The mask drops bits 8 to 15 of the style from the comparison, so differences there do not fail
  // the test.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(list_, GWL_STYLE)) & 0xFFFF00FFu, 0x5001000Du);
  EXPECT_TRUE(GetWindowLongPtrW(list_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(SendMessageW(list_, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x14420);
  // The list's context hangs on the parent as a window property. The tests on destruction use its
  // presence to see whether the context has been released.
  EXPECT_EQ(GetPropW(parent_, L"slv_ctx") != nullptr, true);

  ASSERT_EQ(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), 4);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(cell(list_, row, 0), "name " + std::to_string(row));
    EXPECT_EQ(cell(list_, row, 1), "valeur \xC3\xA9 " + std::to_string(row));
    // The item's lParam carries the key handed to the callbacks, here equal to the row.
    EXPECT_EQ(item_of(list_, row, LVIF_PARAM).lParam, row);
  }
  EXPECT_EQ(item_of(list_, 0, LVIF_IMAGE).iImage, 0);
  EXPECT_EQ(item_of(list_, 1, LVIF_IMAGE).iImage, 1);
  EXPECT_EQ(item_of(list_, 2, LVIF_IMAGE).iImage, 50);

  // The two bitmaps loaded into the small-image list.
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(list_, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 2);

  // Two columns, "Name" sized to its contents and "Value" taking the rest of the client width.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  const struct {
    int index;
    const wchar_t* title;
  } columns[] = {{0, L"Name"}, {1, L"Value"}};
  for (const auto& c : columns) {
    wchar_t title[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = 32;
    SendMessageW(list_, LVM_GETCOLUMNW, c.index, reinterpret_cast<LPARAM>(&column));
    EXPECT_STREQ(title, c.title);
  }
  RECT client{};
  GetClientRect(list_, &client);
  const int first = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 0, 0));
  EXPECT_GT(first, 0);
  // The two widths must add up to the client width exactly: with a client of 460 and a first
  // column of 100, the second would have to be 360.
  EXPECT_EQ(SendMessageW(list_, LVM_GETCOLUMNWIDTH, 1, 0), client.right - first);
}

TEST_F(ListView, NotificationBuffersFollowTheTextRule) {
  // Narrow requests, as a list created by the narrow functions sends them.
  char narrow[16];
  const struct {
    int capacity;
    const char* expected;
  } narrow_cases[] = {{1, ""}, {9, "valeur \xC3"}, {16, "valeur \xC3\xA9 2"}};
  for (const auto& c : narrow_cases) {
    // Filling with 'x' makes a missing terminator visible, since the comparison would run on into
    // the filler.
    std::fill(std::begin(narrow), std::end(narrow), 'x');
    NMLVDISPINFOA info{};
    info.hdr = {list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(LVN_GETDISPINFOA)};
    info.item.mask = LVIF_TEXT;
    // iItem stays 0 while the expected text ends in 2, so display requests must take the key from
    // lParam. The info tips below leave lParam at 0 and are identified by iItem.
    info.item.lParam = 2;
    info.item.iSubItem = 1;
    info.item.pszText = narrow;
    info.item.cchTextMax = c.capacity;
    EXPECT_TRUE(slv::on_notify(parent_, list_, &info.hdr, slv::list_control_id));
    EXPECT_STREQ(narrow, c.expected) << c.capacity;
  }
  // Capacity 0: untouched.
  std::fill(std::begin(narrow), std::end(narrow), 'x');
  NMLVDISPINFOA none{};
  none.hdr = {list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(LVN_GETDISPINFOA)};
  none.item.mask = LVIF_TEXT | LVIF_IMAGE;
  none.item.lParam = 1;
  none.item.pszText = narrow;
  // Text and image are asked for together: no room for text must not stop the image index from
  // being filled in.
  none.item.cchTextMax = 0;
  EXPECT_TRUE(slv::on_notify(parent_, list_, &none.hdr, slv::list_control_id));
  EXPECT_EQ(narrow[0], 'x');
  EXPECT_EQ(none.item.iImage, 1);

  // Info tips, wide and narrow, cut to the buffer.
  wchar_t wide_tip[8] = {};
  NMLVGETINFOTIPW tip{};
  tip.hdr = {list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(LVN_GETINFOTIPW)};
  tip.iItem = 3;
  tip.pszText = wide_tip;
  tip.cchTextMax = 8;
  EXPECT_TRUE(slv::on_notify(parent_, list_, &tip.hdr, slv::list_control_id));
  EXPECT_STREQ(wide_tip, L"tip 3 \u00e9");
  char narrow_tip[32] = {};
  NMLVGETINFOTIPA tip_a{};
  tip_a.hdr = {list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(LVN_GETINFOTIPA)};
  tip_a.iItem = 1;
  tip_a.pszText = narrow_tip;
  tip_a.cchTextMax = 32;
  EXPECT_TRUE(slv::on_notify(parent_, list_, &tip_a.hdr, slv::list_control_id));
  EXPECT_STREQ(narrow_tip, "tip 1 \xC3\xA9t\xC3\xA9");
}

TEST_F(ListView, SpaceAndDoubleClickActivateTheSelectedRowOnce) {
  SetForegroundWindow(parent_);
  SetFocus(list_);
  select_row(list_, 2);
  view_host::press_key(list_, VK_SPACE);
  ASSERT_TRUE(pump_until([&] { return !model_->activated.empty(); }));
  // Pumps once more after the first activation, so that a second one already queued would be
  // recorded before the comparison.
  view_host::pump();
  EXPECT_EQ(model_->activated, std::vector<size_t>{2});
  EXPECT_EQ(selected_row(list_), 2);  // Space going down never reached the list

  // A double-click activates the selected row wherever it lands (here on row 0).
  model_->activated.clear();
  RECT row0{};
  // LVM_GETITEMRECT reads the wanted part of the row from `left` before overwriting the rectangle
  // with the result.
  row0.left = LVIR_BOUNDS;
  SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row0));
  const LPARAM at = MAKELPARAM(row0.left + 5, (row0.top + row0.bottom) / 2);
  select_row(list_, 3);
  NMITEMACTIVATE click{};
  click.hdr = {list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(NM_DBLCLK)};
  click.iItem = 0;
  EXPECT_TRUE(slv::on_notify(parent_, list_, &click.hdr, slv::list_control_id));
  EXPECT_EQ(model_->activated, std::vector<size_t>{3});

  // A real double-click on the list: the list's own notification reaches the parent.
  model_->activated.clear();
  // The order in which Windows delivers a double-click, with the second press replaced by
  // WM_LBUTTONDBLCLK. Row 3 is still selected at the start, so the result of 0 shows that the
  // first press moved the selection.
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
    SendMessageW(list_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
  }
  view_host::pump();
  EXPECT_EQ(model_->activated, std::vector<size_t>{0});  // the click selected row 0 first
}

TEST_F(ListView, WithoutASelectionNothingIsActivated) {
  select_row(list_, -1);
  ASSERT_EQ(selected_row(list_), -1);
  // Sent directly so that the return value can be checked: Space is consumed even when there is no
  // row to activate.
  EXPECT_EQ(SendMessageW(list_, WM_KEYDOWN, VK_SPACE, 0), 1);
  SendMessageW(list_, WM_KEYUP, VK_SPACE, 0);
  NMITEMACTIVATE click{};
  click.hdr = {list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(NM_DBLCLK)};
  click.iItem = -1;
  EXPECT_TRUE(slv::on_notify(parent_, list_, &click.hdr, slv::list_control_id));  // still handled
  EXPECT_TRUE(model_->activated.empty());
}

// Three reasons to decline: a foreign control id, a parent that has no list context, and a
// notification code the list does not act on. Row 1 is selected first, so that a request wrongly
// accepted would leave an entry in the model.
TEST_F(ListView, OtherControlsAndParentsAreNotHandled) {
  NMITEMACTIVATE click{};
  click.hdr = {list_, 999, static_cast<UINT>(NM_DBLCLK)};
  select_row(list_, 1);
  EXPECT_FALSE(slv::on_notify(parent_, list_, &click.hdr, 999));
  HWND stranger = make_parent();
  click.hdr.idFrom = slv::list_control_id;
  EXPECT_FALSE(slv::on_notify(stranger, list_, &click.hdr, slv::list_control_id));
  NMHDR other{list_, static_cast<UINT_PTR>(slv::list_control_id), static_cast<UINT>(NM_CLICK)};
  EXPECT_FALSE(slv::on_notify(parent_, list_, &other, slv::list_control_id));
  EXPECT_TRUE(model_->activated.empty());
  DestroyWindow(stranger);
}

TEST_F(ListView, DestroyingTheListReleasesItsContextAndANewOneCanBeMade) {
  const long before = model_.use_count();
  EXPECT_GT(before, 1);  // the list's copy of the callbacks
  DestroyWindow(list_);
  EXPECT_EQ(GetPropW(parent_, L"slv_ctx"), nullptr);
  // The parameters passed to create() were a temporary, so after the list has gone the fixture's
  // own pointer must be the last one. A higher count would mean the context leaked.
  EXPECT_EQ(model_.use_count(), 1);

  HWND again = slv::create(make_params(parent_, model_));
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GetPropW(parent_, L"slv_ctx"), nullptr);
  EXPECT_EQ(cell(again, 1, 0), "name 1");
}

TEST_F(ListView, AListThatCannotBeCreatedLeavesNothingBehind) {
  slv_ctx params = make_params(parent_, model_);
  // Drops the fixture's list first, so that its copies of the callbacks do not blur the count
  // taken below.
  DestroyWindow(list_);
  HWND dead = make_parent();
  // A handle to a destroyed window makes creation of the child fail, after the context may already
  // have been allocated.
  DestroyWindow(dead);
  params.parent = dead;
  const long held = model_.use_count();  // by `params` alone now
  EXPECT_EQ(slv::create(params), nullptr);
  EXPECT_EQ(model_.use_count(), held);  // the failed list's copy was freed
}

TEST(WindowText, EmptyTextDestroyedWindowAndUnicode) {
  view_host::init();
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  // Empty text and a failed read must stay apart, although a text length of 0 can mean either: a
  // live window gives an empty string, a destroyed or null one gives no value.
  EXPECT_EQ(get_window_text(window), std::optional<std::string>(""));
  SetWindowTextW(window, L"\u00e9t\u00e9 \u65e5\u672c \U0001F3AE");
  EXPECT_EQ(get_window_text(window),
            std::optional<std::string>("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE"));
  DestroyWindow(window);
  EXPECT_EQ(get_window_text(window), std::nullopt);
  EXPECT_EQ(get_window_text(nullptr), std::nullopt);
}

namespace {

// Reads one pixel from a bitmap in the test program's own resources. The old object goes back into
// the device context before the deletes, because GDI cannot delete a bitmap that is still
// selected.
COLORREF pixel_of_bitmap(int id, int x, int y) {
  HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
  EXPECT_NE(bitmap, nullptr) << id;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF colour = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return colour;
}

}  // namespace

TEST(ListImages, TheProhibitionSignAndTheDot) {
  const struct {
    int id;
    int x, y;
    COLORREF colour;
  } cases[] = {
      {slv::prohibited_bitmap_id, 7, 0, RGB(255, 0, 0)},      // the ring's top
      {slv::prohibited_bitmap_id, 0, 7, RGB(255, 0, 0)},      // its left side
      {slv::prohibited_bitmap_id, 8, 7, RGB(255, 0, 0)},      // the bar through the middle
      {slv::prohibited_bitmap_id, 4, 4, RGB(255, 255, 255)},  // inside the ring, off the bar
      {slv::prohibited_bitmap_id, 0, 0, RGB(255, 255, 255)},  // the corner
      {slv::changed_bitmap_id, 7, 7, RGB(64, 64, 64)},        // the dot's centre
      {slv::changed_bitmap_id, 5, 7, RGB(64, 64, 64)},        // six pixels across: 5 to 10
      {slv::changed_bitmap_id, 10, 8, RGB(64, 64, 64)},
      {slv::changed_bitmap_id, 4, 7, RGB(255, 255, 255)},
      {slv::changed_bitmap_id, 0, 0, RGB(255, 255, 255)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixel_of_bitmap(c.id, c.x, c.y), c.colour) << c.id << " at " << c.x << "," << c.y;
  }
  BITMAP info{};
  HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(slv::changed_bitmap_id));
  GetObjectW(bitmap, sizeof(info), &info);
  // A width of 16 matches the dot checked above: five white pixels, six dark ones at 5 to 10, and
  // five white again.
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 16);
  DeleteObject(bitmap);
}

#endif
