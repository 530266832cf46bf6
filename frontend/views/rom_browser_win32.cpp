// The ROM browser's list window: creation, fitting, clearing and filling, and its notifications.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "frontend/messenger.h"
#include "frontend/string_conv.h"
#include "frontend/views/rom_browser_internal.h"
#include "frontend/views/statusbar.h"
#include "frontend/views/view_services.h"

namespace RomBrowser {

namespace {

constexpr int k_list_id = 10118;
// Flag bitmaps have consecutive resource ids in the order of country_flag_index: a 'J' header
// gives image 2, loaded from 10172.
constexpr int k_first_flag_bitmap = 10170;
constexpr int k_flag_count = 11;
constexpr COLORREF k_flag_transparent = RGB(255, 255, 255);
// Used for a column that the configuration holds no width for.
constexpr int k_default_widths[] = {24, 240, 240, 120};
const wchar_t* const k_column_titles[] = {L"", L"Name", L"Filename", L"Size"};

// GUI thread.
HWND g_list = nullptr;
// The list is created without LVS_SHAREIMAGELISTS, so it destroys this image list together with
// itself.
HIMAGELIST g_images = nullptr;

HWND main_window() {
  return reinterpret_cast<HWND>(ViewServices::get().main_window);
}
HINSTANCE instance() {
  return reinterpret_cast<HINSTANCE>(ViewServices::get().instance);
}

// The client area left to the list: the main window's, less the status bar's height when it exists.
RECT list_area() {
  RECT client{};
  GetClientRect(main_window(), &client);
  if (HWND bar = reinterpret_cast<HWND>(Statusbar::get_hwnd())) {
    RECT r{};
    GetWindowRect(bar, &r);
    client.bottom -= r.bottom - r.top;
  }
  return client;
}

// Turns the index carried by a list item into its entry. Null stands for an index outside the
// present entries, and callers then do nothing. The pointer is good only until the entries are
// replaced.
const RomBrowserEntry* entry_at(LPARAM index) {
  const auto& entries = internal::entries();
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return nullptr;
  return &entries[static_cast<size_t>(index)];
}

// The list passes the items' lParam values here, not their row positions, so the entries
// themselves never move when the rows are sorted. The column and direction are read from the
// configuration at each comparison.
int CALLBACK compare_items(LPARAM a, LPARAM b, LPARAM) {
  const RomBrowserEntry* ea = entry_at(a);
  const RomBrowserEntry* eb = entry_at(b);
  if (ea == nullptr || eb == nullptr) return 0;
  return compare(*ea, *eb, g_config.rombrowser_sorted_column, g_config.rombrowser_sort_ascending);
}

void sort() {
  ListView_SortItems(g_list, compare_items, 0);
}

// Copies `text` into the list's buffer, cut to fit and terminated; a buffer of no length gets nothing.
template <typename Char>
void copy_cell(const std::basic_string<Char>& text, Char* buffer, int capacity) {
  // A capacity below 1 must stop here: less one and converted to size_t, zero would become a huge
  // length.
  if (buffer == nullptr || capacity < 1) return;
  // One place is kept for the terminator: a capacity of 5 holds "Name" whole, and of "Filename"
  // only "File".
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), n * sizeof(Char));
  buffer[n] = Char{0};
}

// Answers the list's request for a cell's text, in its wide or ANSI form. The buffer is left as it
// is when the item has no entry or the column has no text, as with the flag column 0.
template <typename DispInfo>
void supply_text(DispInfo* info) {
  // The list may ask for the image or state alone; its text buffer is then not ours to write.
  if ((info->item.mask & LVIF_TEXT) == 0) return;
  const RomBrowserEntry* entry = entry_at(info->item.lParam);
  if (entry == nullptr) return;
  const std::optional<std::string> text = cell_text(*entry, info->item.iSubItem);
  if (!text) return;
  if constexpr (std::is_same_v<DispInfo, NMLVDISPINFOW>) {
    copy_cell(string_to_wstring(*text), info->item.pszText, info->item.cchTextMax);
  } else {
    copy_cell(*text, info->item.pszText, info->item.cchTextMax);
  }
}

void open_selected() {
  const int selected = ListView_GetNextItem(g_list, -1, LVNI_SELECTED);
  if (selected == -1) return;
  // After a sort the row number says nothing about the entry: row 0 may show entry 7. The index is
  // therefore fetched from the item's lParam.
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = selected;
  if (!ListView_GetItem(g_list, &item)) return;
  const RomBrowserEntry* entry = entry_at(item.lParam);
  const auto& load = ViewServices::get().load_rom_from_path;
  if (entry == nullptr || !load) return;
  // Going through u8string makes the path read the bytes as UTF-8; a plain string would be taken
  // in the ANSI code page on Windows.
  load(std::filesystem::path(std::u8string(entry->path.begin(), entry->path.end())));
}

// Column widths changed by dragging live only in the list until this copies them into the
// configuration. The configuration's own element count decides how many are read.
void store_column_widths() {
  auto& widths = g_config.rombrowser_column_widths;
  for (size_t i = 0; i < widths.size(); ++i) widths[i] = ListView_GetColumnWidth(g_list, static_cast<int>(i));
}

}  // namespace

// Builds an empty list; rows appear only when a build calls list_fill. The settings are published
// first, so that searches on other threads have a ROM folder to read, and the subscriptions come
// last, when there is a list for them to act on.
void create() {
  ViewServices::assert_gui_thread("RomBrowser::create");
  publish_search_settings();
  const RECT area = list_area();
  g_list =
      CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0,
                      0, area.right - area.left, area.bottom - area.top, main_window(),
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(k_list_id)), instance(), nullptr);
  ListView_SetExtendedListViewStyle(g_list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);

  g_images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, k_flag_count, 0);
  for (int i = 0; i < k_flag_count; ++i) {
    HBITMAP bitmap = LoadBitmapW(instance(), MAKEINTRESOURCEW(k_first_flag_bitmap + i));
    if (bitmap == nullptr) continue;
    ImageList_AddMasked(g_images, bitmap, k_flag_transparent);
    // ImageList_AddMasked copies the pixels, so the bitmap is no longer needed.
    DeleteObject(bitmap);
  }
  ListView_SetImageList(g_list, g_images, LVSIL_SMALL);

  const auto& widths = g_config.rombrowser_column_widths;
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = static_cast<size_t>(i) < widths.size() ? widths[static_cast<size_t>(i)] : k_default_widths[i];
    // The structure's text field is not const because it also serves for reading a column back;
    // inserting does not write to it.
    column.pszText = const_cast<wchar_t*>(k_column_titles[i]);
    ListView_InsertColumn(g_list, i, &column);
  }
  SetWindowPos(g_list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  using Messenger::Message;
  Messenger::subscribe(Message::emu_launched_changed, [](bool launched) {
    // Broadcast on the emulation thread; the list belongs to the GUI thread.
    ViewServices::invoke_on_gui([launched] { on_emu_launched_changed(launched); });
  });
  Messenger::subscribe(Message::statusbar_visibility_changed, [](bool) { refit(); });
  Messenger::subscribe(Message::size_changed, [](std::pair<int, int>) { refit(); });
  Messenger::subscribe(Message::config_saving, [] { store_column_widths(); });
}

void refit() {
  // While launched the list keeps its old size, however often the window or status bar changes.
  if (ViewServices::launched() || g_list == nullptr) return;
  const RECT area = list_area();
  MoveWindow(g_list, 0, 0, area.right - area.left, area.bottom - area.top, TRUE);
}

void on_emu_launched_changed(bool launched) {
  if (g_list == nullptr) return;
  ShowWindow(g_list, launched ? SW_HIDE : SW_SHOW);
  EnableWindow(g_list, launched ? FALSE : TRUE);
  // Catches up with size changes that refit passed over during the launch; while still launched it
  // returns at once.
  refit();
}

void notify(const tagNMHDR* header) {
  ViewServices::assert_gui_thread("RomBrowser::notify");
  if (header == nullptr || g_list == nullptr) return;
  switch (header->code) {
    case LVN_GETDISPINFOW:
      supply_text(reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header)));
      break;
    case LVN_GETDISPINFOA:
      supply_text(reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(header)));
      break;
    case LVN_COLUMNCLICK:
      // The click must reach the configuration before the sort, since compare_items takes its
      // column and direction from there.
      on_column_click(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
      sort();
      break;
    case NM_DBLCLK:
      open_selected();
      break;
    case LVN_KEYDOWN:
      if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey == VK_RETURN && !ViewServices::core_executing())
        open_selected();
      break;
    default:
      break;
  }
}

namespace internal {

// Runs before the entries are emptied, so no item is left with an index into entries that are
// gone. Redrawing stays off until list_fill turns it on again.
void list_clear() {
  if (g_list == nullptr) return;
  SendMessageW(g_list, WM_SETREDRAW, FALSE, 0);
  ListView_DeleteAllItems(g_list);
}

void list_fill() {
  if (g_list == nullptr) return;
  const auto& entries = internal::entries();
  // Lets the list reserve room for all rows at once rather than grow during the insertions; it
  // adds no items itself.
  ListView_SetItemCount(g_list, static_cast<int>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    // No text is stored in the item: the list asks for it by LVN_GETDISPINFO when needed, and
    // supply_text answers.
    item.pszText = LPSTR_TEXTCALLBACKW;
    item.iImage = country_flag_index(entries[i].header.country_code);
    // The index must be the position in the entries, which entry_at looks up; it stays with the
    // item when sorting moves the row.
    item.lParam = static_cast<LPARAM>(i);
    ListView_InsertItem(g_list, &item);
  }
  // Sorted while redrawing is still off, so the rows are not painted in reading order first.
  sort();
  SendMessageW(g_list, WM_SETREDRAW, TRUE, 0);
  // Turning redrawing on does not by itself repaint what changed meanwhile, so the whole list is
  // invalidated.
  InvalidateRect(g_list, nullptr, TRUE);
}

}  // namespace internal

}  // namespace RomBrowser
