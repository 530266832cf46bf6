#pragma once
// The two palette windows' entry points. The command palette lists every action, option and ROM and
// runs the one picked; the parameter palette asks an action's parameters one step at a time and then
// invokes it (the rules are in command_palette.h and parameter_steps.h). Without Windows there are no
// windows: show opens nothing and get_hwnd is null (palettes_posix.cpp).
//
// Threads: the GUI thread only.
#include <string>
#ifndef _WIN32
#include <vector>
#endif

struct HWND__;

namespace CommandPalette {
// Opens the palette over the main window, closing an open one first (its list points into the rows
// that are rebuilt here).
void show();
// The palette's window, null when closed (offered dialog messages by the main loop).
HWND__* get_hwnd();
}  // namespace CommandPalette

namespace ParameterPalette {
// Opens the palette for `path` (an action with at least one parameter), replacing an open one.
void show(const std::string& path);
// The palette's window, null when closed.
HWND__* get_hwnd();
}  // namespace ParameterPalette

#ifndef _WIN32
// Without Windows the palettes' callers are checked through what show was asked, in order:
// "CommandPalette::show" and "ParameterPalette::show <path>". Recording is off unless a test turns it
// on, so nothing is kept otherwise.
namespace Palettes {
// Turns recording on or off (off at start) and clears what was recorded.
void record(bool on);
std::vector<std::string> calls();
}  // namespace Palettes
#endif
