/*
 * Joins the core, the plugin host and the configuration store to the front end by filling records
 * of function objects. init_core fills g_core_params, has the core created with it, and then fills
 * the plugin host's record, which needs the core pointer that creation leaves in g_main_ctx.
 * Events travel from the core through the handlers of fill_callbacks to scripts, the capture, the
 * plugins or the message bus; requests travel through fill_services to dialogs, directories and
 * worker tasks. Handlers read shared state such as g_main_ctx and g_config when they run, so later
 * changes reach them.
 */
#include "frontend/core_wiring.h"
#include "frontend/qve_compositor.h"

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/async_executor.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/cli.h"
#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"
#include "frontend/main_window.h"
#include "frontend/messenger.h"
#include "frontend/savestate_slots.h"
#include "frontend/status_timer.h"
#include "frontend/views/rom_browser.h"
#include "plugins/frontend_services.h"
#include "plugins/plugin_host.h"

namespace CoreWiring {
namespace {

using Messenger::Message;

LuaRealmManager& lua() {
  return LuaRealmManager::get_instance();
}

// The core logs from any thread, also before the loggers exist (tests, early failures).
void core_log(spdlog::level::level_enum level, std::string_view text) {
  // Checked on every call, so lines switch to the core logger as soon as it exists. The text is
  // passed as an argument to "{}" because braces inside it would otherwise be parsed as format
  // fields.
  const auto& logger = Loggers::core ? Loggers::core : spdlog::default_logger();
  logger->log(level, "{}", text);
}

// Keeps "no title" (null) apart from an empty title, so the dialog service can tell the two cases
// apart.
std::optional<std::string_view> optional_text(const char* text) {
  if (!text) return std::nullopt;
  return std::string_view(text);
}

// Building a string_view from a null pointer is undefined behaviour, so null has to be caught
// before the conversion.
std::string_view text_or_empty(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// Both a stop and a loop of a movie count as its end.
void stop_capture_at_movie_end() {
  if (g_config.stop_capture_at_movie_end && CaptureManager::is_capturing()) CaptureManager::stop_capture({});
}

void fill_callbacks(CoreCallbacks& cb) {
  cb.vi = [](bool) {
    // Scripts' interval callbacks run once per VI too, before the VI callbacks.
    lua().call_interval();
    lua().call_vi();
    // Comes after the script callbacks, so whatever they do for this VI is done before the capture
    // hears of it.
    if (CaptureManager::is_capturing()) CaptureManager::on_vi();
  };
  // A null sample or a controller index outside g_last_input skips only the recording; the
  // scripts, the command line and the capture still get the event.
  cb.input = [](CoreButtons* sample, int32_t controller) {
    // Recorded before the scripts run, so that an override replaces it and the status bar shows the
    // sample the core uses.
    if (sample && controller >= 0 && controller < static_cast<int32_t>(g_last_input.size()))
      g_last_input[controller].store(sample->value, std::memory_order_relaxed);
    lua().call_input(sample, controller);
    Cli::on_input();
    // Video is written on the input event, not on the VI event, where the capture is merely
    // notified.
    if (CaptureManager::is_capturing()) CaptureManager::write_video();
  };
  // Only raises a flag, which keeps the per-frame cost on the raising thread to one store. Relaxed
  // order is enough as long as the flag publishes no other data; a reader that relied on it for
  // that would need a stronger order.
  cb.frame = [] { g_statusbar_dirty.store(true, std::memory_order_relaxed); };
  cb.interval = [] { lua().call_interval(); };
  cb.ai_len_changed = [] {
    if (CaptureManager::is_capturing()) CaptureManager::write_audio();
  };
  cb.play_movie = [] { lua().call_play_movie(); };
  // Scripts hear of the stop before the capture is ended. A loop, below, ends the capture in the
  // same way but calls no script.
  cb.stop_movie = [] {
    lua().call_stop_movie();
    stop_capture_at_movie_end();
  };
  cb.loop_movie = [] { stop_capture_at_movie_end(); };
  cb.save_state = [] { lua().call_save_state(); };
  cb.load_state = [] { lua().call_load_state(); };
  cb.reset = [] { lua().call_reset(); };
  // Scripts hear of a completed seek from the subscriber of message 25 alone: calling them here as
  // well would run every seek-completed callback twice.
  cb.seek_completed = [] { Messenger::broadcast(Message::seek_completed); };
  cb.core_executing_changed = [](bool v) { Messenger::broadcast(Message::core_executing_changed, v); };
  cb.emu_paused_changed = [](bool v) { Messenger::broadcast(Message::emu_paused_changed, v); };
  cb.emu_launched_changed = [](bool v) { Messenger::broadcast(Message::emu_launched_changed, v); };
  cb.emu_starting_changed = [](bool v) { Messenger::broadcast(Message::emu_starting_changed, v); };
  // Plugins are started and stopped by direct calls, not through the bus, so this does not depend
  // on anyone having subscribed.
  cb.emu_starting = [] { PluginUtil::start_plugins(); };
  cb.emu_stopped = [] { PluginUtil::stop_plugins(); };
  cb.emu_stopping = [] { Messenger::broadcast(Message::emu_stopping); };
  cb.reset_completed = [] { Messenger::broadcast(Message::reset_completed); };
  cb.speed_modifier_changed = [](int32_t v) { Messenger::broadcast(Message::speed_modifier_changed, v); };
  cb.warp_modify_status_changed = [](bool v) {
    Messenger::broadcast(Message::warp_modify_status_changed, v);
  };
  cb.current_sample_changed = [](int32_t v) { Messenger::broadcast(Message::current_sample_changed, v); };
  cb.task_changed = [](CoreVCRTask v) { Messenger::broadcast(Message::task_changed, v); };
  cb.rerecords_changed = [](uint64_t v) { Messenger::broadcast(Message::rerecords_changed, v); };
  cb.unfreeze_completed = [] { Messenger::broadcast(Message::unfreeze_completed); };
  cb.seek_savestate_changed = [](uint64_t v) { Messenger::broadcast(Message::seek_savestate_changed, v); };
  cb.readonly_changed = [](bool v) { Messenger::broadcast(Message::readonly_changed, v); };
  cb.dacrate_changed = [](CoreSystemType v) { Messenger::broadcast(Message::dacrate_changed, v); };
  cb.lag_limit_exceeded = [] { Messenger::broadcast(Message::lag_limit_exceeded); };
  cb.seek_status_changed = [] { Messenger::broadcast(Message::seek_status_changed); };
}

// Adapts the front end's functions to the signatures the core calls. The core passes texts as C
// strings that may be null: a null text becomes an empty one, a null title becomes "no title".
// Members not assigned here keep the value they had in the record.
void fill_services(CoreParams& p) {
  p.log_trace = [](std::string_view t) { core_log(spdlog::level::trace, t); };
  p.log_info = [](std::string_view t) { core_log(spdlog::level::info, t); };
  p.log_warn = [](std::string_view t) { core_log(spdlog::level::warn, t); };
  p.log_error = [](std::string_view t) { core_log(spdlog::level::err, t); };
  p.load_plugins = &PluginUtil::load_plugins;
  p.initiate_plugins = &PluginUtil::initiate_plugins;
  // Key 0: the core's tasks are never dropped as duplicates.
  p.submit_task = [](const std::function<void()>& task) { AsyncExecutor::invoke_async(task, 0); };
  p.get_saves_directory = &ConfigStore::get_saves_directory;
  // Both directory services are plain function pointers, so the configuration is asked at each
  // call and a changed directory takes effect without refilling the record.
  p.get_backups_directory = &ConfigStore::get_backups_directory;
  // get_summercart_directory keeps the record's default: an empty path.
  p.get_summercart_path = [] { return ConfigStore::get_saves_directory() / "card.vhd"; };
  p.show_multiple_choice_dialog = [](std::string_view id, const std::vector<std::string>& choices,
                                     const char* text, const char* title, CoreMessageTone tone) {
    // The service's choice index is converted to the size_t the core expects; it counts into the
    // same choices list that was passed in.
    return static_cast<size_t>(FrontendService::show_multiple_choice_dialog(id, choices, text_or_empty(text),
                                                                            optional_text(title), tone));
  };
  p.show_ask_dialog = [](std::string_view id, const char* text, const char* title, bool warning) {
    return FrontendService::show_ask_dialog(id, text_or_empty(text), optional_text(title), warning);
  };
  p.show_dialog = [](const char* text, const char* title, CoreMessageTone tone) {
    FrontendService::show_dialog(text_or_empty(text), optional_text(title), tone);
  };
  p.show_statusbar = [](const char* text) {
    // The text is copied into a std::string here, so the service does not depend on how long the
    // core keeps its buffer.
    FrontendService::show_statusbar(std::string(text_or_empty(text)));
  };
  p.show_notification = [](const char* text, const char* title, CoreMessageTone tone) {
    FrontendService::show_notification(std::string(text_or_empty(text)), optional_text(title), tone);
  };
  p.update_screen = &PluginUtil::update_screen;
  p.copy_video = &QVECompositor::copy_video_of_size;
  p.find_available_rom = &RomBrowser::find_available_rom;
  p.qve_available = &PluginUtil::qve_available;
  p.load_screen = &QVECompositor::load_screen;
  p.get_plugin_names = &PluginUtil::get_plugin_names;
  p.st_pre_callback = &Main::on_savestate_done;
  // The plugin members are the plugin host's, filled at every emulation start.
}

// Turns the plugin host's logger selector into a logger that can always be dereferenced by the
// caller. The result stays null both when the chosen logger has not been created yet and when the
// value matches no case; the last line then substitutes the default logger.
std::shared_ptr<spdlog::logger> logger_of(FrontendLogger logger) {
  std::shared_ptr<spdlog::logger> l;
  switch (logger) {
    case FrontendLogger::Core:
      l = Loggers::core;
      break;
    case FrontendLogger::View:
      l = Loggers::view;
      break;
    case FrontendLogger::Video:
      l = Loggers::video;
      break;
    case FrontendLogger::Audio:
      l = Loggers::audio;
      break;
    case FrontendLogger::Input:
      l = Loggers::input;
      break;
    case FrontendLogger::Rsp:
      l = Loggers::rsp;
      break;
  }
  return l ? l : spdlog::default_logger();
}

// The switch has no default, so a new enumerator has to be added here by hand; until then, its
// lines come out at info level.
spdlog::level::level_enum level_of(FrontendLogLevel level) {
  switch (level) {
    case FrontendLogLevel::Trace:
      return spdlog::level::trace;
    case FrontendLogLevel::Info:
      return spdlog::level::info;
    case FrontendLogLevel::Warn:
      return spdlog::level::warn;
    case FrontendLogLevel::Error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Window handles cross the plugin interface as 64-bit integers. The step through uintptr_t makes
// the size change explicit where pointers are narrower than 64 bits; 0 becomes a null owner.
HWND__* window_of(uint64_t handle) {
  return reinterpret_cast<HWND__*>(static_cast<uintptr_t>(handle));
}

// The reverse of window_of: a pointer sent through here and back gives the same pointer, and null
// becomes 0.
uint64_t handle_of(const void* p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// Prepares a record for core creation. The core gets the address of g_config, not a copy, so it
// sees later changes to the settings. The callbacks are reset before they are filled, which leaves
// no handler from an earlier fill; the service members are assigned over whatever the record
// holds.
void fill_params(CoreParams& params) {
  params.config = &g_config;
  params.callbacks = CoreCallbacks{};
  fill_callbacks(params.callbacks);
  fill_services(params);
}

// Has to run after the core is created, because core_ctx is copied as a pointer value at this
// moment. The window, instance and status bar are wrapped in functions instead, since they may
// still be null now.
void install_plugin_services() {
  FrontendServices s;
  s.invoke_on_gui = [](const std::function<void()>& fn) {
    // Before the main window exists there is no other thread to hop from.
    if (const auto d = g_main_ctx.dispatcher) {
      d->invoke(fn);
    } else {
      fn();
    }
  };
  // Key 0 here too, so that two plugin jobs queued close together are both kept.
  s.submit_job = [](std::function<void()> job) { AsyncExecutor::invoke_async(job, 0); };
  // The subscription is returned to the caller, which thus decides how long the handler stays
  // registered.
  s.subscribe_emu_stopping = [](std::function<void()> handler) {
    return Messenger::subscribe(Message::emu_stopping, std::move(handler));
  };
  s.subscribe_emu_launched_changed = [](std::function<void(bool)> handler) {
    return Messenger::subscribe(Message::emu_launched_changed, std::move(handler));
  };
  s.init_sdl = &Main::init_sdl;
  s.show_dialog = [](std::string_view text, std::string_view title, CoreMessageTone tone, uint64_t owner) {
    FrontendService::show_dialog(text, title, tone, window_of(owner));
  };
  // The plain box goes through the same dialog service, so it is logged and silent mode holds it back.
  s.message_box = [](uint64_t owner, std::string_view text, std::string_view title, CoreMessageTone tone) {
    FrontendService::show_dialog(text, title, tone, window_of(owner));
  };
  s.runtime_assert = [](bool condition, std::string_view message) { runtime_assert(condition, message); };
  s.log = [](FrontendLogger logger, FrontendLogLevel level, std::string_view text) {
    logger_of(logger)->log(level_of(level), "{}", text);
  };
  // Evaluated at each call. A value stored here would stay 0, as this runs before the main window
  // is made.
  s.main_window = [] { return handle_of(g_main_ctx.hwnd); };
  s.instance = [] { return handle_of(g_main_ctx.hinst); };
  s.statusbar = [] { return handle_of(Statusbar::get_hwnd()); };
  s.compositor_update = &QVECompositor::update_screen;
  s.compositor_size = &QVECompositor::get_video_size;
  s.compositor_copy = &QVECompositor::copy_video;
  s.set_client_size = &Main::set_client_size;
  s.pump_gui_calls = &gui_serve_sent_messages;
  s.core_params = &g_core_params;
  s.core_ctx = g_main_ctx.core;
  plugins_set_frontend_services(std::move(s));
}

void connect_store_and_registry() {
  ConfigStore::Hooks hooks;
  hooks.saving = [] { Messenger::broadcast(Message::config_saving); };
  // Subscribers receive the address of the configuration being sanitised and can correct it in
  // place. The pointer refers to the store's reference, so it must not be kept after the
  // broadcast.
  hooks.sanitizing = [](Config& cfg) { Messenger::broadcast(Message::config_sanitize, &cfg); };
  hooks.loaded = [] { Messenger::broadcast(Message::config_changed); };
  // Said at start-up, before the main window exists: a message box of its own.
  hooks.problem = [](const std::string& text) {
    FrontendService::show_dialog(text, "Settings", CoreMessageTone::Warning);
  };
  ConfigStore::set_hooks(std::move(hooks));
  // The registry itself broadcasts its change (message 32) on the bus.
}

}  // namespace CoreWiring

// The order matters: the parameters must be complete before creation, and the plugin services need
// the core pointer that creation writes. The services are installed even when creation fails, so
// callers must look at the returned result before using g_main_ctx.core.
CoreResult init_core(const CoreCreateFn& create) {
  CoreWiring::fill_params(g_core_params);
  const CoreResult result =
      create ? create(&g_core_params, &g_main_ctx.core) : core_create(&g_core_params, &g_main_ctx.core);
  CoreWiring::install_plugin_services();
  return result;
}
