#pragma once
// The cheats dialog: lists the core's active cheats, shows the selected one's name, code and enabled
// state, and adds, removes, switches and replaces cheats. It keeps no list of its own: every change
// takes the core's list, edits a copy and hands the copy back, then shows the core's list again. While
// the core has a cheat layer pushed (movie playback) its edits have no effect, and a notice says so.
//
// Threads: GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

struct CoreCheat;

namespace CheatsDialog {

inline constexpr int dialog_id = 10004;
inline constexpr int list_id = 10055;
inline constexpr int add_id = 10072;
inline constexpr int remove_id = 10077;
inline constexpr int notice_id = 10139;
inline constexpr int code_id = 10066;
inline constexpr int name_id = 10074;
inline constexpr int enabled_id = 10071;
inline constexpr int apply_id = 10073;

// What Add compiles.
inline constexpr const char* sample_code =
    "D033AFA1 0020\n8133B1BC 4220\nD033AFA1 0020\n8133B17C 0300\nD033AFA1 0020\n8133B17E 0880";

#ifdef _WIN32
// Runs the modal dialog owned by the main window; what DialogBoxParam returns (2 when closed).
intptr_t show();
#endif

// ---- The decisions, portable ----

// A row: the name, with " (Disabled)" after it for a cheat that is off.
std::string row_text(const CoreCheat& cheat);
// A code as a multi-line edit shows it (CR LF between lines) and as the core keeps it (LF).
std::string code_for_edit(const std::string& code);
std::string code_from_edit(const std::string& text);
// Whether the fields hold a code or name other than the cheat's own (`code` as the core keeps it).
bool cheat_edit_pending(const CoreCheat& cheat, const std::string& code, const std::string& name);

}  // namespace CheatsDialog
