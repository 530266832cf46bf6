#pragma once
// The plugins page of the settings sheet: one drop-down list per plugin type, filled by a discovery
// that loads every candidate library on a worker thread, and "More..." for the libraries that failed.
//
// Threads: the page and its lists on the GUI thread; the two result lists are written by the worker
// under g_discovery_mutex and read on the GUI thread under it.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugin_host.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ConfigDialog {

// What the last discovery loaded (row data of the lists point here) and one entry per load attempt.
extern std::vector<std::unique_ptr<Plugin>> g_discovered_plugins;
extern std::vector<std::pair<std::filesystem::path, std::string>> g_plugin_load_results;
extern std::mutex g_discovery_mutex;

// "Not all discovered plugins shown. {} plugin(s) failed to load." for the failed attempts, or "".
std::string discovery_status_text(const std::vector<std::pair<std::filesystem::path, std::string>>& results);

// The discovery the worker runs: the plugins folder and the four configured paths (video, audio,
// input, RSP), copied on the GUI thread. Tests replace it; an empty one restores the plugin host's.
// Returns the previous one.
using Discovery = std::function<PluginDiscoveryResult(const std::filesystem::path& folder,
                                                      const std::vector<std::string>& configured)>;
Discovery set_discovery(Discovery discovery);

#ifdef _WIN32
// The worker running start_plugin_discovery, or null.
extern HANDLE g_discovery_thread;
#endif

}  // namespace ConfigDialog

#ifdef _WIN32

inline constexpr UINT k_plugins_discovered_message = WM_USER + 22;

struct DiscoveryRequest {
  HWND page = nullptr;
  std::filesystem::path folder;
  std::vector<std::string> configured;
};

// Starts (or restarts, after waiting for the running worker) the discovery for the page.
void refresh_plugins_page(HWND page);
// The worker's body: discovers, replaces the two lists and posts k_plugins_discovered_message.
void start_plugin_discovery(const DiscoveryRequest& request);
void select_plugin_in_combo(HWND page, int list_id, const std::filesystem::path& path);
Plugin* get_selected_plugin(HWND page, int list_id);
void update_plugin_buttons(HWND page);
INT_PTR CALLBACK plugin_discovery_results_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

#endif
