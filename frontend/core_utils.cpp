/*
 * Turns a core result code into wording for the user, shows it, and offers a way out when plugins
 * fail to load. A code is looked up in a constant table, and the row's message decides what
 * follows: an empty one ends the call without a dialog, a plugin error asks a question with
 * choices, and the rest gets a plain error box. The choices either fill the plugin selection from
 * the plugins folder or bring up the settings on the GUI thread. Both reach the outside through a
 * replaceable set of services guarded by a mutex, with built-in defaults for the ones left unset.
 */
#include "frontend/core_utils.h"

#include <array>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/dispatcher.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "plugins/plugin_util.h"

namespace CoreUtils {

namespace {

// Views only, with no ownership: the text has to be string literals, which also lets the whole
// table be constexpr.
struct Row {
  std::string_view module, message;
};

// Serves both the codes in the table that have no wording of their own and the values outside it.
// Its message is not empty, so such a result still brings up a dialog.
constexpr Row k_unknown{"Unknown", "Unknown error."};
// The empty message is the signal for "show nothing": show_error_dialog_for_result returns false
// on it.
constexpr Row k_none{"", ""};

// Indexed by the result's value, 0 to 34.
constexpr std::array<Row, 35> k_rows = {{
    k_none,                                                              // res_ok
    k_none,                                                              // res_cancelled
    {"VCR", "The provided data has an invalid format."},                 // vcr_invalid_format
    {"VCR", "The provided file is inaccessible or does not exist."},     // vcr_bad_file
    k_unknown,                                                           // vcr_cheat_write_failed
    k_none,                                                              // vcr_invalid_controllers
    {"VCR", "The movie's savestate is missing or invalid."},             // vcr_invalid_savestate
    {"VCR", "The resulting frame is outside the bounds of the movie."},  // vcr_invalid_frame
    {"VCR", "There is no rom which matches this movie."},                // vcr_no_matching_rom
    {"VCR", "The VCR engine is idle, but must be active to complete this operation."},  // vcr_idle
    {"VCR", "The provided freeze buffer is not from the currently active movie."},  // vcr_not_from_this_movie
    {"VCR", "The movie's version is invalid."},                                     // vcr_invalid_version
    {"VCR", "The operation requires a playback or recording task."},  // vcr_needs_playback_or_recording
    {"VCR", "The operation requires a playback task."},               // vcr_needs_playback
    {"VCR", "The provided start type is invalid."},                   // vcr_invalid_start_type
    {"VCR", "Another warp modify operation is already running."},     // vcr_warp_modify_already_running
    {"VCR",
     "Warp modifications can only be performed during recording."},  // vcr_warp_modify_needs_recording_task
    {"VCR", "The provided input buffer is empty."},                  // vcr_warp_modify_empty_input_buffer
    {"VCR", "The seek operation could not be initiated due to a savestate not being loaded successfully."},
    {"VCR", "The seek operation can't be initiated because the seek savestate interval is 0."},
    {"VCR", "The seek string is malformed."},                                      // 20
    {"Core", "The ROM couldn't be loaded.\r\nCouldn't find an appropriate ROM."},  // vr_no_matching_rom
    {"Core", "One or more plugins couldn't be loaded.\r\nVerify that you have selected all four plugins."},
    {"Core", "The ROM couldn't be loaded.\r\nVerify that the ROM is a valid N64 ROM."},  // vr_rom_invalid
    k_unknown,                                                                           // vr_not_running
    {"Core", "Failed to open streams to core files.\r\nVerify that Quillon is allowed disk access."},
    k_unknown,                                                      // st_core_not_launched
    k_unknown,                                                      // st_not_found
    k_unknown,                                                      // st_file_write_error
    k_unknown,                                                      // st_decompression_error
    k_unknown,                                                      // st_event_queue_too_long
    k_unknown,                                                      // st_invalid_registers
    k_unknown,                                                      // pl_load_library_failed
    k_unknown,                                                      // pl_no_get_dll_info
    {"Core", "The core params are missing a critical component."},  // in_missing_component
}};

constexpr std::string_view k_settings_action = "Quillon > Options > Settings";

// Guards g_services, which set_services may replace while a worker is reporting a result.
std::mutex g_services_mutex;
Services g_services;

// Hands out a copy with the gaps filled, so callers run the functions after the lock is released
// and a service may itself call set_services without deadlocking. The defaults go into the copy
// only; g_services keeps its empty members.
Services services() {
  std::lock_guard lock(g_services_mutex);
  Services s = g_services;
  if (!s.list_plugins)
    s.list_plugins = [](const std::filesystem::path& f) { return PluginUtil::get_available_plugins(f); };
  if (!s.invoke_action)
    s.invoke_action = [](const std::string& p) { ActionManager::invoke(p, false, true, {}); };
  return s;
}

// For each plugin type the first match in the listing's order wins, and a type with no match keeps
// its present setting. With listed types 1, 0, 1, the audio setting takes the first entry, video
// the second, and the third is passed over.
void choose_default_plugins() {
  PluginDiscoveryResult found;
  try {
    found = services().list_plugins(ConfigStore::get_plugins_directory());
  } catch (const std::exception& e) {
    // An unreadable plugins folder leaves the selection as it was; the user hears of it in the log.
    Loggers::view_or_default()->error("[CoreUtils] Listing the plugins failed: {}", e.what());
    return;
  }
  // The position is the plugin type's numeric value, as compared below: 0 video, 1 audio, 2 input,
  // 3 RSP. Reordering the pointers would write paths into the wrong settings.
  std::string* fields[] = {&g_config.selected_video_plugin, &g_config.selected_audio_plugin,
                           &g_config.selected_input_plugin, &g_config.selected_rsp_plugin};
  for (int type = 0; type < 4; ++type) {
    for (const auto& plugin : found.plugins) {
      if (!plugin || static_cast<int>(plugin->type()) != type) continue;
      *fields[type] = PluginUtil::setting_from_path(plugin->path());
      // Without this a later plugin of the same type would overwrite the first.
      break;
    }
  }
}

// The registry and the settings dialog belong to the GUI thread (its dark-mode theme too), while this
// answer usually arrives on the worker that tried to start the ROM.
void open_plugin_settings() {
  // Captures nothing, so it stays valid even if it runs after this function has returned. The tab
  // is set inside it, so that write to the configuration happens on the GUI thread too, before the
  // dialog is asked for.
  const auto run = [] {
    g_config.settings_tab = 0;
    services().invoke_action(std::string(k_settings_action));
  };
  if (Main::is_on_gui_thread()) {
    run();
  } else if (const auto d = g_main_ctx.dispatcher) {
    d->invoke(run);
  } else {
    Loggers::view_or_default()->error("[CoreUtils] No GUI thread to open the plugin settings on");
  }
}

}  // namespace

// Replaces the whole set; an empty member brings back that service's default at the next use.
void set_services(Services s) {
  std::lock_guard lock(g_services_mutex);
  g_services = std::move(s);
}

ResultMessage get_result_message(CoreResult result) {
  const auto code = static_cast<int64_t>(result);
  // The range is checked on the signed value before it becomes an index: -1 and 35 both give the
  // unknown row, while 34 is the last valid one.
  const Row row = code >= 0 && code < int64_t(k_rows.size()) ? k_rows[size_t(code)] : k_unknown;
  return {std::string(row.module), std::string(row.message)};
}

// The return value tells whether a dialog was shown, not whether the result was a failure:
// vcr_invalid_controllers is logged as an error, yet has an empty message and returns false.
bool show_error_dialog_for_result(CoreResult result, HWND__* owner) {
  const auto code = static_cast<int32_t>(result);
  // Every ROM start, playback and savestate command passes its result here, successes too: only a
  // failure is an error in the log.
  const bool failed = result != CoreResult::res_ok && result != CoreResult::res_cancelled;
  Loggers::view_or_default()->log(failed ? spdlog::level::err : spdlog::level::debug,
                                  "CoreUtils::show_error_dialog_for_result({}, {})", code,
                                  fmt::ptr(static_cast<void*>(owner)));
  const ResultMessage m = get_result_message(result);
  if (m.message.empty()) return false;
  if (result != CoreResult::vr_plugin_error) {
    // The title joins module and number: vcr_bad_file, value 3, gives "VCR Error 3".
    FrontendService::show_dialog(m.message, fmt::format("{} Error {}", m.module, code),
                                 CoreMessageTone::Error, owner);
    return true;
  }
  // The order matters, since the answer is an index into this list and is compared with 0 and 1
  // below.
  static const std::vector<std::string> k_choices = {"Choose Default Plugins", "Change Plugins", "Cancel"};
  const int64_t answer = FrontendService::show_multiple_choice_dialog(
      "VIEW_DLG_PLUGIN_LOAD_ERROR", k_choices,
      "One or more plugins couldn't be loaded.\r\nHow would you like to proceed?", "Core",
      CoreMessageTone::Error, owner);
  // Any answer but 0 or 1, Cancel's 2 among them, changes nothing. The failed start is not
  // repeated here, whichever choice is made.
  if (answer == 0) choose_default_plugins();
  if (answer == 1) open_plugin_settings();
  return true;
}

}  // namespace CoreUtils
