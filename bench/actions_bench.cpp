// Action registry lookups with a registry the size of a session: the program's 110 actions and 400 a
// script added. Prints the mean time of a by-path query served from the caches, of the same query
// right after an add cleared the filter cache, and of invoking an action that does nothing.
// Goals: 0.5 us, 25 us and 1 us. Then, with 500 bound hotkeys, one key message matched by the hotkey
// tracker (the bindings copied and walked, one no-op action invoked), goal 20 us; and the portable part
// of a menu bar of 600 actions (tree, ids, every item's text), goal 2 ms; last, the command
// palette re-filtering 600 actions, 300 options and 5,000 ROMs per keystroke, goal 5 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/command_palette.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/actions/hotkey_tracker.h"
#include "frontend/actions/menu_tree.h"

namespace {

using Clock = std::chrono::steady_clock;

// Paths shaped like the program's: a root, a menu, sometimes a submenu, markers on some.
std::vector<std::string> program_paths() {
  const char* menus[] = {"File",      "Emulation", "Options",    "Movie",
                         "Utilities", "Help",      "Lua Script", "Piano Roll"};
  std::vector<std::string> out;
  for (int i = 0; out.size() < 110; ++i) {
    const char* menu = menus[i % 8];
    std::string p = "Quillon > " + std::string(menu) + " > ";
    if (i % 5 == 0) p += "Slots --- > ";
    p += (i % 7 == 0 ? "# Command " : "Command ") + std::to_string(i);
    if (i % 9 == 0) p += " ---";
    out.push_back(p);
  }
  return out;
}

double mean_ns(const std::vector<double>& samples) {
  double sum = 0;
  for (double s : samples) sum += s;
  return sum / static_cast<double>(samples.size());
}

double median_ns(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  ActionManager::begin_batch_work();
  const auto paths = program_paths();
  for (const auto& p : paths) {
    ActionManager::ActionAddParams a;
    a.path = p;
    a.on_press = [](const ActionArgumentMap&) {};
    a.get_enabled = [] { return true; };
    ActionManager::add(a);
  }
  for (int i = 0; i < 400; ++i) {
    ActionManager::ActionAddParams a;
    a.path = "Script " + std::to_string(i / 40) + " > Tools > Action " + std::to_string(i);
    a.on_press = [](const ActionArgumentMap&) {};
    ActionManager::add(a);
  }
  ActionManager::end_batch_work();
  std::printf("registered: %zu actions\n", ActionManager::get_actions_matching_filter("*").size());

  // A query as a menu or the hotkey tracker makes it: the same written form every time.
  const std::string target = paths[77];
  volatile bool sink = false;

  constexpr int hits = 200000;
  ActionManager::get_action_enabled(target);
  auto t0 = Clock::now();
  for (int i = 0; i < hits; ++i) sink = ActionManager::get_action_enabled(target);
  const double hit_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / hits;

  // Each add clears the filter cache; remove the action again (also a clear) and time only the query.
  constexpr int misses = 2000;
  std::vector<double> miss;
  miss.reserve(misses);
  ActionManager::ActionAddParams extra;
  extra.path = "Script 99 > Extra";
  for (int i = 0; i < misses; ++i) {
    ActionManager::add(extra);
    const auto s = Clock::now();
    sink = ActionManager::get_action_enabled(target);
    miss.push_back(std::chrono::duration<double, std::nano>(Clock::now() - s).count());
    ActionManager::remove(extra.path);
  }

  constexpr int invokes = 200000;
  ActionManager::invoke(target, false, false);
  t0 = Clock::now();
  for (int i = 0; i < invokes; ++i) ActionManager::invoke(target, false, false);
  const double invoke_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / invokes;
  (void)sink;

  // 500 bindings over distinct combinations of a table key and the modifiers.
  const auto all = ActionManager::get_actions_matching_filter("*");
  for (size_t i = 0; i < 500 && i < all.size(); ++i) {
    const auto& [vk, keycode] = vk_to_keycode_table[i % vk_to_keycode_table.size()];
    const size_t mods = i / vk_to_keycode_table.size();
    g_config.hotkeys[all[i]] = {HotkeyTrigger::keycode(static_cast<std::int32_t>(keycode)), (mods & 1) != 0,
                                (mods & 2) != 0, false};
  }
  const auto& [match_vk, match_keycode] = vk_to_keycode_table[77 % vk_to_keycode_table.size()];
  (void)match_keycode;
  constexpr int keys = 20000;
  t0 = Clock::now();
  for (int i = 0; i < keys; ++i) sink = HotkeyTracker::dispatch_key(false, match_vk, HotkeyTracker::Modifiers{});
  const double key_ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / keys;

  // The menu bar of 600 actions: 90 more under a script's root.
  ActionManager::begin_batch_work();
  for (int i = 0; i < 90; ++i) {
    ActionManager::ActionAddParams a;
    a.path = "Menu Script > Group " + std::to_string(i / 10) + " > Item " + std::to_string(i);
    ActionManager::add(a);
  }
  ActionManager::end_batch_work();
  const auto menu_paths = ActionManager::get_actions_matching_filter("*");
  const MenuTree::Filters main_window{std::nullopt, std::string("Quillon > Piano Roll > *"), std::nullopt};
  constexpr int menus = 200;
  size_t items = 0, text_bytes = 0;
  std::vector<double> menu_ns;
  for (int i = 0; i < menus; ++i) {
    const auto s = Clock::now();
    MenuItem root = MenuTree::build_tree(menu_paths, main_window);
    const auto entries = MenuTree::bar_entries(root, false);
    items = MenuTree::assign_ids(entries);
    const std::function<void(const MenuItem&)> walk = [&](const MenuItem& m) {
      text_bytes += MenuTree::item_text(m).size();
      for (const auto& c : m.children) walk(c);
    };
    for (const MenuItem* e : entries) walk(*e);
    menu_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - s).count());
  }

  std::printf("get_action_enabled, caches hit:           %8.3f us (goal 0.5)\n", hit_ns / 1000);
  std::printf("get_action_enabled, after an add:         %8.3f us mean, %.3f us median (goal 25)\n",
              mean_ns(miss) / 1000, median_ns(miss) / 1000);
  std::printf("invoke of a no-op action:                 %8.3f us (goal 1)\n", invoke_ns / 1000);
  std::printf("bindings in the map:                      %8zu\n", g_config.hotkeys.size());
  std::printf("key message over 500 bindings:            %8.3f us (goal 20)\n", key_ns / 1000);
  std::printf("menu tree of %zu actions (%zu items):     %8.3f ms mean, %.3f ms median (goal 2)\n",
              menu_paths.size(), items, mean_ns(menu_ns) / 1e6, median_ns(menu_ns) / 1e6);
  (void)text_bytes;

  // The command palette: 600 actions, 300 options and 5,000 ROMs, re-filtered per keystroke of a
  // query typed letter by letter.
  for (int i = 0; ActionManager::get_actions_matching_filter("*").size() < 600; ++i) {
    ActionManager::ActionAddParams p;
    p.path = "Script > Palette " + std::to_string(i % 12) + " > Command " + std::to_string(i);
    ActionManager::add(p);
  }
  std::vector<OptionGroup> groups(10);
  for (int g = 0; g < 10; ++g) {
    groups[g].name = "Group " + std::to_string(g);
    for (int i = 0; i < 30; ++i) {
      OptionItem item;
      item.name = "Option number " + std::to_string(g * 30 + i);
      groups[g].items.push_back(std::move(item));
    }
  }
  std::vector<RomBrowserEntry> roms(5000);
  for (size_t i = 0; i < roms.size(); ++i) roms[i].path = "C:\\roms\\Game title " + std::to_string(i) + ".z64";
  const auto rows = CommandPalette::build_items(ActionManager::get_actions_matching_filter("*"), groups, roms);
  const std::string query = "game 42";
  std::vector<double> filter_ns;
  size_t shown = 0;
  for (int round = 0; round < 5; ++round) {
    for (size_t len = 0; len <= query.size(); ++len) {
      const auto s = Clock::now();
      shown += CommandPalette::filter_items(rows, query.substr(0, len)).size();
      filter_ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - s).count());
    }
  }
  std::printf("palette filter over %zu rows:            %8.3f ms mean, %.3f ms median (goal 5)\n", rows.size(),
              mean_ns(filter_ns) / 1e6, median_ns(filter_ns) / 1e6);
  (void)shown;
  return 0;
}
