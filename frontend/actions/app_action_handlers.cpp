// The File, Emulation and Options actions' handlers and their jobs.
#include <fmt/format.h>
#include <string>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions_internal.h"
#include "frontend/actions/app_text.h"
#include "frontend/cli.h"
#include "frontend/core_utils.h"
#include "frontend/core_wait_hold.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/main_window.h"
#include "frontend/messenger.h"
#include "frontend/views/file_picker.h"
#include "plugins/plugin.h"
#include "plugins/plugin_util.h"

namespace AppActions::detail {
namespace {

using M = Messenger::Message;

constexpr const char* k_rom_filter = "*.n64;*.z64;*.v64;*.rom;*.bin;*.zip;*.usa;*.eur;*.jap";
constexpr const char* k_save_state_filter = "*.st;*.savestate";
constexpr const char* k_load_state_filter =
    "*.st;*.savestate;*.st0;*.st1;*.st2;*.st3;*.st4;*.st5;*.st6;*.st7;*.st8;*.st9;*.st10";

// The savestate jobs: the counter is raised here, on the GUI thread, and lowered by the job just
// before it queues its task, so the machine stands still from the command to the task. A job that
// never runs lowers it as it is destroyed.
void submit_file_job(const std::filesystem::path& path, CoreSTJob job) {
  // The hold and the path are captured by value because the job runs after this function has
  // returned.
  auto hold = CoreWaitHold::raise(core());
  services().submit(
      [hold, path, job] {
        hold->release();
        core().st_do_file(path, job, nullptr, false);
      },
      0);
}

void submit_slot_job(uint64_t slot, CoreSTJob job) {
  auto hold = CoreWaitHold::raise(core());
  services().submit(
      [hold, slot, job] {
        hold->release();
        // The slot number is fixed at submission, but its file path is worked out when the job
        // runs.
        core().st_do_file(services().slot_path(slot), job, nullptr, false);
      },
      0);
}

// The setting is stored before timer_init and the broadcast, so both run with the new value in
// place.
void set_speed(int32_t percent) {
  g_config.core.fps_modifier = percent;
  core().timer_init();
  Messenger::broadcast(M::speed_modifier_changed, percent);
}

// The message carries no value, so the count has to be in g_config before it goes out.
void set_mfa_count(int32_t count) {
  g_config.multi_frame_advance_count = count;
  Messenger::broadcast(M::multi_frame_advance_count_changed);
}

void set_slot(uint64_t slot) {
  g_config.st_slot = static_cast<int32_t>(slot);
  Messenger::broadcast(M::slot_changed, slot);
}

}  // namespace

// args.at throws when the key is missing; load_rom_params declares it under the same name.
void load_rom_direct(const ActionArgumentMap& args) {
  AppActions::load_rom_from_path(AppText::path_from_utf8(args.at("path")));
}

// An empty choice starts nothing, but the resume still runs, so the pause taken for the dialog is
// undone on both ways out.
void load_rom() {
  const bool was_paused = Main::pause_for_dialog();
  const std::wstring chosen = FilePicker::show_open_dialog("o_rom", g_main_ctx.hwnd, k_rom_filter);
  if (!chosen.empty())
    invoke_twin(AppActionPaths::load_rom_direct, {{"path", AppText::utf8_from_path(std::filesystem::path(chosen))}});
  Main::resume_after_dialog(was_paused);
}

void close_rom() {
  // The question is asked here, before anything is queued; a refusal leaves no job behind.
  if (!confirm_close_rom()) return;
  services().submit([] { CoreUtils::show_error_dialog_for_result(core().vr_close_rom(true)); }, 1);
}

void reset_rom() {
  const bool recording = core().vcr_get_task() == CoreVCRTask::task_recording;
  // While a movie is recorded with reset recording enabled, the condition short-circuits and no
  // confirmation is asked. In the other cases the reset goes ahead once confirm_close_rom agrees.
  if (!(g_config.core.is_reset_recording_enabled && recording) && !confirm_close_rom()) return;
  services().submit([] { CoreUtils::show_error_dialog_for_result(core().vr_reset_rom(false, true)); }, 3);
}

void refresh_rom_list() {
  if (!launched()) services().rebuild_rom_list();
}

void load_recent_rom(uint64_t index) {
  // The recent list may be shorter than the index asked for; such an index does nothing.
  if (index >= g_config.recent_rom_paths.size()) return;
  invoke_twin(AppActionPaths::load_rom_direct, {{"path", g_config.recent_rom_paths[index]}});
}

void exit_program() {
  services().close_main_window();
}

// Inside a menu the choice rests on paused_before_menu and not on vr_get_paused, which would
// report the menu's own pause. Both branches flip that flag along with the core, so leaving the
// menu keeps the user's choice.
void toggle_pause() {
  if (g_main_ctx.in_menu) {
    // The menu loop paused the emulator; what it restores afterwards is the remembered state.
    if (g_main_ctx.paused_before_menu) {
      core().vr_resume_emu();
      g_main_ctx.paused_before_menu = false;
    } else {
      g_main_ctx.paused_before_menu = true;
      core().vr_pause_emu();
    }
    return;
  }
  if (core().vr_get_paused()) {
    core().vr_resume_emu();
  } else {
    core().vr_pause_emu();
  }
}

void speed_down() {
  const int32_t p = g_config.core.fps_modifier;
  // Steps down by 5 with a floor of 5 and a ceiling of 1000: 100 gives 95, 11 gives 6, 10 gives 5,
  // and a configured 1200 gives 1000. A value under 5 is lifted to 5.
  int32_t next = p < 11 ? 5 : p - 5;
  if (next > 1000) next = 1000;
  set_speed(next);
}

void speed_up() {
  int32_t p = g_config.core.fps_modifier;
  // Clamping to 0..995 before the addition keeps the result within 5..1000 and rules out overflow:
  // 998 becomes 995 and then 1000, -20 becomes 0 and then 5.
  if (p < 0) p = 0;
  if (p > 995) p = 995;
  set_speed(p + 5);
}

void reset_speed() {
  set_speed(100);
}

void fast_forward_on() {
  g_main_ctx.fast_forward = true;
  Messenger::broadcast(M::fast_forward_changed);
}

void fast_forward_off() {
  g_main_ctx.fast_forward = false;
  Messenger::broadcast(M::fast_forward_changed);
}

void gs_button_down() {
  core().vr_set_gs_button(true);
  // The registry caches active states and refreshes them on notification, so without this call a
  // menu check mark would keep the old state.
  ActionManager::notify_active_changed(AppActionPaths::gs_button);
}

void gs_button_up() {
  core().vr_set_gs_button(false);
  ActionManager::notify_active_changed(AppActionPaths::gs_button);
}

bool gs_button_active() {
  // The order matters: the core pointer is tested before core() is used, and the button is read
  // while the core is executing.
  return g_main_ctx.core && core().vr_get_core_executing() && core().vr_get_gs_button();
}

// The single-frame request is made before the resume; the other way round the emulation could run
// on before the request arrives.
void frame_advance() {
  g_main_ctx.fast_forward = false;
  core().vr_set_speed_mode(static_cast<CoreSpeedMode>(Cli::get_batch_mode()));
  core().vr_frame_advance(1);
  core().vr_resume_emu();
}

void multi_frame_advance_direct(const ActionArgumentMap& args) {
  // std::stoi throws on unreadable or out-of-range text; validate_integer_param refuses both for
  // this parameter.
  const int32_t count = std::stoi(args.at("count"));
  // Advancing by nothing leaves the emulation as it is, paused or not: a seek to "0" is always
  // refused (a seek that pauses at its end needs a frame of 2 or more), and the resume after it
  // would let a paused recording take input nobody gave.
  if (count == 0) {
    services().post_status("Multi-Frame Advance: the count is 0, nothing moves");
    return;
  }
  // A negative count is a seek: "-N" goes N samples back and pauses there.
  if (count > 0) {
    core().vr_frame_advance(static_cast<uint64_t>(count));
  } else {
    // The signed number itself is the seek string: a count of -30 gives "-30". The seek starts in
    // a job, while the resume below runs at once without waiting for it.
    const std::string target = std::to_string(count);
    services().submit([target] { CoreUtils::show_error_dialog_for_result(core().vcr_begin_seek(target, true)); }, 0);
  }
  core().vr_resume_emu();
}

void multi_frame_advance() {
  invoke_twin(AppActionPaths::multi_frame_advance_direct,
              {{"count", std::to_string(g_config.multi_frame_advance_count)}});
}

void multi_frame_advance_dec() {
  const int32_t c = g_config.multi_frame_advance_count;
  // Zero is stepped over because it moves nothing: 2, 1, -1, -2. The increment skips it the same
  // way, from -1 to 1.
  set_mfa_count(c == 1 ? -1 : c - 1);
}

void multi_frame_advance_inc() {
  const int32_t c = g_config.multi_frame_advance_count;
  set_mfa_count(c == -1 ? 1 : c + 1);
}

void multi_frame_advance_reset() {
  set_mfa_count(ConfigStore::get_default().multi_frame_advance_count);
}

// The slot is taken when the key is pressed: a second press or a slot chosen before the job runs
// must not redirect this one.
void save_slot() {
  // The slot advances before the save, so with slot 3 selected the state goes to 4, and after 9 it
  // wraps to 0. The slot just written stays selected, and load_slot then reads that same one.
  if (g_config.increment_slot) set_slot(g_config.st_slot < 9 ? static_cast<uint64_t>(g_config.st_slot) + 1 : 0);
  submit_slot_job(static_cast<uint64_t>(g_config.st_slot), CoreSTJob::Save);
}

void load_slot() {
  submit_slot_job(static_cast<uint64_t>(g_config.st_slot), CoreSTJob::Load);
}

void save_to_slot(uint64_t slot) {
  // Saving to a numbered slot also selects it, so a later load_slot or save_slot starts from here.
  set_slot(slot);
  submit_slot_job(slot, CoreSTJob::Save);
}

void load_from_slot(uint64_t slot) {
  set_slot(slot);
  submit_slot_job(slot, CoreSTJob::Load);
}

void select_slot(uint64_t slot) {
  set_slot(slot);
}

void save_state_as() {
  const bool was_paused = Main::pause_for_dialog();
  const std::wstring chosen = FilePicker::show_save_dialog("s_savestate", g_main_ctx.hwnd, k_save_state_filter);
  // The job's hold is raised before the dialog's pause is lifted below, so the machine does not
  // run on between the choice and the save.
  if (!chosen.empty()) submit_file_job(std::filesystem::path(chosen), CoreSTJob::Save);
  Main::resume_after_dialog(was_paused);
}

void load_state_as() {
  const bool was_paused = Main::pause_for_dialog();
  const std::wstring chosen = FilePicker::show_open_dialog("o_state", g_main_ctx.hwnd, k_load_state_filter);
  if (!chosen.empty()) submit_file_job(std::filesystem::path(chosen), CoreSTJob::Load);
  Main::resume_after_dialog(was_paused);
}

// Raises the hold like the slot jobs, but fetches the undo state inside the job, so it is the one
// current when the job runs. An empty buffer means there is nothing to go back to.
void undo_load_state() {
  auto hold = CoreWaitHold::raise(core());
  services().submit(
      [hold] {
        hold->release();
        std::vector<uint8_t> buffer;
        core().st_get_undo_savestate(buffer);
        if (buffer.empty()) {
          services().post_status("No load to undo");
          return;
        }
        core().st_do_memory(
            buffer, CoreSTJob::Load,
            [](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
              // A cancelled load is passed over silently; other results report success or failure.
              // The callback captures nothing, so it does not depend on the job's locals.
              if (info.result == CoreResult::res_cancelled) return;
              services().post_status(info.result == CoreResult::res_ok ? "Undid load" : "Failed to undo load");
            },
            false);
      },
      0);
}

namespace {

const std::string& configured_plugin(PluginType type) {
  switch (type) {
    case PluginType::Video: return g_config.selected_video_plugin;
    case PluginType::Audio: return g_config.selected_audio_plugin;
    case PluginType::Input: return g_config.selected_input_plugin;
    // Rsp leaves the switch and shares the final return, which also gives values outside the
    // enumeration a result.
    case PluginType::Rsp: break;
  }
  return g_config.selected_rsp_plugin;
}

}  // namespace

bool plugin_settings_enabled(PluginType type) {
  // When builtin_has_config gives no answer, the settings command stays enabled.
  return PluginUtil::builtin_has_config(PluginUtil::path_from_setting(configured_plugin(type)), type).value_or(true);
}

void plugin_settings(PluginType type) {
  const std::string* configured = &configured_plugin(type);
  // The plugin is created before the pause. If that fails, the error is logged and the resume at
  // the end still runs.
  PluginLoadResult loaded = services().create_plugin(PluginUtil::path_from_setting(*configured), type);
  const bool was_paused = Main::pause_for_dialog();
  if (loaded.plugin) {
    loaded.plugin->config(reinterpret_cast<uint64_t>(g_main_ctx.hwnd));
  } else if (Loggers::view) {
    Loggers::view->error("[AppActions] The plugin '{}' could not be created for its settings: {}", *configured,
                         loaded.error);
  }
  Main::resume_after_dialog(was_paused);
}

void toggle_statusbar() {
  // The flip relies on the setting being 0 or 1; the message carries it as a bool.
  g_config.is_statusbar_enabled ^= 1;
  Messenger::broadcast(M::statusbar_visibility_changed, g_config.is_statusbar_enabled != 0);
}

void show_settings() {
  const bool was_paused = Main::pause_for_dialog();
  services().show_view(View::settings);
  Main::resume_after_dialog(was_paused);
}

}  // namespace AppActions::detail
