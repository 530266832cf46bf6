#include <SDL3/SDL_keyboard.h>

#include "config/hotkey.h"

// SDL's key names come from its built-in tables: no subsystem needs to be initialised.
std::string Hotkey::to_string(const Hotkey& hotkey) {
  const bool any_modifier = hotkey.ctrl || hotkey.shift || hotkey.alt;
  const HotkeyTrigger& t = hotkey.trigger;
  if (!any_modifier) {
    if (t.kind == HotkeyTrigger::None) return {};
    if (t.value == 0) return "(nothing)";
  }
  std::string out;
  if (hotkey.ctrl) out += "Ctrl ";
  if (hotkey.shift) out += "Shift ";
  if (hotkey.alt) out += "Alt ";
  // Trigger none with modifiers held: the binding dialog shows what is held so far.
  switch (t.kind) {
    case HotkeyTrigger::None:
      break;
    case HotkeyTrigger::KeyCode:
      if (const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(static_cast<std::uint32_t>(t.value))))
        out += name;
      break;
    case HotkeyTrigger::MouseButton: {
      static constexpr const char* buttons[] = {"LMB", "MMB", "RMB", "MX1", "MX2"};
      if (t.value >= 1 && t.value <= 5) out += buttons[t.value - 1];
      break;
    }
  }
  return out;
}
