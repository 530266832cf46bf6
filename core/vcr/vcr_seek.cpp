// Seeking to any sample of the running movie: forwards by letting the emulation run at the fastest
// speed, backwards by first loading the closest in-memory seek savestate (or, in playback without
// seek savestates, by restarting the playback), and the periodic seek savestates themselves.
//
// Everything here is guarded by vcr_mutex. The lock is released around every event, dialog and call
// that may take it again (stop_seek, vcr_start_playback, vr_update_speed_mode, vr_pause_emu).
#include "core/vcr/vcr_seek.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/core_state.h"
#include "core/vcr/savestates.h"
#include "core/vcr/savestates_worker.h"

namespace {

using Lock = std::unique_lock<std::mutex>;

CoreCallbacks& cb() {
  return g_core->callbacks;
}

void error_dialog(const char* text) {
  g_core->show_dialog(text, vcr_title, CoreMessageTone::Error);
}

// A backward seek in playback without seek savestates restarts the playback with the lock released;
// polls that run meanwhile still see the old position beyond the new target and must not take the seek
// for one that ran past its target.
bool restarting_playback = false;

// Counts the seek savestate loads requested, so that a load's completion or abandonment only clears
// the loading flag of its own request.
uint64_t load_generation = 0;
// The generation of the newest load requested: an older one still queued is superseded by it (the
// user who seeks twice quickly ends at the second target), while a load merely forgotten (the movie
// stopped) keeps its old behaviour.
uint64_t newest_load_request = 0;

// A decimal number as a standard string-to-int conversion reads it: leading white space, an optional
// sign, the digits up to the first non-digit. None without a digit or outside the signed 32-bit range.
std::optional<int32_t> to_int32(const std::string& text) {
  const char* begin = text.c_str();
  const char* p = begin;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(begin, &end, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return int32_t(v);
}

// The seek savestate closest to the reference (within 0x7FFFFFFF) that resumes at or before it: it
// has not consumed the reference's sample. 0 when there is none.
uint64_t closest_seek_savestate(uint64_t reference) {
  uint64_t best = 0, best_distance = 0x7FFFFFFF;
  for (const auto& [frame, _] : vcr.seek_savestates) {
    if (frame > reference) continue;
    const uint64_t d = reference - frame;
    if (d < best_distance) {
      best_distance = d;
      best = frame;
    }
  }
  return best;
}

// Clears the loading flag when the load of `generation` is still the pending one (lock held).
void finish_load(uint64_t generation) {
  if (generation == load_generation) vcr.seek_savestate_loading = false;
}

// Lives in the load's completion: when the savestate queue drops the task without running it (the CPU
// loop ended), the completion is destroyed uncalled, and the flag that makes every poll skip must not
// outlive the load.
struct PendingLoad {
  uint64_t generation;
  bool completed = false;
  explicit PendingLoad(uint64_t g) : generation(g) {}
  PendingLoad(const PendingLoad&) = delete;
  PendingLoad& operator=(const PendingLoad&) = delete;
  ~PendingLoad() {
    if (completed) return;
    std::lock_guard lock(vcr_mutex);
    if (generation == load_generation && vcr.seek_savestate_loading) {
      core_log_info("[VCR] Seek savestate load dropped before it ran");
      vcr.seek_savestate_loading = false;
    }
  }
};

// Worker thread, no lock held on entry.
void load_seek_savestate(uint64_t frame, uint64_t generation) {
  std::vector<uint8_t> buffer;
  {
    std::lock_guard lock(vcr_mutex);
    // Into a pooled buffer: a copy of warm memory, made while the emulation thread may wait for the lock.
    if (auto it = vcr.seek_savestates.find(frame); it != vcr.seek_savestates.end()) {
      buffer = st_image_acquire();
      buffer.assign(it->second.begin(), it->second.end());
    }
  }
  auto pending = std::make_shared<PendingLoad>(generation);
  const CoreSTCallback done = [pending, frame](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
    pending->completed = true;
    if (info.result != CoreResult::res_ok) {
      error_dialog("Failed to load seek savestate for seek operation.");
      {
        std::lock_guard lock(vcr_mutex);
        finish_load(pending->generation);
      }
      g_ctx.stop_seek();
      return;
    }
    core_log_info("[VCR] Seek savestate at frame {} loaded!", frame);
    std::lock_guard lock(vcr_mutex);
    finish_load(pending->generation);
  };
  st_do_memory_superseding(std::move(buffer), CoreSTJob::Load, done, false, [generation] {
    std::lock_guard lock(vcr_mutex);
    return generation != newest_load_request;
  });
}

// Emulation thread, inside the savestate queue's run; no movie lock held on entry.
void on_seek_savestate_saved(uint64_t frame, const CoreSTCallbackInfo& info) {
  if (info.result == CoreResult::res_ok) return;  // kept by keep_seek_savestate
  const std::string text = fmt::format("Failed to save seek savestate at frame {}.", frame);
  g_core->show_notification(text.c_str(), vcr_title, CoreMessageTone::Error);
}

// After a successful save, same thread: the table takes the image's buffer itself, no copy. The
// image was taken a moment ago with the movie block of this very sample (the current sample moves only
// at polls and starts), so it resumes at the current sample, whatever the poll that asked for it: with
// several controllers the frame's other samples came in between.
void keep_seek_savestate(uint64_t run, std::vector<uint8_t>&& image) {
  std::vector<uint8_t> replaced;
  bool stored = false;
  uint64_t frame = 0;
  {
    std::lock_guard lock(vcr_mutex);
    const CoreVCRTask task = vcr_task();
    // A movie stopped or replaced since the request, its savestates gone: this one is stale. A movie
    // still starting: the machine is not yet the movie's.
    if (run != vcr.movie_run || (task != CoreVCRTask::task_recording && task != CoreVCRTask::task_playback)) {
      replaced = std::move(image);
    } else {
      stored = true;
      frame = uint64_t(int64_t(vcr_sample()));
      core_log_info("[VCR] Seek savestate at frame {} of size {} completed", frame, image.size());
      std::vector<uint8_t>& slot = vcr.seek_savestates[frame];
      replaced.swap(slot);
      slot = std::move(image);
    }
  }
  st_image_release(std::move(replaced));
  if (stored) cb().seek_savestate_changed(frame);
}

}  // namespace

void vcr_set_seek_target(std::optional<uint64_t> target, bool pause_at_end) {
  vcr.seek_target = target;
  vcr.seek_pause_at_end = pause_at_end;
  vcr_seek_target_word.store(target.value_or(0), std::memory_order_relaxed);
  vcr_seek_pause_word.store(pause_at_end, std::memory_order_relaxed);
  vcr_seek_active_word.store(target.has_value(), std::memory_order_relaxed);
}

std::optional<uint64_t> vcr_parse_seek_string_locked(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char lead = text[0];
  if (lead == '+' || lead == '-') {
    const std::optional<int32_t> n = to_int32(text);
    if (!n) return std::nullopt;
    const uint32_t base = vcr.seek_target ? uint32_t(*vcr.seek_target) : uint32_t(vcr_sample());
    return uint64_t(int64_t(int32_t(base + uint32_t(*n))));
  }
  if (lead == '^') {
    const std::optional<int32_t> n = to_int32(text.substr(1));
    if (!n) return std::nullopt;
    return uint64_t(uint32_t(vcr.header.length_samples - uint32_t(*n)));
  }
  const std::optional<int32_t> n = to_int32(text);
  if (!n) return std::nullopt;
  return uint64_t(int64_t(*n));
}

std::optional<uint64_t> vcr_parse_seek_string(const std::string& text) {
  std::lock_guard lock(vcr_mutex);
  return vcr_parse_seek_string_locked(text);
}

CoreResult vcr_begin_seek_impl(Lock& lock, const std::string& text, bool pause_at_end, bool resume,
                               bool warp_modify, const std::function<void()>& on_engaged) {
  if (vcr_task() == CoreVCRTask::task_idle) return CoreResult::vcr_idle;
  const std::optional<uint64_t> parsed = vcr_parse_seek_string_locked(text);
  if (!parsed) return CoreResult::vcr_seek_string_malformed;
  const uint64_t f = *parsed;
  if (f - 1 >= uint64_t(vcr.header.length_samples)) return CoreResult::vcr_invalid_frame;
  if (pause_at_end && f < 2) return CoreResult::vcr_invalid_frame;
  const uint64_t target = pause_at_end ? f - 1 : f;

  if (vcr.seek_target) {
    lock.unlock();
    g_ctx.stop_seek();
    lock.lock();
  }
  vcr_set_seek_target(target, pause_at_end);

  if (pause_at_end && !warp_modify && uint64_t(int64_t(vcr_sample())) == f) {
    core_log_trace("[VCR] Early-stopping seek: already at frame {}.", target);
    lock.unlock();
    g_ctx.stop_seek();
    lock.lock();
    return CoreResult::res_ok;
  }

  VcrEvents events;
  const CoreVCRTask task = vcr_task();
  const uint64_t current = uint64_t(int64_t(vcr_sample()));
  const int32_t interval = core_cfg().seek_savestate_interval;
  const bool backward = target < current;
  // A refused seek leaves a paused emulator paused: it is checked before the resume, or the refusal
  // would let the recording run on and take new input the user never meant to give.
  if (!(backward && task == CoreVCRTask::task_recording && interval == 0) && resume) g_ctx.vr_resume_emu();
  const auto start_load = [&](uint64_t frame) {
    vcr.seek_savestate_loading = true;
    const uint64_t generation = ++load_generation;
    newest_load_request = generation;
    g_core->submit_task([frame, generation] { load_seek_savestate(frame, generation); });
  };

  if (!backward) {
    vcr.seek_start_sample = current;
  } else if (task == CoreVCRTask::task_recording) {
    if (interval == 0) {
      vcr_set_seek_target(std::nullopt, false);
      // The dialog is modal: no poll may wait behind it for the lock.
      lock.unlock();
      error_dialog("The seek savestate interval can't be 0 when seeking backwards during recording.");
      cb().seek_status_changed();
      lock.lock();
      return CoreResult::vcr_seek_savestate_interval_zero;
    }
    const uint64_t reference = warp_modify ? vcr.warp_modify_first_difference : target;
    if (!core_cfg().vcr_readonly) {
      // A savestate that resumes past the reference has consumed its sample.
      std::vector<uint64_t> stale;
      for (const auto& [frame, _] : vcr.seek_savestates) {
        if (frame > reference) stale.push_back(frame);
      }
      for (const uint64_t frame : stale) {
        core_log_info("[VCR] Erasing now-invalidated seek savestate at frame {}...", frame);
        vcr_erase_seek_savestate(frame);
        events.push_back([frame] { cb().seek_savestate_changed(frame); });
      }
    }
    const uint64_t chosen = closest_seek_savestate(reference);
    vcr.seek_start_sample = chosen;
    core_log_info("[VCR] Seeking backwards during recording to frame {}, loading closest savestate at {}...",
                  reference, chosen);
    start_load(chosen);
  } else if (task == CoreVCRTask::task_playback) {
    if (interval != 0) {
      core_log_trace("[VCR] vcr_begin_seek_impl: playback, fast path");
      core_cfg().vcr_readonly = 1;
      const uint64_t chosen = closest_seek_savestate(target);
      vcr.seek_start_sample = chosen;
      core_log_info("[VCR] Seeking during playback to frame {}, loading closest savestate at {}...", target,
                    chosen);
      start_load(chosen);
    } else {
      vcr.seek_start_sample = 0;
      core_log_trace("[VCR] vcr_begin_seek_impl: playback, slow path");
      std::filesystem::path path = vcr.movie_path;
      restarting_playback = true;
      lock.unlock();
      const CoreResult r = g_ctx.vcr_start_playback(std::move(path));
      lock.lock();
      restarting_playback = false;
      if (r != CoreResult::res_ok) {
        core_log_error("[VCR] vcr_begin_seek_impl: core_vcr_start_playback failed with error code {}",
                       int(r));
        vcr_set_seek_target(std::nullopt, false);
        lock.unlock();
        cb().seek_status_changed();
        lock.lock();
        return r;
      }
    }
  }
  // Any other task (a movie still starting): nothing to load; the seek runs once the movie does.

  if (on_engaged) on_engaged();
  const bool readonly = core_cfg().vcr_readonly != 0;
  lock.unlock();
  vcr_run_events(events);
  g_ctx.vr_update_speed_mode();
  cb().readonly_changed(readonly);
  cb().seek_status_changed();
  lock.lock();
  return CoreResult::res_ok;
}

CoreResult vcr_begin_seek(std::string seek, bool pause_at_end) {
  Lock lock(vcr_mutex);
  return vcr_begin_seek_impl(lock, seek, pause_at_end, true, false);
}

void stop_seek() {
  Lock lock(vcr_mutex);
  if (!vcr.seek_target) {
    core_log_info("[VCR] Tried to call stop_seek with no seek operation running");
    return;
  }
  vcr_set_seek_target(std::nullopt, false);
  // A warp modify ends with its seek, whether the seek was reached or interrupted.
  vcr.warp_modify_active = false;
  lock.unlock();
  g_ctx.vr_update_speed_mode();
  cb().seek_status_changed();
  cb().seek_completed();
  cb().warp_modify_status_changed(false);
}

bool vcr_is_seeking() {
  std::lock_guard lock(vcr_mutex);
  return vcr.seek_target.has_value();
}

void vcr_handle_seek(Lock& lock) {
  if (!vcr.seek_target || restarting_playback) return;
  if (*vcr.seek_target < uint64_t(int64_t(vcr_sample()))) {
    // Modal: shown with the lock released, so nothing that needs it waits behind the user.
    lock.unlock();
    error_dialog(
        "Seek frame exceeded without seek having been stopped!\nThis incident has been logged, please "
        "report this issue along with the log file.");
    lock.lock();
    if (!vcr.seek_target) return;
  }
  if (*vcr.seek_target > uint64_t(int64_t(vcr_sample()))) return;
  core_log_info("[VCR] Seek finished at frame {} (target: {})", vcr_sample(), *vcr.seek_target);
  const bool pause = vcr.seek_pause_at_end;
  lock.unlock();
  g_ctx.stop_seek();
  if (pause) g_ctx.vr_pause_emu();
  lock.lock();
}

void vcr_create_n_frame_savestate(uint64_t frame) {
  const int64_t interval = core_cfg().seek_savestate_interval;
  const int64_t max_count = core_cfg().seek_savestate_max_count;
  if (vcr.seek_target &&
      *vcr.seek_target - uint64_t(int64_t(vcr_sample())) > uint64_t(interval * max_count)) {
    core_log_info("[VCR] Omitting creation of seek savestate because distance to seek end is big enough");
    return;
  }
  const uint32_t length = vcr.header.length_samples;
  if (int64_t(vcr.seek_savestates.size()) > max_count && length >= 2) {
    // The earliest savestate (the movie's first, from its first poll) is never purged: every backward
    // seek has it to fall back on.
    uint64_t first = UINT64_MAX;
    for (const auto& [k, _] : vcr.seek_savestates) first = std::min(first, k);
    std::optional<uint64_t> oldest;
    for (const auto& [k, _] : vcr.seek_savestates) {
      if (k > first && k <= length && (!oldest || k < *oldest)) oldest = k;
    }
    if (oldest) {
      const uint64_t k = *oldest;
      core_log_info("[VCR] Map too large! Purging seek savestate at frame {}...", k);
      vcr_erase_seek_savestate(k);
      vcr.deferred_callbacks.push_back([k] { cb().seek_savestate_changed(k); });
    }
  }
  core_log_info("[VCR] Creating seek savestate at frame {}...", frame);
  const uint64_t run = vcr.movie_run;
  vcr.deferred_callbacks.push_back([frame, run] {
    st_save_memory_keeping(
        [frame](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) { on_seek_savestate_saved(frame, info); },
        [run](std::vector<uint8_t>&& image) { keep_seek_savestate(run, std::move(image)); });
  });
}

void vcr_erase_seek_savestate(uint64_t frame) {
  auto node = vcr.seek_savestates.extract(frame);
  if (!node.empty()) st_image_release(std::move(node.mapped()));
}

void vcr_seek_forget_pending_load() {
  if (!vcr.seek_savestate_loading) return;
  vcr.seek_savestate_loading = false;
  ++load_generation;
}

void vcr_get_seek_savestate_frames(std::unordered_map<uint64_t, bool>& out) {
  std::lock_guard lock(vcr_mutex);
  out.clear();
  for (const auto& [frame, _] : vcr.seek_savestates) out[frame] = true;
}

bool vcr_has_seek_savestate_at_frame(uint64_t frame) {
  std::lock_guard lock(vcr_mutex);
  return vcr.seek_savestates.contains(frame);
}

bool vcr_end_seek_with_movie() {
  if (!vcr.seek_target || restarting_playback) return false;
  core_log_info("[VCR] The movie stopped during a seek; the seek ends with it");
  vcr_set_seek_target(std::nullopt, false);
  vcr.warp_modify_active = false;
  return true;
}

void vcr_raise_seek_end() {
  g_ctx.vr_update_speed_mode();
  cb().seek_status_changed();
  cb().seek_completed();
  cb().warp_modify_status_changed(false);
}
