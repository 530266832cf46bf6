// The real ROM browser list over fixture ROMs, under a real main window: rows, flag images and texts,
// the text requests, column clicks, Enter and double-click, the launch, the saved column widths and a
// dropped second build. Writes a screenshot of the browser.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "config/config.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/statusbar.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/test_paths.h"
#include "tests/views/views_test_support.h"
#include "tests/views/views_window_support.h"

namespace fs = std::filesystem;
using namespace views_win;
using namespace views_test;
using Messenger::Message;

namespace {

// One ROM file to generate. The file extension and the byte order are set separately, so
// "Roma.z64" can hold v64 data and "Sol.z64" n64 data; the rows must come out right whatever the
// extension claims.
struct Fixture {
  const char* file;
  RomSpec spec;
  Order order;
};

// One main window, one list and one set of entries serve the whole suite, because building them is
// done once in SetUpTestSuite. Sort settings, column widths and window size therefore carry over
// from test to test, and a test that changes something others rely on has to put it back.
class RomList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    main_ = create_main_window(760, 360);
    SetWindowTextW(main_, L"Quillon - ROM browser");
    // The services come before the views are created and the list is built. The loader only
    // records the path it is given, which lets a test check what would be loaded without starting
    // a core.
    ViewServices::set({.main_window = reinterpret_cast<HWND__*>(main_),
                       .instance = reinterpret_cast<HINSTANCE__*>(GetModuleHandleW(nullptr)),
                       .core = &core_.ctx,
                       .dispatcher = dispatcher_of_window(),
                       .load_rom_from_path = [](const fs::path& p) { loaded_.push_back(utf8(p)); }});
    dir_ = test_paths::scratch_dir("rom-list");
    const fs::path roms = dir_ / "roms";
    fs::create_directories(roms);
    fs::copy_file(test_paths::data_dir() / "roms" / "demo.z64", roms / "Quillon Demo.z64");
    // The last number of each spec is the file size in bytes, so 8 << 20 is the "8 MB" row. The
    // sizes all differ, which makes the order by size unambiguous. With only 100 bytes, tiny.z64
    // is listed as if its header were zero, despite the name and country in its spec.
    const Fixture fixtures[] = {
        {"Japanese Puzzle.v64", {"\x83\x65\x83\x58\x83\x67", 'J', 1, 8 << 20}, Order::v64},
        {"Alphabet.n64", {"ABC  DEF", 'D', 2, 4 << 20}, Order::n64},
        {"Euro Racer.z64", {"EURO RACER", 'P', 3, 16 << 20}, Order::z64},
        {"Outback.z64", {"OUTBACK", 'U', 4, 12 << 20}, Order::z64},
        {"Roma.z64", {"ROMA", 'I', 5, 2 << 20}, Order::v64},
        {"Paris.z64", {"PARIS", 'F', 6, 32 << 20}, Order::z64},
        {"Sol.z64", {"SOL", 'S', 7, 6 << 20}, Order::n64},
        {"Both.rom", {"BOTH REGIONS", 'A', 8, 24 << 20}, Order::z64},
        {"Proto.z64", {"PROTO", 0, 9, 1 << 20}, Order::z64},
        {"Beta Test.V64", {"BETA TEST", '7', 10, 10 << 20}, Order::v64},
        {"tiny.z64", {"", 'E', 11, 100}, Order::z64},
    };
    for (const Fixture& f : fixtures) write_rom(roms / f.file, f.spec, f.order);
    fs::create_directories(dir_ / "recent");
    // This ROM lies outside the ROM folder, so the list can only learn of it through the recent
    // paths. It brings the total to 13: eleven fixtures, the demo ROM and this one.
    recent_ = utf8(write_rom(dir_ / "recent" / "Recent Find.z64", {"RECENT FIND", 'E', 12, 20 << 20}));
    g_config.rom_directory = utf8(roms);
    g_config.recent_rom_paths = {recent_};
    // The column click test asserts this starting column and counts its direction changes from
    // ascending.
    g_config.rombrowser_sorted_column = 0;
    g_config.rombrowser_sort_ascending = 1;
    g_config.rombrowser_column_widths = {24, 240, 240, 120};

    Statusbar::create();
    RomBrowser::create();
    list_ = GetDlgItem(main_, 10118);
    RomBrowser::build();
    // The build finishes asynchronously, so messages are pumped until no build is active; before
    // that the rows may be incomplete.
    EXPECT_TRUE(pump_until([] { return RomBrowser::detail::active_builds() == 0; }));
  }

  // Only the recorded loads and the executing flag are reset for each test. The launched flag is
  // not, so the launch test clears it itself.
  void SetUp() override {
    loaded_.clear();
    core_.executing = false;
  }

  static int rows() { return ListView_GetItemCount(list_); }
  // The item data is the entry's index in get_roms(), not its row. Sorting moves rows but leaves
  // this index tied to the same ROM, which is why the other helpers go through it.
  static LPARAM data_of(int row) {
    LVITEMW item{};
    item.mask = LVIF_PARAM | LVIF_IMAGE;
    item.iItem = row;
    ListView_GetItem(list_, &item);
    return item.lParam;
  }
  static int image_of(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    ListView_GetItem(list_, &item);
    return item.iImage;
  }
  static std::wstring text_of(int row, int column) {
    wchar_t buffer[300]{};
    ListView_GetItemText(list_, row, column, buffer, 300);
    return buffer;
  }
  static std::string path_of(int row) { return RomBrowser::get_roms().at(size_t(data_of(row))).path; }
  static std::vector<std::string> names_in_order() {
    std::vector<std::string> out;
    for (int i = 0; i < rows(); ++i) out.push_back(utf8(fs::path(path_of(i)).filename()));
    return out;
  }
  // Sends real mouse messages to the header, so the click takes the same way as a user's. The
  // point is the middle of the column, away from the dividers, where a press would start a resize.
  // With widths 24, 240, 240 and 120, column 1 spans 24 to 264 and is clicked at x = 144.
  static void click_header(int column) {
    HWND header = ListView_GetHeader(list_);
    RECT r{};
    Header_GetItemRect(header, column, &r);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(header, WM_LBUTTONUP, 0, at);
    pump();
  }
  static void select(int row) {
    // Index -1 addresses every item, so the old selection and focus are cleared before the new row
    // gets both.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // The entries in the list's current order must be sorted under the configured column and direction.
  static void expect_sorted() {
    // Comparing neighbours is enough for a consistent ordering, and a result of 0 lets equal
    // entries stand in either order. This relies on RomBrowser::compare itself, so the click test
    // also names the file expected in the first row.
    const auto entries = RomBrowser::get_roms();
    for (int i = 1; i < rows(); ++i) {
      EXPECT_LE(RomBrowser::compare(entries[size_t(data_of(i - 1))], entries[size_t(data_of(i))],
                                    g_config.rombrowser_sorted_column, g_config.rombrowser_sort_ascending),
                0)
          << "rows " << i - 1 << " and " << i;
    }
  }

  static inline HWND main_ = nullptr;
  static inline HWND list_ = nullptr;
  static inline FakeCore core_;
  static inline fs::path dir_;
  static inline std::string recent_;
  static inline std::vector<std::string> loaded_;
};

TEST_F(RomList, TheListIsTheProgramsList) {
  ASSERT_NE(list_, nullptr);
  wchar_t name[64]{};
  GetClassNameW(list_, name, 64);
  EXPECT_STREQ(name, L"SysListView32");
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(list_, GWL_STYLE));
  const DWORD wanted = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  // Only the wanted bits are compared; further styles on the list do not fail the test.
  EXPECT_EQ(style & wanted, wanted);
  EXPECT_TRUE(GetWindowLongPtrW(list_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  const DWORD ex = ListView_GetExtendedListViewStyle(list_);
  EXPECT_EQ(ex & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER),
            DWORD(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER));
  // Eleven images give the indexes 0 to 10; the rows test expects both 9 and 10 to be in use.
  EXPECT_EQ(ImageList_GetImageCount(ListView_GetImageList(list_, LVSIL_SMALL)), 11);
  const wchar_t* titles[] = {L"", L"Name", L"Filename", L"Size"};
  const int widths[] = {24, 240, 240, 120};
  for (int i = 0; i < 4; ++i) {
    wchar_t text[32]{};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = text;
    column.cchTextMax = 32;
    ASSERT_TRUE(ListView_GetColumn(list_, i, &column));
    EXPECT_STREQ(text, titles[i]);
    EXPECT_EQ(column.cx, widths[i]);
    // LVCFMT_LEFT is zero, so it cannot be tested as a bit; the justification bits are masked out
    // and compared instead.
    EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
  }
  EXPECT_FALSE(ListView_GetColumn(list_, 4, nullptr));
  // Above the status bar, as wide as the client area.
  RECT client{}, list{}, bar{};
  GetClientRect(main_, &client);
  GetWindowRect(list_, &list);
  GetWindowRect(reinterpret_cast<HWND>(Statusbar::get_hwnd()), &bar);
  // A client rectangle starts at 0,0, so its right and bottom are already a width and a height.
  // The other two are in screen coordinates and need the subtraction.
  EXPECT_EQ(list.right - list.left, client.right);
  EXPECT_EQ(list.bottom - list.top, client.bottom - (bar.bottom - bar.top));
}

TEST_F(RomList, RowsShowEveryEntryWithItsFlagAndTexts) {
  const auto entries = RomBrowser::get_roms();
  ASSERT_EQ(entries.size(), 13u);
  ASSERT_EQ(rows(), 13);
  EXPECT_EQ(entries[0].path, recent_);  // recent ROMs first
  std::vector<LPARAM> seen;
  for (int row = 0; row < rows(); ++row) {
    const LPARAM index = data_of(row);
    seen.push_back(index);
    const RomBrowserEntry& e = entries.at(size_t(index));
    SCOPED_TRACE(e.path);
    EXPECT_EQ(image_of(row), RomBrowser::country_flag_index(e.header.country_code));
    EXPECT_EQ(text_of(row, 0), L"");
    // Column 0 shows just the flag, so the text comparison starts at column 1.
    for (int column = 1; column <= 3; ++column)
      EXPECT_EQ(text_of(row, column), string_to_wstring(*RomBrowser::cell_text(e, column)));
  }
  // Once sorted, the indexes must read 0, 1, 2 up to 12. An entry shown twice or left out breaks
  // that sequence even though the row count is right.
  std::sort(seen.begin(), seen.end());
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], LPARAM(i));
  expect_sorted();

  // A few rows as the user reads them.
  const auto row_of = [&](const char* file) {
    // Rows are looked up by file name because their positions depend on the sort.
    for (int r = 0; r < rows(); ++r)
      if (fs::path(path_of(r)).filename() == file) return r;
    return -1;
  };
  const int japanese = row_of("Japanese Puzzle.v64");
  // The header holds this name as the Shift-JIS bytes 83 65 83 58 83 67, which must arrive as
  // three katakana.
  EXPECT_EQ(text_of(japanese, 1), L"\u30C6\u30B9\u30C8");
  EXPECT_EQ(text_of(japanese, 2), L"Japanese Puzzle");
  EXPECT_EQ(text_of(japanese, 3), L"8 MB");
  EXPECT_EQ(image_of(japanese), 2);
  // The stored name is "ABC  DEF"; what follows the double space is not shown.
  EXPECT_EQ(text_of(row_of("Alphabet.n64"), 1), L"ABC");
  EXPECT_EQ(image_of(row_of("Proto.z64")), 9);
  EXPECT_EQ(image_of(row_of("Beta Test.V64")), 10);
  EXPECT_EQ(image_of(row_of("tiny.z64")), 9);  // zero header
  EXPECT_EQ(text_of(row_of("tiny.z64"), 1), L"");
  EXPECT_EQ(text_of(row_of("Quillon Demo.z64"), 1), L"QUILLON DEMO");
}

TEST_F(RomList, TextRequestsAreAnsweredOnlyWhenTheyAskForText) {
  // Builds the notification by hand and passes it straight to the browser, which allows masks,
  // capacities and null buffers that the list control would not be made to send here.
  const auto request = [](UINT code, UINT mask, void* buffer, int capacity, int column = 1) {
    NMLVDISPINFOW info{};
    info.hdr = {list_, 10118, code};
    info.item.mask = mask;
    info.item.iItem = 0;
    info.item.iSubItem = column;
    info.item.lParam = data_of(0);
    info.item.pszText = static_cast<wchar_t*>(buffer);
    info.item.cchTextMax = capacity;
    RomBrowser::notify(&info.hdr);  // the narrow record has the same layout up to the text pointer
  };
  const std::wstring name = text_of(0, 1);  // "RECENT FIND" after the sort by country? any row will do
  // The truncation check below needs a name longer than the three characters that fit in a buffer
  // of four.
  ASSERT_GE(name.size(), 4u);
  wchar_t wide[16];
  // The filler shows whether a request wrote anything, even a lone terminator.
  std::fill(std::begin(wide), std::end(wide), L'#');
  request(LVN_GETDISPINFOW, LVIF_IMAGE, wide, 16);
  EXPECT_EQ(wide[0], L'#');
  request(LVN_GETDISPINFOW, LVIF_TEXT, wide, 0);
  EXPECT_EQ(wide[0], L'#');
  request(LVN_GETDISPINFOW, LVIF_TEXT, nullptr, 16);  // no buffer: nothing written, nothing broken
  request(LVN_GETDISPINFOW, LVIF_TEXT, wide, 16, 0);  // the flag column has no text
  EXPECT_EQ(wide[0], L'#');
  // A capacity of 4 leaves room for three characters and the terminator at index 3, so index 4
  // must still hold the filler.
  request(LVN_GETDISPINFOW, LVIF_TEXT | LVIF_IMAGE, wide, 4);
  EXPECT_EQ(std::wstring(wide), name.substr(0, 3));
  EXPECT_EQ(wide[4], L'#');

  char narrow[16];
  std::fill(std::begin(narrow), std::end(narrow), '#');
  request(LVN_GETDISPINFOA, LVIF_STATE, narrow, 16);
  EXPECT_EQ(narrow[0], '#');
  request(LVN_GETDISPINFOA, LVIF_TEXT, narrow, 16, 3);
  EXPECT_STREQ(narrow, wstring_to_string(text_of(0, 3)).c_str());
}

TEST_F(RomList, ColumnClicksSortAndKeepTheDirection) {
  ASSERT_EQ(g_config.rombrowser_sorted_column, 0);
  // A click on another column keeps the direction and a click on the sorted column flips it. The
  // sequence here runs: column 3 ascending, 3 descending, 1 descending, 2 descending, 2 ascending.
  click_header(3);
  EXPECT_EQ(g_config.rombrowser_sorted_column, 3);
  EXPECT_EQ(g_config.rombrowser_sort_ascending, 1);
  expect_sorted();
  EXPECT_EQ(names_in_order().front(), "tiny.z64");
  click_header(3);
  EXPECT_EQ(g_config.rombrowser_sort_ascending, 0);
  expect_sorted();
  EXPECT_EQ(names_in_order().front(), "Paris.z64");
  click_header(1);
  EXPECT_EQ(g_config.rombrowser_sorted_column, 1);
  EXPECT_EQ(g_config.rombrowser_sort_ascending, 0);  // still descending
  expect_sorted();
  EXPECT_EQ(names_in_order().front(), "Japanese Puzzle.v64");  // Shift-JIS bytes above ASCII
  click_header(2);
  click_header(2);
  EXPECT_EQ(g_config.rombrowser_sort_ascending, 1);
  expect_sorted();
  EXPECT_EQ(names_in_order().front(), "Alphabet.n64");
}

TEST_F(RomList, EnterAndDoubleClickLoadTheSelectedRom) {
  select(2);
  SendMessageW(list_, WM_KEYDOWN, VK_RETURN, 0);
  // Comparing the whole vector also proves that the ROM was loaded exactly once.
  EXPECT_EQ(loaded_, std::vector<std::string>{path_of(2)});
  // Enter does nothing while the core executes; a double-click still loads.
  core_.executing = true;
  loaded_.clear();
  SendMessageW(list_, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(loaded_.empty());
  RECT r{};
  ListView_GetItemRect(list_, 4, &r, LVIR_LABEL);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // This is the message sequence Windows produces for a double-click. Row 2 is still selected from
  // before, so loading row 4 shows that the click chose the row.
  SendMessageW(list_, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list_, WM_LBUTTONUP, 0, at);
  SendMessageW(list_, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(list_, WM_LBUTTONUP, 0, at);
  pump();
  EXPECT_EQ(loaded_, std::vector<std::string>{path_of(4)});
  // Other keys do nothing.
  loaded_.clear();
  core_.executing = false;
  SendMessageW(list_, WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(list_, WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(loaded_.empty());
}

TEST_F(RomList, ALaunchHidesAndDisablesTheList) {
  core_.launched = true;
  // The message is raised on a worker thread while the list belongs to this one. The checks follow
  // directly, so the change must have been handled by the time on_worker returns.
  on_worker([] { Messenger::broadcast(Message::emu_launched_changed, true); });
  EXPECT_FALSE(IsWindowVisible(list_));
  EXPECT_FALSE(IsWindowEnabled(list_));
  // While launched a resize leaves the list alone.
  RECT before{};
  GetWindowRect(list_, &before);
  set_client_size(main_, 700, 300);
  pump();
  RECT during{};
  GetWindowRect(list_, &during);
  EXPECT_EQ(during.right - during.left, before.right - before.left);

  core_.launched = false;
  on_worker([] { Messenger::broadcast(Message::emu_launched_changed, false); });
  EXPECT_TRUE(IsWindowVisible(list_));
  EXPECT_TRUE(IsWindowEnabled(list_));
  RECT after{};
  GetWindowRect(list_, &after);
  // The resize to 700 was ignored while launched; the list has to catch up with it when it is
  // shown again.
  EXPECT_EQ(after.right - after.left, 700);
  // Later tests share this window, so its size is restored.
  set_client_size(main_, 760, 360);
  pump();
  // Hiding the status bar gives the list the whole client area.
  Messenger::broadcast(Message::statusbar_visibility_changed, false);
  GetWindowRect(list_, &after);
  EXPECT_EQ(after.bottom - after.top, 360);
  Messenger::broadcast(Message::statusbar_visibility_changed, true);
  // A status bar works out its own place and height when it receives WM_SIZE. The second broadcast
  // then lets the list be laid out against the bar's current height.
  SendMessageW(reinterpret_cast<HWND>(Statusbar::get_hwnd()), WM_SIZE, 0, 0);
  Messenger::broadcast(Message::statusbar_visibility_changed, true);
  GetWindowRect(list_, &after);
  EXPECT_LT(after.bottom - after.top, 360);
}

TEST_F(RomList, SavingStoresTheColumnWidthsAndKeepsExtraEntries) {
  // Six stored widths for four columns: the first four are replaced by the live widths, and 77 and
  // 88 become 0 while the vector keeps its length.
  g_config.rombrowser_column_widths = {1, 2, 3, 4, 77, 88};
  ListView_SetColumnWidth(list_, 1, 300);
  Messenger::broadcast(Message::config_saving);
  EXPECT_EQ(g_config.rombrowser_column_widths, (std::vector<int32_t>{24, 300, 240, 120, 0, 0}));
  // Puts back the width that the rest of the suite expects.
  ListView_SetColumnWidth(list_, 1, 240);
}

TEST_F(RomList, ASecondBuildWhileOneRunsLogsAndIsDropped) {
  shell_test::LogCapture log;
  // The calls follow each other without pumping, so the second finds the first still active. It
  // must log that and leave, adding no rows.
  RomBrowser::build();
  RomBrowser::build();
  ASSERT_TRUE(pump_until([] { return RomBrowser::detail::active_builds() == 0; }));
  size_t busy = 0, done = 0;
  for (const auto& l : log.sink().lines()) {
    busy += l.text == "[Rombrowser] build_impl busy!";
    // rfind with position 0 tests for a prefix; the rest of the line varies with the time taken.
    done += l.text.rfind("Rombrowser loading took ", 0) == 0;
  }
  EXPECT_EQ(busy, 1u);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(rows(), 13);
  expect_sorted();
}

TEST_F(RomList, ScreenshotShowsTheFlags) {
  // Starting from column 3 descending, the click on column 1 gives name descending. That puts the
  // Japanese ROM in row 0, clear of the row selected next.
  g_config.rombrowser_sorted_column = 3;
  g_config.rombrowser_sort_ascending = 0;
  click_header(1);  // name, descending kept
  select(3);        // a selected row draws its flag blended with the highlight; keep the Japanese one plain
  SetForegroundWindow(main_);
  SetFocus(list_);
  RedrawWindow(main_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  // The Japanese row's flag shows its red disc in the flag column. The window's picture may show the
  // painting a little later than it was asked for: capture until it does (or a generous minute has passed).
  int japanese = -1;
  for (int r = 0; r < rows(); ++r)
    if (fs::path(path_of(r)).filename() == "Japanese Puzzle.v64") japanese = r;
  ASSERT_GE(japanese, 0);
  const auto red_pixels = [&](const headless::Frame& frame) {
    RECT icon{}, window{};
    ListView_GetItemRect(list_, japanese, &icon, LVIR_ICON);
    // The icon rectangle is in the list's client coordinates, while the captured frame starts at
    // the window's top left corner. Going through screen coordinates lets the window's origin be
    // subtracted from both axes.
    MapWindowPoints(list_, nullptr, reinterpret_cast<POINT*>(&icon), 2);
    GetWindowRect(main_, &window);
    int red = 0;
    for (int y = icon.top; y < icon.bottom; ++y) {
      for (int x = icon.left; x < icon.right; ++x) {
        // Four bytes per pixel, rows from the top: in a frame 800 wide, the pixel at x 10, y 2
        // starts at (2 * 800 + 10) * 4 = 6440.
        const size_t at = (size_t(y - window.top) * frame.width + size_t(x - window.left)) * 4;
        // Skips positions past the end of the captured picture.
        if (at + 2 >= frame.rgba.size()) continue;
        // Accepts red from 165 to 211, green below 40 and blue from 6 to 84, so slight colour
        // differences still count.
        red += std::abs(frame.rgba[at] - 188) < 24 && frame.rgba[at + 1] < 40 &&
               std::abs(frame.rgba[at + 2] - 45) < 40;
      }
    }
    return red;
  };
  headless::Frame frame;
  int red = 0;
  // The wait's result is not checked here. The last frame and its count outlive the lambda, so the
  // picture is written even when the red never appears, and the final expectation reports the
  // failure.
  pump_until([&] {
    frame = capture(main_);
    red = red_pixels(frame);
    return red > 10;
  });
  const fs::path png = test_paths::data_dir() / "views_rom_browser.png";
  ASSERT_TRUE(headless::write_png(png, frame));
  std::printf("screenshot: %s\n", utf8(png).c_str());
  EXPECT_GT(red, 10);
}

}  // namespace

#endif
