/*
 * Turns emulator notifications into window changes: handlers that touch the window send their work
 * through on_gui and rebuild the whole title from current state instead of patching it. Launch and
 * task messages both feed task_transition, which compares the new task with the remembered one, so
 * notices and recent-movie entries come from changes, not repeats. The remembered values start
 * unset, so a first message has no earlier state to differ from. The lag warning goes further and
 * can close the ROM through AsyncExecutor.
 */
#include "frontend/lua/lua_instances.h"
#include "frontend/main_subscribers.h"

#include <atomic>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/async_executor.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/core_utils.h"
#include "frontend/dispatcher.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/main_frame.h"
#include "frontend/status_timer.h"
#include "frontend/views/recent_items.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/rom_name.h"

namespace fs = std::filesystem;

namespace Main {
namespace {

// Cleared at each launch, so that the lag warning is shown at most once per launch.
std::atomic<bool> g_lag_warning_shown{false};
// Written on the GUI thread just before the title is rebuilt, and read by get_window_title.
std::atomic<bool> g_emu_starting{false};
// The GUI thread's own memory of the previous launch state and task; unset before the first message.
std::optional<bool> g_previous_launched;
std::optional<CoreVCRTask> g_previous_task;

// u8string gives char8_t units, which do not convert to std::string, so the UTF-8 bytes are copied
// across.
std::string u8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

void on_gui(const std::function<void()>& fn) {
  if (g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->invoke(fn);
  } else {
    fn();
  }
}

// Relies on the numeric order of CoreVCRTask: 1 to 3 record, 4 to 6 play back, the rest do
// neither. Renumbering the enum would break the transitions below.
bool is_recording(CoreVCRTask t) {
  const auto v = static_cast<int32_t>(t);
  return v >= 1 && v <= 3;
}
bool is_playback(CoreVCRTask t) {
  const auto v = static_cast<int32_t>(t);
  return v >= 4 && v <= 6;
}

void add_recent_movie(const fs::path& path) {
  add_recent_item("Quillon > Movie > Recent Movies ---", g_config.recent_movie_paths, u8(path),
                  g_config.is_recent_movie_paths_frozen != 0);
}

// The task-transition work, on the GUI thread.
void task_transition(CoreVCRTask task) {
  // With nothing remembered, previous equals task and no branch below fires. Going from 2 to 5
  // reports the recording's stop and also adds the movie as a started playback.
  const CoreVCRTask previous = g_previous_task.value_or(task);
  if (is_recording(previous) && !is_recording(task))
    FrontendService::show_statusbar("Recording stopped");
  if (is_playback(previous) && !is_playback(task)) FrontendService::show_statusbar("Playback stopped");
  if (g_main_ctx.core) {
    if (is_recording(task) && !is_recording(previous)) add_recent_movie(g_main_ctx.core->vcr_get_path());
    if (is_playback(task) && !is_playback(previous)) {
      const fs::path path = g_main_ctx.core->vcr_get_path();
      if (!path.empty()) add_recent_movie(path);
    }
  }
  // Stored last, after the comparisons. Launch and task messages can carry the same task; the
  // first to arrive reports the change and the second finds none.
  g_previous_task = task;
}

void set_titlebar_now() {
  MainFrame::set_title(get_window_title());
}

}  // namespace

std::string get_window_title() {
  std::string title = get_app_name();
  if (g_emu_starting) title += " - Starting...";
  CoreCtx* core = g_main_ctx.core;
  // Without a core the title ends here, so a capture's file name is left out too.
  if (!core) return title;
  if (core->vr_get_launched()) {
    // The header can be null even when launched; the title then goes without the ROM name.
    if (const CoreROMHeader* header = core->vr_get_rom_header())
      title += " - " + rom_name_to_utf8(std::span<const uint8_t, 20>(header->name));
  }
  if (core->vcr_get_task() != CoreVCRTask::task_idle) title += " - " + u8(core->vcr_get_path().filename());
  if (CaptureManager::is_capturing()) title += " - " + u8(CaptureManager::get_current_path().filename());
  return title;
}

void update_titlebar() {
  on_gui(&set_titlebar_now);
}

void on_emu_launched_changed(bool launched) {
  on_gui([launched] {
    MainFrame::set_launched_style(launched);
    set_titlebar_now();
    if (g_main_ctx.core) task_transition(g_main_ctx.core->vcr_get_task());
    if (launched) {
      g_lag_warning_shown = false;
      if (g_main_ctx.core) {
        const fs::path rom = g_main_ctx.core->vr_get_rom_path();
        if (!rom.empty())
          add_recent_item("Quillon > File > Recent ROMs ---", g_config.recent_rom_paths, u8(rom),
                          g_config.is_recent_rom_paths_frozen != 0);
      }
      resume_instances_after_emu_start();
    } else if (g_previous_launched.value_or(false)) {
      // WM_SIZE stores no size while a ROM runs, so this is the user's size from before the launch.
      Loggers::view_or_default()->info("[View] Restoring window size to {}x{}...", g_config.window_width,
                                       g_config.window_height);
      MainFrame::restore_size(g_config.window_width, g_config.window_height);
    }
    MainFrame::redraw();
    // Updated only after the branch above has read the old value: a false message restores the
    // size only if the previous one was true.
    g_previous_launched = launched;
  });
}

void on_emu_stopping() {
  on_gui([] { suspend_instances_for_emu_stop(); });
}

void on_capturing_changed(bool capturing) {
  on_gui([capturing] {
    MainFrame::set_capture_style(capturing);
    set_titlebar_now();
  });
}

void on_movie_loop_changed(bool enabled) {
  FrontendService::show_statusbar(enabled ? "Movies restart after ending" : "Movies stop after ending");
}

void on_task_changed(CoreVCRTask task) {
  on_gui([task] {
    task_transition(task);
    set_titlebar_now();
  });
}

void on_script_started(const fs::path& path) {
  on_gui([path] {
    add_recent_item("Quillon > Lua Script > Recent Scripts ---", g_config.recent_lua_script_paths, u8(path),
                    g_config.is_recent_scripts_frozen != 0);
  });
}

void on_speed_modifier_changed(int32_t percent) {
  double vis = 0;
  if (CoreCtx* core = g_main_ctx.core) {
    const CoreROMHeader* header = core->vr_get_rom_header();
    // For example, 150 percent of 60 VI/s shows 90. A missing header falls back to country code 0,
    // and a missing core shows 0 VI/s.
    vis = static_cast<double>(percent) / 100.0 *
          static_cast<double>(core->vr_get_vis_per_second(header ? header->country_code : 0));
  }
  FrontendService::show_statusbar(fmt::format("Speed limit: {}% ({:.0f} VI/s)", percent, vis));
}

void on_vis_since_input_poll_exceeded() {
  // The exchange tests and sets in one step, so of two threads arriving together only one goes on.
  // Declining keeps the flag set until the next launch.
  if (g_lag_warning_shown.exchange(true)) return;
  // Silent mode short-circuits the question and terminates without a dialog.
  const bool terminate =
      g_config.silent_mode != 0 ||
      FrontendService::show_ask_dialog("VIEW_DLG_LAG_EXCEEDED",
                                       "An unusual execution pattern was detected. Continuing might leave the "
                                       "emulator in an unusable state.\r\nWould you like to terminate emulation?",
                                       "Warning", true);
  if (!terminate) return;
  AsyncExecutor::invoke_async(
      [] {
        // Checked when the job runs, which may be later than the message that queued it.
        if (!g_main_ctx.core) return;
        const CoreResult result = g_main_ctx.core->vr_close_rom(true);
        CoreUtils::show_error_dialog_for_result(result);
      },
      0);
}

int32_t theme_for(int32_t configured, bool is_wine) {
  if (is_wine) return 0;
  // Values other than 0 and 1, such as -1 or 7, become 2.
  return configured == 0 || configured == 1 ? configured : 2;
}

void on_config_changed() {
  RomBrowser::build();
  if (g_main_ctx.is_wine)
    Loggers::view_or_default()->info("Falling back to light theme for Wine compatibility");
  MainFrame::apply_theme(theme_for(g_config.theme, g_main_ctx.is_wine));
}

void on_config_sanitize(Config& config) {
  if (g_main_ctx.is_wine) config.presenter_type = 1;
}

void on_emu_starting_changed(bool starting) {
  on_gui([starting] {
    // Set inside the GUI job so that the title rebuilt next already sees it.
    g_emu_starting = starting;
    set_titlebar_now();
  });
}

void reset_subscriber_state() {
  g_lag_warning_shown = false;
  g_emu_starting = false;
  g_previous_launched.reset();
  g_previous_task.reset();
}

}  // namespace Main
