#pragma once
// A fake host for the video plugin: the host-services record over the RSP fake's memories, with VI
// registers, a frame-skipped flag, the recorded main-window resizes, the captured log lines and a data
// folder. One instance per process; the plugin's render thread may log and resize while a test reads,
// so the recorded lists are read through copies.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugin_abi.h"

namespace fake_video_host {

struct LogLine {
  std::string level;  // "trace", "info", "warn" or "error"
  std::string text;
};

// VI register words by index (the block's byte offset / 4).
enum ViRegister {
  VI_STATUS = 0,
  VI_ORIGIN,
  VI_WIDTH,
  VI_INTR,
  VI_CURRENT,
  VI_BURST,
  VI_V_SYNC,
  VI_H_SYNC,
  VI_LEAP,
  VI_H_START,
  VI_V_START,
  VI_V_BURST,
  VI_X_SCALE,
  VI_Y_SCALE,
  VI_COUNT
};

// The record to attach (event 0 payload). Stable for the life of the process.
VireoHostServices* services();
// Clears the logs, resizes, VI registers, frame-skipped flag, lag counter and the RSP fake's memories.
// The data folder stays.
void clear();

void set_frame_skipped(bool skipped);
uint32_t* vi_registers();
uint64_t rcp_lag();
// Empty: the copier reports no folder.
void set_data_folder(const std::filesystem::path& folder);

std::vector<LogLine> logs();
// The texts logged at one level.
std::vector<std::string> lines(const std::string& level);
std::vector<std::pair<int32_t, int32_t>> resizes();

}  // namespace fake_video_host
