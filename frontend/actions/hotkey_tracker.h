#pragma once
// The hotkey tracker: key presses and releases, and the middle and side mouse buttons, that reach the
// main window become invocations of the actions bound to them in g_config's hotkeys. The window
// subclass (Windows) only reads the key state and hands the message to the portable functions here,
// which decide what fires.
//
// Threads: the GUI thread only (the registry's). Every message works on its own copy of the bindings,
// so an invoked action may rebind keys or re-enter the tracker from a modal loop.
#include <cstdint>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace HotkeyTracker {

struct Modifiers {
  bool ctrl = false, shift = false, alt = false;
};

// The pressed state of the three polled mouse buttons.
struct MouseButtons {
  bool middle = false, x1 = false, x2 = false;
  bool operator==(const MouseButtons&) const = default;
};

// Matches one key press (`up` false) or release of virtual key `vk` against the bindings, the held
// modifiers exactly, and invokes (or, for an action with parameters, opens the parameter palette on a
// press) every match in path order. `repeat`: an autorepeated key-down (lParam bit 30); only the actions
// that takes_key_repeats names see those, so a held key toggles, resets, saves or loads once. True when
// some binding took the key.
bool dispatch_key(bool up, std::uint32_t vk, const Modifiers& held, bool repeat = false);

// Compares the mouse buttons now with the previous poll and presses or releases the actions bound to
// a button that went down or up (modifiers play no part). `previous` becomes `now`. True when some
// binding had an edge.
bool poll_mouse_buttons(MouseButtons& previous, const MouseButtons& now);

// Held keys of these actions repeat as presses without releasing them in between (Fast-Forward, GS
// Button); every other action's repeated press releases it when it has a release handler.
bool releases_on_repress(std::string_view normalized_path);
// Whether an autorepeated key-down presses the action again: frame advance and its counts, the speed
// steps, Fast-Forward, the GS Button and the piano roll's undo, redo, insert and delete; and a script's
// action unless it is a toggle. No toggle and no other action of the program does.
bool takes_key_repeats(std::string_view normalized_path);

#ifdef _WIN32
// Installs the tracker on the main window; false (logged) when it could not be installed.
bool attach(HWND hwnd);
// dispatch_key with the modifiers read from GetKeyState, as the window procedure calls it.
bool dispatch_key(bool up, unsigned vk, bool repeat = false);
LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR data);
#endif

}  // namespace HotkeyTracker
