#pragma once
// The portable rules of binding a hotkey: what a key or button pressed in the "Bind a Hotkey" dialog
// does to the hotkey being built, and storing a chosen hotkey for an action after resolving conflicts
// with the other bindings. hotkey_dialog_win32.cpp is the dialog around them.
//
// Threads: the GUI thread only (the registry and g_config's hotkeys are confined to it).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/hotkey.h"

namespace HotkeyBinding {

// The hotkey that a cleared binding holds: key code 0 without modifiers ("(nothing)"). It never
// matches a key or button and is never in conflict.
inline constexpr Hotkey explicit_empty() {
  return Hotkey{HotkeyTrigger::keycode(0), false, false, false};
}
// A key-code or mouse trigger of value 0 without modifiers.
bool is_explicit_empty(const Hotkey& hotkey);

enum class CaptureStep {
  modifier,  // Shift, Ctrl or Alt added to the hotkey; the dialog keeps waiting
  bound,     // the key became the trigger; the dialog ends with the hotkey
  ignored,   // a key without a key code: the dialog keeps waiting, the hotkey unchanged
};
// A key-down of virtual key `vk` in the capture control. Modifiers are only ever added, so one pressed
// and released before the key still counts.
CaptureStep capture_key(Hotkey& building, std::uint32_t vk);
// A middle click (button 2) or an X button (4, 5) on the dialog becomes the trigger, keeping the
// modifiers collected so far; false (unchanged) for any other button.
bool capture_mouse_button(Hotkey& building, std::int32_t button);

// "The key combination {} is already used by:\n\n- path\n...\nHow would you like to proceed?"
std::string conflict_message(const Hotkey& hotkey, const std::vector<std::string>& paths);

// The question about a conflict: the message above to the three answers "Keep New", "Keep Old",
// "Proceed Anyway" (0, 1, 2); any other answer changes nothing.
using AskConflict = std::function<std::int64_t(const std::string& message)>;

// Stores `hotkey` for the action `path` (a key of g_config's hotkeys; a path without one counts as
// unassigned), through the registry (which also updates the menus) or into g_config's map directly.
// Other bindings equal to it are a conflict, which `ask` resolves; the explicit empty hotkey never
// asks and an unchanged hotkey stores nothing.
void set_with_conflict_check(const std::string& path, const Hotkey& hotkey, bool through_action_manager,
                             const AskConflict& ask);

}  // namespace HotkeyBinding
