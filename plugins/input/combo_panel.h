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
// "combos.cmb" in the data folder: where Export and Import start and what the first panel reads.
std::filesystem::path input_combos_default_path();
// At the window's first panel only: reads the default file; while that does not exist, the
// "combos.cmb" of the current directory, where earlier versions kept it (nothing is moved).
void input_combos_load_once(ControllerWindow& w);
// Writes the list to the file, replacing it only once the new bytes are on disk.
bool input_combos_save(ControllerWindow& w, const std::filesystem::path& path);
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
// After the save dialog: the chosen file, or none when it was cancelled. Returns whether it was written.
bool input_panel_export(ControllerWindow& w, const std::optional<std::filesystem::path>& chosen);
// A rename's result: an empty text removes the combo, any other renames it in place. Returns whether
// the combo was removed.
bool input_panel_commit_rename(ControllerWindow& w, int index, const std::string& text);
