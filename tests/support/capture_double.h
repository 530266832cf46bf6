#pragma once
// The real capture manager with a recording encoder in place of ffmpeg and VFW, for the tests of its
// callers: a start, the frames and sound it receives and its stop become lines of calls(). While a
// Scope lives the manager reads a 16 x 8 picture of its own (the video plugin counts as able to hand
// frames over) in mode 0; the Scope stops a running capture and restores the hooks and the mode.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/capture/capture_manager.h"

namespace CaptureDouble {

class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  CaptureManager::Hooks saved_;
  int32_t saved_mode_;
};

// "start <file name> <ask 0|1> <width>x<height>", "video", "audio <bytes> <bit width>", "stop", in order.
std::vector<std::string> calls();
void clear();
// Waits until calls() holds `line` (the manager's start and stop run as jobs); false after `timeout`.
bool wait_for(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Starts a capture into `path` at once on this thread; true when it runs.
bool start_now(const std::string& path = "double.mp4");
// For tests that only need a capture to run: true starts one at once under a Scope of its own (kept
// until false), false stops it and drops that Scope.
void set_capturing(bool capturing);

}  // namespace CaptureDouble
