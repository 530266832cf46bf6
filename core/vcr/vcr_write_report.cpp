// Failed writes of the movie file, told to the user. The writes happen at a stop, a resume, a rerecord
// and behind every savestate (on the savestate worker); the samples stay in memory whatever the
// outcome, so the next write can still succeed, but the user must know that the file on disk is
// behind. A failure is told once: the flushes behind savestates come every few samples during a seek,
// and a notice per flush would bury the user. After a successful write a new failure is told again.
#include <mutex>

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/vcr/vcr_engine.h"

namespace {

// Not the movie lock: the savestate worker reports here, and the movie lock's holders wait for it.
std::mutex report_mutex;
struct Report {
  std::filesystem::path path;
  std::string reason;
  bool failed = false;
  bool told = true;
  bool at_stop = false;
} report;

}  // namespace

void vcr_write_outcome(const std::filesystem::path& path, bool ok, const std::string& reason, bool always) {
  std::lock_guard lock(report_mutex);
  if (ok) {
    report.failed = false;
    report.told = true;
    return;
  }
  // The reason may name a temporary file of its own each time: the failure is that of the movie's file.
  const bool same = report.failed && report.path == path;
  report.path = path;
  report.reason = reason;
  report.failed = true;
  report.at_stop = always;
  if (always || !same) report.told = false;
}

void vcr_tell_write_failure() {
  std::string text;
  bool dialog = false;
  {
    std::lock_guard lock(report_mutex);
    if (report.told) return;
    report.told = true;
    dialog = report.at_stop;
    text = fmt::format("The movie could not be written to {}: {}.\n", core_path_text(report.path),
                       report.reason);
    text +=
        dialog
            ? "Its samples are kept, and the next stop, or the start of another movie, writes them once the "
              "file can be written."
            : "Its samples are kept, and the next savestate or the stop writes them once the file can be "
              "written.";
  }
  core_log_error("[VCR] {}", text);
  if (dialog) {
    g_core->show_dialog(text.c_str(), vcr_title, CoreMessageTone::Error);
  } else {
    g_core->show_notification(text.c_str(), vcr_title, CoreMessageTone::Error);
  }
}
