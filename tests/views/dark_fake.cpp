// Dark mode with fake uxtheme entry points (ordinal 132 answers what the test says, 133 records its
// calls), so that the module's own style changes, subclasses and painting run on real controls.
#ifdef _WIN32

#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "tests/views/dark_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dm = WinDarkMode;
namespace dd = WinDarkMode;
using namespace dark_test;

namespace {

// Searches the record of ordinal 133 calls from its end, so the latest answer for the window
// counts: after dark and then light it holds true and false, and false is returned. A window
// without an entry also yields false, but fails the test first, so that EXPECT_FALSE cannot pass
// on a window nobody touched.
bool last_allowed(HWND hwnd) {
  for (auto it = g_fake.allowed.rbegin(); it != g_fake.allowed.rend(); ++it) {
    if (it->first == hwnd) {
      return it->second;
    }
  }
  ADD_FAILURE() << "ordinal 133 never called for the window";
  return false;
}

LONG_PTR style_of(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_STYLE);
}
LONG_PTR ex_style_of(HWND hwnd) {
  return GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
}

// Reads the screen at client coordinates, so the window must already be shown, painted and
// uncovered. A COLORREF is 0x00BBGGRR; the greys compared in these tests have three equal bytes
// and read the same either way round.
COLORREF window_pixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return c;
}

// Puts the window above the others at a known place, since window_pixel sees whatever lies on top.
// SWP_NOSIZE makes the two zeros for the size ignored.
void show_and_paint(HWND top, int x = 20, int y = 20) {
  SetWindowPos(top, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  // RDW_UPDATENOW paints before the call returns, and RDW_ALLCHILDREN takes the controls along, so
  // pixels can be read straight afterwards.
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  pump();
}

// The module is initialised once for the whole suite, and its theme, its palette and the records
// in g_fake outlive each test. SetUp resets the theme but no record, so tests compare counters
// with a value read beforehand, or clear the record they index.
class DarkFake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_common_controls();
    // 19045 is the Windows build the module is told it runs on, whatever the real one is. It lies
    // above 18362, which decides the check of the colour property in the attach test.
    dd::init_with_entry_points({}, fake_entry_points(), 19045);
  }

  void SetUp() override {
    // Set before the theme, because an earlier test may have left the system light.
    g_fake.apps_dark = true;
    dm::set_theme(1);
  }

  void TearDown() override {
    // Goes from front to back. Destroying an owner destroys the windows it owns, so an owned
    // dialog has to stand in front of its owner; otherwise its handle would be dead when its turn
    // came.
    for (HWND w : windows_) {
      DestroyWindow(w);
    }
    pump();
    // Every cell is freed when its control is destroyed.
    EXPECT_EQ(dd::live_cells(), 0u);
  }

  // A top-level dialog owned by a hidden dialog, destroyed after the test.
  HWND dialog(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT) {
    HWND d = create_dialog(nullptr, style);
    windows_.push_back(d);
    return d;
  }

  // Top-level windows still to be destroyed; their controls go with them. A test that destroys a
  // window itself has to take it out of here.
  std::vector<HWND> windows_;
};

TEST_F(DarkFake, InitWithTheEntryPointsIsSupported) {
  EXPECT_TRUE(dd::is_supported());
  EXPECT_TRUE(dd::has_win_event_hook());
  // The start-up theme 2 asked for "allow dark", then theme 1 here for "force dark".
  ASSERT_GE(g_fake.preferred_modes.size(), 2u);
  // The front entry dates from SetUpTestSuite and the back one from SetUp. The requested modes are
  // not the theme numbers: theme 2 asks for 1, theme 1 for 2 and theme 0 for 3.
  EXPECT_EQ(g_fake.preferred_modes.front(), 1);
  EXPECT_EQ(g_fake.preferred_modes.back(), 2);
  dm::set_theme(0);
  EXPECT_EQ(g_fake.preferred_modes.back(), 3);
  EXPECT_FALSE(dm::is_dark_mode_enabled());
  // Light mode takes the system's own colour, which varies with the desktop, so the expected value
  // is read here and not written as a constant.
  EXPECT_EQ(dm::get_palette().background_color, GetSysColor(COLOR_BTNFACE));

  // Theme 2 follows ordinal 132.
  dm::set_theme(2);
  EXPECT_EQ(g_fake.preferred_modes.back(), 1);
  EXPECT_TRUE(dm::is_dark_mode_enabled());
  // The fake answer flips without a call to set_theme, so the next check shows that the system is
  // asked afresh. The system then stays light while theme 1 is set, which has to be dark all the
  // same.
  g_fake.apps_dark = false;
  EXPECT_FALSE(dm::is_dark_mode_enabled());
  dm::set_theme(1);
  EXPECT_TRUE(dm::is_dark_mode_enabled());
  EXPECT_EQ(dm::get_palette().background_color, 0x383838u);
  EXPECT_EQ(dm::get_palette().control_color, 0x1E1E1Eu);
}

TEST_F(DarkFake, UpdatePaletteReplacesEveryBrush) {
  // A reference to the live palette: after update_palette the same p shows the new brushes.
  const dm::Palette& p = dm::get_palette();
  // Copies the eight handles by value, so that "before" keeps the old ones once the palette has
  // moved on.
  auto brushes = [&] {
    return std::array{p.background_brush, p.text_brush,      p.inverted_text_brush, p.control_brush,
                      p.edit_brush,       p.highlight_brush, p.hot_brush,           p.disabled_text_brush};
  };
  const auto before = brushes();
  dd::update_palette(true);
  const auto after = brushes();
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(after[i], nullptr) << i;
    EXPECT_NE(after[i], before[i]) << "brush " << i << " kept its handle";
    LOGBRUSH lb{};
    // GetObjectW returns the number of bytes it filled in, and 0 for a dead handle. The full size
    // of a LOGBRUSH shows that the new handle names a live brush.
    ASSERT_EQ(GetObjectW(after[i], sizeof(lb), &lb), static_cast<int>(sizeof(lb))) << i;
  }
  LOGBRUSH lb{};
  GetObjectW(p.highlight_brush, sizeof(lb), &lb);
  EXPECT_EQ(lb.lbColor, 0x505050u);
  // The brushes replaced are deleted.
  for (HBRUSH old : before) {
    // GetObjectType gives 0 for a handle that no longer names an object. A brush replaced but not
    // deleted would leak at every change of theme and show up here with its type.
    EXPECT_EQ(GetObjectType(old), 0u);
  }
}

TEST_F(DarkFake, AttachOnceAndAgainAfterNcDestroy) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DarkFakePlain";
  // The result is not looked at: when the tests are repeated in one process the class is already
  // registered, and creating the window works all the same. The assertion on the window catches a
  // real failure.
  RegisterClassW(&wc);
  HWND d = CreateWindowExW(0, L"DarkFakePlain", L"plain", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(d, nullptr);
  windows_.push_back(d);
  // Later counts are compared with this one, so windows attached elsewhere do not matter.
  const std::size_t count = dd::attached_count();
  dm::attach(d, {});
  dm::attach(d, {.ctlcolor = true, .excluded_children = {}});
  EXPECT_EQ(dd::attached_count(), count + 1);
  EXPECT_TRUE(has_subclass(d, dd::window_subclass_proc));
  // An unowned frame gets no control colours, and the second attach's options were ignored.
  EXPECT_FALSE(has_subclass(d, dd::ctlcolor_subclass_proc));
  // One call for two attaches: the second one stops before it reaches ordinal 133.
  EXPECT_EQ(allowed_count(d), 1);
  EXPECT_TRUE(last_allowed(d));
  // From build 18362 on the colour property is not set.
  EXPECT_EQ(GetPropW(d, L"UseImmersiveDarkModeColors"), nullptr);

  // WM_NCDESTROY forgets the window; the same handle value attaches afresh.
  SendMessageW(d, WM_NCDESTROY, 0, 0);
  EXPECT_FALSE(dd::is_attached(d));
  EXPECT_FALSE(has_subclass(d, dd::window_subclass_proc));
  dm::attach(d, {});
  EXPECT_TRUE(dd::is_attached(d));
  EXPECT_TRUE(has_subclass(d, dd::window_subclass_proc));
  // The record keeps the call of the first attach, so the fresh one makes it two.
  EXPECT_EQ(allowed_count(d), 2);

  // Destroyed here and not in TearDown, because the checks below need the window gone. Clearing
  // windows_ keeps TearDown from destroying the dead handle again.
  DestroyWindow(d);
  windows_.clear();
  EXPECT_FALSE(dd::is_attached(d));
  EXPECT_EQ(dd::attached_count(), count);
}

// Without a value for ctlcolor the window decides: an owned dialog or a captioned child gets the
// subclass, an unowned frame does not. A given value wins over that in both directions, which the
// two forced cases check against the default of the same kind of window.
TEST_F(DarkFake, ControlColourSubclassByStylesAndOptions) {
  HWND owner = dialog();
  struct Case {
    const char* what;
    HWND owner;
    DWORD style;
    std::optional<bool> ctlcolor;
    bool expected;
  };
  const DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
  const Case cases[] = {
      {"unowned frame", nullptr, frame, std::nullopt, false},
      {"owned dialog", owner, frame, std::nullopt, true},
      {"unowned frame, forced on", nullptr, frame, true, true},
      {"owned dialog, forced off", owner, frame, false, false},
      {"captioned child dialog", owner, WS_CHILD | WS_CAPTION | DS_SETFONT, std::nullopt, true},
  };
  for (const Case& c : cases) {
    HWND d = create_dialog(c.owner, c.style);
    // Put in front, so that TearDown reaches these dialogs before the owner that some of them
    // share.
    windows_.insert(windows_.begin(), d);
    dm::attach(d, {.ctlcolor = c.ctlcolor, .excluded_children = {}});
    EXPECT_EQ(has_subclass(d, dd::ctlcolor_subclass_proc), c.expected) << c.what;
  }
}

// Dark mode strips the frame bits from a list box and light mode has to return both style words
// whole. The case without a frame guards against a border being added that was never there, and
// the mixed ones against one bit being restored for another.
TEST_F(DarkFake, ListBoxBordersSurviveDarkAndLightBitForBit) {
  HWND d = dialog();
  struct Case {
    const char* what;
    DWORD style;
    DWORD ex_style;
  };
  const Case cases[] = {
      {"border and client edge", WS_BORDER | LBS_NOTIFY, WS_EX_CLIENTEDGE},
      {"static edge only", LBS_NOTIFY, WS_EX_STATICEDGE},
      {"no frame", LBS_NOTIFY, 0},
      {"everything", WS_BORDER | LBS_EXTENDEDSEL, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
  };
  std::vector<HWND> lists;
  std::vector<std::pair<LONG_PTR, LONG_PTR>> original;
  int y = 0;
  for (const Case& c : cases) {
    HWND l = child(d, L"ListBox", c.style, 10, y, 120, 40, c.ex_style);
    y += 45;
    lists.push_back(l);
    // Read back from the window and not taken from the table, because the created control can
    // carry more bits than the case lists.
    original.emplace_back(style_of(l), ex_style_of(l));
  }
  // An owner-drawn list box is painted by its parent, so it keeps its border and gets no subclass,
  // in dark as in light.
  HWND owner_drawn = child(d, L"ListBox", WS_BORDER | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 150, 0, 100, 40);
  const LONG_PTR owner_drawn_style = style_of(owner_drawn);

  dm::attach(d, {});
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_TRUE(has_subclass(lists[i], dd::list_box_subclass_proc)) << cases[i].what;
    EXPECT_EQ(style_of(lists[i]) & WS_BORDER, 0) << cases[i].what;
    EXPECT_EQ(ex_style_of(lists[i]) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0) << cases[i].what;
  }
  EXPECT_FALSE(has_subclass(owner_drawn, dd::list_box_subclass_proc));
  EXPECT_EQ(style_of(owner_drawn), owner_drawn_style);

  // Dark twice, then light: the borders come back exactly as they were.
  dm::set_theme(1);
  // The second dark pass meets lists that are already stripped. If it saved their styles again,
  // light would bring back a list box without its border.
  dm::set_theme(0);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_FALSE(has_subclass(lists[i], dd::list_box_subclass_proc)) << cases[i].what;
    EXPECT_EQ(style_of(lists[i]), original[i].first) << cases[i].what;
    EXPECT_EQ(ex_style_of(lists[i]), original[i].second) << cases[i].what;
    // Going light does more than restore the styles: it also takes back the permission given
    // through ordinal 133.
    EXPECT_FALSE(last_allowed(lists[i])) << cases[i].what;
  }
  EXPECT_EQ(style_of(owner_drawn), owner_drawn_style);
}

// While dark, a tab control gets the owner-draw style, a subclass and one cell of memory holding
// the tab under the mouse. The test follows all three through attaching, re-theming, mouse
// messages, painting and the return to light.
TEST_F(DarkFake, TabControlOwnerDrawnOnlyWhileDarkWithOneSubclassAndCell) {
  HWND d = dialog();
  HWND small_tabs = child(d, WC_TABCONTROLW, 0, 10, 10, 250, 60);
  HWND big_tabs = child(d, WC_TABCONTROLW, TCS_FIXEDWIDTH, 10, 80, 250, 60);
  for (HWND t : {small_tabs, big_tabs}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // pszText is not const because the same structure also serves to read a caption back;
    // inserting a tab does not write through it.
    item.pszText = const_cast<wchar_t*>(L"A");
    TabCtrl_InsertItem(t, 0, &item);
    item.pszText = const_cast<wchar_t*>(L"B");
    TabCtrl_InsertItem(t, 1, &item);
  }
  TabCtrl_SetItemSize(big_tabs, 100, 30);
  RECT big_before{};
  TabCtrl_GetItemRect(big_tabs, 0, &big_before);
  // The tabs were asked to be 100 by 30. They must really be larger than these bounds, so that
  // raising small tabs to a minimum height of 24 has no reason to touch them and the unchanged
  // size below means something.
  ASSERT_GE(big_before.right - big_before.left, 60);
  ASSERT_GE(big_before.bottom - big_before.top, 24);

  dm::attach(d, {});
  for (HWND t : {small_tabs, big_tabs}) {
    EXPECT_NE(style_of(t) & TCS_OWNERDRAWFIXED, 0);
    EXPECT_TRUE(has_subclass(t, dd::tab_subclass_proc));
  }
  RECT r{};
  TabCtrl_GetItemRect(small_tabs, 0, &r);
  EXPECT_GE(r.bottom - r.top, 24);
  // The width of owner-drawn tabs that are not fixed-width is Windows' own (Wine keeps the text's).
  TabCtrl_GetItemRect(big_tabs, 0, &r);
  EXPECT_EQ(r.right - r.left, big_before.right - big_before.left);
  EXPECT_EQ(r.bottom - r.top, big_before.bottom - big_before.top);

  // Re-theming twice leaves one subclass with one live cell per tab control.
  const std::size_t cells = dd::live_cells();
  // One cell for each of the two tab controls, and none left over from earlier tests.
  EXPECT_EQ(cells, 2u);
  dm::set_theme(1);
  dm::set_theme(1);
  EXPECT_EQ(dd::live_cells(), cells);
  DWORD_PTR cell = 0;
  // has_subclass also hands out the subclass's reference data, here the address of the cell. It is
  // fetched after the re-theming, so it belongs to the subclass now in place; -1 means that no tab
  // is under the mouse.
  ASSERT_TRUE(has_subclass(small_tabs, dd::tab_subclass_proc, &cell));
  EXPECT_EQ(*reinterpret_cast<int*>(cell), -1);

  // The tab under the mouse is remembered until the mouse leaves.
  RECT second{};
  // Item rectangles and the position in WM_MOUSEMOVE are both client coordinates, so three pixels
  // in from the corner lies on tab 1.
  TabCtrl_GetItemRect(small_tabs, 1, &second);
  SendMessageW(small_tabs, WM_MOUSEMOVE, 0, MAKELPARAM(second.left + 3, second.top + 3));
  EXPECT_EQ(*reinterpret_cast<int*>(cell), 1);
  SendMessageW(small_tabs, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(*reinterpret_cast<int*>(cell), -1);

  // The selected tab is highlighted, the others have the background, all outlined in the hot colour.
  show_and_paint(d);
  RECT tab0{};
  RECT tab1{};
  TabCtrl_GetItemRect(small_tabs, 0, &tab0);
  TabCtrl_GetItemRect(small_tabs, 1, &tab1);
  // The test never selects a tab itself, and the colours expected below depend on the first one
  // being selected.
  ASSERT_EQ(TabCtrl_GetCurSel(small_tabs), 0);
  // Half the height and three pixels in from the left: past the outline and before the centred
  // caption, so the sample is the plain fill.
  const int mid = (tab0.top + tab0.bottom) / 2;
  EXPECT_EQ(window_pixel(small_tabs, tab0.left + 3, mid), 0x505050u);
  EXPECT_EQ(window_pixel(small_tabs, tab1.left + 3, mid), 0x383838u);
  EXPECT_EQ(window_pixel(small_tabs, tab1.left, tab1.bottom - 3), 0x5F5F5Fu);
  // The right edge of a RECT is exclusive, so the outline's last column is right - 1.
  EXPECT_EQ(window_pixel(small_tabs, tab1.right - 1, tab1.bottom - 3), 0x5F5F5Fu);

  dm::set_theme(0);
  for (HWND t : {small_tabs, big_tabs}) {
    EXPECT_EQ(style_of(t) & TCS_OWNERDRAWFIXED, 0);
    EXPECT_FALSE(has_subclass(t, dd::tab_subclass_proc));
  }
  // The windows still exist here, so the cells must be freed with the subclass and not just when
  // the control is destroyed.
  EXPECT_EQ(dd::live_cells(), 0u);
}

TEST_F(DarkFake, ListViewAndCheckBoxesKeepOneCellThroughReThemes) {
  HWND d = dialog();
  HWND list = child(d, WC_LISTVIEWW, LVS_REPORT, 10, 10, 200, 80);
  ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  HWND check = child(d, L"Button", BS_AUTO3STATE, 10, 100, 120, 20, 0, L"Three states");
  HWND radio = child(d, L"Button", BS_AUTORADIOBUTTON, 10, 125, 120, 20, 0, L"Radio");
  HWND push = child(d, L"Button", BS_PUSHBUTTON, 10, 150, 80, 24, 0, L"Push");

  dm::attach(d, {});
  EXPECT_TRUE(has_subclass(list, dd::list_view_subclass_proc));
  // The grid lines are taken off while dark. Comparing the whole value also shows that full-row
  // selection stays and that no other extended style comes in.
  EXPECT_EQ(ListView_GetExtendedListViewStyle(list), static_cast<DWORD>(LVS_EX_FULLROWSELECT));
  // The header is a window of its own inside the list view and needs its own ordinal 133 call.
  EXPECT_TRUE(last_allowed(ListView_GetHeader(list)));
  EXPECT_TRUE(has_subclass(check, dd::check_radio_subclass_proc));
  EXPECT_TRUE(has_subclass(radio, dd::check_radio_subclass_proc));
  EXPECT_FALSE(has_subclass(push, dd::check_radio_subclass_proc));
  // One cell each for the list view, the check box and the radio button; the push button has none.
  EXPECT_EQ(dd::live_cells(), 3u);
  dm::set_theme(1);
  dm::set_theme(1);
  EXPECT_EQ(dd::live_cells(), 3u);

  // The hot flag follows the mouse.
  DWORD_PTR cell = 0;
  ASSERT_TRUE(has_subclass(check, dd::check_radio_subclass_proc, &cell));
  SendMessageW(check, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  // What a cell holds depends on its subclass: a BYTE flag for check and radio buttons, an int
  // index for tab controls. It has to be read with the matching type.
  EXPECT_EQ(*reinterpret_cast<BYTE*>(cell), 1);
  SendMessageW(check, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(*reinterpret_cast<BYTE*>(cell), 0);

  dm::set_theme(0);
  EXPECT_FALSE(has_subclass(list, dd::list_view_subclass_proc));
  EXPECT_FALSE(has_subclass(check, dd::check_radio_subclass_proc));
  EXPECT_EQ(dd::live_cells(), 0u);
  dm::set_theme(1);
  // Going dark again allocates the cells anew and reaches the same count, not a higher one.
  EXPECT_EQ(dd::live_cells(), 3u);
}

// Two separate things are checked: an excluded control is not themed itself, and the dialog's
// colour messages about it get the dialog's own answer. Edit controls are the exception, as
// WM_CTLCOLOREDIT is answered from the palette even for an excluded one.
TEST_F(DarkFake, ExcludedChildrenGetNothingButStillTheEditColours) {
  HWND owner = dialog();
  HWND d = create_dialog(owner);
  windows_.insert(windows_.begin(), d);
  HWND excluded_list = child(d, L"ListBox", WS_BORDER, 10, 10, 100, 50, WS_EX_CLIENTEDGE);
  HWND excluded_static = child(d, L"Static", SS_LEFT, 10, 70, 100, 20, 0, L"kept");
  HWND excluded_edit = child(d, L"Edit", ES_LEFT, 10, 95, 100, 20);
  HWND themed_static = child(d, L"Static", SS_LEFT, 120, 70, 100, 20, 0, L"themed");
  const LONG_PTR list_style = style_of(excluded_list);
  const LONG_PTR list_ex_style = ex_style_of(excluded_list);

  dm::attach(
      d, {.ctlcolor = std::nullopt, .excluded_children = {excluded_list, excluded_static, excluded_edit}});
  // The dialog has an owner, so it gets this subclass by default. Without it the comparisons of
  // brushes below would prove nothing.
  ASSERT_TRUE(has_subclass(d, dd::ctlcolor_subclass_proc));
  for (HWND e : {excluded_list, excluded_static, excluded_edit}) {
    EXPECT_EQ(allowed_count(e), 0);
  }
  EXPECT_FALSE(has_subclass(excluded_list, dd::list_box_subclass_proc));
  EXPECT_EQ(style_of(excluded_list), list_style);
  EXPECT_EQ(ex_style_of(excluded_list), list_ex_style);
  EXPECT_EQ(allowed_count(themed_static), 1);

  // Also a theme change leaves them alone.
  dm::set_theme(1);
  EXPECT_EQ(allowed_count(excluded_list), 0);

  const dm::Palette& p = dm::get_palette();
  HDC dc = GetDC(d);
  // Black first, so that the white read back can only have been set while the message was handled.
  SetTextColor(dc, 0x000000);
  // The message a control sends its parent before painting: wParam is the DC to prepare, lParam
  // the control, and the result the brush for its background.
  const auto themed = reinterpret_cast<HBRUSH>(SendMessageW(
      d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(themed_static)));
  EXPECT_EQ(themed, p.background_brush);
  EXPECT_EQ(GetTextColor(dc), 0xFFFFFFu);
  EXPECT_EQ(GetBkColor(dc), 0x383838u);
  SetTextColor(dc, 0x000000);
  const auto kept = reinterpret_cast<HBRUSH>(SendMessageW(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                          reinterpret_cast<LPARAM>(excluded_static)));
  EXPECT_NE(kept, p.background_brush);
  // No real button is needed: the control is identified by the handle in lParam, so the excluded
  // static does for this message too.
  const auto kept_button = reinterpret_cast<HBRUSH>(SendMessageW(
      d, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(excluded_static)));
  EXPECT_NE(kept_button, p.background_brush);
  const auto edit = reinterpret_cast<HBRUSH>(SendMessageW(d, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                          reinterpret_cast<LPARAM>(excluded_edit)));
  EXPECT_EQ(edit, p.edit_brush);
  EXPECT_EQ(GetBkColor(dc), 0x1E1E1Eu);
  const auto dialog_brush = reinterpret_cast<HBRUSH>(
      SendMessageW(d, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(d)));
  EXPECT_EQ(dialog_brush, p.background_brush);

  // Light: every answer is the dialog's own.
  dm::set_theme(0);
  const auto light = reinterpret_cast<HBRUSH>(SendMessageW(d, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                           reinterpret_cast<LPARAM>(themed_static)));
  EXPECT_NE(light, dm::get_palette().background_brush);
  ReleaseDC(d, dc);
}

TEST_F(DarkFake, ChildrenCreatedLaterAreThemed) {
  HWND d = dialog();
  dm::attach(d, {});
  // Nothing after the creation prompts the theming, so it has to be done by the time child()
  // returns.
  HWND late = child(d, L"ListBox", WS_BORDER, 10, 10, 100, 50);
  EXPECT_TRUE(has_subclass(late, dd::list_box_subclass_proc));
  EXPECT_EQ(style_of(late) & WS_BORDER, 0);
  EXPECT_TRUE(last_allowed(late));
}

// A system colour change reaches a window as WM_SETTINGCHANGE with the section's name in lParam.
// Two counters in g_fake tell the outcomes apart: one for refreshes of the colour policy, one for
// those of the high-contrast state. The list box's subclass shows whether the controls were themed
// again.
TEST_F(DarkFake, SystemColourChangeReThemesOnlyWhileFollowingTheSystem) {
  HWND d = dialog();
  HWND list = child(d, L"ListBox", WS_BORDER, 10, 10, 100, 50);
  dm::set_theme(2);
  dm::attach(d, {});
  ASSERT_TRUE(has_subclass(list, dd::list_box_subclass_proc));

  // Theme 1: the system going light changes nothing.
  dm::set_theme(1);
  g_fake.apps_dark = false;
  // Counters run on through the whole suite, so the difference is what counts.
  const int refreshes = g_fake.colour_policy_refreshes;
  SendMessageW(d, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ(g_fake.colour_policy_refreshes, refreshes);
  EXPECT_TRUE(has_subclass(list, dd::list_box_subclass_proc));
  EXPECT_EQ(dm::get_palette().background_color, 0x383838u);

  // Theme 2: another section only refreshes the high-contrast state.
  dm::set_theme(2);
  // The call above found a light system. Asking again with a dark one makes the list box dark once
  // more, and the switch to light after it goes unnoticed until a message tells of it.
  g_fake.apps_dark = true;
  dm::set_theme(2);
  g_fake.apps_dark = false;
  const int high_contrast = g_fake.high_contrast_refreshes;
  SendMessageW(d, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  // The section name may be missing altogether. A null lParam has to count as another section, so
  // the two messages make two refreshes.
  SendMessageW(d, WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(g_fake.high_contrast_refreshes, high_contrast + 2);
  EXPECT_TRUE(has_subclass(list, dd::list_box_subclass_proc));

  // "ImmersiveColorSet" (any case) follows the system to light.
  SendMessageW(d, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"immersivecolorset"));
  EXPECT_FALSE(has_subclass(list, dd::list_box_subclass_proc));
  EXPECT_NE(style_of(list) & WS_BORDER, 0);
  EXPECT_FALSE(last_allowed(d));
  EXPECT_EQ(dm::get_palette().background_color, GetSysColor(COLOR_BTNFACE));
  // ... and back to dark.
  g_fake.apps_dark = true;
  SendMessageW(d, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_TRUE(has_subclass(list, dd::list_box_subclass_proc));
  EXPECT_TRUE(last_allowed(d));
}

TEST_F(DarkFake, AnAnsiWindowFollowsTheSystemColourChangeToo) {
  // The main window is an ANSI window: the setting's name reaches it as a narrow string.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "DarkFakeAnsiWindow";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, wc.lpszClassName, "ansi", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
  ASSERT_NE(w, nullptr);
  windows_.push_back(w);
  dm::set_theme(2);
  dm::attach(w, {});
  // Checked after attaching, so it also shows that the subclass did not turn the window into a
  // Unicode one.
  ASSERT_FALSE(IsWindowUnicode(w));
  // How far the refresh counter must move for each name: one step for the colour section in either
  // case, none for any other.
  const struct {
    const char* section;
    int refreshes;
  } cases[] = {{"ImmersiveColorSet", 1}, {"immersivecolorset", 1}, {"intl", 0}};
  for (const auto& c : cases) {
    const int before = g_fake.colour_policy_refreshes;
    // From the ANSI function to an ANSI window the string arrives as it is. Read as UTF-16 it
    // would match no section, and the first two cases would see no refresh.
    SendMessageA(w, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(c.section));
    EXPECT_EQ(g_fake.colour_policy_refreshes - before, c.refreshes) << c.section;
  }
}

// WM_PRINTCLIENT paints into a memory canvas, so the dialog is never shown and nothing on the
// screen can get in the way.
TEST_F(DarkFake, ListBoxPaintsThePaletteThroughPrintClient) {
  HWND d = dialog();
  HWND single = child(d, L"ListBox", LBS_NOTIFY, 10, 10, 150, 120);
  HWND multi = child(d, L"ListBox", LBS_EXTENDEDSEL, 170, 10, 150, 120);
  for (HWND l : {single, multi}) {
    for (const wchar_t* text : {L"one", L"two", L"three"}) {
      SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
  }
  // LB_SETCURSEL serves single-selection lists and LB_SETSEL those with several. Rows 0 and 2 are
  // selected in the second list, so the plain row between them must not pick up the highlight.
  SendMessageW(single, LB_SETCURSEL, 1, 0);
  SendMessageW(multi, LB_SETSEL, TRUE, 0);
  SendMessageW(multi, LB_SETSEL, TRUE, 2);
  dm::attach(d, {});

  struct Case {
    HWND list;
    std::array<bool, 3> selected;
  };
  for (const Case& c : {Case{single, {false, true, false}}, Case{multi, {true, false, true}}}) {
    RECT client{};
    GetClientRect(c.list, &client);
    // As large as the client area, so that item rectangles can be used as canvas coordinates
    // unchanged.
    Canvas canvas(client.right, client.bottom);
    SendMessageW(c.list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT);
    for (int i = 0; i < 3; ++i) {
      RECT row{};
      SendMessageW(c.list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&row));
      // The row's right end holds no text.
      EXPECT_EQ(canvas.at(row.right - 3, (row.top + row.bottom) / 2), c.selected[i] ? 0x505050u : 0x1E1E1Eu)
          << "row " << i;
    }
    // Below the last row: the control background.
    EXPECT_EQ(canvas.at(client.right / 2, client.bottom - 3), 0x1E1E1Eu);
  }
}

TEST_F(DarkFake, GroupBoxAndStatusBarPaintTheirOwnFrames) {
  HWND d = dialog();
  // Sized before the bar is created, because a status bar takes its place and width from its
  // parent; the zeros passed for the bar itself do not matter.
  SetWindowPos(d, nullptr, 0, 0, 420, 320, SWP_NOMOVE | SWP_NOZORDER);
  HWND group = child(d, L"Button", BS_GROUPBOX, 10, 10, 200, 100, 0, L"Group");
  HWND grip_bar = child(d, STATUSCLASSNAMEW, SBARS_SIZEGRIP, 0, 0, 0, 0);
  // Status bars keep to the bottom of their parent: the second one has a dialog of its own.
  HWND d2 = dialog();
  SetWindowPos(d2, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER);
  HWND plain_bar = child(d2, STATUSCLASSNAMEW, 0, 0, 0, 0, 0);
  // Right edges in pixels, with -1 for the end of the bar: the parts run from 0 to 100, from 100
  // to 200 and from 200 to the end.
  const int parts[] = {100, 200, -1};
  SendMessageW(grip_bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
  SendMessageW(grip_bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"Frame"));
  // A bar may take the grip from its parent's frame; this one is to have none.
  SetWindowLongPtrW(plain_bar, GWL_STYLE, style_of(plain_bar) & ~static_cast<LONG_PTR>(SBARS_SIZEGRIP));
  dm::attach(d, {});
  dm::attach(d2, {});
  EXPECT_TRUE(has_subclass(group, dd::group_box_subclass_proc));
  EXPECT_TRUE(has_subclass(grip_bar, dd::status_bar_subclass_proc));
  EXPECT_TRUE(has_subclass(plain_bar, dd::status_bar_subclass_proc));
  // The pixels are read from the screen, so the dialogs must not overlap: this one starts at x =
  // 600, while the other is 420 wide from x = 20 and ends at 440.
  show_and_paint(d2, 600, 20);
  show_and_paint(d);

  // Group box: the frame, the gap behind the caption and the background inside.
  HDC dc = GetDC(group);
  // Measured with the control's own font, because the frame's position follows from the caption's
  // height.
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(group, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  ReleaseDC(group, dc);
  RECT g{};
  GetClientRect(group, &g);
  // The top line runs through the middle of the caption's line: a font 16 pixels high puts it at y
  // = 8.
  const int frame_top = tm.tmHeight / 2;
  EXPECT_EQ(window_pixel(group, 0, (frame_top + g.bottom) / 2), 0x646464u);
  EXPECT_EQ(window_pixel(group, g.right - 1, (frame_top + g.bottom) / 2), 0x646464u);
  EXPECT_EQ(window_pixel(group, g.right / 2, g.bottom - 1), 0x646464u);
  // The same row twice: near the right end the line is there, while at x = 6 the gap for the
  // caption interrupts it.
  EXPECT_EQ(window_pixel(group, g.right - 4, frame_top), 0x646464u);
  EXPECT_EQ(window_pixel(group, 6, frame_top), 0x383838u);
  EXPECT_EQ(window_pixel(group, g.right / 2, (frame_top + g.bottom) / 2), 0x383838u);

  // Status bar: top line, separators between parts but not after the last, grip dots.
  RECT s{};
  GetClientRect(grip_bar, &s);
  EXPECT_EQ(window_pixel(grip_bar, 50, 0), 0x3C3C3Cu);
  RECT part{};
  SendMessageW(grip_bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
  // The separator is the last column of the part, at right - 1; two columns further left the
  // background is back.
  EXPECT_EQ(window_pixel(grip_bar, part.right - 1, (part.top + part.bottom) / 2), 0x505050u);
  EXPECT_EQ(window_pixel(grip_bar, part.right - 3, (part.top + part.bottom) / 2), 0x383838u);
  SendMessageW(grip_bar, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part));
  EXPECT_EQ(window_pixel(grip_bar, part.right - 1, (part.top + part.bottom) / 2), 0x383838u);
  const int r = s.right;
  const int b = s.bottom;
  struct Dot {
    int x, y;
    bool lit;
  };
  // The grip is a triangle of dots four pixels apart, counted from the bottom-right corner. The
  // row 3 pixels up holds one dot, the row 7 up two and the row 11 up three; the unlit entries are
  // the places just left of the first two rows.
  const Dot dots[] = {
      {r - 3, b - 3, true},   {r - 7, b - 3, false}, {r - 3, b - 7, true},  {r - 7, b - 7, true},
      {r - 11, b - 7, false}, {r - 3, b - 11, true}, {r - 7, b - 11, true}, {r - 11, b - 11, true},
  };
  for (const Dot& dot : dots) {
    EXPECT_EQ(window_pixel(grip_bar, dot.x, dot.y), dot.lit ? 0x787878u : 0x383838u)
        << dot.x - r << "," << dot.y - b;
  }
  // A bar without the grip style has no dots; one part draws no separator.
  RECT p{};
  GetClientRect(plain_bar, &p);
  // The corner dot's place, lit on the other bar.
  EXPECT_EQ(window_pixel(plain_bar, p.right - 3, p.bottom - 3), 0x383838u);
  EXPECT_EQ(window_pixel(plain_bar, p.right - 1, p.bottom / 2), 0x383838u);
}

TEST_F(DarkFake, BackgroundAndMenuBarInThePalette) {
  // The class has no background brush, so DefWindowProcW would leave WM_ERASEBKGND undone and
  // return 0. The 1 expected below, in dark and in light, therefore comes from the subclass.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DarkFakeMenu";
  RegisterClassW(&wc);
  // The window owns the menu from its creation on and destroys it with itself.
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, 1, L"&File");
  AppendMenuW(menu, MF_STRING, 2, L"&View");
  HWND w = CreateWindowExW(0, L"DarkFakeMenu", L"menu", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, menu,
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  windows_.push_back(w);
  dm::attach(w, {});

  // The background, dark and light.
  RECT client{};
  GetClientRect(w, &client);
  {
    Canvas canvas(client.right, client.bottom);
    EXPECT_EQ(SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc), 0), 1);
    EXPECT_EQ(canvas.at(client.right / 2, client.bottom / 2), 0x383838u);
    dm::set_theme(0);
    EXPECT_EQ(SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc), 0), 1);
    EXPECT_EQ(canvas.at(client.right / 2, client.bottom / 2), GetSysColor(COLOR_BTNFACE));
    dm::set_theme(1);
  }

  // A menu-bar item: the record of the system's item-drawing message.
  struct MenuBarRecord {
    HMENU menu;
    HDC dc;
    DWORD flags;
  };
  // Read by the receiver through the bare pointer in lParam, so the order and types of the fields
  // must stay as they are.
  struct MenuItemRecord {
    DRAWITEMSTRUCT draw;
    MenuBarRecord bar;
    int position;
  };
  struct Case {
    UINT state;
    COLORREF fill;
  };
  for (const Case& c : {Case{ODS_SELECTED, 0x505050}, Case{ODS_HOTLIGHT, 0x505050}, Case{0, 0x383838}}) {
    Canvas canvas(80, 24);
    MenuItemRecord record{};
    record.draw.CtlType = ODT_MENU;
    record.draw.itemState = c.state;
    record.draw.hDC = canvas.dc;
    record.draw.rcItem = {0, 0, 80, 24};
    record.bar = {menu, canvas.dc, 0};
    // Positions count from 0, so 1 is the "View" item whose caption is looked for below.
    record.position = 1;
    EXPECT_EQ(SendMessageW(w, 0x92, 0, reinterpret_cast<LPARAM>(&record)), 1);
    EXPECT_EQ(canvas.at(1, 1), c.fill) << c.state;
    // The item's text in the text colour, somewhere in the middle.
    bool text = false;
    // Smoothed letters blend into the fill, so one pixel of the full text colour is enough. The
    // search keeps to the middle of the 80 by 24 item.
    for (int x = 20; x < 60 && !text; ++x) {
      for (int y = 4; y < 20 && !text; ++y) {
        text = canvas.at(x, y) == 0xFFFFFFu;
      }
    }
    EXPECT_TRUE(text) << c.state;
  }

  // While light the system draws its own menu bar.
  dm::set_theme(0);
  Canvas canvas(80, 24);
  MenuItemRecord record{};
  record.draw.itemState = ODS_SELECTED;
  record.draw.hDC = canvas.dc;
  record.draw.rcItem = {0, 0, 80, 24};
  record.bar = {menu, canvas.dc, 0};
  // 0 means not handled, and the white pixel that the canvas was not filled with a dark colour
  // either.
  EXPECT_EQ(SendMessageW(w, 0x92, 0, reinterpret_cast<LPARAM>(&record)), 0);
  EXPECT_EQ(canvas.at(1, 1), 0xFFFFFFu);
}

// The hook stands in for uxtheme's theme-opening entry point. For the exact class "ScrollBar" it
// changes both arguments, dropping the window to null and asking for "Explorer::ScrollBar"; other
// requests pass through with their own window and class.
TEST_F(DarkFake, ScrollBarThemeRequestsGoToTheExplorerClass) {
  // The entries are checked by index, so the record has to start empty.
  g_fake.nc_opened.clear();
  HWND d = dialog();
  // The handle is just compared, to show that the result of the call beneath is passed back.
  EXPECT_EQ(dd::scrollbar_theme_hook(d, L"ScrollBar"), reinterpret_cast<HTHEME>(static_cast<INT_PTR>(49)));
  dd::scrollbar_theme_hook(d, L"Button");
  dd::scrollbar_theme_hook(d, L"scrollbar");
  ASSERT_EQ(g_fake.nc_opened.size(), 3u);
  EXPECT_EQ(g_fake.nc_opened[0], std::make_pair(HWND{nullptr}, std::wstring(L"Explorer::ScrollBar")));
  EXPECT_EQ(g_fake.nc_opened[1], std::make_pair(d, std::wstring(L"Button")));
  // Only the exact class list is redirected.
  EXPECT_EQ(g_fake.nc_opened[2], std::make_pair(d, std::wstring(L"scrollbar")));
}

TEST_F(DarkFake, CheckBoxesPaintTheirBackgroundAndText) {
  HWND d = dialog();
  HWND check = child(d, L"Button", BS_AUTOCHECKBOX, 10, 10, 200, 24, 0, L"Check");
  HWND disabled = child(d, L"Button", BS_AUTORADIOBUTTON | WS_DISABLED, 10, 40, 200, 24, 0, L"Radio");
  dm::attach(d, {});
  show_and_paint(d);
  for (HWND b : {check, disabled}) {
    RECT r{};
    GetClientRect(b, &r);
    // Near the right end the short captions are long over, so this is the button's background.
    EXPECT_EQ(window_pixel(b, r.right - 2, r.bottom / 2), 0x383838u);
  }
  // Somewhere in the caption: the text colour when enabled, the disabled one when not.
  auto has_colour = [](HWND b, COLORREF colour) {
    RECT r{};
    GetClientRect(b, &r);
    // Goes through the first 120 columns at full height, so the check mark or radio circle is
    // searched as well as the caption. It stops at the first match, as every pixel read fetches
    // the DC again.
    for (int x = 0; x < 120; ++x) {
      for (int y = 0; y < r.bottom; ++y) {
        if (window_pixel(b, x, y) == colour) {
          return true;
        }
      }
    }
    return false;
  };
  EXPECT_TRUE(has_colour(check, 0xFFFFFF));
  EXPECT_TRUE(has_colour(disabled, 0x808080));
  // Rules out a disabled button that is drawn in both colours, such as grey text over white.
  EXPECT_FALSE(has_colour(disabled, 0xFFFFFF));
}

}  // namespace

#else

#include <gtest/gtest.h>

// Elsewhere the report shows one skipped test, so that the missing coverage stays visible.
TEST(DarkFake, WindowsOnly) {
  GTEST_SKIP() << "dark mode exists on Windows only";
}

#endif
