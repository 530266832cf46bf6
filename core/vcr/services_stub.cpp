// The least of the seek and warp modify operations of the movie engine: no seek or warp modify ever
// runs. Each function keeps the contract the core and the front-end rely on, so the seek unit can
// replace them here. The movie engine itself (vcr_engine.cpp, vcr_start.cpp), the movie file
// (movie_file.cpp), the cheats (cheats.cpp), the savestates (savestates_*.cpp) and the parity checker
// (parity_checker.cpp) are the real ones.
#include "core/core_state.h"
#include "core/vcr/services.h"

CoreResult vcr_begin_seek(std::string, bool) {
  return vcr_get_task() == CoreVCRTask::task_idle ? CoreResult::vcr_idle : CoreResult::vcr_seek_savestate_interval_zero;
}

void stop_seek() { core_log_info("[VCR] Tried to call stop_seek with no seek operation running"); }

bool vcr_is_seeking() { return false; }

CoreResult vcr_begin_warp_modify(const std::vector<CoreButtons>&) {
  return CoreResult::vcr_warp_modify_needs_recording_task;
}

bool vcr_get_warp_modify_status() { return false; }
uint64_t vcr_get_warp_modify_first_difference_frame() { return UINT64_MAX; }
void vcr_get_seek_savestate_frames(std::unordered_map<uint64_t, bool>& out) { out.clear(); }
bool vcr_has_seek_savestate_at_frame(uint64_t) { return false; }

std::optional<uint64_t> vcr_parse_seek_string(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char lead = text[0];
  const bool relative = lead == '+' || lead == '-', from_end = lead == '^';
  const std::string digits = relative || from_end ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18) {
    return std::nullopt;
  }
  const int64_t n = std::stoll(digits);
  const int64_t base = relative ? int64_t(vcr_current_sample.load()) : 0;
  const int64_t length = vcr_get_task() == CoreVCRTask::task_idle ? 0 : int64_t(vcr_get_length_samples());
  const int64_t target = lead == '-' ? base - n : from_end ? length - n : base + n;
  if (target < 0) return std::nullopt;
  return uint64_t(target);
}
