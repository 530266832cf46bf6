// The dark look of child controls: the system's dark theme classes for most, and painting of our
// own, with the palette, for list boxes, tabs, check boxes, radio buttons, group boxes and status
// bars. Every themer can run many times on one control: it replaces its previous subclass and cell,
// so a control carries at most one of each, and going light restores what dark changed.
#include "frontend/views/dark_mode_internal.h"
#include "frontend/views/dark_mode_rules.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace WinDarkMode {

namespace {

// Cells are the per-control reference data of the subclasses; the count lets the tests see that
// none leaks.
std::size_t g_live_cells = 0;

// The caller owns the returned cell until SetWindowSubclass has accepted its pointer; from then on
// the subclass owns it. When that call fails, the caller has to pass the cell to free_cell itself.
template <typename T>
T* new_cell(T value) {
  ++g_live_cells;
  return new T(value);
}

// Must be called with the same T that new_cell used, because the pointer travels as an untyped
// DWORD_PTR in between. Null is accepted and leaves the count alone.
template <typename T>
void free_cell(T* cell) {
  if (cell != nullptr) {
    --g_live_cells;
    delete cell;
  }
}

// Null means that this procedure is not attached to the control or that the lookup failed. T is
// not checked, so it has to match what the themer stored for `proc`; every cell is kept under
// subclass id 0.
template <typename T>
T* cell_of(HWND hwnd, SUBCLASSPROC proc) {
  DWORD_PTR ref = 0;
  return get_window_subclass(hwnd, proc, 0, &ref) ? reinterpret_cast<T*>(ref) : nullptr;
}

// Does nothing when the entry point was not found, so the themers may call it without asking
// whether dark mode is supported.
void allow_dark(HWND hwnd, bool dark) {
  if (const auto allow = entry_points().allow_dark_for_window) {
    allow(hwnd, dark);
  }
}

// Null is a real value here: SetWindowTheme takes it as the order to drop an earlier override and
// return to the control's default theme.
const wchar_t* dark_theme(bool dark) {
  return dark ? L"DarkMode_DarkTheme" : nullptr;
}

// Declared ahead because the table below needs their addresses before the definitions appear.
void theme_list_view(HWND list, bool dark);
void theme_list_box(HWND list, bool dark);
void theme_tab_control(HWND tabs, bool dark);
void theme_button(HWND button, bool dark);
void theme_status_bar(HWND bar, bool dark);

// One row of the dispatch that theme_child walks. A null themer means the class is recognised but
// left alone, which differs from a class without a row: that one gets the generic dark theme.
struct ClassThemer {
  const char* class_name;
  void (*themer)(HWND, bool);
};

// A header is themed through its list view.
constexpr ClassThemer class_themers[] = {
    {"SysHeader32", nullptr},    {"SysListView32", theme_list_view},
    {"ListBox", theme_list_box}, {"SysTabControl32", theme_tab_control},
    {"Button", theme_button},    {"msctls_statusbar32", theme_status_bar},
};

// ---- List views ----

void theme_list_view(HWND list, bool dark) {
  HWND header = ListView_GetHeader(list);
  allow_dark(header, dark);
  // The old subclass goes before its cell is freed, so the procedure can never run with a dangling
  // pointer. Starting from nothing each time also makes repeated dark calls end with one cell.
  if (auto* old = cell_of<COLORREF>(list, list_view_subclass_proc)) {
    RemoveWindowSubclass(list, list_view_subclass_proc, 0);
    free_cell(old);
  }
  COLORREF* cell = nullptr;
  if (dark) {
    // The cell holds the header's text colour. It is attached with 0 and filled in at the end of
    // this function, once the header has its new theme; the subclass reads through the pointer, so
    // it sees the later value.
    cell = new_cell<COLORREF>(0);
    if (!SetWindowSubclass(list, list_view_subclass_proc, 0, reinterpret_cast<DWORD_PTR>(cell))) {
      free_cell(cell);
      cell = nullptr;
    }
    ListView_SetExtendedListViewStyleEx(list, LVS_EX_GRIDLINES, 0);
    SendMessageW(list, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
    SetWindowTheme(header, L"ItemsView", L"Header");
    SetWindowTheme(list, L"ItemsView", nullptr);
  } else {
    SetWindowTheme(header, nullptr, nullptr);
    SetWindowTheme(list, nullptr, nullptr);
  }
  // The list paints its rows with colours stored in the control, which SetWindowTheme does not
  // set, so they are copied from the theme in both directions. A colour that cannot be read leaves
  // the control's present one in place.
  if (HTHEME theme = OpenThemeData(nullptr, L"ItemsView")) {
    COLORREF colour = 0;
    if (SUCCEEDED(GetThemeColor(theme, 0, 0, TMT_TEXTCOLOR, &colour))) {
      ListView_SetTextColor(list, colour);
    }
    if (SUCCEEDED(GetThemeColor(theme, 0, 0, TMT_FILLCOLOR, &colour))) {
      ListView_SetTextBkColor(list, colour);
      ListView_SetBkColor(list, colour);
    }
    CloseThemeData(theme);
  }
  // Only a list whose subclass was really attached still has a cell here. The theme is opened
  // through the header window so that the class names just set on it take part in the lookup.
  if (cell != nullptr) {
    if (HTHEME theme = OpenThemeData(header, L"Header")) {
      GetThemeColor(theme, HP_HEADERITEM, 0, TMT_TEXTCOLOR, cell);
      CloseThemeData(theme);
    }
  }
}

// ---- List boxes ----

constexpr LONG_PTR list_box_edges = WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;

// Keeps the original border bits as the subclass's reference data instead of in a heap cell, so
// there is nothing to free. Dark removes the borders, light puts back exactly those that were
// saved.
void theme_list_box(HWND list, bool dark) {
  const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  // These boxes either have their rows drawn by the owner or hold no item data, so paint_list_box
  // could not reproduce them from the strings; they keep their look entirely.
  if ((style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE | LBS_NODATA)) != 0) {
    return;
  }
  DWORD_PTR saved = 0;
  const bool subclassed = get_window_subclass(list, list_box_subclass_proc, 0, &saved);
  SetWindowTheme(list, dark ? L"DarkMode_Explorer" : nullptr, nullptr);
  const LONG_PTR ex_style = GetWindowLongPtrW(list, GWL_EXSTYLE);
  if (dark) {
    // Saved on the first dark call only. On a second one the borders are already gone, and saving
    // again would overwrite the real bits with zero.
    if (!subclassed) {
      // The two kinds of bits fit in one value because they do not overlap: a box with a client
      // edge (0x200) and WS_BORDER (0x800000) is saved as 0x800200, and the light branch masks
      // each part out again.
      saved = static_cast<DWORD_PTR>((ex_style & list_box_edges) | (style & WS_BORDER));
      if (!SetWindowSubclass(list, list_box_subclass_proc, 0, saved)) {
        return;
      }
    }
    SetWindowLongPtrW(list, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_BORDER));
    SetWindowLongPtrW(list, GWL_EXSTYLE, ex_style & ~list_box_edges);
  } else if (subclassed) {
    RemoveWindowSubclass(list, list_box_subclass_proc, 0);
    const auto bits = static_cast<LONG_PTR>(saved);
    // Takes only the border bits from the saved value and the rest from the current style, so
    // other style changes made while dark survive.
    SetWindowLongPtrW(list, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_BORDER)) | (bits & WS_BORDER));
    SetWindowLongPtrW(list, GWL_EXSTYLE, (ex_style & ~list_box_edges) | (bits & list_box_edges));
  }
  // Windows caches the frame, so changed border bits take effect only after SWP_FRAMECHANGED makes
  // it recalculate the non-client area. The other flags keep size, position, order and activation
  // as they are.
  SetWindowPos(list, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// Multiple-selection boxes are asked item by item, and an LB_ERR answer of -1 counts as not
// selected. For single selection `current` is -1 when nothing is selected, which matches no item.
bool list_item_selected(HWND list, LONG_PTR style, int item, int current) {
  if (style & LBS_NOSEL) {
    return false;
  }
  if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    return SendMessageW(list, LB_GETSEL, item, 0) >= 1;
  }
  return item == current;
}

// Draws the whole client area into a memory bitmap and copies it over in one step, which avoids
// flicker. If the memory DC or bitmap cannot be created, it draws straight to `target`. Serves
// both WM_PAINT and WM_PRINTCLIENT.
void paint_list_box(HWND list, HDC target) {
  const Palette& p = palette();
  RECT client{};
  GetClientRect(list, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  HDC buffer = CreateCompatibleDC(target);
  HBITMAP bitmap = buffer != nullptr ? CreateCompatibleBitmap(target, width, height) : nullptr;
  HGDIOBJ old_bitmap = nullptr;
  HDC dc = target;
  if (buffer != nullptr && bitmap != nullptr) {
    old_bitmap = SelectObject(buffer, bitmap);
    dc = buffer;
  }

  // Taken after the bitmap is selected, so the RestoreDC below undoes font, colours and clipping
  // but keeps the bitmap for the copy. It also leaves `target` as it was when there is no buffer.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, client.left, client.top, client.right, client.bottom);
  FillRect(dc, &client, p.control_brush);

  const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  const LONG_PTR ex_style = GetWindowLongPtrW(list, GWL_EXSTYLE);
  const bool enabled = IsWindowEnabled(list);
  const bool focused = GetFocus() == list;
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  const int current = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  const int caret = static_cast<int>(SendMessageW(list, LB_GETCARETINDEX, 0, 0));
  const bool hide_focus = (SendMessageW(list, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
  if (auto font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0))) {
    SelectObject(dc, font);
  }
  SetBkMode(dc, TRANSPARENT);
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (style & LBS_USETABSTOPS) {
    format |= DT_EXPANDTABS;
  }
  if (ex_style & WS_EX_RTLREADING) {
    format |= DT_RTLREADING;
  }

  // Starts at the first visible row, so the cost depends on what is on screen and not on the
  // length of the list.
  const int top = static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
  for (int item = top; item >= 0 && item < count; ++item) {
    RECT r{};
    if (SendMessageW(list, LB_GETITEMRECT, item, reinterpret_cast<LPARAM>(&r)) == LB_ERR) {
      break;
    }
    // Items run downwards, or in a multi-column box down and then into the next column to the
    // right. The first one past the bottom, or past the right edge, therefore ends the loop; with
    // a client 100 high, a row whose top is 100 is already outside.
    if ((style & LBS_MULTICOLUMN) ? r.left >= client.right : r.top >= client.bottom) {
      break;
    }
    RECT visible{};
    // An item that merely misses the client area is skipped without ending the loop, since later
    // ones may still be visible.
    if (!IntersectRect(&visible, &r, &client)) {
      continue;
    }
    const bool selected = list_item_selected(list, style, item, current);
    FillRect(dc, &r, selected ? p.highlight_brush : p.control_brush);
    SetTextColor(dc, enabled ? p.text_color : p.disabled_text_color);
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, item, 0);
    if (length > 0) {
      // One more character than the reported length, because LB_GETTEXT also writes a terminating
      // null. The reported length may exceed the real one, so drawing uses the count that
      // LB_GETTEXT returns.
      std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
      const LRESULT got = SendMessageW(list, LB_GETTEXT, item, reinterpret_cast<LPARAM>(text.data()));
      if (got > 0) {
        RECT text_rect = r;
        text_rect.left += 2;
        DrawTextW(dc, text.c_str(), static_cast<int>(got), &text_rect, format);
      }
    }
    // The caret item is not always the selected one, for example in a multiple-selection box, so
    // it is tested separately from `selected`.
    if (focused && enabled && item == caret && !hide_focus) {
      DrawFocusRect(dc, &r);
    }
  }

  RestoreDC(dc, saved);
  // The bitmap has to be deselected before it is deleted, since GDI does not delete a bitmap that
  // is still selected into a DC.
  if (dc == buffer) {
    BitBlt(target, 0, 0, width, height, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, old_bitmap);
  }
  if (bitmap != nullptr) {
    DeleteObject(bitmap);
  }
  if (buffer != nullptr) {
    DeleteDC(buffer);
  }
}

// Messages after which the list box shows something else; the list-box queries that the painting
// itself sends are left out so that painting never schedules another paint.
bool list_box_message_changes_view(HWND list, UINT message) {
  switch (message) {
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SETFONT:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_TIMER:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_UPDATEUISTATE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      return true;
    case WM_MOUSEMOVE:
      // Moving the mouse changes the selection only while a button drag holds the capture; plain
      // hovering needs no repaint.
      return GetCapture() == list;
    case LB_GETSEL:
    case LB_GETCURSEL:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETCOUNT:
    case LB_GETTOPINDEX:
    case LB_GETITEMRECT:
    case LB_GETCARETINDEX:
      return false;
    default:
      // Any other list-box message counts as a change, which at worst costs one extra paint. A
      // query newly sent from paint_list_box must join the false cases above, or each paint would
      // invalidate the box again without end.
      return message >= LB_ADDSTRING && message <= LB_GETLISTBOXINFO;
  }
}

// ---- Tab controls ----

void theme_tab_control(HWND tabs, bool dark) {
  SetWindowTheme(tabs, dark_theme(dark), nullptr);
  const LONG_PTR style = GetWindowLongPtrW(tabs, GWL_STYLE);
  if (dark) {
    // This style bit is also the switch tab_subclass_proc looks at: without it, erasing and
    // painting go to the control's own code.
    SetWindowLongPtrW(tabs, GWL_STYLE, style | TCS_OWNERDRAWFIXED);
    RECT first{};
    // The size is worked out from the first tab alone, so a control without tabs yet keeps its
    // size, as it does when the rule returns nothing.
    if (TabCtrl_GetItemCount(tabs) > 0 && TabCtrl_GetItemRect(tabs, 0, &first)) {
      if (const auto size = rules::tab_min_size(first.right - first.left, first.bottom - first.top)) {
        TabCtrl_SetItemSize(tabs, size->width, size->height);
      }
    }
  } else {
    SetWindowLongPtrW(tabs, GWL_STYLE, style & ~static_cast<LONG_PTR>(TCS_OWNERDRAWFIXED));
  }
  if (auto* old = cell_of<int>(tabs, tab_subclass_proc)) {
    RemoveWindowSubclass(tabs, tab_subclass_proc, 0);
    free_cell(old);
  }
  if (dark) {
    // The cell holds the index of the tab under the mouse, -1 for none. Every theming starts with
    // a fresh one, so a highlight does not carry over.
    int* cell = new_cell(-1);
    if (!SetWindowSubclass(tabs, tab_subclass_proc, 0, reinterpret_cast<DWORD_PTR>(cell))) {
      free_cell(cell);
    }
  }
  InvalidateRect(tabs, nullptr, TRUE);
}

// Draws only tabs that touch the update rectangle, which is why a hover change can invalidate just
// two of them. The selected fill wins over the hot one when a tab is both.
void paint_tabs(HWND tabs, int hot) {
  const Palette& p = palette();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(tabs, &ps);
  if (dc == nullptr) {
    return;
  }
  FillRect(dc, &ps.rcPaint, p.background_brush);
  const int count = TabCtrl_GetItemCount(tabs);
  const int selected = TabCtrl_GetCurSel(tabs);
  auto font = reinterpret_cast<HFONT>(SendMessageW(tabs, WM_GETFONT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r{};
    RECT overlap{};
    if (!TabCtrl_GetItemRect(tabs, i, &r) || !IntersectRect(&overlap, &r, &ps.rcPaint)) {
      continue;
    }
    HBRUSH fill = i == selected ? p.highlight_brush : i == hot ? p.hot_brush : p.background_brush;
    HPEN pen = CreatePen(PS_SOLID, 1, p.hot_color);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, fill);
    RoundRect(dc, r.left, r.top, r.right, r.bottom, 6, 6);
    // Squares off the two lower corners so the tab looks joined to its page. For a tab from y 0 to
    // 24 this covers 18 to 24 and wipes the outline there, so the lines after it redraw the sides
    // and the bottom edge.
    const RECT square{r.left, r.bottom - 6, r.right, r.bottom};
    FillRect(dc, &square, fill);
    MoveToEx(dc, r.left, r.top + 3, nullptr);
    LineTo(dc, r.left, r.bottom);
    MoveToEx(dc, r.right - 1, r.top + 3, nullptr);
    LineTo(dc, r.right - 1, r.bottom);
    MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    LineTo(dc, r.right, r.bottom - 1);
    // The old objects go back in before the pen is deleted, because GDI refuses to delete a
    // selected pen. The fill brush belongs to the palette and must not be deleted here.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);

    char text[256] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof(text) - 1;
    SendMessageA(tabs, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, p.text_color);
    HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
    DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (font != nullptr) {
      SelectObject(dc, old_font);
    }
  }
  EndPaint(tabs, &ps);
}

// Accepts -1, so callers can pass the old and new hot index without checking. No erase is
// requested because paint_tabs fills the background itself.
void invalidate_tab(HWND tabs, int index) {
  RECT r{};
  if (index >= 0 && TabCtrl_GetItemRect(tabs, index, &r)) {
    InvalidateRect(tabs, &r, FALSE);
  }
}

// Windows sends WM_MOUSELEAVE once per request, so this must be called again after each leave or a
// hot control would stay highlighted.
void track_leave(HWND hwnd) {
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
  TrackMouseEvent(&track);
}

// ---- Buttons ----

LONG_PTR button_type(HWND button) {
  return GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK;
}

// Covers the button kinds that paint_check_radio draws. Push buttons and the rest return false and
// rely on the system's dark theme.
bool is_check_or_radio(LONG_PTR type) {
  switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// Splits by button type into three ways: group boxes get a subclass without a cell, check boxes
// and radio buttons get one with a hover cell, and everything else only changes theme class.
void theme_button(HWND button, bool dark) {
  const LONG_PTR type = button_type(button);
  if (type == BS_GROUPBOX) {
    if (dark) {
      // Attaching the same procedure and id again only updates the existing entry, so repeated
      // dark calls do not stack subclasses.
      SetWindowSubclass(button, group_box_subclass_proc, 0, 0);
    } else {
      RemoveWindowSubclass(button, group_box_subclass_proc, 0);
    }
    return;
  }
  if (!is_check_or_radio(type)) {
    SetWindowTheme(button, dark_theme(dark), nullptr);
    return;
  }
  if (auto* old = cell_of<BYTE>(button, check_radio_subclass_proc)) {
    RemoveWindowSubclass(button, check_radio_subclass_proc, 0);
    free_cell(old);
  }
  SetWindowTheme(button, dark_theme(dark), nullptr);
  if (dark) {
    // The cell is the hover flag, 0 or 1, which the subclass procedure hands to paint_check_radio.
    BYTE* cell = new_cell<BYTE>(0);
    if (!SetWindowSubclass(button, check_radio_subclass_proc, 0, reinterpret_cast<DWORD_PTR>(cell))) {
      free_cell(cell);
    }
  }
  InvalidateRect(button, nullptr, TRUE);
}

// Takes the glyph from the visual style but draws the label itself, since the themed control would
// not use the palette's text colour.
void paint_check_radio(HWND button, bool hot) {
  const Palette& p = palette();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(button, &ps);
  if (dc == nullptr) {
    return;
  }
  RECT client{};
  GetClientRect(button, &client);
  FillRect(dc, &client, p.background_brush);

  const LONG_PTR type = button_type(button);
  const int check = static_cast<int>(SendMessageW(button, BM_GETCHECK, 0, 0));
  const bool enabled = IsWindowEnabled(button);
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  const int state = rules::check_radio_state(radio, check, enabled, hot);

  const int menu_check = GetSystemMetrics(SM_CYMENUCHECK);
  // The menu check size is the fallback when the theme cannot report the glyph's size; it also
  // sets where the label starts.
  SIZE glyph{menu_check, menu_check};
  if (HTHEME theme = OpenThemeData(button, L"BUTTON")) {
    const int part = radio ? BP_RADIOBUTTON : BP_CHECKBOX;
    SIZE drawn{};
    if (SUCCEEDED(GetThemePartSize(theme, dc, part, state, nullptr, TS_DRAW, &drawn))) {
      glyph = drawn;
    }
    // Centres the glyph vertically: in a client 20 high, a glyph of 13 starts at (20 - 13) / 2 =
    // 3.
    const int top = client.top + (client.bottom - client.top - glyph.cy) / 2;
    RECT glyph_rect{client.left, top, client.left + glyph.cx, top + glyph.cy};
    DrawThemeBackground(theme, dc, part, state, &glyph_rect, nullptr);
    CloseThemeData(theme);
  }

  char text[256] = {};
  GetWindowTextA(button, text, sizeof(text));
  if (text[0] != '\0') {
    RECT text_rect{client.left + glyph.cx + 4, client.top, client.right, client.bottom};
    auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
    HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, enabled ? p.text_color : p.disabled_text_color);
    SetBkMode(dc, TRANSPARENT);
    // Without DT_NOPREFIX an ampersand marks the access key, so "&Save" shows an underlined S,
    // unlike the tab and status-bar texts, where it is drawn literally.
    DrawTextA(dc, text, -1, &text_rect, DT_VCENTER | DT_SINGLELINE);
    if (font != nullptr) {
      SelectObject(dc, old_font);
    }
  }
  EndPaint(button, &ps);
}

// Measures the caption first, then draws the full frame, and last clears a gap in the top line for
// the text. The order matters: the gap would be drawn over if the frame came later.
void paint_group_box(HWND box) {
  const Palette& p = palette();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(box, &ps);
  if (dc == nullptr) {
    return;
  }
  RECT r{};
  GetClientRect(box, &r);
  auto font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  char caption[256] = {};
  const int length = GetWindowTextA(box, caption, sizeof(caption));
  SIZE extent{};
  GetTextExtentPoint32A(dc, caption, length, &extent);

  FillRect(dc, &r, p.background_brush);
  HPEN pen = CreatePen(PS_SOLID, 1, p.group_frame_color);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  // The hollow brush makes Rectangle draw the outline only.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // The frame's top runs through the middle of the caption line: with a text height of 16 it lies
  // at y 8.
  Rectangle(dc, r.left, r.top + metrics.tmHeight / 2, r.right, r.bottom);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);

  if (length > 0) {
    // The gap is 4 pixels wider than the text on either side. A caption 40 wide is drawn from 9 to
    // 49 and the gap runs from 5 to 53.
    const RECT gap{r.left + 5, r.top, r.left + extent.cx + 13, r.top + metrics.tmHeight};
    FillRect(dc, &gap, p.background_brush);
    RECT text_rect{r.left + 9, r.top, r.left + extent.cx + 9, r.top + metrics.tmHeight};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, p.text_color);
    DrawTextA(dc, caption, length, &text_rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (font != nullptr) {
    SelectObject(dc, old_font);
  }
  EndPaint(box, &ps);
}

// ---- Status bars ----

void theme_status_bar(HWND bar, bool dark) {
  if (dark) {
    SetWindowTheme(bar, L"", L"");
    SetWindowSubclass(bar, status_bar_subclass_proc, 0, 0);
  } else {
    RemoveWindowSubclass(bar, status_bar_subclass_proc, 0);
    SetWindowTheme(bar, nullptr, nullptr);
  }
}

// Fetches parts, borders, icons and texts from the control at each paint and keeps nothing between
// paints, so changes to the parts need no handling here.
void paint_status_bar(HWND bar) {
  const Palette& p = palette();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(bar, &ps);
  if (dc == nullptr) {
    return;
  }
  RECT client{};
  GetClientRect(bar, &client);
  FillRect(dc, &client, p.background_brush);

  const int parts = static_cast<int>(SendMessageW(bar, SB_GETPARTS, 0, 0));
  int borders[3] = {};
  SendMessageW(bar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
  // SB_GETBORDERS fills in three widths: the horizontal border, the vertical border and the space
  // between parts. The vertical one is not used here.
  const int border = borders[0];
  const int spacing = borders[2];

  HPEN separator = CreatePen(PS_SOLID, 1, p.status_separator_color);
  HGDIOBJ old_pen = SelectObject(dc, separator);
  auto font = reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, p.text_color);

  HPEN top_line = CreatePen(PS_SOLID, 1, p.status_top_line_color);
  SelectObject(dc, top_line);
  MoveToEx(dc, client.left, client.top, nullptr);
  LineTo(dc, client.right, client.top);
  // Selecting the separator pen again frees the top-line pen for deletion and readies the DC for
  // the loop. `old_pen` still holds the DC's original pen for the end.
  SelectObject(dc, separator);
  DeleteObject(top_line);

  for (int i = 0; i < parts; ++i) {
    RECT r{};
    RECT overlap{};
    if (!SendMessageW(bar, SB_GETRECT, i, reinterpret_cast<LPARAM>(&r)) ||
        !IntersectRect(&overlap, &r, &ps.rcPaint)) {
      continue;
    }
    FillRect(dc, &r, p.background_brush);
    // A separator stands at the right edge of each part but the last, so three parts get two
    // lines.
    if (i < parts - 1) {
      MoveToEx(dc, r.right - 1, r.top + 2, nullptr);
      LineTo(dc, r.right - 1, r.bottom - 2);
    }
    RECT text_rect = r;
    text_rect.left += border;
    if (auto icon = reinterpret_cast<HICON>(SendMessageW(bar, SB_GETICON, i, 0))) {
      const int side = GetSystemMetrics(SM_CYSMICON);
      const int top = text_rect.top + (text_rect.bottom - text_rect.top - side) / 2;
      DrawIconEx(dc, text_rect.left, top, icon, side, side, 0, nullptr, DI_NORMAL);
      // Moves the text past the icon. With a border of 2, an icon of 16 and a spacing of 2, the
      // text starts 20 pixels into the part.
      text_rect.left += side + spacing;
    }
    // The low word of the answer is the length; the high word carries the drawing type and has to
    // be cut off. The buffer below has one more character for the terminating null.
    const int length = LOWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, i, 0));
    if (length > 0) {
      std::string text(static_cast<std::size_t>(length) + 1, '\0');
      SendMessageA(bar, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(text.data()));
      text_rect.right -= border;
      DrawTextA(dc, text.c_str(), length, &text_rect,
                DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
  }

  if (GetWindowLongPtrW(bar, GWL_STYLE) & SBARS_SIZEGRIP) {
    HBRUSH grip = CreateSolidBrush(p.size_grip_color);
    const int r = client.right;
    const int b = client.bottom;
    const RECT dots[] = {
        {r - 4, b - 4, r - 2, b - 2},   {r - 4, b - 8, r - 2, b - 6},   {r - 8, b - 8, r - 6, b - 6},
        {r - 4, b - 12, r - 2, b - 10}, {r - 8, b - 12, r - 6, b - 10}, {r - 12, b - 12, r - 10, b - 10},
    };
    for (const RECT& dot : dots) {
      FillRect(dc, &dot, grip);
    }
    DeleteObject(grip);
  }

  if (font != nullptr) {
    SelectObject(dc, old_font);
  }
  SelectObject(dc, old_pen);
  DeleteObject(separator);
  EndPaint(bar, &ps);
}

}  // namespace

std::size_t live_cells() {
  return g_live_cells;
}

// The import slot of SetWindowSubclass holds its address inside comctl32 (the function's own
// address here would be this program's import thunk).
extern "C" void* __imp_SetWindowSubclass;

bool get_window_subclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* data) {
  using Fn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
  // Looked up once, at the first call, and the outcome is kept even when it is null, so a failed
  // search makes every later call return false.
  static const Fn fn = [] {
    HMODULE comctl32 = nullptr;
    // Finds the module by an address inside it, so the lookup lands in the very comctl32 that the
    // program is bound to, even if another version is loaded as well. The reference count stays
    // untouched, so nothing has to be released.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(__imp_SetWindowSubclass), &comctl32)) {
      return Fn{nullptr};
    }
    FARPROC found = GetProcAddress(comctl32, "GetWindowSubclass");
    // The export by ordinal is tried when the name is not found.
    if (found == nullptr) {
      found = GetProcAddress(comctl32, MAKEINTRESOURCEA(411));
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
  }();
  return fn != nullptr && fn(hwnd, proc, id, data);
}

// Excluded children are left before anything is changed on them. The others are allowed dark first
// and then matched by exact class name against the table; the first match ends the search.
void theme_child(HWND child, bool dark, const std::vector<HWND>& excluded) {
  // Longer class names are cut to 31 characters, which cannot cause a false match because the
  // longest name in the table has 18.
  char class_name[32] = {};
  GetClassNameA(child, class_name, sizeof(class_name));
  if (std::find(excluded.begin(), excluded.end(), child) != excluded.end()) {
    return;
  }
  allow_dark(child, dark);
  for (const ClassThemer& row : class_themers) {
    if (std::strcmp(class_name, row.class_name) == 0) {
      if (row.themer != nullptr) {
        row.themer(child, dark);
      }
      return;
    }
  }
  SetWindowTheme(child, dark_theme(dark), nullptr);
}

BOOL CALLBACK enum_child_proc(HWND child, LPARAM param) {
  const auto* args = reinterpret_cast<const ChildThemeArgs*>(param);
  theme_child(child, args->dark, *args->excluded);
  // TRUE keeps the enumeration going to the next child.
  return TRUE;
}

// The header sends its custom-draw notifications to its parent, the list view, so its text colour
// is set here and not in a subclass of the header.
LRESULT CALLBACK list_view_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                         DWORD_PTR data) {
  auto* cell = reinterpret_cast<COLORREF*>(data);
  if (message == WM_NOTIFY && lparam != 0 && reinterpret_cast<const NMHDR*>(lparam)->code == NM_CUSTOMDRAW) {
    auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lparam);
    if (draw->dwDrawStage == CDDS_PREPAINT) {
      // Asks the header to notify again for each item; without this answer the item stage below
      // would never arrive.
      return CDRF_NOTIFYITEMDRAW;
    }
    if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
      SetTextColor(draw->hdc, *cell);
      return CDRF_DODEFAULT;
    }
  } else if (message == WM_NCDESTROY) {
    // Last message the window gets: the subclass is removed and the cell freed here, because no
    // themer will run for this control again. DefSubclassProc may still be called afterwards, but
    // `cell` must not be used.
    RemoveWindowSubclass(hwnd, list_view_subclass_proc, 0);
    free_cell(cell);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// Takes over painting and erasing completely and lets the control handle the rest first. Only then
// is the box invalidated, so the paint shows the new selection, scroll position or contents.
LRESULT CALLBACK list_box_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      if (HDC dc = BeginPaint(hwnd, &ps)) {
        paint_list_box(hwnd, dc);
        EndPaint(hwnd, &ps);
      }
      return 0;
    }
    case WM_PRINTCLIENT:
      paint_list_box(hwnd, reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased; paint_list_box fills the whole client area, and erasing
      // before it would only flicker.
      return 1;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, list_box_subclass_proc, 0);
      // Returns directly so that the window being destroyed is not examined or invalidated below.
      return DefSubclassProc(hwnd, message, wparam, lparam);
    default:
      break;
  }
  const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
  if (list_box_message_changes_view(hwnd, message)) {
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  return result;
}

LRESULT CALLBACK tab_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR data) {
  int* hot = reinterpret_cast<int*>(data);
  // Read for each message, since the style can change while the subclass is attached.
  const bool owner_drawn = (GetWindowLongPtrW(hwnd, GWL_STYLE) & TCS_OWNERDRAWFIXED) != 0;
  switch (message) {
    case WM_ERASEBKGND:
      if (!owner_drawn) {
        break;
      }
      {
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, palette().background_brush);
      }
      return 1;
    case WM_PAINT:
      if (!owner_drawn) {
        break;
      }
      paint_tabs(hwnd, *hot);
      return 0;
    case WM_MOUSEMOVE: {
      TCHITTESTINFO hit{};
      // The casts to short keep the sign: while the mouse is captured it may lie left of or above
      // the control, and 0xFFFE has to become -2, not 65534.
      hit.pt = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      const int index = TabCtrl_HitTest(hwnd, &hit);
      // A hit outside all tabs gives -1, the same value as no hot tab, so moving over empty space
      // causes no work. A change repaints just the tab left and the tab entered.
      if (index != *hot) {
        const int previous = *hot;
        *hot = index;
        track_leave(hwnd);
        invalidate_tab(hwnd, previous);
        invalidate_tab(hwnd, index);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      if (*hot >= 0) {
        invalidate_tab(hwnd, *hot);
        *hot = -1;
      }
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, tab_subclass_proc, 0);
      free_cell(hot);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK check_radio_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR data) {
  BYTE* hot = reinterpret_cast<BYTE*>(data);
  switch (message) {
    case WM_PAINT:
      paint_check_radio(hwnd, *hot != 0);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
      // Only the first move after entering asks for the leave message and repaints; later moves
      // find the flag set.
      if (*hot == 0) {
        *hot = 1;
        track_leave(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      *hot = 0;
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, check_radio_subclass_proc, 0);
      free_cell(hot);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// Only painting is replaced. Reference data is unused, so destruction needs to do no more than
// remove the subclass.
LRESULT CALLBACK group_box_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                         DWORD_PTR) {
  if (message == WM_PAINT) {
    paint_group_box(hwnd);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, group_box_subclass_proc, 0);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK status_bar_subclass_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                          DWORD_PTR) {
  switch (message) {
    case WM_PAINT:
      paint_status_bar(hwnd);
      return 0;
    // The paint handler fills the client area itself, so the default erase is skipped to avoid a
    // light flash.
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, status_bar_subclass_proc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace WinDarkMode
