// The piano roll's window: dialog 10005 with a virtual list of the samples, the stick, the History
// list and a status text. It translates the controls' messages into the model's calls and carries out
// the model's View requests; the decisions are in piano_roll_model.cpp.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/actions/action_menu.h"
#include "frontend/core_utils.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/piano_roll.h"
#include "frontend/views/piano_roll_model.h"
#include "frontend/views/resize_anchor.h"
#include "plugins/input/joystick_control.h"

namespace PianoRoll {

namespace {

struct Window {
  HWND hwnd = nullptr;
  HWND lv_hwnd = nullptr;
  HWND joy_hwnd = nullptr;
  HWND hist_hwnd = nullptr;
  HWND status_hwnd = nullptr;
  // Redrawing suspended: the rows to redraw when it resumes (all of them past a few hundred).
  int suspended = 0;
  std::vector<int> pending_rows;
  bool pending_all = false;
  // The model sets the selection: the list's notifications wait for the end.
  bool setting_selection = false;
  // The dialog's window procedure behind the front one that answers the list's display requests.
  WNDPROC dialog_proc_behind = nullptr;
  // A recording's new rows waiting to reach the list, -1 when none wait; the scroll asked meanwhile.
  int64_t pending_count = -1;
  bool count_posted = false;  // the message that gives them is on its way
  bool count_timer = false;   // the timer that gives them if no sample follows runs
  std::optional<size_t> pending_scroll;
  std::chrono::steady_clock::time_point last_count{};
};

Window g_win;

constexpr UINT_PTR list_subclass_id = 0x5052;  // "PR"
constexpr size_t max_pending_rows = 256;
// A change of the row count redraws the list's scroll bars, which costs far more than the sample that
// caused it, and the emulation thread waits for the hop that reports the sample. So the rows a
// recording appends reach the list at most once in a period, and then right after the hop of a
// sample has returned (a message to the window, which runs before the next sample comes); when the
// samples stop, a timer gives the last ones.
constexpr UINT_PTR count_timer_id = 0x5053;
constexpr UINT count_message = WM_APP + 0x50;
constexpr std::chrono::milliseconds count_period{100};
constexpr std::chrono::milliseconds count_timer_slack{50};

std::shared_ptr<spdlog::logger> log() {
  return Loggers::view_or_default();
}

HWND create_child(const wchar_t* cls, const wchar_t* text, DWORD style, DWORD ex_style, int x, int y, int w,
                  int h, HWND parent, int id = 0) {
  return CreateWindowExW(ex_style, cls, text, style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

std::vector<size_t> list_selection(HWND list) {
  std::vector<size_t> rows;
  int row = -1;
  while ((row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) !=
         -1) {
    rows.push_back(static_cast<size_t>(row));
  }
  return rows;
}

void redraw_rows_now(int from, int to) {
  SendMessageW(g_win.lv_hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
}

// ---- The row count ----

void apply_count(size_t count, LPARAM flags) {
  SendMessageW(g_win.lv_hwnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), flags);
  g_win.last_count = std::chrono::steady_clock::now();
}

// Forgets the rows that wait (given, replaced by another count, or the list emptied).
void drop_count() {
  if (std::exchange(g_win.count_timer, false)) KillTimer(g_win.hwnd, count_timer_id);
  g_win.count_posted = false;
  g_win.pending_count = -1;
}

// Gives the list the rows that wait, then the scroll that waited for them.
void flush_count() {
  const int64_t count = g_win.pending_count;
  drop_count();
  if (count < 0) return;
  apply_count(static_cast<size_t>(count), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
  if (const auto row = std::exchange(g_win.pending_scroll, std::nullopt)) {
    SendMessageW(g_win.lv_hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*row), FALSE);
  }
}

void set_row_count(size_t count, bool scroll, bool unchanged_before) {
  // Only rows after the old ones change: they can wait. While redrawing is suspended a count costs
  // nothing, and the new rows are drawn with the rest when it resumes.
  if (unchanged_before && !scroll && g_win.suspended == 0) {
    g_win.pending_count = static_cast<int64_t>(count);
    const auto since = std::chrono::steady_clock::now() - g_win.last_count;
    if (since >= count_period) {
      if (!std::exchange(g_win.count_posted, true)) PostMessageW(g_win.hwnd, count_message, 0, 0);
    } else if (!std::exchange(g_win.count_timer, true)) {
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(count_period - since + count_timer_slack);
      SetTimer(g_win.hwnd, count_timer_id, static_cast<UINT>(wait.count()), nullptr);
    }
    return;
  }
  drop_count();
  const LPARAM flags = (scroll ? 0 : LVSICF_NOSCROLL) | (unchanged_before ? LVSICF_NOINVALIDATEALL : 0);
  apply_count(count, flags);
  if (const auto row = std::exchange(g_win.pending_scroll, std::nullopt)) {
    SendMessageW(g_win.lv_hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*row), FALSE);
  }
}

// ---- The View ----

void set_redraw(bool on) {
  if (!on) {
    if (g_win.suspended++ == 0) SendMessageW(g_win.lv_hwnd, WM_SETREDRAW, FALSE, 0);
    return;
  }
  if (g_win.suspended == 0 || --g_win.suspended != 0) return;
  SendMessageW(g_win.lv_hwnd, WM_SETREDRAW, TRUE, 0);
  // Invalidations made while redrawing was off were dropped: the touched rows are drawn now.
  if (g_win.pending_all) {
    InvalidateRect(g_win.lv_hwnd, nullptr, FALSE);
  } else {
    for (int row : g_win.pending_rows) redraw_rows_now(row, row);
  }
  g_win.pending_rows.clear();
  g_win.pending_all = false;
}

void redraw_row(size_t row) {
  if (g_win.suspended > 0) {
    if (g_win.pending_rows.size() >= max_pending_rows) {
      g_win.pending_all = true;
    } else {
      g_win.pending_rows.push_back(static_cast<int>(row));
    }
    return;
  }
  SendMessageW(g_win.lv_hwnd, LVM_UPDATE, static_cast<WPARAM>(row), 0);
}

void redraw_all() {
  if (g_win.suspended > 0) {
    g_win.pending_all = true;
    return;
  }
  InvalidateRect(g_win.lv_hwnd, nullptr, FALSE);
}

void set_selection(const std::vector<size_t>& rows) {
  flush_count();
  g_win.setting_selection = true;
  set_list_view_selection(g_win.lv_hwnd, rows);
  g_win.setting_selection = false;
  on_selection_changed(list_selection(g_win.lv_hwnd));
}

void set_history(size_t count, size_t index) {
  HWND list = g_win.hist_hwnd;
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < count; ++i) {
    const std::wstring text = L"Snapshot " + std::to_wstring(i + 1);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void set_joystick(bool enabled, std::optional<std::pair<int, int>> position) {
  EnableWindow(g_win.joy_hwnd, enabled);
  JoystickControlState* state = joystick_state(g_win.joy_hwnd);
  if (!position || state == nullptr) return;
  if (position->first == state->drawn_x && position->second == state->drawn_y && position->first == state->x &&
      position->second == state->y) {
    return;
  }
  state->x = position->first;
  state->y = position->second;
  InvalidateRect(g_win.joy_hwnd, nullptr, FALSE);
}

View make_view() {
  View v;
  v.set_row_count = set_row_count;
  // The rows the list shows once the waiting ones have reached it.
  v.row_count = [] {
    return g_win.pending_count >= 0
               ? static_cast<size_t>(g_win.pending_count)
               : static_cast<size_t>(SendMessageW(g_win.lv_hwnd, LVM_GETITEMCOUNT, 0, 0));
  };
  v.redraw_row = redraw_row;
  v.redraw_all = redraw_all;
  v.clear_rows = [] {
    drop_count();
    g_win.pending_scroll.reset();
    SendMessageW(g_win.lv_hwnd, LVM_DELETEALLITEMS, 0, 0);
  };
  v.set_redraw = set_redraw;
  v.set_selection = set_selection;
  // A row that is still waiting is scrolled to when it reaches the list; the last request wins.
  v.scroll_into_view = [](size_t row) {
    if (g_win.pending_count >= 0) {
      g_win.pending_scroll = row;
      return;
    }
    SendMessageW(g_win.lv_hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  };
  v.set_history = set_history;
  v.set_title = [](const std::string& title) { SetWindowTextW(g_win.hwnd, string_to_wstring(title).c_str()); };
  v.set_status_text = [](const std::string& text) {
    SetWindowTextW(g_win.status_hwnd, string_to_wstring(text).c_str());
  };
  v.set_joystick = set_joystick;
  v.show_error = [](CoreResult result) { CoreUtils::show_error_dialog_for_result(result, g_win.hwnd); };
  return v;
}

// ---- The list ----

template <typename Info>
void fill_cell(Info* info) {
  auto& item = info->item;
  const PianoRollContext& ctx = context();
  if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= ctx.inputs.size()) {
    log()->info("[PianoRoll] iItem out of range");
    return;
  }
  const auto row = static_cast<size_t>(item.iItem);
  if (item.iSubItem == 0) {
    if (item.mask & LVIF_IMAGE) item.iImage = cell_image(row, current_sample(), ctx.seek_savestate_frames);
    return;
  }
  if (!(item.mask & LVIF_TEXT) || item.pszText == nullptr || item.cchTextMax <= 0) return;
  // The list asks for every cell it draws: the text is made without allocating. It is ASCII, so the
  // wide form is the same characters widened.
  const auto capacity = static_cast<size_t>(item.cchTextMax);
  if constexpr (sizeof(item.pszText[0]) == 1) {
    write_cell_text(ctx.inputs[row].value, row, item.iSubItem, item.pszText, capacity);
  } else {
    char text[cell_text_max];
    const size_t n =
        write_cell_text(ctx.inputs[row].value, row, item.iSubItem, text, std::min(capacity, sizeof text));
    for (size_t i = 0; i <= n; ++i) item.pszText[i] = static_cast<unsigned char>(text[i]);
  }
}

// In front of the dialog's whole window procedure (its subclasses, the dialog manager, dialog_proc):
// the list's display requests, one per cell drawn, are answered here. Where a subclass costs a
// property lookup per message, passing each of them through the chain costs more than drawing.
LRESULT CALLBACK dialog_front_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NOTIFY && lparam != 0) {
    const auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (header->hwndFrom == g_win.lv_hwnd && g_win.lv_hwnd != nullptr) {
      if (header->code == LVN_GETDISPINFOW) {
        fill_cell(reinterpret_cast<NMLVDISPINFOW*>(lparam));
        return 0;
      }
      if (header->code == LVN_GETDISPINFOA) {
        fill_cell(reinterpret_cast<NMLVDISPINFOA*>(lparam));
        return 0;
      }
    }
  }
  return CallWindowProcW(g_win.dialog_proc_behind, dialog, message, wparam, lparam);
}

MouseEvent mouse_event(HWND list, MouseKind kind, bool right, WPARAM wparam, LPARAM lparam) {
  LVHITTESTINFO hit{};
  hit.pt.x = static_cast<short>(LOWORD(lparam));
  hit.pt.y = static_cast<short>(HIWORD(lparam));
  SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  MouseEvent e;
  e.kind = kind;
  e.right = right;
  e.left_held = (wparam & MK_LBUTTON) != 0;
  e.right_held = (wparam & MK_RBUTTON) != 0;
  e.row = hit.iItem;
  e.column = hit.iSubItem;
  return e;
}

LRESULT CALLBACK list_view_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_KEYDOWN: {
      const bool ctrl = GetKeyState(VK_CONTROL) < 0;
      const bool shift = GetKeyState(VK_SHIFT) < 0;
      switch (wparam) {
        case VK_DELETE: delete_selected_frames(); break;
        case VK_INSERT: insert_frame(); break;
        case VK_BACK: clear_selected_frames(); break;
        case 'C':
          if (ctrl) copy_selection();
          break;
        case 'V':
          if (ctrl) paste_clipboard(shift);
          break;
        case 'Y':
          if (ctrl) redo_history();
          break;
        case 'Z':
          if (ctrl) undo_history();
          break;
        default: break;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (on_mouse(mouse_event(list, MouseKind::press, message == WM_RBUTTONDOWN, wparam, lparam))) return 0;
      break;
    case WM_MOUSEMOVE:
      if (on_mouse(mouse_event(list, MouseKind::move, false, wparam, lparam))) return 0;
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      on_mouse(mouse_event(list, MouseKind::release, false, wparam, lparam));
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(list, list_view_proc, list_subclass_id);
      break;
    default: break;
  }
  return DefSubclassProc(list, message, wparam, lparam);
}

HIMAGELIST make_images() {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
  for (int id : {current_sample_bitmap_id, seek_savestate_bitmap_id}) {
    auto bitmap = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) {
      log()->warn("[PianoRoll] Bitmap {} is missing", id);
      continue;
    }
    ImageList_AddMasked(images, bitmap, RGB(255, 255, 255));
    DeleteObject(bitmap);
  }
  return images;
}

void create_list(HWND dialog) {
  RECT r{};
  HWND placeholder = GetDlgItem(dialog, placeholder_id);
  GetWindowRect(placeholder, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  g_win.lv_hwnd = create_child(WC_LISTVIEWW, nullptr, 0x50019009, WS_EX_CLIENTEDGE, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, dialog, list_id);
  // Until the window is complete: each column inserted, and the first row count, would otherwise lay
  // out the header and redraw the scroll bars again (init_dialog resumes, drawing everything once).
  set_redraw(false);
  g_win.pending_all = true;
  SendMessageW(g_win.lv_hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  SendMessageW(g_win.lv_hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(make_images()));

  // Column 0 of a list is always left-aligned: a throwaway first column lets every real one centre.
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  col.cx = 1;
  SendMessageW(g_win.lv_hwnd, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  for (int i = 0; i < column_count; ++i) {
    const ColumnInfo& info = column_info(i);
    std::wstring header = string_to_wstring(info.header);
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    c.fmt = LVCFMT_CENTER;
    c.cx = info.width;
    c.pszText = header.data();
    SendMessageW(g_win.lv_hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i + 1), reinterpret_cast<LPARAM>(&c));
  }
  SendMessageW(g_win.lv_hwnd, LVM_DELETECOLUMN, 0, 0);
}

void init_dialog(HWND dialog) {
  g_win = Window{};
  g_win.hwnd = dialog;
  g_win.joy_hwnd = create_child(L"QuillonJoystick", nullptr, WS_CHILD | WS_VISIBLE, 0, 17, 30, 131, 131, dialog);
  HWND label = create_child(L"Static", L"History", 0x50020200, 0, 17, 166, 131, 15, dialog);
  g_win.hist_hwnd = create_child(L"ListBox", nullptr, 0x50200101, WS_EX_CLIENTEDGE, 17, 186, 131, 181, dialog);
  // Tall enough for every line of what editing still needs (piano_roll_model.h, edit_hint).
  g_win.status_hwnd = create_child(L"Static", L"", 0x50020000, 0, 17, 370, 131, 128, dialog);
  const auto font = SendMessageW(dialog, WM_GETFONT, 0, 0);
  for (HWND child : {g_win.joy_hwnd, label, g_win.hist_hwnd, g_win.status_hwnd, GetDlgItem(dialog, placeholder_id)}) {
    if (child != nullptr) SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  }
  create_list(dialog);

  open(make_view());

  ResizeAnchor::add_anchors(dialog,
                            {{g_win.lv_hwnd, ResizeAnchor::Left | ResizeAnchor::Right | ResizeAnchor::Top |
                                                 ResizeAnchor::Bottom},
                             {g_win.joy_hwnd, ResizeAnchor::Left | ResizeAnchor::Top},
                             {g_win.hist_hwnd, ResizeAnchor::Left | ResizeAnchor::Top}},
                            true);
  ActionMenu::attach(dialog, std::string("Quillon > Piano Roll > *"), std::nullopt,
                     std::string("Quillon > Piano Roll > "));
  WinDarkMode::attach(dialog);
  // Last, so that it is in front of every subclass; removed again when the window is destroyed.
  g_win.dialog_proc_behind = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&dialog_front_proc)));
  // The list's keys and mouse: subclassed once it is set up, which spares the many messages of its
  // setup a pass through the subclass chain.
  SetWindowSubclass(g_win.lv_hwnd, list_view_proc, list_subclass_id, 0);
  set_redraw(true);
}

void on_notify(const NMHDR* header) {
  if (header->hwndFrom != g_win.lv_hwnd) return;
  switch (header->code) {
    case LVN_GETDISPINFOW: fill_cell(reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header))); break;
    case LVN_GETDISPINFOA: fill_cell(reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(header))); break;
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
      if (g_win.setting_selection || !(change->uChanged & LVIF_STATE)) break;
      if (((change->uNewState ^ change->uOldState) & LVIS_SELECTED) == 0) break;
      on_selection_changed(list_selection(g_win.lv_hwnd));
      break;
    }
    case LVN_ODSTATECHANGED:
      if (!g_win.setting_selection) on_selection_changed(list_selection(g_win.lv_hwnd));
      break;
    default: break;
  }
}

void on_destroy(HWND dialog) {
  // The subclasses leave at WM_NCDESTROY, behind the front procedure: it leaves first.
  if (g_win.dialog_proc_behind != nullptr &&
      GetWindowLongPtrW(dialog, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&dialog_front_proc)) {
    SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_win.dialog_proc_behind));
  }
  KillTimer(dialog, count_timer_id);
  close();
  EnumChildWindows(dialog, destroy_window_enum_proc, 0);
  g_win = Window{};
}

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      init_dialog(dialog);
      return FALSE;
    case WM_NOTIFY:
      on_notify(reinterpret_cast<const NMHDR*>(lparam));
      return FALSE;
    case WM_TIMER:
      if (wparam != count_timer_id) return FALSE;
      flush_count();
      return TRUE;
    case count_message:
      flush_count();
      return TRUE;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == g_win.hist_hwnd && g_win.hist_hwnd != nullptr &&
          HIWORD(wparam) == LBN_SELCHANGE) {
        const auto index = SendMessageW(g_win.hist_hwnd, LB_GETCURSEL, 0, 0);
        if (index >= 0) on_history_chosen(static_cast<size_t>(index));
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        DestroyWindow(dialog);
        return TRUE;
      }
      return FALSE;
    case joystick_message:
      // wParam 0: the user moved the stick. Anything else only showed a row's stick.
      if (wparam == 0) {
        if (const JoystickControlState* state = joystick_state(g_win.joy_hwnd)) on_joystick_moved(state->x, state->y);
      }
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      on_destroy(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void show() {
  runtime_assert(Main::is_on_gui_thread(), "PianoRoll::show called from non-GUI thread");
  if (g_win.hwnd != nullptr) {
    BringWindowToTop(g_win.hwnd);
    return;
  }
  HWND dialog =
      CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_id), g_main_ctx.hwnd, dialog_proc, 0);
  if (dialog == nullptr) {
    log()->error("[PianoRoll] Cannot create the window (error {})", GetLastError());
    return;
  }
  ShowWindow(dialog, SW_SHOW);
}

HWND__* get_hwnd() {
  return g_win.hwnd;
}

}  // namespace PianoRoll
