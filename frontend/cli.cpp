// The command line's parsing, settling and handlers. The process's arguments, the debugger wait and the
// close request are the platform's (cli_win32.cpp, cli_posix.cpp).
#include "frontend/cli.h"

#include <locale>
#include <mutex>
#include <optional>
#include <sstream>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/arg_parser.h"
#include "frontend/async_executor.h"
#include "frontend/capture/capture_manager.h"
#include "frontend/cli_platform.h"
#include "frontend/core_utils.h"
#include "frontend/dispatcher.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"

namespace fs = std::filesystem;

namespace Cli {
namespace {

CliParams g_params;
std::atomic<bool> g_first_execution_pending{true};
std::atomic<uint64_t> g_dacrate_change_count{0};
// Only one rate change starts the command line's capture.
std::atomic<bool> g_capture_started{false};
// Set once the command line's playback has started; the next poll of the playback starts the checker.
std::atomic<bool> g_parity_pending{false};
std::atomic<bool> g_batch_failed{false};
// The task before the current task_changed; unset until the first one (which is never a change).
std::optional<CoreVCRTask> g_previous_task;
std::mutex g_close_mutex;
std::function<void()> g_close_request;

std::string u8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path from_u8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

// Standard extraction: a leading number counts, anything else gives 0.
int32_t read_int(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  int32_t value = 0;
  in >> value;
  return in.fail() ? 0 : value;
}

bool is_movie_path(const fs::path& p) {
  return p.extension() == ".qmv";
}

void request_close() {
  std::function<void()> request;
  {
    std::lock_guard lock(g_close_mutex);
    request = g_close_request;
  }
  if (request) {
    request();
  } else {
    platform::post_close();
  }
}

bool is_batch_run(const CliParams& p);

// A batch run whose ROM or movie did not start has nothing left to do: close, and end with 1. `batch`
// is taken when the job is submitted: a worker never reads the parameters the GUI thread may set.
void report_start(CoreResult result, bool batch) {
  CoreUtils::show_error_dialog_for_result(result, nullptr);
  if (result == CoreResult::res_ok || !batch) return;
  Loggers::view_or_default()->error("[CLI] The command line's start failed (result {}); closing",
                                    static_cast<int32_t>(result));
  g_batch_failed = true;
  request_close();
}

// A batch run that can never start or end: nobody is there to read the box, so close, and end with 1.
void fail_batch(const std::string& problem) {
  FrontendService::show_dialog(problem, "CLI", CoreMessageTone::Error);
  Loggers::view_or_default()->error("[CLI] The command line's batch run cannot start; closing");
  g_batch_failed = true;
  request_close();
}

bool is_batch_run(const CliParams& p) {
  return !p.avi.empty() || p.parity_checker || p.close_on_movie_end;
}

// Read-only on before a playback, and said on the bus so that the menu's check mark shows it.
void set_readonly() {
  g_config.core.vcr_readonly = 1;
  Messenger::broadcast(Messenger::Message::readonly_changed, true);
}

void start_lua(const CliParams& p) {
  for (const fs::path& script : split_scripts(p.lua)) start_script_by_path(script.wstring());
}

void on_movie_playback_stop() {
  if (!g_params.avi.empty()) {
    CaptureManager::stop_capture([](bool stopped) {
      if (stopped) request_close();
    });
    return;
  }
  if (g_params.parity_checker) {
    g_parity_pending = false;
    if (g_main_ctx.core) g_main_ctx.core->parity_checker_stop();
  }
  // --close-on-movie-end on its own closes too: that is what it asks for.
  request_close();
}

bool is_playback(CoreVCRTask t) {
  return t == CoreVCRTask::task_start_playback_from_reset || t == CoreVCRTask::task_start_playback_from_snapshot ||
         t == CoreVCRTask::task_playback;
}

void log_params(const CliParams& p) {
  const auto log = Loggers::view_or_default();
  log->trace("log_cli_params:");
  log->trace("  rom: {}", u8(p.rom));
  log->trace("  lua: {}", u8(p.lua));
  log->trace("  st: {}", u8(p.st));
  log->trace("  qmv: {}", u8(p.qmv));
  log->trace("  avi: {}", u8(p.avi));
  log->trace("  close_on_movie_end: {}", p.close_on_movie_end);
  log->trace("  wait_for_debugger: {}", p.wait_for_debugger);
  log->trace("  parity_checker: {}", p.parity_checker);
  log->trace("  parity_check_interval: {}", p.parity_check_interval);
}

}  // namespace

CliParams parse(const std::vector<std::string>& args) {
  const ArgParser parser(args);
  CliParams p;
  p.rom = from_u8(parser.get({"--rom", "-g"}, ""));
  p.lua = from_u8(parser.get({"--lua", "-lua"}, ""));
  p.st = from_u8(parser.get({"--st", "-st"}, ""));
  p.qmv = from_u8(parser.get({"--movie", "-qmv"}, ""));
  p.avi = from_u8(parser.get({"--avi", "-avi"}, ""));
  p.close_on_movie_end = parser.has_flag("close-on-movie-end");
  p.wait_for_debugger = parser.has_flag("wait-for-debugger") || parser.has_flag("d");
  p.parity_checker = parser.has_flag("parity-check");
  p.parity_check_interval = read_int(parser.get({"--parity-check-interval"}, 10));
  if (p.parity_checker) p.close_on_movie_end = true;
  // A lone argument is the ROM only when nothing else was given: beside "--lua x" it may be anything.
  // Whoever gave it meant something by it, so what is left unused is named in the log.
  const std::vector<std::string>& lone = parser.positional();
  if (lone.size() == 2 && parser.params().empty()) {
    p.rom = from_u8(lone[1]);
  } else {
    for (size_t i = 1; i < lone.size(); ++i)
      Loggers::view_or_default()->warn(
          "[CLI] The argument '{}' is ignored: a path starts a ROM on its own only when it is the only "
          "argument; beside other options give the ROM with --rom",
          lone[i]);
  }
  p.help = parser.has_flag("help") || parser.has_flag("h") || parser.has_flag("?") ||
           parser.params().contains("help");
  if (!p.avi.empty()) p.close_on_movie_end = true;
  p.rom_is_movie = is_movie_path(p.rom);
  return p;
}

void settle(CliParams& p) {
  if (!p.st.empty() && !p.qmv.empty()) {
    FrontendService::show_dialog(
        "Both -st and -qmv options specified in CLI parameters.\nThe -st option will be dropped.", "CLI",
        CoreMessageTone::Error);
    p.st.clear();
  }
  if (p.close_on_movie_end && g_config.core.is_movie_loop_enabled) {
    FrontendService::show_dialog(
        "Movie loop is not allowed when closing on movie end is enabled.\nThe movie loop option will be "
        "disabled.",
        "CLI", CoreMessageTone::Warning);
    g_config.core.is_movie_loop_enabled = 0;
  }
  const fs::path movie = p.rom_is_movie ? p.rom : p.qmv;
  p.movie_starts_from_power_on = false;
  if (!movie.empty() && g_main_ctx.core) {
    CoreVCRMovieHeader header{};
    g_main_ctx.core->vcr_parse_header(movie, &header);
    p.movie_starts_from_power_on = (header.start_flags & 2) != 0;
  }
}

std::vector<fs::path> split_scripts(const fs::path& lua) {
  std::vector<fs::path> out;
  std::istringstream in(u8(lua));
  std::string piece;
  while (std::getline(in, piece, ';'))
    if (!piece.empty()) out.push_back(from_u8(piece));
  return out;
}

void init() {
  using Messenger::Message;
  Messenger::subscribe(Message::core_executing_changed, [](bool v) { on_core_executing_changed(v); });
  Messenger::subscribe(Message::app_ready, [] { start_rom(); });
  Messenger::subscribe(Message::task_changed, [](CoreVCRTask t) { on_task_changed(t); });
  Messenger::subscribe(Message::dacrate_changed, [](CoreSystemType t) { on_dacrate_changed(t); });

  CliParams p = parse(platform::process_args());
  if (p.help) {
    // Start-up shows the text and ends; nothing of the command line is to be done.
    Loggers::view_or_default()->info("[CLI] --help:\n{}", help_text());
    set_params(std::move(p));
    return;
  }
  if (p.wait_for_debugger) {
    while (!platform::debugger_attached()) {
      Loggers::view_or_default()->trace("[CLI] Waiting for debugger to attach...");
      platform::sleep_ms(100);
    }
  }
  settle(p);
  log_params(p);
  set_params(std::move(p));
}

const CliParams& params() {
  return g_params;
}

std::string help_text() {
  return "quillon.exe ROM\n"
         "quillon.exe [--rom ROM] [--movie MOVIE] [--st SAVESTATE] [--lua SCRIPT;SCRIPT...] [--avi FILE]\n"
         "            [--parity-check [--parity-check-interval N]] [--close-on-movie-end] "
         "[--wait-for-debugger]\n"
         "\n"
         "A path given on its own, as the only argument, starts that ROM (a .qmv movie plays and starts its "
         "ROM). Beside any option a path is ignored: give the ROM with --rom (or -g).\n"
         "An option followed by a path takes it as its value, a flag too: put flags last.\n"
         "\n"
         "--rom ROM, -g ROM\tstart the ROM, or play a movie given in its place\n"
         "--movie MOVIE\tplay the movie read-only once the ROM runs\n"
         "--st SAVESTATE\tload the savestate once the ROM runs\n"
         "--lua SCRIPTS\tstart the Lua scripts, their paths joined by ';'\n"
         "--avi FILE\tcapture video and audio to the file, and close at the movie's end\n"
         "--parity-check\tcheck the movie's parity every N samples (--parity-check-interval, 10), and close "
         "at its end\n"
         "--close-on-movie-end\tclose the program when the movie's playback ends\n"
         "--wait-for-debugger\twait at start-up until a debugger is attached\n"
         "--help\tshow this text";
}

void set_params(CliParams params) {
  g_params = std::move(params);
  g_first_execution_pending = true;
  g_dacrate_change_count = 0;
  g_capture_started = false;
  g_parity_pending = false;
  g_batch_failed = false;
  g_previous_task.reset();
}

void set_close_request(std::function<void()> request) {
  std::lock_guard lock(g_close_mutex);
  g_close_request = std::move(request);
}

int32_t get_batch_mode() {
  if (!g_params.avi.empty()) return 1;
  if (g_params.parity_checker) return 2;
  return 0;
}

bool is_batch() {
  return is_batch_run(g_params);
}

std::optional<std::string> batch_start_problem(const CliParams& p) {
  if (!is_batch_run(p)) return std::nullopt;
  // Everything else (the movie, the savestate, the scripts, the capture) waits for the first
  // execution of a ROM: without one the run would wait forever.
  if (p.rom.empty() && !p.qmv.empty())
    return "The movie given with --movie is played once a ROM runs, and no ROM was given.\nGive the "
           "movie's ROM with --rom, or the movie itself in place of the ROM.";
  if (p.rom.empty())
    return "Nothing to start: a run that captures, checks a movie's parity or closes at the movie's end "
           "needs a ROM (--rom), or a movie in place of the ROM.";
  // The checker hashes a playback and the run closes at its end: with no movie it would check
  // nothing and never close.
  if (p.parity_checker && p.qmv.empty() && !p.rom_is_movie)
    return "Nothing to check: --parity-check checks a movie's playback, and no movie was given.\nGive the "
           "movie with --movie, or the movie itself in place of the ROM.";
  return std::nullopt;
}

int exit_code(int code) {
  return g_batch_failed ? 1 : code;
}

void start_rom() {
  if (const auto problem = batch_start_problem(g_params)) {
    fail_batch(*problem);
    return;
  }
  if (g_params.rom.empty()) return;
  AsyncExecutor::invoke_async([rom = g_params.rom, is_movie = g_params.rom_is_movie, batch = is_batch(),
                               parity = g_params.parity_checker] {
    CoreCtx& core = *g_main_ctx.core;
    if (!is_movie) {
      report_start(core.vr_start_rom(rom), batch);
      return;
    }
    // A movie in the ROM's place is a playback like one given with --movie: read-only, as every movie
    // the program plays without asking is (a dropped one, a recent one), so a savestate loaded during
    // it does not rewrite the file; and the checker is armed the same way, or --parity-check would
    // check nothing and still end with 0.
    set_readonly();
    if (parity) g_parity_pending = true;
    const CoreResult result = core.vcr_start_playback(rom);
    if (result != CoreResult::res_ok) g_parity_pending = false;
    report_start(result, batch);
  });
}

void on_core_executing_changed(bool executing) {
  if (!executing || !g_first_execution_pending.exchange(false)) return;
  // The job works on a copy of the parameters, as they are now.
  AsyncExecutor::invoke_async([p = g_params] {
    const auto log = Loggers::view_or_default();
    CoreCtx& core = *g_main_ctx.core;
    log->trace("[CLI] on_core_executing_changed -> load_st");
    if (!p.st.empty()) core.st_do_file(p.st, CoreSTJob::Load, {}, false);
    log->trace("[CLI] on_core_executing_changed -> play_movie");
    if (!p.qmv.empty()) {
      set_readonly();
      // The checker starts at the playback's first poll: until then the engine still waits for the
      // reset that begins the playback, and what it hashed would be the old run's. Armed before the
      // start, which the emulation thread may act on before the call returns.
      if (p.parity_checker) g_parity_pending = true;
      const CoreResult result = core.vcr_start_playback(p.qmv);
      if (result != CoreResult::res_ok) g_parity_pending = false;
      report_start(result, is_batch_run(p));
    }
    log->trace("[CLI] on_core_executing_changed -> start_lua");
    if (!p.lua.empty()) {
      if (g_main_ctx.dispatcher) {
        g_main_ctx.dispatcher->invoke([&p] { start_lua(p); });
      } else {
        start_lua(p);
      }
    }
  });
}

void on_input() {
  if (!g_parity_pending.load(std::memory_order_relaxed) || !g_main_ctx.core) return;
  CoreCtx& core = *g_main_ctx.core;
  if (core.vcr_get_task() != CoreVCRTask::task_playback) return;
  if (!g_parity_pending.exchange(false)) return;
  core.parity_checker_start(g_params.parity_check_interval);
}

void on_task_changed(CoreVCRTask task) {
  // Only this handler touches it, on the emulation thread.
  const CoreVCRTask previous = g_previous_task.value_or(task);
  g_previous_task = task;
  if (is_playback(previous) && !is_playback(task) && g_params.close_on_movie_end) on_movie_playback_stop();
}

void on_dacrate_changed(CoreSystemType) {
  const uint64_t count = ++g_dacrate_change_count;
  Loggers::view_or_default()->trace("[Cli] on_dacrate_changed {}x", count);
  // A power-on movie's capture begins with the playback's run: its rate change is normally the second
  // (the ROM's run before the playback's reset made the first). When the reset comes before the ROM's
  // first rate write, which depends on thread timing, the playback's change is the first and no second
  // comes: it starts the capture then, found by the playback already running.
  bool start = count == 1;
  if (g_params.movie_starts_from_power_on) {
    const bool playing = g_main_ctx.core && g_main_ctx.core->vcr_get_task() == CoreVCRTask::task_playback;
    start = count == 2 || playing;
  }
  if (!start || g_params.avi.empty() || g_capture_started.exchange(true)) return;
  CaptureManager::start_capture(g_params.avi, g_config.encoder_type, false, {});
}

}  // namespace Cli
