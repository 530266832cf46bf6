/*
 * Replaces the emulator core, the job executor and the front-end services behind the app actions
 * with doubles that tests can inspect. RecordingCore fills a CoreCtx with functions that note
 * calls as text, HeldExecutor keeps jobs until a test runs them, and Harness installs both through
 * g_main_ctx.core and AppActions::set_services. A job goes from submit into the held queue, runs
 * on the thread that calls run_all, and leaves its GUI work waiting for drain_gui. Harness resets
 * global state when it is created and again when it is destroyed, so its lifetime should enclose
 * the actions under test.
 */
#include "tests/support/app_action_doubles.h"

#include <fmt/format.h>

#include <stdexcept>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/main.h"
#include "frontend/main_context.h"

namespace action_doubles {
namespace {
std::string u8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}
}  // namespace

// The functions capture `this`, so the object must not move while its ctx is in use. Plain getters
// answer from members the test sets and are not noted; most commands return `result`, which lets a
// test make them fail.
RecordingCore::RecordingCore() {
  CoreCtx& c = ctx;
  c.vr_get_launched = [this] { return launched; };
  c.vr_get_paused = [this] { return paused; };
  c.vr_get_core_executing = [this] { return executing; };
  // Noted before the state changes: when throw_on matches, note throws and `paused` keeps its old
  // value.
  c.vr_pause_emu = [this] {
    note("vr_pause_emu");
    paused = true;
  };
  c.vr_resume_emu = [this] {
    note("vr_resume_emu");
    paused = false;
  };
  c.vr_wait_increment = [this] {
    // Raised before the note, so the counter has gone up even when the note throws.
    ++wait_;
    note("vr_wait_increment");
  };
  c.vr_wait_decrement = [this] {
    // Noted first: who sees the counter fall (a job's last step) sees the whole call recorded.
    note("vr_wait_decrement");
    --wait_;
  };
  c.vr_start_rom = [this](std::filesystem::path p) {
    note("vr_start_rom " + u8(p));
    return result;
  };
  c.vr_close_rom = [this](bool stop) {
    note(fmt::format("vr_close_rom {}", stop));
    return result;
  };
  c.vr_reset_rom = [this](bool save, bool stop) {
    note(fmt::format("vr_reset_rom {} {}", save, stop));
    return result;
  };
  c.vr_frame_advance = [this](uint64_t n) { note(fmt::format("vr_frame_advance {}", n)); };
  c.vr_set_speed_mode = [this](CoreSpeedMode m) { note(fmt::format("vr_set_speed_mode {}", int(m))); };
  c.vr_get_gs_button = [this] { return gs_button; };
  c.vr_set_gs_button = [this](bool on) {
    gs_button = on;
    note(fmt::format("vr_set_gs_button {}", on));
  };
  c.timer_init = [this] { note("timer_init"); };
  c.vcr_get_task = [this] { return task; };
  c.vcr_begin_seek = [this](std::string s, bool pause) {
    note(fmt::format("vcr_begin_seek {} {}", s, pause));
    return result;
  };
  // Only an empty string and "x" count as unreadable; any other text gives frame 0.
  c.vcr_parse_seek_string = [](const std::string& s) -> std::optional<uint64_t> {
    if (s.empty() || s == "x") return std::nullopt;
    return 0;
  };
  c.vcr_start_record = [this](std::filesystem::path p, uint16_t type, std::string author, std::string desc) {
    note(fmt::format("vcr_start_record {} {} {} {}", u8(p), type, author, desc));
    return result;
  };
  c.vcr_start_playback = [this](std::filesystem::path p) {
    note("vcr_start_playback " + u8(p));
    return result;
  };
  // Reports success whatever `result` says. An absent author or description is noted as "-", which
  // tells it from an empty one.
  c.vcr_replace_author_info = [this](const std::filesystem::path& p, std::optional<std::string> a,
                                     std::optional<std::string> d) {
    note(fmt::format("vcr_replace_author_info {} {} {}", u8(p), a.value_or("-"), d.value_or("-")));
    return CoreResult::res_ok;
  };
  c.vcr_resume_recording = [this] {
    note("vcr_resume_recording");
    return result;
  };
  c.vcr_stop_all = [this] {
    note("vcr_stop_all");
    return result;
  };
  c.vcr_write_backup = [this] {
    note("vcr_write_backup");
    return result;
  };
  c.vcr_get_generated_files = [this](const std::filesystem::path&, uint16_t) { return generated; };
  c.core_tracelog_active = [this] { return tracelog_active; };
  c.core_tracelog_start = [this](std::filesystem::path p, bool binary, bool) {
    tracelog_active = true;
    note(fmt::format("core_tracelog_start {} {}", u8(p), binary));
  };
  c.core_tracelog_stop = [this] {
    tracelog_active = false;
    note("core_tracelog_stop");
  };
  c.st_do_file = [this](const std::filesystem::path& p, CoreSTJob job, const CoreSTCallback&, bool ignore) {
    // Remembers how many waits were open at the moment of the request, so a test can check that
    // the action raised the counter first. The callback is not called here, unlike in
    // st_do_memory.
    wait_at_st_do = wait_.load();
    note(fmt::format("st_do_file {} {} {}", u8(p), job == CoreSTJob::Save ? "save" : "load", ignore));
    return true;
  };
  c.st_do_memory = [this](const std::vector<uint8_t>& buf, CoreSTJob job, const CoreSTCallback& done, bool ignore) {
    wait_at_st_do = wait_.load();
    note(fmt::format("st_do_memory {} {} {}", buf.size(), job == CoreSTJob::Save ? "save" : "load", ignore));
    // The callback runs before this function returns, with st_result as the outcome, so a test can
    // simulate a failed savestate while the request itself still reports true.
    if (done) {
      CoreSTCallbackInfo info{st_result, job, CoreSTMedium::Memory, {}, buf};
      done(info, buf);
    }
    return true;
  };
  c.st_get_undo_savestate = [this](std::vector<uint8_t>& out) { out = undo_buffer; };
}

void RecordingCore::note(std::string call) {
  // An empty throw_on has to be excluded, since every string starts with the empty one. The
  // failing call is recorded before the throw, so it still appears in calls().
  const bool fail = !throw_on.empty() && call.starts_with(throw_on);
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  if (fail) throw std::runtime_error("failed: " + call);
}

std::vector<std::string> RecordingCore::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Matches by prefix: "vr_wait_" returns both increments and decrements, in call order.
std::vector<std::string> RecordingCore::calls_of(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& c : calls())
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// Forgets the calls only; flags such as `paused` and the wait counter keep their values.
void RecordingCore::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// A refused job vanishes silently. Key 0 is not de-duplicated; any other key is dropped while a
// job with it is queued. Submitting keys 7, 7, 0, 0 leaves three jobs.
void HeldExecutor::submit(const std::function<void()>& job, size_t key) {
  if (refuse) return;
  if (key != 0)
    for (const auto& j : jobs_)
      if (j.key == key) return;
  jobs_.push_back({job, key});
}

void HeldExecutor::run_all() {
  while (!jobs_.empty()) {
    // Copied out and removed before it runs, because a job may submit others and so change the
    // vector. Those run in the same loop, and a job may queue its own key again.
    Job j = jobs_.front();
    jobs_.erase(jobs_.begin());
    j.fn();
  }
}

// Like run_all, but a job that throws a std::exception does not keep the rest from running.
void HeldExecutor::run_all_catching() {
  while (!jobs_.empty()) {
    Job j = std::move(jobs_.front());
    jobs_.erase(jobs_.begin());
    try {
      j.fn();
    } catch (const std::exception&) {
    }
  }
}

std::vector<size_t> HeldExecutor::keys() const {
  std::vector<size_t> out;
  for (const auto& j : jobs_) out.push_back(j.key);
  return out;
}

// Static because the file dialog function given to the picker captures nothing. They outlive a
// Harness, so its constructor empties them.
std::vector<std::wstring> Harness::file_answers;
std::vector<std::string> Harness::file_dialogs;

Harness::Harness() {
  file_answers.clear();
  file_dialogs.clear();
  // The earlier seam is kept for the destructor to put back.
  previous_seam_ = FilePicker::set_system_seam(
      {[] { return std::wstring(); }, [](const std::wstring&) { return false; },
       [](FilePicker::DialogKind kind, HWND__*, const std::string& patterns, const std::wstring&) {
         const bool save =
             kind == FilePicker::DialogKind::save || kind == FilePicker::DialogKind::save_caller_asks;
         file_dialogs.push_back((save ? "save " : "open ") + patterns);
         // Answers are used up in order; with none left the dialog returns an empty path.
         if (file_answers.empty()) return std::wstring();
         std::wstring answer = file_answers.front();
         file_answers.erase(file_answers.begin());
         return answer;
       }});
  Main::set_gui_thread();
  ActionManager::end_batch_work();
  ActionManager::remove("*");
  g_config = Config();
  g_main_ctx.core = &core.ctx;
  g_main_ctx.in_menu = false;
  g_main_ctx.paused_before_menu = false;
  g_main_ctx.fast_forward = false;
  AppActions::Services s;
  s.submit = [this](const std::function<void()>& job, size_t key) { executor.submit(job, key); };
  s.post_to_gui = [this](const std::function<void()>& fn) {
    std::lock_guard lock(posts_mutex);
    // Only queued, even when posted from the GUI thread; nothing runs until drain_gui.
    gui_queue.push_back(fn);
  };
  s.post_status = [this](const std::string& text) {
    std::lock_guard lock(posts_mutex);
    status.push_back(text);
  };
  s.slot_path = [](uint64_t slot) { return std::filesystem::path(fmt::format("slot{}.st", slot)); };
  s.movie_dialog = [this](bool) { return movie_choice; };
  s.show_view = [this](AppActions::View v) {
    // Indexed by the enum's value, so this list must keep the order of AppActions::View.
    static const char* names[] = {"settings", "cheats", "seeker", "command_palette", "piano_roll"};
    views.emplace_back(names[static_cast<int>(v)]);
  };
  s.message_box = [this](const std::string& text, const std::string& title, bool) {
    boxes.push_back(title + "|" + text);
    return message_box_answer;
  };
  s.open_url = [this](const std::string& url) { urls.push_back(url); };
  s.close_main_window = [this] { ++close_requests; };
  s.copy_to_clipboard = [this](const std::string& text) { clipboard.push_back(text); };
  s.rebuild_rom_list = [this] { ++rom_list_rebuilds; };
  s.check_for_updates = [this](bool manual) { update_checks.push_back(manual); };
  s.save_screenshot = [](const std::filesystem::path&) {};
  s.create_plugin = [this](const std::filesystem::path& path, PluginType type) {
    created_plugins.push_back(fmt::format("{} {}", int(type), u8(path)));
    PluginLoadResult r;
    if (plugin_creation_fails) r.error = "no such plugin";
    return r;
  };
  AppActions::set_services(s);
}

Harness::~Harness() {
  FilePicker::set_system_seam(previous_seam_);
  AppActions::set_services(AppActions::default_services());
  ActionManager::end_batch_work();
  ActionManager::remove("*");
  // The core belongs to this object, so the global pointer must not outlive it.
  g_main_ctx.core = nullptr;
}

void Harness::drain_gui() {
  std::vector<std::function<void()>> queue;
  {
    std::lock_guard lock(posts_mutex);
    // The queue is swapped out under the lock and run without it, so a function may post again
    // without deadlock. What it posts waits for the next drain.
    queue.swap(gui_queue);
  }
  for (auto& fn : queue) fn();
}

}  // namespace action_doubles
