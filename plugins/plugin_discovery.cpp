// Plugin discovery: the libraries of the plugins folder, the built-in plugins and the configured
// libraries elsewhere, each loaded and classified as for emulation.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "config/config.h"
#include "core/core_api.h"
#include "platform/dynamic_library.h"
#include "plugins/frontend_services.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_util.h"

namespace fs = std::filesystem;

namespace {

// 0 the built-in "Orvo" plugins, 1 the null plugins, 2 libraries.
int rank_of(const Plugin& plugin) {
  // The name prefix is part of the test: a plugin with an empty path but another name ranks with
  // the libraries.
  if (plugin.path().empty() && plugin.name().starts_with("Orvo ")) return 0;
  // The generic form uses forward slashes, so the marker matches whatever separator the path was
  // stored with.
  const std::string path = plugin.path().generic_string();
  if (path.size() >= 12 && path.starts_with("<builtin>/No")) return 1;
  return 2;
}

// Lists the folder itself without descending into subfolders, in the order the file system
// returns.
std::vector<fs::path> candidates_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A fresh install has no plugins folder yet: that is an empty folder, not an error.
    if (ec == std::errc::no_such_file_or_directory) return out;
    throw fs::filesystem_error("directory_iterator::directory_iterator", folder, ec);
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
    std::error_code status_ec;
    const fs::file_status st = it->status(status_ec);
    // An entry that vanished since it was listed, or a dangling link, reports not_found and is
    // skipped; another failing status aborts the whole discovery.
    if (status_ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none)
      throw fs::filesystem_error("directory_entry::status", it->path(), status_ec);
    // The extension is compared as a path, so "Y.DLL" is not a candidate.
    if (st.type() == fs::file_type::regular && it->path().extension() == fs::path(".dll"))
      out.push_back(it->path());
  }
  // A failed increment can leave the iterator at the end, which stops the loop before the check
  // inside it runs.
  if (ec) throw fs::filesystem_error("directory_iterator::operator++", folder, ec);
  return out;
}

// Built-ins pass an empty path and false, so they show up among the attempts just when they fail.
void add(PluginDiscoveryResult& result, const fs::path& path, PluginLoadResult r, bool record_success) {
  if (r.plugin) {
    if (record_success) result.attempts.push_back({path, {}});
    result.plugins.push_back(std::move(r.plugin));
  } else {
    result.attempts.push_back({path, std::move(r.error)});
  }
}

// Compares file identity, not spelling, so a relative and an absolute path to one file match. If
// the comparison fails, as for a missing file, the path counts as untried and load_dll gets to
// report the error.
bool already_tried(const PluginDiscoveryResult& result, const fs::path& path) {
  for (const PluginDiscoveryAttempt& a : result.attempts) {
    if (a.path.empty()) continue;
    std::error_code ec;
    if (fs::equivalent(a.path, path, ec) && !ec) return true;
  }
  return false;
}

}  // namespace

PluginDiscoveryResult PluginUtil::get_available_plugins(const fs::path& folder) {
  std::vector<std::string> configured;
  const CoreParams* params = plugins_frontend().core_params;
  if (params && params->config) {
    const Config& c = *params->config;
    configured = {c.selected_video_plugin, c.selected_audio_plugin, c.selected_input_plugin,
                  c.selected_rsp_plugin};
  }
  return get_available_plugins(folder, configured);
}

PluginDiscoveryResult PluginUtil::get_available_plugins(const fs::path& folder,
                                                        const std::vector<std::string>& configured) {
  PluginDiscoveryResult result;

  for (const fs::path& path : candidates_of(folder)) {
    plugins_log(FrontendLogger::View, FrontendLogLevel::Info, setting_from_path(path.stem()));
    // Skipped without recording an attempt, so if the same library is also configured, the later
    // loop tries it and reports it as outdated.
    if (is_outdated_first_party(path)) continue;
    add(result, path, load_dll(path), true);
  }

  for (PluginType type : {PluginType::Video, PluginType::Audio, PluginType::Input})
    add(result, {}, VireoPlugin::create_builtin(type, true), false);
  for (PluginType type : {PluginType::Video, PluginType::Audio, PluginType::Input, PluginType::Rsp})
    add(result, {}, VireoPlugin::create_builtin(type, false), false);

  // Configured libraries that lie elsewhere are listed too, and their failures reported.
  for (const std::string& text : configured) {
    // Empty and marker settings name built-ins, which were added above.
    if (text.empty() || text.starts_with("<builtin>/")) continue;
    const fs::path path = path_from_setting(text);
    if (already_tried(result, path)) continue;
    add(result, path, load_dll(path), true);
  }

  // Stability keeps creation order within a rank: null plugins stay video, audio, input, and
  // folder libraries precede configured ones from elsewhere.
  std::stable_sort(result.plugins.begin(), result.plugins.end(),
                   [](const std::unique_ptr<Plugin>& a, const std::unique_ptr<Plugin>& b) {
                     return rank_of(*a) < rank_of(*b);
                   });
  return result;
}
