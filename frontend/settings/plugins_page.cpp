/*
 * Holds the outcome of the last plugin discovery with the mutex that guards it, and words the
 * status line from the failed attempts.
 */
#include "frontend/settings/plugins_page.h"

#include <fmt/format.h>

#include <algorithm>

namespace ConfigDialog {

std::vector<std::unique_ptr<Plugin>> g_discovered_plugins;
std::vector<std::pair<std::filesystem::path, std::string>> g_plugin_load_results;
std::mutex g_discovery_mutex;

std::string discovery_status_text(const std::vector<std::pair<std::filesystem::path, std::string>>& results) {
  // An empty error string marks an attempt that succeeded.
  const auto failed = std::count_if(results.begin(), results.end(), [](const auto& r) { return !r.second.empty(); });
  if (failed == 0) return {};
  return fmt::format("Not all discovered plugins shown. {} plugin(s) failed to load.", failed);
}

}  // namespace ConfigDialog
