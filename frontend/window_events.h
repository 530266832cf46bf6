#pragma once
// The keyboard and mouse events that the main window hands to Lua scripts, built from the window
// messages (numbers as Windows defines them) so that the rules can be checked without a window. The
// double-click tracking that turns a third press into a triple click lives here too.
//
// Threads: the GUI thread only (the tracking state is unguarded).
#include <cstdint>
#include <functional>
#include <optional>

#include "frontend/lua/lua_realm_manager.h"

namespace WindowEvents {

inline constexpr uint32_t k_dblclk_timer_base = 0x4D00;  // + button: that button's double-click timer

struct Modifiers {
  bool ctrl = false, alt = false, shift = false, meta = false;
};

// WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP and WM_CHAR; nothing for other messages and for a
// control character (Enter, Tab, Backspace...).
std::optional<LuaKeyEventArgs> key_event(uint32_t msg, uint64_t wparam, int64_t lparam,
                                         const Modifiers& mods);

// The window timers of the double-click tracking: kill the timer of a button, start it for one
// double-click time (false when it could not be started).
struct ClickTimers {
  std::function<void(uint8_t button)> kill;
  std::function<bool(uint8_t button)> start;
};

// WM_LBUTTONDOWN to WM_MBUTTONDBLCLK, WM_MOUSEWHEEL and WM_MOUSEHWHEEL, with the cursor in client
// coordinates; nothing for other messages.
std::optional<LuaMouseEventArgs> mouse_event(uint32_t msg, uint64_t wparam, int32_t x, int32_t y,
                                             const Modifiers& mods, const ClickTimers& timers);

// A double-click timer ran out: `id` from k_dblclk_timer_base to + 2 clears that button's tracking
// (the caller kills the timer); true when the id was one of them.
bool on_dblclk_timer(uint64_t id);
// Whether a third press of the button now counts as a triple click.
bool dblclk_active(uint8_t button);

}  // namespace WindowEvents
