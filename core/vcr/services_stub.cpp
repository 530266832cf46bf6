// The least of the movie engine: no movie is ever running. Each function keeps the contract the core
// and the front-end rely on, so the engine can replace them here one by one. The movie file
// (movie_file.cpp), the cheats (cheats.cpp), the savestates (savestates_*.cpp) and the parity checker
// (parity_checker.cpp) are the real ones.
#include <cstring>
#include <fstream>

#include "core/core_state.h"
#include "core/vcr/services.h"

int32_t vcr_current_sample = 0;
std::mutex vcr_mutex;

namespace {

// The movie file companion: stem cut at its first dot, with the extension, in the movie's folder.
std::filesystem::path companion(const std::filesystem::path& movie, const char* extension) {
  std::string stem = movie.stem().string();
  if (const size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
  return movie.parent_path() / (stem + extension);
}

}  // namespace

CoreResult vcr_start_playback(std::filesystem::path) {
  core_log_warn("[VCR] Movie playback is not available in this build");
  return CoreResult::res_cancelled;
}

CoreResult vcr_start_record(std::filesystem::path, uint16_t, std::string, std::string) {
  core_log_warn("[VCR] Movie recording is not available in this build");
  return CoreResult::res_cancelled;
}

CoreResult vcr_resume_recording() { return CoreResult::vcr_needs_playback; }

CoreVCRSeekInfo vcr_get_seek_info() {
  std::lock_guard lock(vcr_mutex);
  return {vcr_current_sample, -1, -1};
}

CoreResult vcr_begin_seek(std::string, bool) { return CoreResult::vcr_idle; }

void stop_seek() { core_log_info("[VCR] Tried to call stop_seek with no seek operation running"); }

bool vcr_is_seeking() {
  std::lock_guard lock(vcr_mutex);
  return false;
}

CoreResult vcr_write_backup() { return CoreResult::vcr_bad_file; }
CoreResult vcr_stop_all() { return CoreResult::res_ok; }
std::filesystem::path vcr_get_path() { return {}; }
CoreVCRTask vcr_get_task() { return CoreVCRTask::task_idle; }
uint32_t vcr_get_length_samples() { return UINT32_MAX; }
uint32_t vcr_get_length_vis() { return UINT32_MAX; }
int32_t vcr_get_current_vi() { return -1; }
std::vector<CoreButtons> vcr_get_inputs() { return {}; }

CoreResult vcr_begin_warp_modify(const std::vector<CoreButtons>&) {
  return CoreResult::vcr_warp_modify_needs_recording_task;
}

bool vcr_get_warp_modify_status() { return false; }
uint64_t vcr_get_warp_modify_first_difference_frame() { return UINT64_MAX; }
void vcr_get_seek_savestate_frames(std::unordered_map<uint64_t, bool>& out) { out.clear(); }
bool vcr_has_seek_savestate_at_frame(uint64_t) { return false; }

std::optional<uint64_t> vcr_parse_seek_string(const std::string& text) {
  std::lock_guard lock(vcr_mutex);
  if (text.empty()) return std::nullopt;
  const char lead = text[0];
  const bool relative = lead == '+' || lead == '-', from_end = lead == '^';
  const std::string digits = relative || from_end ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 19) {
    return std::nullopt;
  }
  const int64_t n = std::stoll(digits);
  // With no movie the current sample and the length are both 0.
  const int64_t base = relative ? vcr_current_sample : 0;
  const int64_t target = lead == '-' ? base - n : from_end ? 0 - n : base + n;
  if (target < 0) return std::nullopt;
  return uint64_t(target);
}

CoreVCRGeneratedFileInfo vcr_get_generated_files(const std::filesystem::path& path, uint16_t start_type) {
  CoreVCRGeneratedFileInfo info;
  info.movie_path = path;
  if (start_type & 1) info.savestate_path = companion(path, ".st");
  return info;  // no cheat list is ever non-empty without the cheat engine's text form
}

bool vcr_allows_pause() { return true; }
bool vcr_allows_resume() { return true; }
void vcr_request_reset() { core_log_info("vr_reset_rom_impl Reset during recording, handing off to VCR"); }

void vcr_on_controller_poll(int32_t channel, CoreButtons* sample) {
  // Idle: the input plugin's sample, which the input callback may still change.
  g_core->get_keys(channel, sample);
  g_core->callbacks.input(sample, channel);
}

void vcr_on_vi() {}

// No movie is ever active: savestates carry no movie block, and one read from a savestate is refused
// as the idle engine refuses it.
bool vcr_freeze(MovieFreezeBlock&) { return false; }
CoreResult vcr_unfreeze(const MovieFreezeBlock&) { return CoreResult::vcr_needs_playback_or_recording; }
