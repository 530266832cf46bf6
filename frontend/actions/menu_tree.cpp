/*
 * Turns a flat list of action paths into a tree of menu items and answers what each item shows and
 * does. build_tree filters the paths and inserts them segment by segment; bar_entries then picks
 * the top-level items, and assign_ids numbers them and their descendants, which has to happen
 * before find_action_by_id can map a command back to its item. Text, enabled and active state come
 * from the action record an item holds, or from an ActionManager lookup by path when there is no
 * registered record.
 */
#include "frontend/actions/menu_tree.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/loggers.h"

namespace MenuTree {

namespace {

// A segment of exactly "---" counts too; the size check keeps the subtraction from wrapping on
// shorter texts.
bool ends_with_separator_marker(const std::string& segment) {
  return segment.size() >= 3 && segment.compare(segment.size() - 3, 3, "---") == 0;
}

// An absent filter gives an empty set, so build_tree must test separately whether an include
// filter was set at all.
std::unordered_set<std::string> resolve(const std::optional<std::string>& filter) {
  std::unordered_set<std::string> out;
  if (filter)
    for (auto& p : ActionManager::get_actions_matching_filter(*filter)) out.insert(std::move(p));
  return out;
}

// Walks down from the root, reusing or creating one child per segment. Keys accumulate from
// `first`: segments File, Open give the nodes "File" and "File>Open". Siblings keep the order in
// which they first appear.
void insert(MenuItem& root, const std::vector<std::string>& segments, size_t first, const std::string& path,
            const ActionPtr& action) {
  MenuItem* node = &root;
  std::string key;
  for (size_t i = first; i < segments.size(); ++i) {
    key += segments[i];
    MenuItem* child = nullptr;
    for (auto& c : node->children)
      if (c.key == key) {
        child = &c;
        break;
      }
    if (!child) {
      MenuItem fresh;
      fresh.key = key;
      fresh.separator_after = ends_with_separator_marker(segments[i]);
      // Growing this vector can move its siblings, but `node` lies one level up and `child` is
      // taken after the push, so both pointers stay valid.
      node->children.push_back(std::move(fresh));
      child = &node->children.back();
    }
    // Only the node of the last segment carries the path and action; the ones above stay plain
    // submenus unless another path ends there.
    if (i + 1 == segments.size()) {
      child->action_path = path;
      child->action = action;
    }
    key += '>';
    node = child;
  }
}

// Numbers depth first, a parent before its children. The counter rises before use, so the first
// item gets first_command_id + 1. At the limit an item gets 0 and its children are not visited;
// `overflowed` limits the log to one message per run.
void number(MenuItem& item, size_t& counter, bool& overflowed) {
  if (counter >= max_items) {
    if (!overflowed)
      Loggers::view_or_default()->error("Menu ID counter overflow: {} (max {})", counter + 1, max_items);
    overflowed = true;
    item.id = 0;
    return;
  }
  ++counter;
  item.id = static_cast<std::uint16_t>(first_command_id + counter);
  for (auto& child : item.children) number(child, counter, overflowed);
}

// Visits the whole subtree, parent first, and lets later matches replace earlier ones.
template <typename Match>
MenuItem* find_last(MenuItem& node, const Match& match) {
  MenuItem* found = match(node) ? &node : nullptr;
  for (auto& child : node.children)
    if (MenuItem* f = find_last(child, match)) found = f;
  return found;
}

}  // namespace

MenuItem build_tree(const std::vector<std::string>& paths, const Filters& filters) {
  MenuItem root;
  root.key = "Root";
  const auto include = resolve(filters.include);
  const auto exclude = resolve(filters.exclude);
  std::vector<std::string> prefix;
  if (filters.prefix) {
    prefix = ActionManager::get_segments(*filters.prefix);
    if (!prefix.empty() && prefix.back() == "*") prefix.pop_back();
  }
  // The records of the registered actions, by path, looked up once for the whole tree.
  std::unordered_map<std::string_view, ActionPtr> records;
  const auto registered = ActionManager::get_action_ptrs_matching_filter("*");
  for (const auto& a : registered) records.emplace(a->add_params.path, a);
  for (const auto& path : paths) {
    // An include filter that matches nothing drops every path, unlike no filter.
    if (filters.include && !include.contains(path)) continue;
    if (exclude.contains(path)) continue;
    const auto record = records.find(path);
    const ActionPtr action = record == records.end() ? nullptr : record->second;
    const std::vector<std::string> split = action ? std::vector<std::string>{} : ActionManager::get_segments(path);
    const std::vector<std::string>& segments = action ? action->segments : split;
    size_t first = 0;
    if (!prefix.empty()) {
      // A path needs at least one segment beyond the prefix: with a prefix of two, a two-segment
      // path is skipped and a three-segment one is inserted from index 2.
      if (segments.size() <= prefix.size()) continue;
      bool below = true;
      for (size_t i = 0; i < prefix.size() && below; ++i) below = segments[i] == prefix[i];
      if (!below) continue;
      first = prefix.size();
    }
    if (segments.size() <= first || segments.back().starts_with('#')) continue;
    insert(root, segments, first, path, action);
  }
  return root;
}

// Without a prefix the first root child is replaced by its own children: a root of App (File,
// Edit) and Tools gives File, Edit, Tools. The pointers refer into the tree, so its child vectors
// must not change while they are used.
std::vector<MenuItem*> bar_entries(MenuItem& root, bool has_prefix) {
  std::vector<MenuItem*> out;
  if (root.children.empty()) return out;
  if (has_prefix) {
    for (auto& c : root.children) out.push_back(&c);
    return out;
  }
  for (auto& c : root.children.front().children) out.push_back(&c);
  for (size_t i = 1; i < root.children.size(); ++i) out.push_back(&root.children[i]);
  return out;
}

std::size_t assign_ids(const std::vector<MenuItem*>& entries) {
  size_t counter = 0;
  bool overflowed = false;
  for (MenuItem* e : entries) number(*e, counter, overflowed);
  return counter;
}

std::string item_text(const MenuItem& item) {
  const ActionPtr& a = item.action;
  std::string text;
  if (a && a->registered) {
    if (!a->display_name) ActionManager::compute_display_names({a});
    text = a->display_name.value_or(std::string());
  } else {
    text = ActionManager::get_display_name(item.action_path.empty() ? item.key : item.action_path);
  }
  if (item.action_path.empty()) return text;
  const auto it = g_config.hotkeys.find(item.action_path);
  if (it == g_config.hotkeys.end()) return text;
  const Hotkey& h = it->second;
  // Hotkey::to_string would give "(nothing)" for such a binding, so the menu leaves the shortcut
  // column out.
  const bool cleared = h.trigger.kind != HotkeyTrigger::None && h.trigger.value == 0 && !h.ctrl && !h.shift && !h.alt;
  if (!cleared) text += "\t" + Hotkey::to_string(h);
  return text;
}

bool item_enabled(const MenuItem& item) {
  const ActionPtr& a = item.action;
  if (item.action_path.empty()) return true;
  if (!a || !a->registered) return ActionManager::get_action_enabled(item.action_path);
  // The cached state is computed only when empty; if it is still empty afterwards, the item counts
  // as disabled.
  if (!a->enabled) ActionManager::refresh_enabled_cache({a});
  return a->enabled.value_or(false);
}

bool item_active(const MenuItem& item) {
  const ActionPtr& a = item.action;
  if (item.action_path.empty()) return false;
  if (!a || !a->registered) return ActionManager::get_action_active(item.action_path);
  if (!a->active) ActionManager::refresh_active_cache({a});
  return a->active.value_or(false);
}

MenuItem* find_by_path(MenuItem& root, const std::string& path) {
  return find_last(root, [&](const MenuItem& m) { return m.action_path == path; });
}

MenuItem* find_action_by_id(MenuItem& root, std::uint64_t id) {
  // Items past the numbering limit have id 0, so 0 must not match one of them.
  if (id == 0) return nullptr;
  return find_last(root, [&](const MenuItem& m) { return m.id == id && !m.action_path.empty(); });
}

// For WM_COMMAND, a menu choice has a zero high word and zero lParam; an accelerator sets the high
// word to 1, and a control passes its window handle in lParam.
bool is_menu_command(std::uint64_t wparam, std::int64_t lparam) {
  return ((wparam >> 16) & 0xFFFF) == 0 && lparam == 0;
}

}  // namespace MenuTree
