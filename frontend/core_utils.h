#pragma once
// What the user is told about a core result: a module name and a fixed message per CoreResult, and
// the error dialog every ROM, movie, seek and savestate command shows for a failure. A plugin that
// cannot be loaded offers a way out (default plugins, the plugin settings, or cancel).
//
// Threads: get_result_message is pure. show_error_dialog_for_result runs on the GUI thread or a worker
// and blocks the caller while its dialog is open; the settings action it may start runs on the GUI
// thread (through the dispatcher).
#include <filesystem>
#include <functional>
#include <string>

#include "core/core_types.h"
#include "plugins/plugin_host.h"

struct HWND__;

namespace CoreUtils {

struct ResultMessage {
  std::string module;
  std::string message;  // empty: nothing to tell the user
};

ResultMessage get_result_message(CoreResult result);

// Logs the call; shows the result's message titled "{module} Error {code}" with the error tone, or the
// plugin-load question for vr_plugin_error. False (nothing shown) for results without a message.
bool show_error_dialog_for_result(CoreResult result, HWND__* owner = nullptr);

// The plugin host's listing and the registry's invoke, replaceable by tests. Empty members restore
// the real ones.
struct Services {
  std::function<PluginDiscoveryResult(const std::filesystem::path& folder)> list_plugins;
  std::function<void(const std::string& path)> invoke_action;  // a press with release-on-repress
};
void set_services(Services services);

}  // namespace CoreUtils
