#pragma once
// Operations on the live Config: defaults, load and save of config.json, sanitising, the legacy INI
// import, hotkey re-application and the data folders. GUI thread only, except the folder getters and
// get_default, which any thread may call.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/config.h"

namespace ConfigStore {

// The factory values, with the default answers of the silent mode. Built once on first use.
const Config& get_default();
// Dialog identifier to default answer: the core's seven dialogs, then the front-end's.
std::unordered_map<std::string, std::uint32_t> get_default_dialog_choices();

// Notifications to the rest of the program (the front-end routes them onto its message bus).
struct Hooks {
  std::function<void()> saving;             // start of every save, before sanitising
  std::function<void(Config&)> sanitizing;  // during every sanitise; may change the record
  std::function<void()> loaded;             // end of the start-up load
  // Something the user must know about their settings' files (where settings went, what was kept).
  std::function<void(const std::string& text)> problem;
};
void set_hooks(Hooks hooks);

// Start-up load: imports a legacy config.ini once, else reads config.json, else writes the defaults;
// then sanitises. A config.json that cannot be used is kept as config.json.bak (or .bak.N) before
// the defaults replace it, and a config.json that an import is about to replace is backed up first.
// One that can be neither used nor backed up is never replaced: the settings then live in
// config.json.new beside it (read from there at the next start, the user told). A config.ini whose
// rename to config.ini.bak fails is remembered in config.ini.imported beside config.json and not
// imported again while it stays the same.
void load();
// Sanitises and writes g_config to config.json (or to config.json.new, see load) through an atomic
// replace; false (and an error in the log) when the file could not be written, the old file then
// being left as it was.
bool save();
// Fixes values that would break the program (window off screen, short column list, bad speed or
// counter factor...). The overload works on any record with the given monitor query.
void sanitize();
void sanitize(Config& cfg, bool (*point_on_monitor)(int x, int y));
// Pushes every configured hotkey into the action registry, then saves.
void apply_hotkeys();

// <per-user data folder>/config.json.
std::filesystem::path get_config_path();
// Where save() writes: get_config_path(), or config.json.new beside it while config.json is an
// unreadable file that could not be backed up.
std::filesystem::path get_save_path();
// <executable folder>/config.ini.
std::filesystem::path get_legacy_ini_path();
// Points load and save at other files (tests, tools). Empty paths restore the normal locations.
void override_paths(std::filesystem::path config_json, std::filesystem::path legacy_ini);

// Data folders: the executable's folder joined with the configured folder (read at every call).
std::filesystem::path get_exe_directory();
std::filesystem::path get_rom_directory();
std::filesystem::path get_plugins_directory();
std::filesystem::path get_saves_directory();
std::filesystem::path get_screenshots_directory();
std::filesystem::path get_backups_directory();
std::filesystem::path get_logs_directory();
// The join rule of the folder getters: a relative folder is appended after one separator, an
// absolute one replaces base, one rooted without a drive keeps only base's drive (Windows), an empty
// one yields base with a separator appended. `folder` is UTF-8; on other systems backslashes are
// taken as separators.
std::filesystem::path join_folder(const std::filesystem::path& base, std::string_view folder);

}  // namespace ConfigStore
