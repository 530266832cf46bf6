// The least of the movie engine, savestates and parity checker: no movie is ever running and no
// savestate job is accepted. Each function keeps the contract the core and the front-end rely on, so
// those engines can replace them here one by one. The movie file (movie_file.cpp) and the cheats
// (cheats.cpp) are the real ones.
#include <cstring>
#include <fstream>

#include "core/core_state.h"
#include "core/vcr/services.h"

int32_t vcr_current_sample = 0;
std::mutex vcr_mutex;
bool old_savestate_loaded = false;
uint8_t st_finished_si_dma = 0;

namespace {

// The movie file companion: stem cut at its first dot, with the extension, in the movie's folder.
std::filesystem::path companion(const std::filesystem::path& movie, const char* extension) {
  std::string stem = movie.stem().string();
  if (const size_t dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
  return movie.parent_path() / (stem + extension);
}

struct ParityState {
  std::mutex mutex;
  bool running = false;
  int32_t interval = 1;
  uint64_t hash = 0xcbf29ce484222325ull;
  uint64_t checkpoints = 0;
} parity;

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

void ParityChecker::start(int32_t interval) {
  std::lock_guard lock(parity.mutex);
  if (parity.running) return;
  parity.interval = std::max(interval, 1);
  parity.hash = 0xcbf29ce484222325ull;
  parity.checkpoints = 0;
  parity.running = true;
  core_log_info("[ParityChecker] Started (interval={} samples)", parity.interval);
}

void ParityChecker::stop() {
  std::lock_guard lock(parity.mutex);
  core_log_info("[ParityChecker] Final hash: {:016x} ({} checkpoints)", parity.hash, parity.checkpoints);
  parity.running = false;
}

bool ParityChecker::is_running() {
  std::lock_guard lock(parity.mutex);
  return parity.running;
}

void ParityChecker::on_sample(int32_t sample) {
  std::lock_guard lock(parity.mutex);
  if (parity.running && sample % parity.interval == 0) ++parity.checkpoints;
}

bool st_do_file(const std::filesystem::path& path, CoreSTJob job, const CoreSTCallback& callback, bool) {
  core_log_trace("[ST] do_file: Can't enqueue work.");
  if (callback) callback({CoreResult::st_core_not_launched, job, CoreSTMedium::Path, path, {}}, {});
  return false;
}

bool st_do_memory(const std::vector<uint8_t>& buffer, CoreSTJob job, const CoreSTCallback& callback, bool) {
  core_log_trace("[ST] do_memory: Can't enqueue work.");
  if (callback) callback({CoreResult::st_core_not_launched, job, CoreSTMedium::Memory, {}, buffer}, {});
  return false;
}

void st_get_undo_savestate(std::vector<uint8_t>& out) { out.clear(); }

bool vcr_allows_pause() { return true; }
bool vcr_allows_resume() { return true; }
void vcr_request_reset() { core_log_info("vr_reset_rom_impl Reset during recording, handing off to VCR"); }

void vcr_on_controller_poll(int32_t channel, CoreButtons* sample) {
  // Idle: the input plugin's sample, which the input callback may still change.
  g_core->get_keys(channel, sample);
  g_core->callbacks.input(sample, channel);
}

void vcr_on_vi() {}
void savestates_process_tasks() {}
void savestates_clear_tasks() {}
