/*
 * Builds a hotkey from single key and button presses and stores a finished one without silently
 * creating duplicates. The capture functions change only the hotkey passed in, while
 * set_with_conflict_check compares it with g_config's map and lets the caller's `ask` settle a
 * clash. Its writes go through store(), which picks the registry or the map.
 */
#include "frontend/actions/hotkey_binding.h"

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/hotkey_keycodes.h"

namespace HotkeyBinding {

namespace {

constexpr std::uint32_t vk_shift = 0x10, vk_control = 0x11, vk_menu = 0x12;

void store(const std::string& path, const Hotkey& hotkey, bool through_action_manager) {
  if (through_action_manager)
    ActionManager::associate_hotkey(path, hotkey, true);
  else
    g_config.hotkeys[path] = hotkey;
}

}  // namespace

// A trigger of kind None does not count, which keeps a cleared binding distinct from one without a
// trigger.
bool is_explicit_empty(const Hotkey& h) {
  return h.trigger.kind != HotkeyTrigger::None && h.trigger.value == 0 && !h.ctrl && !h.shift && !h.alt;
}

CaptureStep capture_key(Hotkey& building, std::uint32_t vk) {
  switch (vk) {
    case vk_shift: building.shift = true; return CaptureStep::modifier;
    case vk_control: building.ctrl = true; return CaptureStep::modifier;
    case vk_menu: building.alt = true; return CaptureStep::modifier;
    default: break;
  }
  // Checked before anything is assigned, so an ignored key leaves the trigger as it was.
  const auto trigger = hotkey_trigger_from_vk(vk);
  if (!trigger || trigger->kind != HotkeyTrigger::KeyCode) return CaptureStep::ignored;
  building.trigger = *trigger;
  return CaptureStep::bound;
}

bool capture_mouse_button(Hotkey& building, std::int32_t button) {
  if (button != 2 && button != 4 && button != 5) return false;
  building.trigger = HotkeyTrigger::mouse_button(button);
  return true;
}

std::string conflict_message(const Hotkey& hotkey, const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& p : paths) list += fmt::format("- {}\n", p);
  return fmt::format("The key combination {} is already used by:\n\n{}\nHow would you like to proceed?",
                     Hotkey::to_string(hotkey), list);
}

void set_with_conflict_check(const std::string& path, const Hotkey& hotkey, bool through_action_manager,
                             const AskConflict& ask) {
  // Handled first because cleared actions all hold this same value and would otherwise conflict
  // with each other.
  if (is_explicit_empty(hotkey)) {
    store(path, explicit_empty(), through_action_manager);
    return;
  }
  // A path without an entry is treated as unassigned rather than ending the program from a window
  // procedure.
  const auto current = g_config.hotkeys.find(path);
  const Hotkey before = current == g_config.hotkeys.end() ? Hotkey{} : current->second;
  if (before == hotkey) return;
  // The paths are collected before anything is stored, so the map is not modified while it is
  // being iterated.
  std::vector<std::string> others;
  for (const auto& [p, h] : g_config.hotkeys)
    if (p != path && h == hotkey) others.push_back(p);
  if (others.empty()) {
    store(path, hotkey, through_action_manager);
    return;
  }
  // Say A has F5 and F5 is chosen for B. Answer 0 clears A and gives B F5; 1 leaves A alone and
  // clears B, including any earlier hotkey of B; 2 leaves F5 on both.
  switch (ask(conflict_message(hotkey, others))) {
    case 0:  // Keep New
      for (const auto& p : others) store(p, explicit_empty(), through_action_manager);
      store(path, hotkey, through_action_manager);
      break;
    case 1:  // Keep Old
      store(path, explicit_empty(), through_action_manager);
      break;
    case 2:  // Proceed Anyway
      store(path, hotkey, through_action_manager);
      break;
    default:
      break;
  }
}

}  // namespace HotkeyBinding
