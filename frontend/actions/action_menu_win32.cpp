#include "frontend/actions/action_menu.h"

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <vector>

#include "frontend/actions/action_manager.h"
#include "frontend/actions/menu_tree.h"
#include "frontend/actions/palettes.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"

namespace {

constexpr char k_context_property[] = "Quillon_ManagedMenuContext";

// One window's generated menus.
struct ActionMenuContext {
  HWND hwnd = nullptr;
  HMENU menu = nullptr;
  MenuItem root;
  std::size_t counter = 0;
  MenuTree::Filters filters;
  // Waiting for the next WM_INITMENU.
  std::set<std::string> enabled_changed, active_changed, names_changed;
  // A build is under way; the registry changed again during it (a display-name function may change it).
  bool building = false, stale = false;
};

std::vector<ActionMenuContext*> g_contexts;
std::vector<std::string> g_paths;

// The text an item's native entry gets. Wine puts the shortcut column right after the widest label,
// a few pixels away, so the longest item's shortcut reads as part of its name ("Refresh ROM List Ctrl
// F5"): there the labels end in a gap the width of three blanks, as the column stands on Windows.
std::string native_text(const MenuItem& item) {
  std::string text = MenuTree::item_text(item);
  if (!g_main_ctx.is_wine) return text;
  // A bare tab (no hotkey bound) has no column to keep apart from.
  if (const auto tab = text.find('\t'); tab != std::string::npos && tab + 1 < text.size())
    text.insert(tab, "   ");
  return text;
}

void refresh_paths() {
  g_paths = ActionManager::get_actions_matching_filter("*");
}

void append_item(MenuItem& item, HMENU owner) {
  if (item.id == 0) return;  // past the id range of this build
  item.owner = owner;
  item.position = GetMenuItemCount(owner);
  item.native = true;
  const std::string text = native_text(item);
  if (item.children.empty()) {
    AppendMenuA(owner, MF_STRING, item.id, text.c_str());
    if (!MenuTree::item_enabled(item)) EnableMenuItem(owner, item.id, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED);
    if (MenuTree::item_active(item)) CheckMenuItem(owner, item.id, MF_BYCOMMAND | MF_CHECKED);
    if (item.separator_after) AppendMenuA(owner, MF_SEPARATOR, 0, nullptr);
    return;
  }
  // A submenu's entry is known by its popup, not by its id: it is never greyed or checked.
  HMENU popup = CreatePopupMenu();
  item.popup = popup;
  AppendMenuA(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text.c_str());
  if (item.separator_after) AppendMenuA(owner, MF_SEPARATOR, 0, nullptr);
  for (auto& child : item.children) append_item(child, popup);
}

void build_once(ActionMenuContext& ctx) {
  // The new bar is filled while no window has it, then given to the window once, with no WM_SETREDRAW
  // around it. An empty bar set first and filled afterwards changes the frame twice, and under Wine,
  // with redrawing held back, each change left the window's old pixels shifted down by a menu line on
  // the screen: every rebuild added another "Edit" line and a stale copy of the controls. Filled
  // detached, the bar costs no redraw until it is set.
  HMENU fresh = CreateMenu();
  ctx.root = MenuTree::build_tree(g_paths, ctx.filters);
  const auto entries = MenuTree::bar_entries(ctx.root, ctx.filters.prefix.has_value());
  if (!entries.empty()) {
    ctx.counter = MenuTree::assign_ids(entries);
    for (MenuItem* e : entries) append_item(*e, fresh);
  }
  HMENU old = GetMenu(ctx.hwnd);
  ctx.menu = fresh;
  SetMenu(ctx.hwnd, fresh);
  if (old && old != fresh && IsMenu(old)) DestroyMenu(old);
  DrawMenuBar(ctx.hwnd);
}

// The texts of a build run the actions' display-name functions, which may change the registry: the
// rebuild that asks for is made after this one, never inside it while its tree is being appended.
void build(ActionMenuContext& ctx) {
  if (ctx.building) {
    ctx.stale = true;
    return;
  }
  ctx.building = true;
  // A name function that changes the registry at every call would rebuild for ever: a few passes.
  constexpr int max_passes = 8;
  int pass = 0;
  do {
    ctx.stale = false;
    build_once(ctx);
  } while (ctx.stale && ++pass < max_passes);
  if (ctx.stale) Loggers::view_or_default()->error("ActionMenu::build: the registry kept changing during the build");
  ctx.building = false;
}

void apply_pending(ActionMenuContext& ctx) {
  for (const auto& path : ctx.enabled_changed)
    if (const MenuItem* item = MenuTree::find_by_path(ctx.root, path); item && item->native)
      EnableMenuItem(ctx.menu, item->id,
                     MF_BYCOMMAND | (MenuTree::item_enabled(*item) ? MF_ENABLED : MF_GRAYED | MF_DISABLED));
  for (const auto& path : ctx.active_changed)
    if (const MenuItem* item = MenuTree::find_by_path(ctx.root, path); item && item->native)
      CheckMenuItem(ctx.menu, item->id, MF_BYCOMMAND | (MenuTree::item_active(*item) ? MF_CHECKED : MF_UNCHECKED));
  for (const auto& path : ctx.names_changed) {
    const MenuItem* item = MenuTree::find_by_path(ctx.root, path);
    if (!item || !item->native) continue;
    std::string text = native_text(*item);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    if (!SetMenuItemInfoA(static_cast<HMENU>(item->owner), static_cast<UINT>(item->position), TRUE, &info))
      Loggers::view_or_default()->error("ActionManager::update_menu_names: Couldn't update name of '{}'.", text);
  }
  DrawMenuBar(ctx.hwnd);
  ctx.enabled_changed.clear();
  ctx.active_changed.clear();
  ctx.names_changed.clear();
}

void mark(std::set<std::string> ActionMenuContext::*pending, const std::vector<std::string>& paths) {
  for (ActionMenuContext* ctx : g_contexts)
    for (const auto& p : paths) (ctx->*pending).insert(p);
}

}  // namespace

namespace ActionMenu {

void init() {
  using M = Messenger::Message;
  Messenger::subscribe(M::action_registry_changed, [] {
    refresh_paths();
    const auto contexts = g_contexts;
    for (ActionMenuContext* ctx : contexts)
      if (std::find(g_contexts.begin(), g_contexts.end(), ctx) != g_contexts.end()) build(*ctx);
  });
  Messenger::subscribe(M::action_display_names_changed,
                       [](const std::vector<std::string>& p) { mark(&ActionMenuContext::names_changed, p); });
  Messenger::subscribe(M::action_enabled_changed,
                       [](const std::vector<std::string>& p) { mark(&ActionMenuContext::enabled_changed, p); });
  Messenger::subscribe(M::action_active_changed,
                       [](const std::vector<std::string>& p) { mark(&ActionMenuContext::active_changed, p); });
}

bool attach(HWND hwnd, std::optional<std::string> include, std::optional<std::string> exclude,
            std::optional<std::string> prefix) {
  auto* ctx = new ActionMenuContext{};
  ctx->hwnd = hwnd;
  ctx->root.key = "Root";
  ctx->filters = {std::move(include), std::move(exclude), std::move(prefix)};
  g_contexts.push_back(ctx);
  SetPropA(hwnd, k_context_property, ctx);
  SetWindowSubclass(hwnd, &subclass_proc, 0, reinterpret_cast<DWORD_PTR>(ctx));
  refresh_paths();
  build(*ctx);
  return true;
}

LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  auto* ctx = static_cast<ActionMenuContext*>(GetPropA(hwnd, k_context_property));
  if (!ctx) return DefSubclassProc(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_INITMENU:
      apply_pending(*ctx);
      break;
    case WM_COMMAND: {
      if (!MenuTree::is_menu_command(wparam, lparam)) break;
      const MenuItem* item = MenuTree::find_action_by_id(ctx->root, LOWORD(wparam));
      if (!item) break;
      // The action may change the registry, which rebuilds this tree: keep the path.
      const std::string path = item->action_path;
      if (ActionManager::get_params(path).empty())
        ActionManager::invoke(path, false, true, {});
      else
        ParameterPalette::show(path);
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &subclass_proc, 0);
      RemovePropA(hwnd, k_context_property);
      g_contexts.erase(std::remove(g_contexts.begin(), g_contexts.end(), ctx), g_contexts.end());
      delete ctx;
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace ActionMenu
