#include "frontend/actions/hotkey_tracker.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/hotkey_keycodes.h"
#include "frontend/actions/palettes.h"

namespace HotkeyTracker {

namespace {

constexpr std::uint32_t vk_mbutton = 0x04, vk_xbutton1 = 0x05, vk_xbutton2 = 0x06;

const std::set<std::string, std::less<>>& held_press_paths() {
  static const std::set<std::string, std::less<>> paths = {
      ActionManager::normalize_path(AppActionPaths::fast_forward),
      ActionManager::normalize_path(AppActionPaths::gs_button)};
  return paths;
}

// The program's own actions that a held key presses again and again: stepping through frames and
// speeds, holding Fast-Forward or the GS Button, and the piano roll's edits, which repeat as in any
// editor. Every other action of the program runs once per key press: a held key must not toggle
// Read-Only back and forth, reset twice, or save and load a state on every repeat.
const std::set<std::string, std::less<>>& repeating_paths() {
  static const std::set<std::string, std::less<>> paths = [] {
    namespace P = AppActionPaths;
    std::set<std::string, std::less<>> s;
    for (const std::string* path :
         {&P::fast_forward, &P::gs_button, &P::frame_advance, &P::multi_frame_advance,
          &P::multi_frame_advance_inc, &P::multi_frame_advance_dec, &P::speed_down, &P::speed_up,
          &P::piano_roll_undo, &P::piano_roll_redo, &P::piano_roll_insert_frame, &P::piano_roll_delete})
      s.insert(ActionManager::normalize_path(*path));
    return s;
  }();
  return paths;
}

// The program's own action paths: the texts, the numbered families, and everything below a prefix
// (the slot selection, the capture menu, the piano roll's menu, the recent-item menus).
struct ProgramPaths {
  std::set<std::string, std::less<>> exact;
  std::vector<std::string> parents;  // normalised, each ending with ">"
};

const ProgramPaths& program_paths() {
  static const ProgramPaths paths = [] {
    namespace P = AppActionPaths;
    ProgramPaths p;
    for (const std::string* text : P::all()) {
      if (text->find("{}") != std::string::npos) {
        for (int n = 1; n <= 10; ++n)
          p.exact.insert(ActionManager::normalize_path(fmt::format(fmt::runtime(*text), n)));
      } else if (text->ends_with("> ")) {
        p.parents.push_back(ActionManager::normalize_path(*text) + ">");
      } else {
        p.exact.insert(ActionManager::normalize_path(*text));
      }
    }
    for (const std::string* recent : {&P::recent_roms, &P::recent_movies, &P::recent_scripts})
      p.parents.push_back(ActionManager::normalize_path(*recent) + ">");
    return p;
  }();
  return paths;
}

bool is_program_path(std::string_view normalized_path) {
  const ProgramPaths& p = program_paths();
  if (p.exact.contains(normalized_path)) return true;
  for (const std::string& parent : p.parents)
    if (normalized_path.starts_with(parent)) return true;
  return false;
}

void press(const std::string& path, bool release_on_repress) {
  if (ActionManager::get_params(path).empty())
    ActionManager::invoke(path, false, release_on_repress, {});
  else
    ParameterPalette::show(path);
}

}  // namespace

bool releases_on_repress(std::string_view normalized_path) {
  return !held_press_paths().contains(normalized_path);
}

bool takes_key_repeats(std::string_view normalized_path) {
  if (repeating_paths().contains(normalized_path)) return true;
  if (is_program_path(normalized_path)) return false;
  // A script's own action keeps the repeats (the script alone knows what it is for), unless it is a
  // toggle: that flips on every press, so a held key would leave it in a state of chance.
  return !ActionManager::get_action_activatability(normalized_path);
}

// The bindings that can fire are taken from the live map before any action runs, so an action that
// rebinds keys or re-enters the tracker from a modal loop does not change what this message fires:
// what walking a copy of the map gives, without copying every binding at every key.
bool dispatch_key(bool up, std::uint32_t vk, const Modifiers& held, bool repeat) {
  const auto trigger = hotkey_trigger_from_vk(vk);
  if (!trigger || trigger->kind == HotkeyTrigger::None) return false;
  std::vector<std::pair<std::string, Hotkey>> matches;
  for (const auto& [path, hotkey] : g_config.hotkeys)
    if (hotkey.trigger == *trigger && hotkey.ctrl == held.ctrl && hotkey.shift == held.shift && hotkey.alt == held.alt)
      matches.emplace_back(path, hotkey);
  bool handled = false;
  for (const auto& [path, hotkey] : matches) {
    if (!ActionManager::get_action_enabled(path) || ActionManager::is_hotkey_locked(hotkey)) continue;
    handled = true;
    if (repeat && !up && !takes_key_repeats(path)) continue;
    if (up) {
      // An action with parameters was handed to the palette at the press: its release is nothing more.
      if (ActionManager::get_params(path).empty()) ActionManager::invoke(path, true, releases_on_repress(path), {});
    } else {
      press(path, releases_on_repress(path));
    }
  }
  return handled;
}

bool poll_mouse_buttons(MouseButtons& previous, const MouseButtons& now) {
  struct Edge {
    std::string path;
    Hotkey hotkey;
    bool down;
  };
  std::vector<Edge> edges;
  for (const auto& [path, hotkey] : g_config.hotkeys) {
    const auto vk = vk_from_hotkey_trigger(hotkey.trigger);
    if (!vk) continue;
    bool was = false, is = false;
    switch (*vk) {
      case vk_mbutton: was = previous.middle, is = now.middle; break;
      case vk_xbutton1: was = previous.x1, is = now.x1; break;
      case vk_xbutton2: was = previous.x2, is = now.x2; break;
      default: continue;
    }
    if (is != was) edges.push_back({path, hotkey, is});
  }
  previous = now;
  bool handled = false;
  for (const auto& e : edges) {
    if (ActionManager::is_hotkey_locked(e.hotkey)) continue;
    handled = true;
    if (e.down)
      press(e.path, true);
    else
      ActionManager::invoke(e.path, true, true, {});
  }
  return handled;
}

}  // namespace HotkeyTracker
