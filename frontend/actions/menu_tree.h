#pragma once
// The portable part of the generated menus: the tree of menu items built from the registry's action
// paths and a window's filters, the command ids handed out in append order, the item texts, and which
// WM_COMMAND messages are menu clicks. action_menu_win32.cpp turns the tree into Win32 menus.
//
// Threads: the GUI thread only (the registry's).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Action;

// One node of a window's menu tree.
struct MenuItem {
  // The native entry, present once the node has been appended to a Win32 menu.
  std::uint16_t id = 0;      // command id (0: not handed out, the node is left out)
  int position = 0;          // in the owner menu
  void* popup = nullptr;     // HMENU of a node with children
  void* owner = nullptr;     // HMENU the entry is in
  bool native = false;
  std::string action_path;   // normalised path of an action; empty for a pure submenu
  // The action's registry record, for its name and states: a by-path query walks the whole registry
  // once its caches hold fewer paths than a menu bar has items.
  std::shared_ptr<Action> action;
  std::vector<MenuItem> children;  // in order of first insertion
  std::string key;           // the segments down to this node joined by ">"
  bool separator_after = false;    // the last segment ends with "---"
};

namespace MenuTree {

// A window's filters, fixed when it attaches its menus.
struct Filters {
  std::optional<std::string> include;  // only the actions this filter selects
  std::optional<std::string> exclude;  // never the actions this filter selects
  std::optional<std::string> prefix;   // only paths below it, with its segments removed
};

// Command ids: a build hands out at most this many, from first_command_id + 1 on, a range no dialog
// control of the program uses (a dialog with a generated menu bar gets IDOK, IDCANCEL and its control
// ids through WM_COMMAND too).
inline constexpr std::uint16_t first_command_id = 40000;
inline constexpr std::size_t max_items = 9999;

// The tree of `paths` (the registry's paths in registration order) that pass `filters`; its root has
// the key "Root". Hidden "#" actions are left out.
MenuItem build_tree(const std::vector<std::string>& paths, const Filters& filters);

// The nodes that become the menu bar's entries: with a prefix the root's children; without, the
// children of the root's first child (the program's own "Quillon" root), then the root's other
// children (the roots that scripts register).
std::vector<MenuItem*> bar_entries(MenuItem& root, bool has_prefix);

// Hands out the command ids of the bar's nodes in append order (a node before its children), up to
// max_items; the nodes past that keep id 0 and the overflow is logged once. Returns the number given.
std::size_t assign_ids(const std::vector<MenuItem*>& entries);

// The display name (override applied) of the node's action, or of its key for a submenu, and for an
// action with a binding in g_config's hotkeys a tab and the hotkey's text (no tab for a cleared one).
std::string item_text(const MenuItem& item);

// The action's enabled and checked states (the registry's cached ones); a submenu is enabled and never
// checked.
bool item_enabled(const MenuItem& item);
bool item_active(const MenuItem& item);

// Depth-first lookups from the root: the node whose action path is `path`, the action node with `id`.
MenuItem* find_by_path(MenuItem& root, const std::string& path);
MenuItem* find_action_by_id(MenuItem& root, std::uint64_t id);

// A WM_COMMAND that a menu sent: notification code 0 and no control window (accelerators and
// controls send other codes or their window).
bool is_menu_command(std::uint64_t wparam, std::int64_t lparam);

}  // namespace MenuTree
