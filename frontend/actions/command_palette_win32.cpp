// The command palette's window: template 10160, an edit that filters and an owner-drawn list of the
// rows of command_palette.cpp. Enter runs the selected row, F2 binds a hotkey to an action, and the
// palette closes when another window is activated (not while one of its own prompts is up).
#include <windows.h>

#include <commctrl.h>
#include <fmt/format.h>
#include <uxtheme.h>
#include <vssym32.h>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/command_palette.h"
#include "frontend/actions/hotkey_dialog.h"
#include "frontend/actions/option_prompt.h"
#include "frontend/actions/palettes.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/resize_anchor.h"
#include "frontend/views/rom_browser.h"
#include "resources/resource.h"

// Both corners are mapped as points from the main window's client area to the screen, because the
// palette is positioned in screen coordinates.
RECT get_palette_rect(std::optional<int> height) {
  RECT client{};
  GetClientRect(g_main_ctx.hwnd, &client);
  const PaletteRect r = get_palette_rect_for(client.right - client.left, client.bottom - client.top, height);
  POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(g_main_ctx.hwnd, nullptr, pts, 2);
  return RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
}

// Hit testing goes straight to DefWindowProcA, and the answers HTLEFT (10) to HTBOTTOMRIGHT (17),
// a contiguous range holding the borders and corners, become HTCLIENT. Other answers pass through
// unchanged.
LRESULT CALLBACK palette_frame_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                             DWORD_PTR) {
  if (msg == WM_NCHITTEST) {
    const LRESULT hit = DefWindowProcA(hwnd, msg, wparam, lparam);
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT ? HTCLIENT : hit;
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, palette_frame_subclass_proc, id);
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

namespace CommandPalette {
namespace {

// The open palette's whole state, chained by pointers: `shown` points into `items`, and option
// rows in `items` point into `option_groups`. Replacing either vector invalidates what points into
// it, so the three are rebuilt together and the list box is refilled straight afterwards.
struct State {
  HWND hwnd = nullptr, hint = nullptr, list = nullptr, edit = nullptr;
  HTHEME button_theme = nullptr;
  bool closing = false;
  bool in_sub_dialog = false;
  std::vector<CommandPaletteItem> items;
  std::vector<const CommandPaletteItem*> shown;
  std::string query;
  std::vector<std::string> action_paths;
  std::vector<OptionGroup> option_groups;
};
State g;

int selection() {
  return static_cast<int>(SendMessageA(g.list, LB_GETCURSEL, 0, 0));
}

// Selects a row and brings it into view; -1 just clears the selection.
void select(int row) {
  SendMessageA(g.list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  if (row < 0) return;
  const int top = static_cast<int>(SendMessageA(g.list, LB_GETTOPINDEX, 0, 0));
  const int row_height = std::max(1, static_cast<int>(SendMessageA(g.list, LB_GETITEMHEIGHT, 0, 0)));
  RECT rc{};
  GetClientRect(g.list, &rc);
  // Counts whole rows only: a 300 pixel list with 14 pixel rows gives 21, so with row 5 on top,
  // rows 5 to 25 count as visible. The lower bound of 1 on the height keeps an error result or 0
  // from reaching this division.
  const int visible = rc.bottom / row_height;
  if (row < top || row >= top + visible) SendMessageA(g.list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
}

void build_items() {
  // The groups must be in `g` before the rows are built, since the rows keep pointers into them; a
  // local vector would leave those pointers dangling.
  g.option_groups = ConfigDialog::get_option_groups();
  g.items = CommandPalette::build_items(g.action_paths, g.option_groups, RomBrowser::get_roms());
}

// Refilters and refills the list box with redrawing switched off, so the intermediate states don't
// flicker. The selection goes back to the first selectable row, so a caller that wants another one
// must set it afterwards.
void refresh_list() {
  g.shown = filter_items(g.items, g.query);
  SendMessageA(g.list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(g.list, LB_RESETCONTENT, 0, 0);
  SendMessageA(g.list, LB_INITSTORAGE, g.shown.size(), 0);
  // The list box gets the row's address in place of a string, and draw_item reads it back as
  // itemData. The rows must therefore stay where they are until the next LB_RESETCONTENT.
  for (const auto* row : g.shown) SendMessageA(g.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  SendMessageA(g.list, LB_SETCURSEL, static_cast<WPARAM>(first_selectable(g.shown)), 0);
  SendMessageA(g.list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(g.list, nullptr, TRUE);
}

void move_selection(int delta) {
  select(step_selection(g.shown, selection(), delta));
}

// SendMessage is synchronous: the window is destroyed by the time this returns, while the rows in
// `g` live on until show() resets them.
void close() {
  SendMessageA(g.hwnd, WM_CLOSE, 0, 0);
}

// Runs the selected row. ROMs and actions close the palette first, so that whatever they open does
// not compete with it for activation; an option keeps it open until its value was really changed.
void on_enter() {
  const CommandPaletteItem* row = enter_target(g.shown, selection());
  if (!row) return;
  switch (row->kind) {
    case CommandPaletteItem::Rom: {
      // Copied because the row belongs to `g`, which a later show() replaces; the code after
      // close() then no longer depends on it.
      const std::string path = row->rom.path;
      close();
      AppActions::load_rom_from_path(std::filesystem::u8path(path));
      break;
    }
    case CommandPaletteItem::Action: {
      const std::string path = row->path;
      const bool has_params = !ActionManager::get_params(path).empty();
      close();
      if (has_params) ParameterPalette::show(path);
      else ActionManager::invoke(path, false, true, {});
      break;
    }
    case CommandPaletteItem::Option: {
      EnableWindow(g.hwnd, FALSE);
      // Set before the prompt appears: its activation deactivates the palette, and without this
      // flag WM_ACTIVATE would post a close and pull the owner away from under the prompt.
      g.in_sub_dialog = true;
      const bool changed = edit_option_value(*row->option, g.hwnd);
      g.in_sub_dialog = false;
      EnableWindow(g.hwnd, TRUE);
      if (changed) {
        ConfigStore::apply_hotkeys();
        Messenger::broadcast(Messenger::Message::config_changed);
        close();
      }
      break;
    }
    case CommandPaletteItem::Header:
      break;
  }
}

// Binds a hotkey to the selected action, then rebuilds the rows so that the new hotkey text shows.
// Rows other than enabled actions only undo the two guards and return.
void on_f2() {
  EnableWindow(g.hwnd, FALSE);
  g.in_sub_dialog = true;
  const int before = selection();
  const CommandPaletteItem* row = enter_target(g.shown, before);
  if (!row || row->kind != CommandPaletteItem::Action) {
    EnableWindow(g.hwnd, TRUE);
    g.in_sub_dialog = false;
    return;
  }
  // Copied because build_items() below destroys the row.
  const std::string path = row->path;
  Hotkey hotkey = g_config.hotkeys[path];
  // The result is not needed: a cancelled dialog leaves `hotkey` equal to the current binding, so
  // the conflict check has nothing new to store.
  show_hotkey_dialog(g_main_ctx.hwnd, fmt::format("Choose a hotkey for {}", row->text), hotkey);
  set_hotkey_with_conflict_check(g_main_ctx.hwnd, path, hotkey, true);
  EnableWindow(g.hwnd, TRUE);
  g.in_sub_dialog = false;
  SetFocus(g.edit);
  build_items();
  refresh_list();
  // Moves on to the next row so that several actions can be bound in a run: row 4 of 10 leads to
  // row 5, while the last row, 9, stays selected. This replaces the selection refresh_list() just
  // made.
  select(before + 1 < static_cast<int>(g.shown.size()) ? before + 1 : before);
}

// Installed on both the edit and the list, so the keys work whichever has the focus. Handled keys
// return at once without DefSubclassProc, since on_enter() or close() may already have destroyed
// this control.
LRESULT CALLBACK input_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
  switch (msg) {
    case WM_GETDLGCODE:
      // Keeps the dialog manager from taking Enter, Escape and the arrow keys for itself.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (wparam) {
        case VK_RETURN: on_enter(); return 0;
        case VK_ESCAPE: close(); return 0;
        case VK_UP: move_selection(-1); return 0;
        case VK_DOWN: move_selection(1); return 0;
        case VK_F2: on_f2(); return 0;
        default: break;
      }
      break;
    case WM_CHAR:
      // The character messages that follow Enter and Escape are swallowed; the key-down has
      // already done the work, and a single-line edit would beep.
      if (wparam == '\r' || wparam == 27) return 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, input_subclass_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

void draw_item(const DRAWITEMSTRUCT& di) {
  // Item -1 stands for an empty list. Changes of focus alone are skipped too.
  if (di.itemID == static_cast<UINT>(-1) || !(di.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return;
  const auto* row = reinterpret_cast<const CommandPaletteItem*>(di.itemData);
  if (!row) return;
  const bool normal = row->kind == CommandPaletteItem::Action   ? row->enabled
                      : row->kind == CommandPaletteItem::Option ? !row->option->get_readonly_reason()
                                                                : true;
  // A click can leave a header or greyed row selected; it is not highlighted, matching
  // enter_target(), which ignores it.
  const bool highlighted = (di.itemState & ODS_SELECTED) && is_selectable(*row);
  const auto& palette = WinDarkMode::get_palette();
  HDC dc = di.hDC;
  RECT rc = di.rcItem;
  FillRect(dc, &rc, highlighted ? GetSysColorBrush(COLOR_HIGHLIGHT) : palette.background_brush);
  SetTextColor(dc, !normal ? GetSysColor(COLOR_GRAYTEXT)
                   : highlighted ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                 : palette.text_color);
  SetBkMode(dc, TRANSPARENT);

  int text_left = 12;
  if (row->kind == CommandPaletteItem::Action && row->activatable && g.button_theme) {
    SIZE size{};
    // Gives the theme's checkbox states: 1 unchecked, 4 unchecked and disabled, 5 checked, 8
    // checked and disabled.
    const int state = (row->active ? 4 : 0) + (normal ? 1 : 4);
    GetThemePartSize(g.button_theme, dc, BP_CHECKBOX, state, nullptr, TS_TRUE, &size);
    RECT box{rc.left + 12, rc.top, rc.left + 12 + size.cx, rc.top + size.cx};
    DrawThemeBackground(g.button_theme, dc, BP_CHECKBOX, state, &box, nullptr);
    text_left = 12 + size.cx + 16;
  }
  if (row->kind == CommandPaletteItem::Header) text_left = 4;

  std::string primary;
  switch (row->kind) {
    case CommandPaletteItem::Header:
    case CommandPaletteItem::Action: primary = row->text; break;
    case CommandPaletteItem::Option: primary = row->option->get_name(); break;
    case CommandPaletteItem::Rom: primary = palette_rom_file_name(row->rom.path); break;
  }
  const UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
  RECT text_rc{rc.left + text_left, rc.top, rc.right - 4, rc.bottom};
  DrawTextA(dc, primary.c_str(), -1, &text_rc, flags);
  const std::string secondary = secondary_text(*row);
  if (!secondary.empty()) DrawTextA(dc, secondary.c_str(), -1, &text_rc, flags | DT_RIGHT);

  if (row->kind == CommandPaletteItem::Header) {
    RECT measure = text_rc;
    // DT_CALCRECT draws nothing and moves the right edge to the end of the text; the rule to the
    // right of the header starts 4 pixels after it.
    DrawTextA(dc, primary.c_str(), -1, &measure, flags | DT_CALCRECT);
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, pen);
    const int y = (rc.top + rc.bottom) / 2;
    MoveToEx(dc, measure.right + 4, y, nullptr);
    LineTo(dc, rc.right, y);
    // The pen must be deselected before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  if (di.itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
}

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      g.hwnd = hwnd;
      g.hint = GetDlgItem(hwnd, IDC_PALETTE_HINT);
      g.edit = GetDlgItem(hwnd, IDC_PALETTE_EDIT);
      g.list = GetDlgItem(hwnd, IDC_PALETTE_LIST);
      g.button_theme = OpenThemeData(hwnd, L"BUTTON");
      g.action_paths = ActionManager::get_actions_matching_filter("*");
      SetWindowLongPtrA(hwnd, GWL_STYLE, GetWindowLongPtrA(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CAPTION));
      SetWindowSubclass(hwnd, palette_frame_subclass_proc, 0, 0);
      using A = ResizeAnchor::Anchor;
      ResizeAnchor::add_anchors(hwnd, {{g.hint, A::Left | A::Right},
                                       {g.edit, A::Left | A::Right},
                                       {g.list, A::Left | A::Right | A::Top | A::Bottom}});
      const RECT r = get_palette_rect();
      // SWP_FRAMECHANGED makes the removal of WS_CAPTION above take effect.
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_FRAMECHANGED);
      build_items();
      refresh_list();
      SetWindowSubclass(g.edit, input_subclass_proc, 0, 0);
      SetWindowSubclass(g.list, input_subclass_proc, 0, 0);
      SetFocus(g.edit);
      // TRUE keeps the cue text visible while the edit has the focus, which it has from the start.
      SendMessageW(g.edit, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"Search actions, options, or ROMs"));
      WinDarkMode::attach(hwnd);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDC_PALETTE_EDIT && HIWORD(wparam) == EN_CHANGE) {
        const int n = GetWindowTextLengthA(g.edit);
        std::string text(static_cast<size_t>(n) + 1, '\0');
        GetWindowTextA(g.edit, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        // A notification without a real change of text must not reset the selection.
        if (text != g.query) {
          g.query = std::move(text);
          refresh_list();
        }
        return TRUE;
      }
      if (LOWORD(wparam) == IDC_PALETTE_LIST && HIWORD(wparam) == LBN_SELCHANGE) {
        // One step up and one down returns to a selectable row, but takes a clicked header or
        // greyed row to the next selectable one below it. Redrawing is off so the detour stays
        // unseen.
        SendMessageA(g.list, WM_SETREDRAW, FALSE, 0);
        move_selection(-1);
        move_selection(1);
        SendMessageA(g.list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(g.list, nullptr, TRUE);
        return TRUE;
      }
      return FALSE;
    // A fixed-height list asks for this before WM_INITDIALOG, so only `hwnd` is used and nothing
    // from `g`. The height scales with the DPI: 14 at 96, 21 at 144.
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      HDC dc = GetDC(hwnd);
      const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
      if (dc) ReleaseDC(hwnd, dc);
      mi->itemHeight = static_cast<UINT>(14 * (dpi / 96.0));
      return TRUE;
    }
    case WM_DRAWITEM:
      draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_CTLCOLORLISTBOX:
      // For this message a dialog procedure returns the brush itself, not TRUE.
      return reinterpret_cast<INT_PTR>(WinDarkMode::get_palette().background_brush);
    case WM_ACTIVATE:
      // Posted, so the window is destroyed after the activation change has finished. `closing`
      // matters because DestroyWindow deactivates the window as well.
      if (LOWORD(wparam) == WA_INACTIVE && !g.closing && !g.in_sub_dialog) PostMessageA(hwnd, WM_CLOSE, 0, 0);
      return FALSE;  // the dialog manager still saves and restores the focus
    case WM_CLOSE:
      g.closing = true;
      // The dialog is modeless, so it ends with DestroyWindow and not EndDialog.
      DestroyWindow(hwnd);
      return TRUE;
    case WM_DESTROY:
      if (g.button_theme) CloseThemeData(g.button_theme);
      g.button_theme = nullptr;
      if (g.hwnd == hwnd) g.hwnd = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void show() {
  // The open palette's list points into the rows about to be rebuilt.
  if (g.hwnd && IsWindow(g.hwnd)) {
    g.closing = true;
    DestroyWindow(g.hwnd);
  }
  // Only after the old window is gone: its WM_DESTROY closes the theme handle kept here. The reset
  // also clears `closing`, without which the new palette would ignore losing activation.
  g = State{};
  HWND hwnd = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_COMMAND_PALETTE), g_main_ctx.hwnd,
                                 dialog_proc, 0);
  if (hwnd) ShowWindow(hwnd, SW_SHOW);
}

HWND__* get_hwnd() {
  return g.hwnd;
}

}  // namespace CommandPalette
