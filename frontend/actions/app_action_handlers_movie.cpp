// The Movie, Utilities, Help and Lua Script actions' handlers and their jobs.
#include <fmt/format.h>
#include <string>
#include <system_error>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions_internal.h"
#include "frontend/actions/app_text.h"
#include "frontend/app_path.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/core_utils.h"
#include "frontend/core_wait_hold.h"
#include "frontend/frontend_service.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/main_context.h"
#include "frontend/main_window.h"
#include "frontend/messenger.h"
#include "frontend/views/file_picker.h"

namespace AppActions::detail {
namespace {

using M = Messenger::Message;

// Carries out menu commands, most of them by handing the real work to the core, a view or a
// service. Several commands that need input come in two halves: the interactive one pauses for a
// dialog and passes the choice as text arguments through invoke_twin, and the direct one works
// from those arguments alone. Core calls that start, resume, stop or seek a movie are queued with
// services().submit, so their lambdas own copies of what they use. Recording, resuming and
// stopping also raise a CoreWaitHold before queueing and release it when the core call returns.
constexpr const char* k_about_url = "https://quillon.example/";

// Turns an empty argument into "no value", so the core can tell a text that was not given from one
// to be written.
std::optional<std::string> non_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// An existence test that cannot fail: a file that cannot be examined counts as present, so the user
// is asked before it could be overwritten.
bool may_exist(const std::filesystem::path& path) {
  // An empty path names no file, so it must not lead to an overwrite question.
  if (path.empty()) return false;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  // A file that is simply missing leaves ec clear and gives false; a failed lookup, such as a
  // denied directory, sets ec and gives true.
  return exists || ec;
}

std::string about_text() {
  return Main::get_app_name() +
         " - an emulator made for tool-assisted play: movies, savestates, seeking and scripting.\r\n"
         "Thanks to everyone who contributed code, tests, documentation and reports.";
}

}  // namespace

// launched() must come first: core() dereferences the core pointer, which may still be null before
// start-up is done.
bool movie_active() {
  return launched() && core().vcr_get_task() != CoreVCRTask::task_idle;
}

// Needs all four arguments to be present, though only an empty path ends it early. Both early
// returns come before the hold is raised, so a cancelled recording leaves nothing to release.
void start_movie_recording_direct(const ActionArgumentMap& args) {
  const std::string& path_text = args.at("path");
  // The flag arrives as decimal text and keeps its low 16 bits: "4" gives 4 and "65537" gives 1.
  // Text that does not start with a number makes std::stoul throw.
  const auto start_type = static_cast<uint16_t>(std::stoul(args.at("start_flag")) & 0xFFFF);
  const std::string author = args.at("author");
  const std::string description = args.at("description");
  if (path_text.empty()) return;
  const std::filesystem::path path = AppText::path_from_utf8(path_text);

  const CoreVCRGeneratedFileInfo files = core().vcr_get_generated_files(path, start_type);
  // One question covers the whole set: the first file that may exist asks, a refusal ends the
  // command and a consent leaves the loop.
  for (const auto& file : {files.movie_path, files.savestate_path, files.cheat_path}) {
    if (!may_exist(file)) continue;
    const bool overwrite = FrontendService::show_ask_dialog(
        "VIEW_DLG_MOVIE_OVERWRITE_WARNING",
        "The specified movie file (or one of its accompanying files) already exists. Do you want to overwrite it?",
        "Overwrite Movie", true, g_main_ctx.hwnd);
    if (!overwrite) return;
    break;
  }

  // Raised here and not in the job, so that the time the job spends waiting in the queue is
  // covered too.
  auto hold = CoreWaitHold::raise(core());
  services().submit(
      [hold, path, start_type, author, description] {
        const CoreResult result = core().vcr_start_record(path, start_type, author, description);
        // Released before the result is examined, so the hold does not last while an error dialog
        // is open.
        hold->release();
        if (CoreUtils::show_error_dialog_for_result(result)) return;
        // Reached only after a successful start, so a failed attempt does not replace the
        // remembered author.
        g_config.last_movie_author = author;
        services().post_status("Recording replay");
      },
      0);
}

// The dialog's false argument asks for the recording form; playback passes true. An empty path
// means nothing was chosen. Resuming runs in either case and gets the earlier pause state, so a
// user who had already paused is not forced back into motion.
void start_movie_recording() {
  const bool was_paused = Main::pause_for_dialog();
  const MovieDialog::Result chosen = services().movie_dialog(false);
  if (!chosen.path.empty()) {
    invoke_twin(AppActionPaths::start_movie_recording_direct, {{"path", AppText::utf8_from_path(chosen.path)},
                                                              {"start_flag", std::to_string(chosen.start_flag)},
                                                              {"author", chosen.author},
                                                              {"description", chosen.description}});
  }
  Main::resume_after_dialog(was_paused);
}

// The author data is replaced at once, before the playback job is queued, so the file is already
// changed when the core opens it. The outcome of that step is ignored and playback is tried
// regardless.
void start_movie_playback_direct(const ActionArgumentMap& args) {
  const std::filesystem::path path = AppText::path_from_utf8(args.at("path"));
  (void)core().vcr_replace_author_info(path, non_empty(args.at("author")), non_empty(args.at("description")));
  services().submit([path] { CoreUtils::show_error_dialog_for_result(core().vcr_start_playback(path)); }, 0);
}

void start_movie_playback() {
  const bool was_paused = Main::pause_for_dialog();
  const MovieDialog::Result chosen = services().movie_dialog(true);
  if (!chosen.path.empty()) {
    invoke_twin(AppActionPaths::start_movie_playback_direct, {{"path", AppText::utf8_from_path(chosen.path)},
                                                             {"author", chosen.author},
                                                             {"description", chosen.description}});
  }
  Main::resume_after_dialog(was_paused);
}

void continue_movie_recording() {
  auto hold = CoreWaitHold::raise(core());
  services().submit(
      [hold] {
        const CoreResult result = core().vcr_resume_recording();
        hold->release();
        CoreUtils::show_error_dialog_for_result(result);
      },
      0);
}

void stop_movie() {
  auto hold = CoreWaitHold::raise(core());
  services().submit(
      [hold] {
        (void)core().vcr_stop_all();
        hold->release();
      },
      0);
}

// Runs directly on the calling thread, unlike the movie commands that go through submit.
void create_movie_backup() {
  CoreUtils::show_error_dialog_for_result(core().vcr_write_backup());
}

// The menu has a fixed number of entries while the list may be shorter, so an index past its end
// does nothing.
void load_recent_movie(uint64_t index) {
  if (index >= g_config.recent_movie_paths.size()) return;
  // Read-only mode is set and announced before playback is requested, so the movie is already
  // protected when it starts.
  g_config.core.vcr_readonly = 1;
  Messenger::broadcast(M::readonly_changed, true);
  invoke_twin(AppActionPaths::start_movie_playback_direct,
              {{"path", g_config.recent_movie_paths[index]}, {"author", ""}, {"description", ""}});
}

// The setting is an integer used as 0 or 1, which the XOR flips. The comparison in the broadcast
// matters: the bridge reads the payload as a bool, and a plain integer would not match that type.
void toggle_movie_loop() {
  g_config.core.is_movie_loop_enabled = g_config.core.is_movie_loop_enabled ^ 1;
  Messenger::broadcast(M::movie_loop_changed, g_config.core.is_movie_loop_enabled != 0);
}

void toggle_readonly() {
  g_config.core.vcr_readonly = g_config.core.vcr_readonly ^ 1;
  Messenger::broadcast(M::readonly_changed, g_config.core.vcr_readonly != 0);
}

// No bus message has a bridge for this setting, so the action manager is told directly.
void toggle_wait_at_movie_end() {
  g_config.core.wait_at_movie_end = g_config.core.wait_at_movie_end ^ 1;
  ActionManager::notify_active_changed(AppActionPaths::wait_at_movie_end);
}

void show_command_palette() {
  const bool was_paused = Main::pause_for_dialog();
  services().show_view(View::command_palette);
  Main::resume_after_dialog(was_paused);
}

// Opens without pausing emulation, unlike the other views here.
void show_piano_roll() {
  services().show_view(View::piano_roll);
}

void show_cheats() {
  const bool was_paused = Main::pause_for_dialog();
  services().show_view(View::cheats);
  Main::resume_after_dialog(was_paused);
}

// The target stays text all the way to the core, which interprets it and reports a bad one through
// the result.
void seek_direct(const ActionArgumentMap& args) {
  const std::string target = args.at("frame");
  services().submit([target] { CoreUtils::show_error_dialog_for_result(core().vcr_begin_seek(target, true)); }, 0);
}

void show_seeker() {
  const bool was_paused = Main::pause_for_dialog();
  services().show_view(View::seeker);
  Main::resume_after_dialog(was_paused);
}

void usage_statistics() {
  const bool was_paused = Main::pause_for_dialog();
  services().message_box(usage_statistics_text(g_config.core.total_frames, g_config.core.total_rerecords),
                         "Statistics", false);
  Main::resume_after_dialog(was_paused);
}

void core_information() {
  const bool was_paused = Main::pause_for_dialog();
  const std::string ram_start = format_ram_start(reinterpret_cast<uintptr_t>(core().rdram));
  const int64_t choice = FrontendService::show_multiple_choice_dialog(
      "VIEW_DLG_RAMSTART", {"Copy STROOP config line", "Close"},
      fmt::format("The RAM start is {}.\r\nHow would you like to proceed?", ram_start), "Core Information",
      CoreMessageTone::Info);
  if (choice == 0) {
    // The stem drops the directory and the extension, so "C:\emu\quillon.exe" gives "quillon".
    const std::string process = AppText::utf8_from_path(get_app_path().stem());
    services().copy_to_clipboard(stroop_config_line(process, ram_start));
  }
  Main::resume_after_dialog(was_paused);
}

// A running trace is stopped before the file is chosen, so cancelling the picker leaves tracing
// off.
void start_trace_logger() {
  if (core().core_tracelog_active()) core().core_tracelog_stop();
  const std::wstring chosen = FilePicker::show_save_dialog("s_tracelog", g_main_ctx.hwnd, "*.log");
  if (chosen.empty()) return;
  const bool binary = services().message_box("Should the trace log be generated in a binary format?",
                                             "Trace Logger", true);
  core().core_tracelog_start(std::filesystem::path(chosen), binary, false);
}

void stop_trace_logger() {
  if (core().core_tracelog_active()) core().core_tracelog_stop();
}

void start_capture_direct(const ActionArgumentMap& args) {
  // Only the exact text "1" counts as yes; start_capture writes "1" or "0".
  const bool ask = args.at("ask_preset") == "1";
  CaptureManager::start_capture(AppText::path_from_utf8(args.at("path")), g_config.encoder_type, ask,
                                [](bool ok) {
                                  if (ok) services().post_status("Capture started...");
                                });
}

void start_capture(bool ask_preset) {
  const bool was_paused = Main::pause_for_dialog();
  const std::wstring chosen = FilePicker::show_save_dialog("s_capture", g_main_ctx.hwnd, "*.avi;*.mp4");
  if (!chosen.empty()) {
    invoke_twin(AppActionPaths::start_capture_direct,
                {{"path", AppText::utf8_from_path(std::filesystem::path(chosen))},
                 {"ask_preset", ask_preset ? "1" : "0"}});
  }
  Main::resume_after_dialog(was_paused);
}

void stop_capture() {
  CaptureManager::stop_capture([](bool ok) {
    if (ok) services().post_status("Capture stopped");
  });
}

void take_screenshot() {
  services().save_screenshot(ConfigStore::get_screenshots_directory());
}

void check_for_updates(bool manual) {
  services().submit([manual] { services().check_for_updates(manual); }, 0);
}

void about() {
  const bool was_paused = Main::pause_for_dialog();
  const int64_t choice = FrontendService::show_multiple_choice_dialog("VIEW_DLG_ABOUT", {"Website", "OK"},
                                                                      about_text(), "About", CoreMessageTone::Info);
  if (choice == 0) services().open_url(k_about_url);
  Main::resume_after_dialog(was_paused);
}

void load_script_direct(const ActionArgumentMap& args) {
  start_script_by_path(AppText::path_from_utf8(args.at("path")).wstring());
}

// The leading :: selects the global function; without it this function would call itself.
void show_lua_instances() {
  ::show_lua_instances();
}

// The same bounds rule as for recent movies: an entry without a stored path does nothing.
void load_recent_script(uint64_t index) {
  if (index >= g_config.recent_lua_script_paths.size()) return;
  invoke_twin(AppActionPaths::load_script_direct, {{"path", g_config.recent_lua_script_paths[index]}});
}

void stop_all_scripts() {
  stop_all_instances();
}

void close_all_scripts() {
  close_all_instances();
}

}  // namespace AppActions::detail
