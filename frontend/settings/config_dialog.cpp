// The portable half of the settings dialog: the item list with its hotkey groups, the comparison
// behind the discard question and the restore of the snapshot.
#include <fmt/format.h>

#include <algorithm>

#include "frontend/actions/action_manager.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/str_utils.h"

namespace ConfigDialog {

std::vector<OptionGroup> g_static_option_groups;
std::vector<OptionGroup> g_option_groups;
std::vector<OptionItem> g_option_items;
Config g_saved_config;

namespace {

// A path without an entry reads as unassigned, as the registry treats it: the maps lose the entries
// of actions added while a snapshot was out (a cancelled settings dialog restores it whole), and the
// getters run inside window procedures (the palette's and the sheet's), where a throw ends the program.
Hotkey hotkey_or_unassigned(const HotkeyMap& map, const std::string& path) {
  const auto it = map.find(path);
  return it == map.end() ? Hotkey{} : it->second;
}

// The item of the action at `path` (normalised). Each function keeps its own copy of the path.
OptionItem hotkey_item(std::size_t group_id, const std::string& path) {
  OptionItem item;
  item.type = OptionType::Hotkey;
  item.group_id = group_id;
  item.name = path;
  item.get = [path] { return OptionValue(hotkey_or_unassigned(g_config.hotkeys, path)); };
  item.set = [path](const OptionValue& v) { g_config.hotkeys[path] = std::get<Hotkey>(v); };
  item.default_value = [path] { return OptionValue(hotkey_or_unassigned(g_config.inital_hotkeys, path)); };
  return item;
}

// The categories of the registered actions (all segments but the last, normalised), in order of first
// appearance.
std::vector<std::string> action_categories() {
  std::vector<std::string> categories;
  for (const std::string& path : ActionManager::get_actions_matching_filter("*")) {
    std::vector<std::string> segments = ActionManager::get_segments(path);
    if (segments.size() <= 1) continue;
    segments.pop_back();
    std::string category = StrUtils::join(segments, ">");
    if (std::find(categories.begin(), categories.end(), category) == categories.end())
      categories.push_back(std::move(category));
  }
  return categories;
}

std::vector<OptionGroup> hotkey_groups(std::size_t last_static_id) {
  std::vector<OptionGroup> groups;
  for (const std::string& category : action_categories()) {
    OptionGroup g;
    g.id = last_static_id + 1 + groups.size();
    g.name = category;
    const std::string own_segment = ActionManager::get_segments(category).back();
    // Only the direct children: a descendant deeper down belongs to its own category's group.
    std::vector<std::string> members;
    for (std::string& path : ActionManager::get_actions_matching_filter(fmt::format("{} > *", category))) {
      const auto segments = ActionManager::get_segments(path);
      if (segments.size() >= 2 && segments[segments.size() - 2] == own_segment)
        members.push_back(std::move(path));
    }
    g.items.reserve(members.size());
    for (const std::string& path : members) g.items.push_back(hotkey_item(g.id, path));

    std::vector<std::string> shown;
    for (const std::string& segment : ActionManager::get_segments(category))
      shown.push_back(ActionManager::get_display_name(segment, true));
    g.name = StrUtils::join(shown, fmt::format(" {} ", ">"));
    groups.push_back(std::move(g));
  }
  return groups;
}

// The main window's place and size, which the window records as it moves (under Wine a window manager
// moves and sizes it on its own, also while the sheet is open): never a setting the sheet edits.
void take_window_geometry(Config& to, const Config& from) {
  to.window_x = from.window_x;
  to.window_y = from.window_y;
  to.window_width = from.window_width;
  to.window_height = from.window_height;
}

// A copy of the record without what never counts as a change.
Config comparable(const Config& cfg) {
  Config c = cfg;
  c.settings_tab = 0;
  c.core.total_rerecords = 0;
  c.core.total_frames = 0;
  take_window_geometry(c, Config());
  return c;
}

}  // namespace

std::vector<OptionGroup> get_option_groups() {
  if (g_static_option_groups.empty()) g_static_option_groups = get_static_option_groups();
  const std::size_t last_static_id = g_static_option_groups.back().id;

  std::vector<OptionGroup> groups = g_static_option_groups;
  for (OptionGroup& g : hotkey_groups(last_static_id)) groups.push_back(std::move(g));

  for (OptionGroup& g : groups) {
    for (OptionItem& item : g.items) {
      item.initial_value = [value = item.get()] { return value; };
    }
  }
  return groups;
}

bool has_unsaved_changes(const Config& live, const Config& saved) {
  return !(comparable(live) == comparable(saved));
}

void restore_saved_config() {
  g_saved_config.core.total_rerecords = g_config.core.total_rerecords.load();
  g_saved_config.core.total_frames = g_config.core.total_frames.load();
  take_window_geometry(g_saved_config, g_config);
  g_config = g_saved_config;
}

}  // namespace ConfigDialog
