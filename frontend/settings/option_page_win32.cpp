// The option pages of the settings sheet: a grouped two-column list of the page's items, edited by
// double-click (or in place, for numbers) and by a context menu. Every change goes straight into
// g_config through the item; the sheet undoes it all when the user leaves without OK.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
#include <windowsx.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "config/config_store.h"
#include "frontend/actions/option_prompt.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/main_context.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/option_page.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/list_view.h"

namespace {

// The window property under which generic_tab_proc keeps the page's TabContext between messages.
constexpr wchar_t k_context_property[] = L"tab_context";
// Sent by the number editor to its page. lparam points to text in the sender's stack frame, so it
// must be sent and not posted: a posted one would be read after the text is gone.
constexpr UINT k_commit_message = WM_USER + 19;

void open_folder_in_shell(HWND owner, const std::filesystem::path& folder) {
  ShellExecuteW(owner, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
OptionPage::FolderOpener g_folder_opener = open_folder_in_shell;

// Turns a row key of this page into its item. Keys count the rows of one page, while
// g_option_items holds the items of all groups, so the mapping made by build_list stands between
// them. An unknown key throws from at().
const OptionItem& item_of(const TabContext& ctx, size_t key) {
  return ConfigDialog::g_option_items[ctx.item_index_by_key.at(key)];
}

void redraw_all(const TabContext& ctx) {
  if (!ctx.list_hwnd) return;
  const int count = ListView_GetItemCount(ctx.list_hwnd);
  // The range is inclusive, and an empty list would give -1 as its last row, hence the test.
  if (count > 0) ListView_RedrawItems(ctx.list_hwnd, 0, count - 1);
}

// Row keys are handed out in insertion order from 0, and the key serves directly as the list index
// here.
void redraw_row(const TabContext& ctx, size_t key) {
  if (ctx.list_hwnd) ListView_RedrawItems(ctx.list_hwnd, static_cast<int>(key), static_cast<int>(key));
}

// Forgets the editor first, so the kill-focus its destruction sends commits nothing.
void destroy_editor(TabContext& ctx) {
  HWND editor = std::exchange(ctx.edit_hwnd, nullptr);
  if (editor) DestroyWindow(editor);
}

// Commit and Escape end the editor exactly once: the first of them takes it from the context.
LRESULT CALLBACK number_edit_subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR ref) {
  auto* ctx = reinterpret_cast<TabContext*>(ref);
  // False once a commit, Escape or destroy_editor has taken the editor from the context. The
  // WM_KILLFOCUS that DestroyWindow causes then goes to the default handling and does not commit a
  // second time.
  const bool live = ctx->edit_hwnd == hwnd;
  switch (msg) {
    case WM_KILLFOCUS:
      if (live) {
        const std::string text = get_window_text(hwnd).value_or("");
        // Must come before both calls below: destroying the focused editor sends WM_KILLFOCUS back
        // into this procedure.
        ctx->edit_hwnd = nullptr;
        SendMessageW(GetParent(hwnd), k_commit_message, 0, reinterpret_cast<LPARAM>(text.c_str()));
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    // The dialog manager passes the pressed key in wparam when it asks who handles it, so Enter
    // and Escape can be acted on here, before the sheet sees them. Only Enter sends the text;
    // Escape drops it.
    case WM_GETDLGCODE:
      // Enter and Escape end the editor and stay its keys: neither may reach the sheet's OK or Cancel.
      if (wparam == VK_RETURN || wparam == VK_ESCAPE) {
        if (live) {
          const std::string text = get_window_text(hwnd).value_or("");
          ctx->edit_hwnd = nullptr;
          if (wparam == VK_RETURN)
            SendMessageW(GetParent(hwnd), k_commit_message, 0, reinterpret_cast<LPARAM>(text.c_str()));
          DestroyWindow(hwnd);
        }
        return DLGC_WANTALLKEYS;
      }
      break;
    case WM_NCDESTROY:
      // The subclass has to come off before the window is gone; this is the last message the
      // editor receives.
      RemoveWindowSubclass(hwnd, number_edit_subclass_proc, 0);
      if (ctx->edit_hwnd == hwnd) ctx->edit_hwnd = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

// Places an edit control over the value cell of the row and gives it the current number. The
// context holds at most one editor, so an open one is dropped first, uncommitted. edit_key
// remembers the row for the commit message, which carries just the text.
void open_number_editor(TabContext& ctx, size_t key) {
  destroy_editor(ctx);
  ctx.edit_key = key;
  RECT cell{};
  // LVM_GETSUBITEMRECT takes its arguments inside the rectangle: top is the column, here 1 for the
  // value, and left is the part wanted. On success the same rectangle holds the answer.
  cell.top = 1;
  cell.left = LVIR_LABEL;
  if (!SendMessageW(ctx.list_hwnd, LVM_GETSUBITEMRECT, key, reinterpret_cast<LPARAM>(&cell))) return;
  RECT client{};
  GetClientRect(ctx.list_hwnd, &client);
  // The editor reaches to the right edge of the list, however narrow the column is.
  cell.right = client.right;
  // The cell is in list coordinates but the editor is a child of the page. Mapping 2 points
  // converts both corners of the rectangle.
  MapWindowPoints(ctx.list_hwnd, ctx.page_hwnd, reinterpret_cast<POINT*>(&cell), 2);

  const OptionValue value = item_of(ctx, key).get();
  double number = 0;
  if (const auto* i = std::get_if<std::int32_t>(&value)) {
    number = *i;
  } else if (const auto* d = std::get_if<double>(&value)) {
    number = *d;
  } else {
    runtime_assert(false, "Number option does not hold an int32_t or double value");
  }

  HWND editor = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, cell.left,
                                cell.top, cell.right - cell.left, cell.bottom - cell.top, ctx.page_hwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!editor) return;
  // Above the list, which covers the whole page.
  SetWindowPos(editor, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SendMessageW(editor, WM_SETFONT, SendMessageW(ctx.list_hwnd, WM_GETFONT, 0, 0), TRUE);
  SetWindowSubclass(editor, number_edit_subclass_proc, 0, reinterpret_cast<DWORD_PTR>(&ctx));
  WinDarkMode::attach(editor);
  ctx.edit_hwnd = editor;
  // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows as 0.3, not
  // 0.30000000000000004. An int32 has at most ten digits and comes out exact.
  SetWindowTextA(editor, fmt::format("{:.15g}", number).c_str());
  // TRUE says that wparam is a window handle and not a direction. Posting moves the focus after
  // the current message is done; this matters because an editor that loses the focus commits and
  // closes.
  PostMessageW(ctx.page_hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(editor), TRUE);
  redraw_all(ctx);
}

// A double-click on a row ends here. Read-only items ignore it, numbers are edited in place, and
// the other kinds go to edit_option_value. The reason is asked afresh each time, since it can come
// and go while the sheet is open.
void activate(TabContext& ctx, size_t key) {
  const OptionItem& item = item_of(ctx, key);
  if (item.get_readonly_reason()) return;
  if (item.type == OptionType::Number) {
    open_number_editor(ctx, key);
    return;
  }
  edit_option_value(item, ctx.page_hwnd);
  redraw_all(ctx);
}

// Puts the read-only reason, when there is one, above the help text with a blank line between
// them.
std::string tooltip_of(const TabContext& ctx, size_t key) {
  const OptionItem& item = item_of(ctx, key);
  if (const OptionReadonlyReason reason = item.get_readonly_reason())
    return fmt::format("\xE2\x9A\xA0\xEF\xB8\x8F - {}\n\n", *reason) + item.tooltip;
  return item.tooltip;
}

// Makes the page's list anew, on every activation of the page, so values changed from another page
// show up. The rows are the items whose group is named in ctx.group_names, in the order of
// g_option_items. Texts, images and tooltips are supplied through callbacks that look the item up
// by key.
void build_list(TabContext& ctx) {
  destroy_editor(ctx);
  if (ctx.list_hwnd) DestroyWindow(std::exchange(ctx.list_hwnd, nullptr));
  slv_ctx params;
  params.hinstance = reinterpret_cast<HINSTANCE>(g_main_ctx.hinst);
  params.parent = ctx.page_hwnd;
  GetClientRect(ctx.page_hwnd, &params.rect);
  const auto& groups = ConfigDialog::g_option_groups;
  for (const std::string& name : ctx.group_names) {
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const OptionGroup& g) { return g.name == name; });
    if (it != groups.end()) params.groups.push_back({static_cast<int32_t>(it->id), it->name});
  }
  const auto& items = ConfigDialog::g_option_items;
  for (size_t i = 0; i < items.size(); ++i) {
    // group_id is used as an index into g_option_groups, so a group's id must equal its position
    // there; at() throws otherwise.
    const std::string& group = groups.at(items[i].group_id).name;
    if (std::find(ctx.group_names.begin(), ctx.group_names.end(), group) == ctx.group_names.end()) continue;
    // The key is the number of rows added so far. If items 3 and 5 are the first two that belong
    // to this page, key 0 maps to 3 and key 1 to 5.
    ctx.item_index_by_key[params.items.size()] = i;
    params.items.push_back({static_cast<int32_t>(items[i].group_id), items[i].get_name()});
  }
  // The callbacks keep this raw pointer. The context outlives the list, a child of the page,
  // because it is deleted in the page's WM_NCDESTROY, after the child windows are gone.
  TabContext* c = &ctx;
  params.on_activate = [c](size_t key) { activate(*c, key); };
  params.get_tooltip = [c](size_t key) { return tooltip_of(*c, key); };
  params.get_text = [c](size_t key, size_t column) {
    const OptionItem& item = item_of(*c, key);
    return column == 0 ? item.get_name() : item.get_value_name();
  };
  params.get_image = [c](size_t key) { return OptionPage::row_image(item_of(*c, key)); };
  ctx.list_hwnd = slv::create(params);
}

void reset_all(TabContext& ctx) {
  // A separate pass over the items of all pages comes before the question and the reset: one
  // read-only item refuses the whole operation, so the settings are never left half reset.
  for (const OptionItem& item : ConfigDialog::g_option_items) {
    if (item.get_readonly_reason()) {
      FrontendService::show_dialog(
          "Some settings can't be reset, as they are currently read-only. Try again with emulation "
          "stopped.\nNo changes have been made to the settings.",
          "Reset all to default", CoreMessageTone::Warning, ctx.page_hwnd);
      return;
    }
  }
  if (!FrontendService::show_ask_dialog("VIEW_DLG_RESET_SETTINGS",
                                        "Reset all settings to their default values?\nThis will reset "
                                        "settings on all pages.",
                                        "Reset all to default", false, ctx.page_hwnd))
    return;
  // Covers the items of the other pages too. Only this page is redrawn; the others build their
  // lists again when they are activated.
  for (const OptionItem& item : ConfigDialog::g_option_items) item.reset_to_default();
  redraw_all(ctx);
}

void show_context_menu(TabContext& ctx, LPARAM position) {
  if (!ctx.list_hwnd) return;
  // The menu belongs to the selected row, not to the point clicked; without a selection there is
  // no menu.
  const int row = ListView_GetNextItem(ctx.list_hwnd, -1, LVNI_SELECTED);
  if (row < 0) return;
  const size_t key = static_cast<size_t>(row);
  // A copy, so the item stays valid whatever happens to g_option_items while the menu and the
  // dialogs below run their message loops.
  const OptionItem item = item_of(ctx, key);
  HMENU menu = CreatePopupMenu();
  for (const OptionPage::MenuEntry& e : OptionPage::menu_entries(item.type, item.get_readonly_reason().has_value())) {
    if (e.id == OptionPage::menu_separator) {
      AppendMenuW(menu, MF_SEPARATOR, e.id, nullptr);
    } else {
      AppendMenuA(menu, MF_STRING | (e.disabled ? MF_DISABLED : 0), e.id, e.text.c_str());
    }
  }
  // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND. A dismissed
  // menu gives 0, which matches no case below.
  const UINT command = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY,
                                                          GET_X_LPARAM(position), GET_Y_LPARAM(position),
                                                          ctx.page_hwnd, nullptr));
  DestroyMenu(menu);
  switch (command) {
    case OptionPage::menu_reset:
      item.reset_to_default();
      redraw_row(ctx, key);
      break;
    case OptionPage::menu_more_info:
      FrontendService::show_dialog(item.get_description(), item.name, CoreMessageTone::Info, ctx.page_hwnd);
      break;
    case OptionPage::menu_reset_all:
      reset_all(ctx);
      break;
    case OptionPage::menu_clear:
      // Key code 0 without modifiers stands for no hotkey.
      item.set(OptionValue(Hotkey{HotkeyTrigger::keycode(0), false, false, false}));
      redraw_row(ctx, key);
      break;
    case OptionPage::menu_show_in_explorer: {
      const OptionValue value = item.get();
      if (const auto* text = std::get_if<std::string>(&value))
        if (const auto folder = OptionPage::explorer_folder(*text, ConfigStore::get_exe_directory()))
          g_folder_opener(ctx.page_hwnd, *folder);
      break;
    }
    default:
      break;
  }
}

}  // namespace

namespace OptionPage {
FolderOpener set_folder_opener(FolderOpener opener) {
  // An empty opener is replaced here, so g_folder_opener always holds a target and the menu can
  // call it untested.
  return std::exchange(g_folder_opener, opener ? std::move(opener) : FolderOpener(open_folder_in_shell));
}
}  // namespace OptionPage

// The dialog procedure of the pages that show option items. Activating a page builds its list and
// leaving it destroys the list, so a page that is not shown holds just its context. The discard
// question gets each message first and can end its handling.
INT_PTR CALLBACK generic_tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (confirm_settings_discard(hwnd, msg, lparam)) return TRUE;
  auto* ctx = static_cast<TabContext*>(GetPropW(hwnd, k_context_property));
  switch (msg) {
    case WM_INITDIALOG:
      // Ownership passes from the unique_ptr to the window property; WM_NCDESTROY below deletes
      // the context. Messages that arrive before this one find no property, hence the null tests
      // on ctx.
      ctx = ConfigDialog::take_tab_context(lparam).release();
      if (ctx) {
        ctx->page_hwnd = hwnd;
        SetPropW(hwnd, k_context_property, ctx);
      }
      WinDarkMode::attach(hwnd);
      return TRUE;
    case WM_NOTIFY: {
      if (!ctx) return FALSE;
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code == static_cast<UINT>(PSN_SETACTIVE)) {
        g_config.settings_tab = static_cast<int32_t>(ctx->page_index);
        build_list(*ctx);
      } else if (header->code == static_cast<UINT>(PSN_KILLACTIVE)) {
        // An editor still open now is dropped without storing its text.
        destroy_editor(*ctx);
        if (ctx->list_hwnd) DestroyWindow(std::exchange(ctx->list_hwnd, nullptr));
      }
      return slv::on_notify(hwnd, ctx->list_hwnd, header, wparam) ? TRUE : FALSE;
    }
    case WM_CONTEXTMENU:
      if (ctx) show_context_menu(*ctx, lparam);
      return TRUE;
    case k_commit_message:
      if (ctx) {
        const OptionItem item = item_of(*ctx, ctx->edit_key);
        // The result is ignored on purpose: text that can't be stored leaves the item as it was,
        // and the redraw shows the old value again.
        OptionPage::commit_text(item, reinterpret_cast<const char*>(lparam));
        redraw_row(*ctx, ctx->edit_key);
      }
      return TRUE;
    case WM_NCDESTROY:
      RemovePropW(hwnd, k_context_property);
      delete ctx;
      return FALSE;
    default:
      return FALSE;
  }
}
