/*
 * Carries out the combo panel's actions on the window's shared combo list, its index, position and
 * mode. In combo_mode, 0 is idle, 1 plays and 2 records, and combo_index names the entry in use or
 * is -1. Whatever shortens or replaces the list also has to settle that index under state_mutex.
 * File work is kept outside the lock: loading parses first and then swaps the list in, saving
 * takes its bytes under the lock and writes them afterwards. Import and Export wrap these two and
 * turn the outcome into status text.
 */
#include "plugins/input/combo_panel.h"

#include <fmt/format.h>

#include "core/vcr/file_buffer.h"
#include "plugins/input/combo_file.h"
#include "plugins/input/input_config.h"

namespace {

// Reads the list's size, so the caller must already hold state_mutex.
bool valid_index(const ControllerWindow& w, int index) {
  return index >= 0 && static_cast<size_t>(index) < w.combos.size();
}

std::string utf8_of(const std::filesystem::path& path) {
  // u8string gives char8_t, which the log and status texts do not take, so its bytes are copied
  // into a plain string.
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

std::string input_combos_load(ControllerWindow& w, const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  input_log_trace(fmt::format("Loading combos from {}...", std::string(u8.begin(), u8.end())));
  const std::vector<uint8_t> bytes = read_file_buffer(path);
  // A file of no bytes is treated like one that could not be read, so importing an exported empty
  // list leaves the current list alone.
  if (bytes.empty()) {
    input_log_error("read_file_buffer failed");
    // input_combos_load_once and input_panel_import compare against this exact text; change it in
    // all of them together.
    return "read_file_buffer failed";
  }
  CombosParse parsed = combos_parse(bytes);
  if (!parsed.error.empty()) {
    input_log_error(parsed.error);
    return parsed.error;
  }
  // Taken only once the parse has succeeded, so a failure touches nothing and the lock is not held
  // during file work.
  std::lock_guard lock(w.state_mutex);
  w.combos = std::move(parsed.combos);
  // The old indexes mean nothing in the new list.
  w.combo_mode = 0;
  w.combo_index = -1;
  return {};
}

std::filesystem::path input_combos_default_path() {
  return input_data_folder() / k_combos_file;
}

void input_combos_load_once(ControllerWindow& w) {
  if (w.combos_loaded) return;
  // Set before the attempt, so a load that fails is not tried again by the next panel.
  w.combos_loaded = true;
  std::filesystem::path from = input_combos_default_path();
  std::error_code ec;
  // The error_code overloads do not throw; a path that cannot be checked counts as missing.
  if (!std::filesystem::exists(from, ec) && std::filesystem::exists(k_combos_file, ec)) from = k_combos_file;
  const std::string error = input_combos_load(w, from);
  // A missing file is the usual first run; only a file that is there but broken is worth a word.
  if (!error.empty() && error != "read_file_buffer failed") input_post_status(w, error);
}

bool input_combos_save(ControllerWindow& w, const std::filesystem::path& path) {
  input_log_trace(fmt::format("Saving combos to {}...", utf8_of(path)));
  // The bytes are a snapshot made under the lock, so a slow disk does not hold up other users of
  // the list.
  std::vector<uint8_t> bytes = input_locked(w, [](ControllerWindow& r) { return combos_serialize(r.combos); });
  std::string error;
  if (!write_file_buffer(path, bytes, &error)) {
    input_log_error(fmt::format("Failed to save {}: {}", utf8_of(path), error));
    return false;
  }
  return true;
}

std::vector<std::string> input_combo_names(ControllerWindow& w) {
  return input_locked(w, [](ControllerWindow& r) {
    std::vector<std::string> names;
    names.reserve(r.combos.size());
    for (const InputCombo& c : r.combos) names.push_back(c.name);
    return names;
  });
}

void input_panel_play(ControllerWindow& w, int selection) {
  std::lock_guard lock(w.state_mutex);
  // Without a selection the index is gone: a playback or recording under way ends at its next sample.
  w.combo_index = selection;
  if (selection < 0) {
    input_post_status(w, "No combo selected");
    return;
  }
  input_post_status(w, "Playing combo");
  // Position and mode change under the same lock as the index, so playback starts at the first
  // sample of the new combo.
  w.combo_position = 0;
  w.combo_mode = 1;
}

void input_panel_stop(ControllerWindow& w) {
  input_combo_stop(w);
  input_post_status(w, "Idle");
}

void input_panel_set_paused(ControllerWindow& w, bool paused) {
  input_combo_set_paused(w, paused);
}

void input_panel_toggle_loop(ControllerWindow& w) {
  {
    std::lock_guard lock(w.state_mutex);
    InputConfig& cfg = input_config();
    cfg.loop_combo = cfg.loop_combo ? 0 : 1;
  }
  // Saved after the lock is released, to keep the file write out of it.
  input_config_save();
}

int input_panel_record(ControllerWindow& w) {
  std::lock_guard lock(w.state_mutex);
  // The same button starts and stops. Only mode 2 stops; pressing it during playback goes straight
  // to a new recording.
  if (w.combo_mode == 2) {
    w.combo_mode = 0;
    input_post_status(w, "Recording stopped");
    return -1;
  }
  input_post_status(w, "Recording new combo...");
  w.combos.push_back(InputCombo{"Unnamed Combo", {}});
  // The new combo is the last entry: with three combos already there its index is 3.
  w.combo_index = static_cast<int32_t>(w.combos.size() - 1);
  w.combo_position = 0;
  w.combo_mode = 2;
  return w.combo_index;
}

void input_panel_clear(ControllerWindow& w) {
  std::lock_guard lock(w.state_mutex);
  w.combo_mode = 0;
  w.combo_index = -1;
  w.combos.clear();
}

bool input_panel_import(ControllerWindow& w, const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) {
    input_post_status(w, "Import cancelled");
    return false;
  }
  const std::string error = input_combos_load(w, *chosen);
  if (!error.empty()) {
    // The internal read failure gets a readable text; parse errors are shown as they are.
    input_post_status(w, error == "read_file_buffer failed" ? "Failed to read the combo file" : error);
    return false;
  }
  input_post_status(w, "Imported combo data");
  return true;
}

bool input_panel_export(ControllerWindow& w, const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) {
    input_post_status(w, "Export cancelled");
    return false;
  }
  const bool saved = input_combos_save(w, *chosen);
  const std::string name = utf8_of(chosen->filename());
  input_post_status(w, saved ? fmt::format("Saved to {}", name) : fmt::format("Failed to save {}", name));
  return saved;
}

bool input_panel_commit_rename(ControllerWindow& w, int index, const std::string& text) {
  bool removed = false;
  {
    std::lock_guard lock(w.state_mutex);
    if (valid_index(w, index)) {
      if (text.empty()) {
        w.combos.erase(w.combos.begin() + index);
        removed = true;
        // The combo being played or recorded keeps its place in the shortened list, and a removed
        // one ends rather than letting the next combo take its place.
        if (w.combo_index == index) {
          w.combo_mode = 0;
          w.combo_index = -1;
        } else if (w.combo_index > index) {
          // Removing entry 1 while entry 3 is in use moves the index to 2, which is still the same
          // combo.
          --w.combo_index;
        }
      } else {
        w.combos[index].name = text;
      }
    }
  }
  input_post_status(w, "Idle");
  return removed;
}
