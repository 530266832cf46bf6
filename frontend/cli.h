#pragma once
// The command line: what to start once the program is up (a ROM, or a movie that finds its ROM), the
// savestate to load and the movie to play at the first execution, Lua scripts, a capture file, the
// parity check of a movie and closing at the end of its playback.
//
// A run that captures, checks parity or closes at the movie's end is a batch run: nobody watches it,
// so when its ROM or movie fails to start, or it has no ROM to start at all, the program closes
// through WM_CLOSE and ends with exit code 1 instead of waiting forever.
//
// Threads: init on the GUI thread before the main window exists. The bus handlers run where their
// messages are broadcast (app_ready on the GUI thread, the core's events on the emulation thread);
// on_input on the emulation thread. After init the record is only read, apart from the few fields
// that one handler each owns (atomics).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/core_types.h"

struct CliParams {
  std::filesystem::path rom;
  std::filesystem::path lua;  // one or more script paths joined by ";"
  std::filesystem::path st;
  std::filesystem::path qmv;
  std::filesystem::path avi;
  bool close_on_movie_end = false;
  bool wait_for_debugger = false;
  bool parity_checker = false;
  int32_t parity_check_interval = 10;
  bool rom_is_movie = false;
  bool movie_starts_from_power_on = false;
  bool help = false;  // "--help" (or "-h", "-?"): start-up shows help_text and ends
};

namespace Cli {

// Subscribes the handlers, reads the process's arguments, settles their conflicts and logs the result.
void init();

// The speed mode the command line forces: 1 (fast-forward) when capturing, else 2 (ultra
// fast-forward) for a parity check, else 0 (the user's choice).
int32_t get_batch_mode();

// The settled record.
const CliParams& params();

// What "--help" shows: the forms of the command line, which of them starts a ROM, and the options.
std::string help_text();

// Whether the run is a batch run (see above).
bool is_batch();

// At every controller poll (the core's input event): starts the parity checker at the first poll of
// the playback that the command line started.
void on_input();

// The exit code the message loop's `code` becomes: 1 once a batch run's start failed.
int exit_code(int code);

// --- The parts, for tests ---

// The tokens read (paths, flags, interval) and the rules that need nothing else: the lone ROM, the
// flags that force closing, whether `rom` is a movie.
CliParams parse(const std::vector<std::string>& args);
// The conflicts settled with the user (dialogs) and the configuration (movie loop off), and the movie's
// start type read through the core.
void settle(CliParams& params);
// Why a batch run of `params` can never start (it has no ROM to run: the movie, the savestate, the
// scripts and the capture all wait for the ROM's first execution), or nothing when it can or is no
// batch run. start_rom shows it and closes with exit code 1.
std::optional<std::string> batch_start_problem(const CliParams& params);
// Splits the ";"-joined script list; empty pieces are skipped.
std::vector<std::filesystem::path> split_scripts(const std::filesystem::path& lua);

// Replaces the record (tests) and clears what the handlers counted.
void set_params(CliParams params);
// How the main window is asked to close (PostMessage of WM_CLOSE; tests replace it).
void set_close_request(std::function<void()> request);

// The handlers init subscribes, in this order.
void on_core_executing_changed(bool executing);
void start_rom();
void on_task_changed(CoreVCRTask task);
void on_dacrate_changed(CoreSystemType type);

}  // namespace Cli
