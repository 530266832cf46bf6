#pragma once
// The program's six loggers. All write to one new log file per run in the "logs" folder next to the
// executable, and to standard output in colour. Each is also registered in spdlog's registry under
// its name, so code below the front end finds "VIW" there. Level trace; warning, error and critical
// lines are written through to the file at once, the others within a second.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace Loggers {

// Empty until init has run; init runs once on the GUI thread before any other thread logs, and the
// loggers are not replaced afterwards, so any thread may read these without a lock.
extern std::shared_ptr<spdlog::logger> core;   // "COR": the core's log services, plugin loading
extern std::shared_ptr<spdlog::logger> view;   // "VIW": the whole front end
extern std::shared_ptr<spdlog::logger> video;  // "VID": the video plugin, crash report stack lines
extern std::shared_ptr<spdlog::logger> audio;  // "AUD": the audio plugin
extern std::shared_ptr<spdlog::logger> input;  // "INP": the input plugin
extern std::shared_ptr<spdlog::logger> rsp;    // "RSP": the RSP plugin

// Creates the loggers on a new file in get_app_path()'s folder / "logs", after pruning old logs.
// A folder or file that cannot be made throws (filesystem error or spdlog's exception).
void init();
// The same in `folder`, with `now` as the time of start-up (tests give both).
void init(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

// "quillon-YYYYmmdd-HHMMSS-mmm.log" of `now` in local time.
std::string log_file_name(std::chrono::system_clock::time_point now);
// Deletes this program's log files in `folder` beyond the `keep` newest by last-write time. Other
// files and files whose time cannot be read are left alone; a failed deletion is ignored.
void prune(const std::filesystem::path& folder, size_t keep);
// The file the loggers write to; empty before init.
std::filesystem::path current_file();

// The view logger, or spdlog's default logger before init (for code that may run that early).
std::shared_ptr<spdlog::logger> view_or_default();

}  // namespace Loggers
