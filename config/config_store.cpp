#include "config/config_store.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "config/config_ini.h"
#include "config/config_json.h"
#include "config/config_log.h"
#include "frontend/actions/action_manager.h"
#include "platform/app_data.h"
#include "platform/atomic_file.h"
#include "platform/monitor.h"

namespace fs = std::filesystem;

namespace ConfigStore {
namespace {

Hooks g_hooks;
fs::path g_json_override;
fs::path g_ini_override;
// config.json could be neither read nor backed up at the load: it may hold the only copy of the user's
// settings, so saves go to config.json.new beside it instead.
bool g_json_held = false;

std::string u8(const fs::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// An error of the query itself (not the file's absence) is logged; the file then counts as present so
// that nothing is generated over a file we merely failed to look at.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  bool found = fs::exists(p, ec);
  if (ec) {
    config_log()->error("[CONFIG] Cannot check whether '{}' exists: {}", u8(p), ec.message());
    return true;
  }
  return found;
}

// Copies `file` to the first free name of file.bak, file.bak.1, file.bak.2, ... so that no earlier
// backup is ever overwritten. The original stays in place.
std::optional<fs::path> backup_file(const fs::path& file) {
  std::error_code ec;
  for (int n = 0; n < 1000; ++n) {
    fs::path bak = file;
    bak += n == 0 ? std::string(".bak") : fmt::format(".bak.{}", n);
    if (fs::exists(bak, ec) || ec) continue;
    if (fs::copy_file(file, bak, fs::copy_options::none, ec)) return bak;
    if (ec != std::errc::file_exists) {
      config_log()->error("[CONFIG] Cannot back up '{}' as '{}': {}", u8(file), u8(bak), ec.message());
      return std::nullopt;
    }
  }
  config_log()->error("[CONFIG] Cannot back up '{}': no free backup name", u8(file));
  return std::nullopt;
}

void tell_user(const std::string& text) {
  if (g_hooks.problem) g_hooks.problem(text);
}

fs::path held_save_path(const fs::path& json_path) {
  fs::path p = json_path;
  p += ".new";
  return p;
}

// Beside config.json: which config.ini was imported when its rename to config.ini.bak failed.
fs::path import_marker_path(const fs::path& json_path) { return json_path.parent_path() / "config.ini.imported"; }

// The legacy file as one line of its path and a line of its size and FNV-1a hash; empty when it cannot
// be read. Another file at that place, or the same file edited, is another import.
std::string ini_identity(const fs::path& ini_path) {
  std::ifstream f(ini_path, std::ios::binary);
  if (!f) return {};
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return {};
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  std::error_code ec;
  const fs::path abs = fs::absolute(ini_path, ec);
  return fmt::format("{}\n{} {:016x}\n", u8(ec ? ini_path : abs), bytes.size(), h);
}

bool imported_before(const fs::path& ini_path, const fs::path& json_path) {
  std::ifstream f(import_marker_path(json_path), std::ios::binary);
  if (!f) return false;
  const std::string marker((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string identity = ini_identity(ini_path);
  return !identity.empty() && marker == identity;
}

// Reads and applies config.json; throws on anything that makes it unusable.
void read_config_json(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(fmt::format("cannot open '{}'", u8(path)));
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) throw std::runtime_error(fmt::format("cannot read '{}'", u8(path)));
  // The stream form parses the first value and ignores whatever follows it.
  nlohmann::json j;
  ss >> j;
  ensure_groups(j);
  from_json(j);
}

// Returns false when the import did not run and config.json must be read instead.
bool import_legacy_ini(const fs::path& ini_path, const fs::path& json_path, bool json_exists) {
  // An INI file that cannot be read would import as all defaults: ignore it instead.
  IniStructure ini;
  std::error_code ec;
  if (!fs::is_regular_file(ini_path, ec) || !read_ini_file(u8(ini_path), ini)) {
    config_log()->error("[CONFIG] Cannot read '{}'; it is not imported", u8(ini_path));
    return false;
  }
  if (json_exists) {
    config_log()->info("[CONFIG] Both config.json and legacy config.ini exist; using legacy config.ini.");
    // The import replaces the current settings; a stale config.ini must not destroy them.
    auto bak = backup_file(json_path);
    if (!bak) {
      config_log()->error(
          "[CONFIG] Not importing config.ini: the current config.json could not be backed up");
      return false;
    }
    config_log()->info("[CONFIG] Current config.json kept as '{}'", u8(*bak));
  }
  from_ini(ini);
  if (!save()) {
    // The imported settings are nowhere else on disk yet: leave config.ini for the next start.
    config_log()->error("[CONFIG] config.ini stays in place because config.json could not be written");
    return true;
  }
  fs::path bak = ini_path;
  bak += ".bak";
  const fs::path marker = import_marker_path(json_path);
  fs::rename(ini_path, bak, ec);
  if (!ec) {
    fs::remove(marker, ec);
    return true;
  }
  config_log()->error("[CONFIG] Cannot rename '{}' to '{}': {}", u8(ini_path), u8(bak), ec.message());
  // The file stays where it is (a folder the program may not write, typically): remember that it was
  // imported, or every start would import it again over the settings changed since.
  std::string error;
  if (platform::write_file_atomic(marker, ini_identity(ini_path), &error))
    config_log()->info("[CONFIG] '{}' is not imported again while it stays as it is (see '{}')", u8(ini_path),
                       u8(marker));
  else
    config_log()->error("[CONFIG] Cannot write '{}': {}; config.ini will be imported again", u8(marker), error);
  return true;
}

// config.json could not be read and not be backed up: it is never written over in this run. The
// settings go to config.json.new, and come from there when an earlier run left them.
void hold_unreadable_json(const fs::path& json_path, const std::string& why) {
  g_json_held = true;
  const fs::path went = held_save_path(json_path);
  bool restored = false;
  std::error_code ec;
  if (fs::is_regular_file(went, ec)) {
    try {
      read_config_json(went);
      restored = true;
    } catch (const std::exception& e) {
      config_log()->warn("[CONFIG] {}: {}", u8(went), e.what());
      g_config = get_default();
    }
  }
  config_log()->error("[CONFIG] config.json is left untouched because it could not be backed up; the settings {}'{}'",
                      restored ? "are read from and saved to " : "are saved to ", u8(went));
  tell_user(fmt::format("The settings file {} could not be read ({}), and no backup of it could be made, so "
                        "it is left as it is.\n\nUntil it can be read again, the settings {} {}.",
                        u8(json_path), why, restored ? "are read from and saved to" : "are saved to", u8(went)));
}

}  // namespace

void set_hooks(Hooks hooks) { g_hooks = std::move(hooks); }

void override_paths(fs::path config_json, fs::path legacy_ini) {
  g_json_override = std::move(config_json);
  g_ini_override = std::move(legacy_ini);
}

fs::path get_config_path() {
  if (!g_json_override.empty()) return g_json_override;
  return platform::get_app_data_directory() / "config.json";
}

fs::path get_save_path() {
  const fs::path json_path = get_config_path();
  return g_json_held ? held_save_path(json_path) : json_path;
}

fs::path get_legacy_ini_path() {
  if (!g_ini_override.empty()) return g_ini_override;
  return get_exe_directory() / "config.ini";
}

void load() {
  g_json_held = false;
  fs::path json_path, ini_path;
  try {
    json_path = get_config_path();
    ini_path = get_legacy_ini_path();
  } catch (const std::exception& e) {
    config_log()->error("[CONFIG] No place for the configuration ({}); using defaults", e.what());
    g_config = get_default();
    sanitize();
    if (g_hooks.loaded) g_hooks.loaded();
    return;
  }

  bool json_exists = file_exists(json_path);
  bool ini_exists = file_exists(ini_path);
  if (ini_exists && json_exists && imported_before(ini_path, json_path)) {
    config_log()->info("[CONFIG] '{}' was imported at an earlier start; reading config.json", u8(ini_path));
    ini_exists = false;
  }
  bool imported = ini_exists && import_legacy_ini(ini_path, json_path, json_exists);
  if (!imported && json_exists) {
    try {
      read_config_json(json_path);
    } catch (const std::exception& e) {
      config_log()->info("[CONFIG] Failed to load config, using defaults...");
      config_log()->warn("[CONFIG] {}: {}", u8(json_path), e.what());
      g_config = get_default();
      // The user's file may hold hours of settings and one typo: keep it before writing defaults.
      if (auto bak = backup_file(json_path)) {
        config_log()->info("[CONFIG] The unreadable config.json is kept as '{}'", u8(*bak));
        save();
      } else {
        hold_unreadable_json(json_path, e.what());
      }
    }
  } else if (!imported) {
    config_log()->info("[CONFIG] Default config file does not exist. Generating...");
    g_config = get_default();
    save();
  }
  sanitize();
  if (g_hooks.loaded) g_hooks.loaded();
}

bool save() {
  if (g_hooks.saving) g_hooks.saving();
  sanitize();
  nlohmann::json j;
  ensure_groups(j);
  to_json(j);
  std::string text = dump_config_text(j);
  std::string error;
  try {
    if (platform::write_file_atomic(get_save_path(), text, &error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  config_log()->error("[CONFIG] Failed to save config: {}", error);
  return false;
}

void sanitize(Config& cfg, bool (*point_on_monitor)(int x, int y)) {
  const Config& def = get_default();
  if (!point_on_monitor(cfg.window_x, cfg.window_y)) {
    cfg.window_x = def.window_x;
    cfg.window_y = def.window_y;
  }
  if (cfg.rombrowser_column_widths.size() < 4) cfg.rombrowser_column_widths = def.rombrowser_column_widths;
  if (cfg.core.seek_savestate_interval == 1) cfg.core.seek_savestate_interval = 2;
  if (cfg.settings_tab < 0) cfg.settings_tab = 0;
  if (cfg.settings_tab > 6) cfg.settings_tab = 6;  // the settings sheet's seven pages
  for (const auto& [id, answer] : get_default_dialog_choices())
    cfg.silent_mode_dialog_choices.try_emplace(id, std::to_string(answer));
  if (g_hooks.sanitizing) g_hooks.sanitizing(cfg);

  // A counter factor of 0 makes the VI period 0 and the machine livelocks; a speed of 0 or less makes
  // the frame interval infinite or negative; a negative engine number selects nothing sensible.
  double cf = cfg.core.cpu_cf;
  if (!std::isfinite(cf) || cf <= 0.0) cfg.core.cpu_cf = def.core.cpu_cf;
  double lag = cfg.core.rcp_lag_factor;
  if (!std::isfinite(lag) || lag < 0.0) cfg.core.rcp_lag_factor = 0.0;
  if (cfg.core.fps_modifier <= 0) cfg.core.fps_modifier = def.core.fps_modifier;
  if (cfg.core.core_type < 0) cfg.core.core_type = def.core.core_type;
}

void sanitize() { sanitize(g_config, &platform::point_on_monitor); }

void apply_hotkeys() {
  ActionManager::begin_batch_work();
  // A copy: association writes back into the same maps.
  const HotkeyMap hotkeys = g_config.hotkeys;
  for (const auto& [path, hk] : hotkeys) ActionManager::associate_hotkey(path, hk, true);
  ActionManager::end_batch_work();
  save();
}

}  // namespace ConfigStore
