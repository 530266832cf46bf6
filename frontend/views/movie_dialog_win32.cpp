/*
 * Runs the movie dialog as a modal Win32 window over one global State. show fills the State with a
 * default path and the remembered settings, then DialogBoxParamW feeds messages to dialog_proc
 * until ok or cancel calls EndDialog. A change of the path field, whether by the user, browse or
 * init_dialog, comes back as a command that runs path_step, which stores the path and refreshes
 * the table, author and description from the movie. ok asks the validator before closing, while
 * cancel empties the path, and the caller reads the outcome from the returned Result.
 */
#include <windows.h>

#include <commctrl.h>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/file_picker.h"
#include "frontend/views/movie_dialog.h"

namespace MovieDialog {

namespace {

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// One modal run's state; GUI thread only.
struct State {
  Result result;
  Validator validator;
  bool play = false;
  HWND list = nullptr;
  bool closing = false;  // late notifications of the path field must not bring a cleared path back
};
State g_state;

// These limits count UTF-16 units and field_text cuts longer text at them; the UTF-8 result can
// take more bytes than that.
constexpr size_t path_max_chars = 259;
constexpr size_t author_max_chars = 221;
constexpr size_t description_max_chars = 255;

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// At most `max_chars` UTF-16 units of the control's text, in UTF-8.
std::string field_text(HWND dialog, int id, size_t max_chars) {
  std::wstring buffer(max_chars + 1, L'\0');
  // The size passed includes the terminator and the count returned does not. An empty field and a
  // failed call both give 0, and so an empty string.
  const int n = GetDlgItemTextW(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return wstring_to_string(buffer);
}

void set_field(HWND dialog, int id, const std::string& utf8) {
  SetDlgItemTextW(dialog, id, string_to_wstring(utf8).c_str());
}

void check_start_type(HWND dialog, uint16_t start_type) {
  // CheckDlgButton sends no click command, so showing a file's start type leaves result.start_flag
  // alone. A type other than 1, 2 or 4 clears all three radios.
  CheckDlgButton(dialog, savestate_radio_id, start_type == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, start_radio_id, start_type == 2 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, eeprom_radio_id, start_type == 4 ? BST_CHECKED : BST_UNCHECKED);
}

constexpr const wchar_t* k_column_names[] = {L"Name", L"Value"};
// Room around a header's text (its margins and the divider), in pixels at 96 DPI.
constexpr int k_header_padding = 20;

void fit_columns() {
  // Wine sizes a column of an empty table below its header's text ("Na..." in a new recording's
  // dialog): no column is narrower than its header. Column by column, so that the last one, which
  // fills what the others leave, is sized after them.
  for (int i = 0; i < 2; ++i) {
    SendMessageW(g_state.list, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE_USEHEADER);
    const auto text = static_cast<int>(
        SendMessageW(g_state.list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(k_column_names[i])));
    // A header text 40 pixels wide asks for a column of at least 60.
    const int least = text + k_header_padding;
    if (SendMessageW(g_state.list, LVM_GETCOLUMNWIDTH, i, 0) < least)
      SendMessageW(g_state.list, LVM_SETCOLUMNWIDTH, i, least);
  }
}

void create_list(HWND dialog) {
  HWND placeholder = GetDlgItem(dialog, placeholder_id);
  RECT r{};
  GetWindowRect(placeholder, &r);
  // GetWindowRect gives screen coordinates, but a child is placed in its parent's client
  // coordinates. A RECT is converted as two POINTs, hence the count of 2.
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  // The list takes over the placeholder's id, so the old control goes first and the id stays
  // unique in the dialog.
  DestroyWindow(placeholder);
  g_state.list = CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, r.left, r.top,
      r.right - r.left, r.bottom - r.top, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(placeholder_id)), GetModuleHandleW(nullptr), nullptr);
  ListView_SetExtendedListViewStyle(g_state.list,
                                    LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(k_column_names[i]);
    // A provisional width; fit_columns sets the real one once both columns exist.
    column.cx = 100;
    SendMessageW(g_state.list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  fit_columns();
}

void show_rows(const std::vector<Row>& rows) {
  SendMessageW(g_state.list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::wstring name = string_to_wstring(rows[i].first);
    std::wstring value = string_to_wstring(rows[i].second);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = name.data();
    // The name is the item itself, while the value is a subitem and needs the index that this
    // insertion returns.
    const auto index = SendMessageW(g_state.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = value.data();
    SendMessageW(g_state.list, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&sub));
  }
  fit_columns();
}

void path_step(HWND dialog) {
  if (g_state.closing) {
    Loggers::view_or_default()->warn("[MovieDialog] Tried to update movie file path while closing dialog");
    return;
  }
  const std::string text = field_text(dialog, path_id, path_max_chars);
  // The path is stored before the movie is read, because a recording may name a file that does not
  // exist yet. "demo.rec" is stored as "demo.qmv" while the field keeps what was typed.
  g_state.result.path = with_movie_extension(std::filesystem::path(std::u8string(text.begin(), text.end())));
  if (g_main_ctx.core == nullptr) return;
  const std::optional<MovieInfo> info = read_movie(*g_main_ctx.core, g_state.result.path);
  // A movie that does not read leaves the author and description as the user has them.
  if (!info) return;
  show_rows(info->rows);
  set_field(dialog, author_id, info->author);
  set_field(dialog, description_id, info->description);
  // The radios show what will be recorded: in record mode the result's start type, which only clicks
  // change; in play mode (radios disabled) the file's own.
  if (g_state.play) check_start_type(dialog, info->start_type);
}

void init_dialog(HWND dialog) {
  g_state.result.hwnd = dialog;
  // The list must exist before the path is set below, since path_step fills it. The path also
  // comes after author and description, so that the texts of a readable movie replace these
  // defaults.
  create_list(dialog);
  SetWindowTextW(dialog, g_state.play ? L"Play Movie" : L"Record Movie");
  if (g_state.play) {
    for (int id : {start_radio_id, savestate_radio_id, eeprom_radio_id})
      EnableWindow(GetDlgItem(dialog, id), FALSE);
  } else {
    check_start_type(dialog, g_state.result.start_flag);
  }
  SendDlgItemMessageW(dialog, description_id, EM_SETLIMITTEXT, 256, 0);
  SendDlgItemMessageW(dialog, author_id, EM_SETLIMITTEXT, 222, 0);
  set_field(dialog, author_id, g_config.last_movie_author);
  set_field(dialog, description_id, "");
  // Runs the path step: a default that names a movie fills the table before the dialog shows.
  set_field(dialog, path_id, utf8_of(g_state.result.path));
  SetFocus(GetDlgItem(dialog, author_id));
  WinDarkMode::attach(dialog);
}

void browse(HWND dialog) {
  const std::string patterns = "*.qmv;*.rec";
  const std::wstring chosen = g_state.play ? FilePicker::show_open_dialog("o_movie", dialog, patterns)
                                           // Recording asks its own question about existing files.
                                           : FilePicker::show_save_dialog("s_movie", dialog, patterns,
                                                                          FilePicker::Replace::caller_asks);
  // An empty choice leaves the field alone. Otherwise setting the text is enough, as the change
  // notification runs path_step.
  if (!chosen.empty()) SetDlgItemTextW(dialog, path_id, chosen.c_str());
}

void ok(HWND dialog) {
  // Type and author are remembered even if the validator then refuses and the dialog stays open.
  // The path is not read here, as path_step has kept it current.
  g_config.last_movie_type = g_state.result.start_flag;
  std::string author = field_text(dialog, author_id, author_max_chars);
  g_state.result.author = author.empty() ? "(unspecified)" : author;
  g_config.last_movie_author = g_state.result.author;
  std::string description = field_text(dialog, description_id, description_max_chars);
  g_state.result.description = description.empty() ? "(unspecified)" : description;
  if (!g_state.validator || g_state.validator(g_state.result)) EndDialog(dialog, IDOK);
}

void cancel(HWND dialog) {
  g_state.result.path.clear();
  // Set before EndDialog, so that a path notification arriving during the close meets the guard in
  // path_step.
  g_state.closing = true;
  EndDialog(dialog, IDCANCEL);
}

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      init_dialog(dialog);
      return FALSE;  // the focus stays in the author field
    case WM_CLOSE:
      cancel(dialog);
      return TRUE;
    case WM_COMMAND:
      // The low word is the control's id. The notification code in the high word is not consulted,
      // so for the path field a focus change runs path_step just as an edit does.
      switch (LOWORD(wparam)) {
        case IDOK:
          ok(dialog);
          break;
        case IDCANCEL:
          cancel(dialog);
          break;
        case start_radio_id:
          g_state.result.start_flag = 2;
          break;
        case savestate_radio_id:
          g_state.result.start_flag = 1;
          break;
        case eeprom_radio_id:
          g_state.result.start_flag = 4;
          break;
        case browse_id:
          browse(dialog);
          break;
        case path_id:
          path_step(dialog);
          break;
        default:
          break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Result show(bool play, const Validator& validator) {
  runtime_assert(Main::is_on_gui_thread(), "MovieDialog::show called from non-GUI thread");
  // A fresh State drops the closing flag and the list handle of the previous run.
  g_state = State{};
  g_state.play = play;
  g_state.validator = validator;
  const CoreROMHeader* rom = nullptr;
  std::string country;
  if (CoreCtx* core = g_main_ctx.core) {
    rom = core->vr_get_rom_header();
    if (rom != nullptr) country = core->vr_country_code_to_country_name(rom->country_code);
  }
  g_state.result.path = default_path(play, g_config.recent_movie_paths, rom, country);
  g_state.result.start_flag = static_cast<uint16_t>(g_config.last_movie_type & 0xFFFF);
  g_state.result.author = g_config.last_movie_author;
  g_state.result.description.clear();
  // Blocks until EndDialog and returns the value given there; 0 or -1 reports that no dialog could
  // be made.
  const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog_id),
                                        g_main_ctx.hwnd, dialog_proc, 0);
  // A dialog that could not be made is no choice.
  if (ended != IDOK) g_state.result.path.clear();
  return g_state.result;
}

}  // namespace MovieDialog
