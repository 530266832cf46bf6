// What the combo panel's buttons do to a window's combo list and combo state, kept apart from the
// panel's dialog so it is the same everywhere. GUI thread; every change of the shared state is made
// under the record's lock. Each posts the status line text the panel shows.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugins/input/controller_window.h"

// Replaces the window's list with the file's combos. A missing, unreadable or empty file, or one that
// does not parse, leaves the list as it was; the failure is logged and its text returned (empty on
// success), so that a broken file never empties a list that the next Export would then write.
std::string input_combos_load(ControllerWindow& w, const std::filesystem::path& path);
// At the window's first panel only: reads "combos.cmb" from the current directory.
void input_combos_load_once(ControllerWindow& w);
// Writes the list to "combos.cmb", replacing the file only once the new bytes are on disk.
bool input_combos_save(ControllerWindow& w);
// The names in list order (the panel's list box shows them at the same indexes).
std::vector<std::string> input_combo_names(ControllerWindow& w);

// Play the selected combo (-1: none selected, which only says so).
void input_panel_play(ControllerWindow& w, int selection);
void input_panel_stop(ControllerWindow& w);
void input_panel_set_paused(ControllerWindow& w, bool paused);
// Flips the loop option and saves the configuration.
void input_panel_toggle_loop(ControllerWindow& w);
// Starts recording into a new "Unnamed Combo" and returns its index, or ends a recording (-1).
int input_panel_record(ControllerWindow& w);
void input_panel_clear(ControllerWindow& w);
// After the open-file dialog: the chosen file, or none when it was cancelled. Returns whether the
// list was replaced.
bool input_panel_import(ControllerWindow& w, const std::optional<std::filesystem::path>& chosen);
void input_panel_export(ControllerWindow& w);
// A rename's result: an empty text removes the combo, any other renames it in place. Returns whether
// the combo was removed.
bool input_panel_commit_rename(ControllerWindow& w, int index, const std::string& text);
