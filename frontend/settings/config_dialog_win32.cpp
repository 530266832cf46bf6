// The settings property sheet: seven pages, a snapshot of g_config taken before it opens and restored
// when the user leaves without OK, and the discard question every page asks on Cancel.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <array>

#include "config/config_store.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/views/dark_mode.h"

namespace ConfigDialog {

namespace {

constexpr WORD k_plugins_template = 10006;
constexpr WORD k_option_page_template = 10079;

struct PageSpec {
  const wchar_t* title;
  std::vector<std::string> group_names;  // empty for the plugins page
};

// What a page's PROPSHEETPAGE lParam points at: the slot holding its context until the page takes it.
using ContextSlot = std::unique_ptr<TabContext>;

int CALLBACK settings_sheet_callback(HWND hwnd, UINT msg, LPARAM) {
  if (msg == PSCB_INITIALIZED) WinDarkMode::attach(hwnd);
  return 0;
}

}  // namespace

std::unique_ptr<TabContext> take_tab_context(LPARAM init_lparam) {
  const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(init_lparam);
  if (!page || !page->lParam) return nullptr;
  return std::move(*reinterpret_cast<ContextSlot*>(page->lParam));
}

void show() {
  runtime_assert(Main::is_on_gui_thread(), "ConfigDialog::show must be called on the GUI thread");
  std::vector<OptionGroup> groups = get_option_groups();
  g_option_groups = groups;
  g_option_items.clear();
  for (const OptionGroup& g : g_option_groups)
    g_option_items.insert(g_option_items.end(), g.items.begin(), g.items.end());

  std::vector<std::string> hotkey_group_names;
  for (size_t i = g_static_option_groups.size(); i < g_option_groups.size(); ++i)
    hotkey_group_names.push_back(g_option_groups[i].name);

  const std::array<PageSpec, 7> specs = {{
      {L"Plugins", {}},
      {L"Folders", {"Folders"}},
      {L"Visual", {"Interface", "Statusbar", "Piano Roll"}},
      {L"Emulation", {"Core", "VCR", "Seek", "Debug"}},
      {L"Capture", {"Capture"}},
      {L"Lua", {"Lua"}},
      {L"Hotkeys", hotkey_group_names},
  }};

  // The slots outlive the sheet: a page never shown leaves its context here, released on return.
  std::array<ContextSlot, 7> slots;
  std::array<PROPSHEETPAGEW, 7> pages{};
  for (size_t i = 0; i < pages.size(); ++i) {
    PROPSHEETPAGEW& p = pages[i];
    p.dwSize = sizeof(p);
    p.dwFlags = PSP_USETITLE;
    p.hInstance = reinterpret_cast<HINSTANCE>(g_main_ctx.hinst);
    p.pszTemplate = MAKEINTRESOURCEW(i == 0 ? k_plugins_template : k_option_page_template);
    p.pszTitle = specs[i].title;
    p.pfnDlgProc = i == 0 ? plugins_tab_proc : generic_tab_proc;
    if (i != 0) {
      slots[i] = std::make_unique<TabContext>();
      slots[i]->page_index = i;
      slots[i]->group_names = specs[i].group_names;
      p.lParam = reinterpret_cast<LPARAM>(&slots[i]);
    }
  }

  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_USECALLBACK | PSH_NOCONTEXTHELP;
  header.hwndParent = reinterpret_cast<HWND>(g_main_ctx.hwnd);
  header.hInstance = reinterpret_cast<HINSTANCE>(g_main_ctx.hinst);
  header.pszCaption = L"Settings";
  header.nPages = static_cast<UINT>(pages.size());
  // The stored index is sanitised on save only; a value set since then must not fail the sheet.
  header.nStartPage =
      static_cast<UINT>(std::clamp(g_config.settings_tab, 0, static_cast<int>(pages.size()) - 1));
  header.ppsp = pages.data();
  header.pfnCallback = settings_sheet_callback;

  g_saved_config = g_config;
  const INT_PTR result = PropertySheetW(&header);
  if (result < 0)
    Loggers::view_or_default()->warn("[ConfigDialog] PropertySheet failed (error {})", GetLastError());
  if (result <= 0) restore_saved_config();

  ConfigStore::apply_hotkeys();
  Messenger::broadcast(Messenger::Message::config_changed);
}

}  // namespace ConfigDialog

BOOL confirm_settings_discard(HWND page, UINT msg, LPARAM lparam) {
  if (msg != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lparam)->code != static_cast<UINT>(PSN_QUERYCANCEL))
    return FALSE;
  if (!ConfigDialog::has_unsaved_changes(g_config, ConfigDialog::g_saved_config)) return FALSE;
  if (FrontendService::show_ask_dialog(
          "VIEW_DLG_CONFIRM_SETTINGS_DISCARD",
          "You have unsaved changes. Are you sure you want to discard the changes?", "Settings", true, page))
    return FALSE;
  SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
  return TRUE;
}
