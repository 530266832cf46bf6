// The Lua instances window (dialog 10146): the list of instances on the left and, on its right, the
// pane of the selected instance (dialog 10147) or the placeholder (dialog 10156). Its procedures turn
// clicks into the instance operations of lua_instances.cpp and show their state; the window is also
// the target of the model's notifications.
#include "frontend/lua/lua_instances_window.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "frontend/lua/lua_instances.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/views/arrow_glyphs.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/file_picker.h"
#include "frontend/views/list_view.h"
#include "frontend/views/reorderable_list_view.h"
#include "frontend/views/resize_anchor.h"

namespace fs = std::filesystem;

namespace LuaInstancesWindow {

namespace {

using LuaInstances::InstancePtr;

// The returned reference is the model's own record of window handles. Code here reads it afresh
// through this function, so a handle set to null in one place is seen as null everywhere.
LuaInstances::WindowHandles& handles() {
  return LuaInstances::window_handles();
}

HINSTANCE module() {
  return GetModuleHandleW(nullptr);
}

// The bytes are taken as UTF-8. Going through u8string keeps the path constructor from reading
// them in the system's ANSI code page.
fs::path from_narrow(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A row carries an index and not a pointer, so the index may be out of date by the time it is
// used. One past the end gives null: with two instances, index 2 is refused.
InstancePtr listed_instance(size_t index) {
  const auto& list = LuaInstances::instances();
  return index < list.size() ? list[index] : nullptr;
}

// Goes from the raw pointer a pane holds back to the list's own entry, which the model's
// operations take. The answer is null once the instance has left the list.
InstancePtr shared_of(const InstanceContext* instance) {
  const auto index = LuaInstances::index_of(instance);
  return index ? LuaInstances::instances()[*index] : nullptr;
}

// The selected row's instance, or null.
InstancePtr selected_instance() {
  HWND list = handles().list;
  if (!list) return nullptr;
  // Starting from -1 makes the search begin before the first row, so the topmost selected row is
  // found. The answer is -1 when nothing is selected.
  const int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (row < 0) return nullptr;
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  // The model index comes from the row's lParam, which rebuild_list stored, and not from the row
  // number itself.
  return listed_instance(static_cast<size_t>(item.lParam));
}

// The zero width and height are ignored because of SWP_NOSIZE, so the child keeps its template's
// size. pane_origin_x must have been set by init_window before the first call.
void place_at_pane_origin(HWND child) {
  SetWindowPos(child, nullptr, handles().pane_origin_x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(child, SW_SHOW);
}

void destroy_pane() {
  HWND pane = handles().pane;
  if (!pane) return;
  // The anchor goes first, while both handles are still valid. The shared handle is cleared before
  // DestroyWindow, so code that runs during the destruction finds no pane and cannot destroy it
  // twice.
  ResizeAnchor::remove_anchor(handles().window, pane);
  handles().pane = nullptr;
  DestroyWindow(pane);
}

// Empties the list and inserts one row per instance. The rows hold no text of their own:
// LPSTR_TEXTCALLBACKW makes the control ask for it through LVN_GETDISPINFO, which fill_row_text
// answers. lParam holds the instance's index and is valid only until the model's order changes,
// hence a full rebuild.
void rebuild_list(HWND window) {
  HWND list = GetDlgItem(window, list_id);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const size_t count = LuaInstances::instances().size();
  for (size_t i = 0; i < count; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.lParam = static_cast<LPARAM>(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Does nothing unless the text of column 0 is asked for and there is a buffer to fill. Longer text
// is cut to leave room for the terminator: a size of 260 takes at most 259 characters.
void fill_row_text(const LVITEMA& item, char* buffer, int size) {
  if (!(item.mask & LVIF_TEXT) || item.iSubItem != 0 || !buffer || size <= 0) return;
  const std::string text = LuaInstances::row_text(static_cast<size_t>(item.lParam));
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

void fill_row_text(const LVITEMW& item, wchar_t* buffer, int size) {
  if (!(item.mask & LVIF_TEXT) || item.iSubItem != 0 || !buffer || size <= 0) return;
  const std::wstring text = string_to_wstring(LuaInstances::row_text(static_cast<size_t>(item.lParam)));
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = L'\0';
}

// Rebuilds the right side from scratch. The old pane goes first, then either a new pane or the
// placeholder takes the spot, and the placeholder also steps in when the pane cannot be created.
// The raw pointer given to the pane does not own the instance, which is why the pane checks it on
// each message.
void on_selection_changed(HWND window) {
  destroy_pane();
  if (InstancePtr instance = selected_instance()) {
    destroy_placeholder();
    HWND pane = CreateDialogParamW(module(), MAKEINTRESOURCEW(pane_dialog_id), window, instance_pane_dialog_proc,
                                   reinterpret_cast<LPARAM>(instance.get()));
    if (!pane) {
      show_placeholder();
      return;
    }
    handles().pane = pane;
    place_at_pane_origin(pane);
    ResizeAnchor::add_anchors(window, {{pane, 0x1E}});
    return;
  }
  show_placeholder();
}

void show_list_menu(HWND window, POINT at) {
  HWND list = handles().list;
  if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) <= 0) return;
  // The instance is picked before the menu opens, so the command applies to the row the menu was
  // opened for even if the selection changes meanwhile.
  InstancePtr instance = selected_instance();
  if (!instance) return;
  const bool running = instance->realm != nullptr;
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, running ? L"Restart" : L"Start");
  AppendMenuW(menu, MF_STRING | (running ? 0u : MF_GRAYED), 2, L"Stop");
  AppendMenuW(menu, MF_STRING, 3, L"Remove");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 5, L"Stop All");
  AppendMenuW(menu, MF_STRING, 6, L"Add Recent Scripts");
  // The numbers given to AppendMenuW are the cases below. A menu closed without a choice gives 0
  // and ends in the default case.
  const int command = static_cast<int>(track_menu(menu, window, at));
  DestroyMenu(menu);
  switch (command) {
    case 1:
      LuaInstances::start(instance, instance->path);
      break;
    case 2:
      LuaInstances::stop_instance(instance);
      break;
    case 3:
      LuaInstances::remove_instance(instance);
      break;
    case 5:
      stop_all_instances();
      break;
    case 6:
      LuaInstances::add_recent_scripts();
      break;
    default:
      break;
  }
}

void init_window(HWND window) {
  // The handles are stored first because later steps read them: show_placeholder needs the window,
  // and the list's selection is looked up through the shared list handle.
  handles().window = window;
  HWND list = GetDlgItem(window, list_id);
  handles().list = list;

  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  wchar_t caption[] = L"Scripts";
  column.pszText = caption;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  RECT list_client{};
  GetClientRect(list, &list_client);
  // The single column takes the list's whole client width, measured once here.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, list_client.right);

  ReorderableListView::attach(list, window, [](size_t from, size_t to) { LuaInstances::move_instance(from, to); });

  // The window grows by one pane to the right of what its template made.
  RECT pane{0, 0, pane_width_du, pane_height_du};
  // Turns the pane's dialog units into pixels for this dialog's font, so the added width matches
  // what the pane template will occupy.
  MapDialogRect(window, &pane);
  RECT client{};
  GetClientRect(window, &client);
  // The right edge is taken before the window grows, so it becomes the x position at which the
  // pane and the placeholder start.
  handles().pane_origin_x = client.right;
  // The whole frame counts (both borders, the caption, the extended style's modal frame), so the client
  // area keeps the template's height and gains exactly one pane's width.
  RECT frame = client;
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  // For example, a client area of 300 by 400 with a frame adding 16 and 39 makes a rectangle 316
  // by 439. With a pane 330 pixels wide the window becomes 646 by 439, and its client area 630 by
  // 400.
  SetWindowPos(window, nullptr, 0, 0, pane.right + frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  SendMessageW(window, LuaInstances::k_msg_rebuild_list, 0, 0);
  ResizeAnchor::add_anchors(window, {{GetDlgItem(window, add_id), 0x10}, {list, 0x18}});
  show_placeholder();
  WinDarkMode::attach(window);
}

// The children are removed while the window handle is still set, since removing their anchors
// needs it. Clearing the handles afterwards lets show_or_create build a new window next time and
// makes selected_instance answer null.
void on_destroy_window() {
  destroy_placeholder();
  destroy_pane();
  handles().pane = nullptr;
  handles().list = nullptr;
  handles().window = nullptr;
}

// The pane's instance while it is still listed, else null.
InstanceContext* pane_instance(HWND pane) {
  // The stored pointer does not keep the instance alive, so it is looked up in the list before
  // use. It is also null for messages that arrive before WM_INITDIALOG.
  auto* instance = reinterpret_cast<InstanceContext*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
  return instance && LuaInstances::is_listed(instance) ? instance : nullptr;
}

void refresh_pane(HWND pane, const InstanceContext& instance) {
  const bool running = instance.realm != nullptr;
  SetDlgItemTextW(pane, start_id, running ? L"Restart" : L"Start");
  HWND stop = GetDlgItem(pane, stop_id);
  // Focus must move on before the button is disabled, or the keyboard would stay with a control
  // that no longer takes input. The zero parameters ask the dialog for its next tab stop.
  if (!running && GetFocus() == stop) SendMessageW(pane, WM_NEXTDLGCTL, 0, FALSE);
  EnableWindow(stop, running ? TRUE : FALSE);
}

// Links the instance to its pane and fills the controls from the stored state, so console text
// gathered while no pane was open appears. The button states follow by a posted message, handled
// once control returns to the message loop.
void init_pane(HWND pane, InstanceContext& instance) {
  instance.hwnd = pane;
  SetDlgItemTextW(pane, path_id, instance.path.wstring().c_str());
  SetDlgItemTextW(pane, console_id, string_to_wstring_lossy(instance.console).c_str());
  PostMessageW(pane, LuaInstances::k_msg_refresh_pane, 0, 0);
  ResizeAnchor::add_anchors(pane, {{GetDlgItem(pane, path_id), 0x06},
                                   {GetDlgItem(pane, browse_id), 0x04},
                                   {GetDlgItem(pane, console_id), 0x1E}});
  WinDarkMode::attach(pane);
}

void on_pane_command(HWND pane, InstanceContext& instance, int id) {
  const InstancePtr shared = shared_of(&instance);
  switch (id) {
    case browse_id: {
      const std::wstring chosen = FilePicker::show_open_dialog("o_lua", pane, "*.lua");
      // An empty result means the picker was cancelled. The picker runs its own message loop, in
      // which the instance may have been removed, so it is looked up again before its path is
      // changed.
      if (chosen.empty() || !LuaInstances::is_listed(&instance)) break;
      instance.path = chosen;
      SetDlgItemTextW(pane, path_id, chosen.c_str());
      if (handles().window) SendMessageW(handles().window, LuaInstances::k_msg_rebuild_list, 0, 0);
      break;
    }
    case clear_id:
      // The stored text and the control are cleared together. If only the control were emptied,
      // init_pane would bring the old text back at the next selection.
      instance.console.clear();
      SetDlgItemTextW(pane, console_id, L"");
      break;
    case stop_id:
      LuaInstances::stop_instance(shared);
      break;
    case start_id: {
      // Start uses what stands in the edit box, so a path typed by hand counts without Browse. The
      // stored path serves only when the text cannot be read.
      const std::optional<std::string> text = get_window_text(GetDlgItem(pane, path_id));
      LuaInstances::start(shared, text ? from_narrow(*text) : instance.path);
      break;
    }
    default:
      break;
  }
}

void on_start_dropdown(HWND pane, InstanceContext& instance) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (LuaInstances::is_trusted(instance) ? MF_CHECKED : 0u), 1, L"Trusted Mode");
  POINT at{};
  GetCursorPos(&at);
  if (track_menu(menu, pane, at) == 1) LuaInstances::toggle_trusted(instance);
  DestroyMenu(menu);
  // Posted and not sent, so the rebuild runs after this notification has returned. It is asked for
  // even when the menu was closed without a choice.
  if (handles().window) PostMessageW(handles().window, LuaInstances::k_msg_rebuild_list, 0, 0);
}

// Adds text at the end of the pane's console and drops the older half first when the control has
// grown past its limit. Redrawing is off during the edits so the intermediate steps are not
// painted. A null pane has no console control, so the call ends at once.
void append_to_pane(HWND__* pane, const std::string& text) {
  HWND console = GetDlgItem(pane, console_id);
  if (!console) return;
  SendMessageW(console, WM_SETREDRAW, FALSE, 0);
  auto length = static_cast<size_t>(GetWindowTextLengthW(console));
  if (length > LuaInstances::k_control_trim_above) {
    // The cut must not part a surrogate pair: a character outside the BMP would leave half of itself.
    std::wstring shown(length + 1, L'\0');
    // The buffer has one extra unit for the terminator. Resizing to the returned count removes it,
    // along with any excess, as the length reported beforehand may be larger than the real one.
    shown.resize(static_cast<size_t>(GetWindowTextW(console, shown.data(), static_cast<int>(shown.size()))));
    size_t cut = length / 2;
    // With a length of 10001 the cut is 5000. If unit 5000 is a low surrogate, its partner at 4999
    // is about to go, so the cut moves to 5001 and takes both.
    if (cut < shown.size() && IS_LOW_SURROGATE(shown[cut])) ++cut;
    SendMessageW(console, EM_SETSEL, 0, static_cast<LPARAM>(cut));
    SendMessageW(console, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    // The length is read again because the append position below must be the end of the shortened
    // text.
    length = static_cast<size_t>(GetWindowTextLengthW(console));
  }
  SendMessageW(console, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
  SendMessageW(console, EM_REPLACESEL, FALSE,
               reinterpret_cast<LPARAM>(string_to_wstring_lossy(text).c_str()));
  SendMessageW(console, WM_SETREDRAW, TRUE, 0);
  // Comes after redrawing is back on, and brings the caret, now behind the new text, into view.
  SendMessageW(console, EM_SCROLLCARET, 0, 0);
}

// Blocks until the menu closes. TPM_RETURNCMD hands the chosen number back as the result, so small
// menu numbers never arrive as WM_COMMAND in the owner's procedure.
MenuTracker g_tracker = [](HMENU menu, HWND owner, POINT at) -> UINT {
  return static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, owner, nullptr));
};

}  // namespace

UINT track_menu(HMENU menu, HWND owner, POINT at) {
  return g_tracker(menu, owner, at);
}

// Returns the previous tracker so that a test can put it back. The new one must be callable, as
// track_menu calls it without checking.
MenuTracker set_menu_tracker(MenuTracker tracker) {
  return std::exchange(g_tracker, std::move(tracker));
}

void show_placeholder() {
  // Removing an earlier placeholder first keeps at most one alive, so repeated calls do not stack
  // windows.
  destroy_placeholder();
  HWND window = handles().window;
  if (!window) return;
  HWND placeholder = CreateDialogParamW(module(), MAKEINTRESOURCEW(placeholder_dialog_id), window, nullptr, 0);
  if (!placeholder) return;
  handles().placeholder = placeholder;
  place_at_pane_origin(placeholder);
  ResizeAnchor::add_anchors(window, {{placeholder, 0x7E}});
  ResizeAnchor::add_anchors(placeholder, {{GetDlgItem(placeholder, placeholder_text_id), 0x7E}});
  WinDarkMode::attach(placeholder);
}

void destroy_placeholder() {
  HWND placeholder = handles().placeholder;
  if (!placeholder) return;
  ResizeAnchor::remove_anchor(handles().window, placeholder);
  // Cleared before the window is destroyed, in the same order as in destroy_pane.
  handles().placeholder = nullptr;
  DestroyWindow(placeholder);
}

void show_or_create() {
  if (HWND window = handles().window) {
    ShowWindow(window, SW_RESTORE);
    BringWindowToTop(window);
    return;
  }
  // The shared window handle is already set when this returns, because WM_INITDIALOG runs
  // init_window during the creation.
  HWND window = CreateDialogParamW(module(), MAKEINTRESOURCEW(window_dialog_id), g_main_ctx.hwnd,
                                   lua_instances_dialog_proc, 0);
  if (window) ShowWindow(window, SW_SHOW);
}

INT_PTR CALLBACK lua_instances_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      init_window(hwnd);
      return TRUE;
    case LuaInstances::k_msg_rebuild_list:
      rebuild_list(hwnd);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->idFrom != static_cast<UINT_PTR>(list_id)) break;
      switch (header->code) {
        // The list may ask for its text in ANSI or in wide characters, depending on the format
        // agreed with its parent, so both forms are answered.
        case LVN_GETDISPINFOA: {
          auto* info = reinterpret_cast<NMLVDISPINFOA*>(lparam);
          fill_row_text(info->item, info->item.pszText, info->item.cchTextMax);
          return TRUE;
        }
        case LVN_GETDISPINFOW: {
          auto* info = reinterpret_cast<NMLVDISPINFOW*>(lparam);
          fill_row_text(info->item, info->item.pszText, info->item.cchTextMax);
          return TRUE;
        }
        // Arrives for each changed row. Moving the selection from row 0 to row 1 reports the loss
        // and the gain separately, so the handler looks up the current selection and not the row
        // named in the message.
        case LVN_ITEMCHANGED:
          on_selection_changed(hwnd);
          return TRUE;
        case NM_DBLCLK:
          if (InstancePtr instance = selected_instance()) LuaInstances::start(instance, instance->path);
          return TRUE;
        default:
          break;
      }
      break;
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wparam) == handles().list) {
        // Going through short keeps the sign of screen coordinates left of or above the main
        // monitor: 0xFF38 becomes -200 and not 65336.
        show_list_menu(hwnd, POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wparam) == add_id) {
        const std::wstring chosen = FilePicker::show_open_dialog("o_lua_instance", hwnd, "*.lua");
        if (!chosen.empty()) LuaInstances::make_instance_and_select(chosen);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // The dialog is modeless, so it is ended by DestroyWindow; EndDialog belongs to modal ones.
      DestroyWindow(hwnd);
      return TRUE;
    case WM_DESTROY:
      on_destroy_window();
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

INT_PTR CALLBACK instance_pane_dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Must come before the lookup below, which would otherwise find no instance and skip the pane's
  // initialisation.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hwnd, GWLP_USERDATA, lparam);
  InstanceContext* instance = pane_instance(hwnd);
  // Once the instance has left the list, every message is left to the default handling, WM_DESTROY
  // included, so the old pointer is no longer followed.
  if (!instance) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      init_pane(hwnd, *instance);
      ArrowGlyphs::give_split_arrow(GetDlgItem(hwnd, start_id));
      // The keyboard stays where it was (the list).
      return FALSE;
    case LuaInstances::k_msg_refresh_pane:
      refresh_pane(hwnd, *instance);
      return TRUE;
    case WM_COMMAND:
      // Only the control's id is passed on, not the notification code. Notices from the path box
      // also get here and fall through to the default case.
      on_pane_command(hwnd, *instance, LOWORD(wparam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      // The arrow part of the split button reports here, while a click on its main part arrives as
      // WM_COMMAND with the same id.
      if (header->idFrom == static_cast<UINT_PTR>(start_id) && header->code == BCN_DROPDOWN) {
        on_start_dropdown(hwnd, *instance);
        return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      // Breaks the link made by init_pane, so the instance does not keep the handle of a destroyed
      // window.
      instance->hwnd = nullptr;
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

}  // namespace LuaInstancesWindow

namespace LuaInstances {

// The entries are matched by position, so their order must follow the fields of Notifier. The
// first posts and returns at once; the second sends and waits until the window has handled the
// message. Both skip a null target.
Notifier system_notifier() {
  return Notifier{
      [](HWND__* to, uint32_t message) {
        if (to) PostMessageW(to, message, 0, 0);
      },
      [](HWND__* to, uint32_t message) {
        if (to) SendMessageW(to, message, 0, 0);
      },
      [] { LuaInstancesWindow::show_or_create(); },
      [](const std::vector<size_t>& rows) { set_list_view_selection(window_handles().list, rows); },
      [](HWND__* pane, const std::string& text) { LuaInstancesWindow::append_to_pane(pane, text); },
  };
}

}  // namespace LuaInstances
