#pragma once
// The settings dialog: a modal property sheet of seven pages over the option model. Option items write
// g_config the moment the user changes them, so the sheet keeps a snapshot taken before it opens and
// copies it back when the user leaves without OK; in both cases the hotkeys are bound again, the
// configuration file is written and message 20 (configuration changed) goes out.
//
// The item list (built-in groups plus one hotkey group per action category, each item with its
// initial value) is shared with the command palette through get_option_groups.
//
// Threads: the GUI thread only; the sheet runs its own modal message loop.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "frontend/settings/option_model.h"

#ifdef _WIN32
#include <windows.h>

// One per option page (pages 1 to 6), made by show. Once the page window has taken it
// (ConfigDialog::take_tab_context), the window owns it: it keeps it in the property "tab_context" and
// destroys it at WM_NCDESTROY. The contexts of pages never shown are released when the sheet returns.
struct TabContext {
  std::size_t page_index = 0;            // the page's index in the sheet (1 to 6)
  std::vector<std::string> group_names;  // the OptionGroup names the page lists, in display order
  HWND page_hwnd = nullptr;              // set at WM_INITDIALOG
  HWND list_hwnd = nullptr;              // the list view while the page is active
  HWND edit_hwnd = nullptr;              // the in-place number editor while one is open
  std::size_t edit_key = 0;              // the list key of the item under edit
  std::unordered_map<std::size_t, std::size_t> item_index_by_key;  // list key to g_option_items index
};
#endif

namespace ConfigDialog {

// The built-in groups, made by the first get_option_groups of the process and kept until exit.
extern std::vector<OptionGroup> g_static_option_groups;
// The groups of the sheet last opened (a group's id is its index here) and copies of all their items,
// group after group; the option pages address items by their index in g_option_items.
extern std::vector<OptionGroup> g_option_groups;
extern std::vector<OptionItem> g_option_items;
// g_config as it was just before the sheet was shown.
extern Config g_saved_config;

// Copies of the built-in groups followed by the hotkey groups, every item's initial_value filled in
// with its value now.
std::vector<OptionGroup> get_option_groups();

// Whether leaving the sheet without OK would lose a change: `live` and `saved` compared without the
// page index and the core's two counters (switching pages and the running core never count).
bool has_unsaved_changes(const Config& live, const Config& saved);

// g_config = g_saved_config, except that the core's rerecord and frame counters keep their live
// values: the core may count on while the sheet is open, and those counts must not be lost.
void restore_saved_config();

#ifdef _WIN32

// At a page's WM_INITDIALOG (`init_lparam` is that message's lParam): hands the page its context, which
// the page then owns. Null for a page without one (the plugins page) or when it was taken already.
std::unique_ptr<TabContext> take_tab_context(LPARAM init_lparam);

// Opens the sheet and returns when it is closed. The settings action keeps emulation paused meanwhile.
void show();

#endif

}  // namespace ConfigDialog

#ifdef _WIN32

// Every page procedure passes each message here first and returns TRUE at once when this does: on
// PSN_QUERYCANCEL with unsaved changes it asks "VIEW_DLG_CONFIRM_SETTINGS_DISCARD"; No keeps the sheet
// open (TRUE), Yes lets the cancel proceed (FALSE). FALSE for every other message.
BOOL confirm_settings_discard(HWND page, UINT msg, LPARAM lparam);

// The option pages (template 10079; WM_INITDIALOG's lParam carries the page's TabContext) and the
// plugins page (template 10006).
INT_PTR CALLBACK generic_tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK plugins_tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
