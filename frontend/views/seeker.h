#pragma once
// The Seeker: a small modeless dialog that starts a movie seek to a typed frame, shows its progress
// with an estimate of the time left, and stops it. While it is open the main window is disabled; the
// main loop keeps running, so emulation and the seek go on.
//
// Threads: init, show, get_hwnd and the dialog run on the GUI thread. The seek-completed handler that
// init subscribes runs on whichever thread raised it and waits (SendMessage) for the GUI thread. The
// portable functions below are pure.
#include <cstdint>
#include <optional>
#include <string>

#include "core/core_types.h"

struct HWND__;

namespace Seeker {

inline constexpr int dialog_id = 10001;
inline constexpr int value_id = 10064;
inline constexpr int status_id = 10076;
inline constexpr int estimate_id = 10201;
inline constexpr int notice_id = 10134;
inline constexpr int stop_id = 10200;
inline constexpr int start_id = 10075;
// Sent to the open dialog when the movie engine reports the seek completed.
inline constexpr unsigned seek_completed_message = 0x0400 + 11;

#ifdef _WIN32
// Once at start-up: follows the seek-completed message for the open dialog.
void init();
// Opens the dialog (when none is open) owned by the main window and disables the main window.
void show();
// The open dialog or null; the main loop hands it its messages.
HWND__* get_hwnd();
#endif

// ---- The decisions, portable ----

// "Estimated time remaining: [h hour(s) ][m minute(s) ]s second(s)" of the seconds, rounded.
std::string format_time_remaining(double seconds);

struct Progress {
  std::string status;                   // "Seeked {:.2f}%"
  std::optional<std::string> estimate;  // none: the estimate keeps its text
};
// What the progress timer shows for the engine's seek info after `elapsed_ms` of seeking; none when
// the seek's target is not above its start (no fraction of the way can be told).
std::optional<Progress> progress(const CoreVCRSeekInfo& info, uint64_t elapsed_ms);

}  // namespace Seeker
