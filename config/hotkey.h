#pragma once
// What starts an action from the keyboard or the mouse.
#include <cstdint>
#include <map>
#include <string>

// The trigger of a hotkey. `kind` numbers are stored in files and shared with scripts.
struct HotkeyTrigger {
  enum Kind : std::int32_t { None = 0, KeyCode = 1, MouseButton = 2 };

  Kind kind = None;
  // The SDL key code (KeyCode) or the SDL mouse button, 1 left, 2 middle, 3 right, 4 and 5 the extra
  // buttons (MouseButton). Meaningless for None. A KeyCode of 0 is an explicitly empty binding.
  std::int32_t value = 0;

  static constexpr HotkeyTrigger none() { return {}; }
  static constexpr HotkeyTrigger keycode(std::int32_t v) { return {KeyCode, v}; }
  static constexpr HotkeyTrigger mouse_button(std::int32_t v) { return {MouseButton, v}; }

  // Two "none" triggers are equal whatever value they happen to carry.
  friend constexpr bool operator==(const HotkeyTrigger& a, const HotkeyTrigger& b) {
    return a.kind == b.kind && (a.kind == None || a.value == b.value);
  }
};

struct Hotkey {
  HotkeyTrigger trigger;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;

  friend constexpr bool operator==(const Hotkey&, const Hotkey&) = default;

  // The text menus, palettes and the hotkey dialogs show: "Ctrl ", "Shift ", "Alt " for the held
  // modifiers, then the key's SDL name or LMB, MMB, RMB, MX1, MX2; "(nothing)" for a binding cleared
  // to value 0; empty for an unassigned one. Defined with the action registry (it needs SDL).
  static std::string to_string(const Hotkey& hotkey);
};

// Action path (stored form, segments joined by ">") to hotkey, in ascending byte order of the path.
using HotkeyMap = std::map<std::string, Hotkey>;
