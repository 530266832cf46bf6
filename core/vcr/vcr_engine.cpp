// The movie engine's state and per-poll task machine, stopping, resuming, backups, the movie block of
// savestates and the queries. Starting a recording or a playback is in vcr_start.cpp.
#include "core/vcr/vcr_engine.h"

#include <ctime>
#include <memory>
#include <mutex>

#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/r4300/machine_start.h"
#include "core/rom.h"
#include "core/run_control.h"
#include "core/vcr/cheats.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates_worker.h"
#include "core/vcr/vcr_seek.h"

VcrState vcr;
std::mutex vcr_mutex;
std::atomic<int32_t> vcr_current_sample{-1};
std::atomic<CoreVCRTask> vcr_task_word{CoreVCRTask::task_idle};
std::atomic<uint32_t> vcr_length_word{0};
std::atomic<bool> vcr_seek_active_word{false};
std::atomic<bool> vcr_seek_pause_word{false};
std::atomic<uint64_t> vcr_seek_target_word{0};

namespace {

using Lock = std::unique_lock<std::mutex>;
constexpr CoreButtons kZero{0};

CoreCallbacks& cb() { return g_core->callbacks; }

uint64_t rerecords() { return movie_rerecords(vcr.header); }

void delete_created_movie() {
  if (!vcr.movie_created || !vcr.movie_written) return;
  st_worker_wait();  // a flush still behind would bring the file back
  std::error_code ec;
  std::filesystem::remove(vcr.movie_path, ec);
  if (ec) core_log_error("[VCR] Could not remove {}: {}", core_path_text(vcr.movie_path), ec.message());
}

// ---- Reset jobs (worker threads, no lock held on entry) ----

// Resets the machine with the core's reset (no hand-off back to this engine, the movie task left as it
// is), running `while_stopped` between the close and the start, when the emulation thread polls no more.
// The engine's switch to the first sample happens there: had it waited for the start to return, the
// new run's first polls would be skipped, a number that depends on thread timing, and the movie would
// not replay what was recorded.
CoreResult reset_machine(bool reset_save_data_too, const std::function<void()>& while_stopped) {
  core_mutex_lock();
  const CoreResult r = vr_reset_rom_impl(reset_save_data_too, false, true, while_stopped);
  core_mutex_unlock();
  return r;
}

void start_reset_job(bool recording, bool reset_save_data) {
  const CoreVCRTask waiting =
      recording ? CoreVCRTask::task_start_recording_from_reset : CoreVCRTask::task_start_playback_from_reset;
  const CoreVCRTask task = recording ? CoreVCRTask::task_recording : CoreVCRTask::task_playback;
  bool switched = false;
  uint64_t rr = 0;
  const CoreResult r = reset_machine(reset_save_data, [&] {
    std::lock_guard lock(vcr_mutex);
    vcr.reset_pending = false;
    // A stop or another start while the machine was reset: that task stands.
    if (vcr_task() != waiting) return;
    vcr_set_sample(0);
    vcr.current_vi = 0;
    vcr_set_task(task);
    rr = rerecords();
    switched = true;
  });
  if (r != CoreResult::res_ok) {
    {
      std::lock_guard lock(vcr_mutex);
      vcr.reset_pending = false;
    }
    g_core->show_dialog(recording ? "Failed to reset the rom when initiating a from-start recording.\nRecording "
                                    "will be stopped."
                                  : "Failed to reset the rom when playing back a from-start movie.\nPlayback will "
                                    "be stopped.",
                        vcr_title, CoreMessageTone::Error);
    vcr_stop_all();
    return;
  }
  if (!switched) return;
  cb().task_changed(task);
  cb().current_sample_changed(0);
  cb().rerecords_changed(rr);
}

void clear_reset_pending() {
  std::lock_guard lock(vcr_mutex);
  vcr.reset_pending = false;
}

void user_reset_job() {
  const CoreResult r = reset_machine(false, clear_reset_pending);
  clear_reset_pending();
  if (r != CoreResult::res_ok) {
    g_core->show_dialog("Failed to reset the rom following a user-invoked reset.", vcr_title, CoreMessageTone::Error);
  }
}

void movie_reset_job() {
  const CoreResult r = reset_machine(false, clear_reset_pending);
  if (r == CoreResult::res_ok) return;
  g_core->show_dialog("Failed to reset the rom at the movie's reset sample.\nPlayback will be stopped.", vcr_title,
                      CoreMessageTone::Error);
  vcr_stop_all();
  clear_reset_pending();
}

// Submitting is deferred like the events: the front-end's executor is never entered under the lock.
void defer_submit(void (*job)()) {
  vcr.deferred_callbacks.push_back([job] { g_core->submit_task(job); });
}

// ---- The steps of a poll (lock held) ----

void handle_starting_tasks() {
  const bool reset_save_data = (vcr.header.start_flags & movie_start_from_eeprom) == 0;
  if (vcr_task() == CoreVCRTask::task_start_recording_from_reset) {
    vcr.reset_pending = true;
    vcr.deferred_callbacks.push_back(
        [reset_save_data] { g_core->submit_task([reset_save_data] { start_reset_job(true, reset_save_data); }); });
  }
  if (vcr_task() == CoreVCRTask::task_start_playback_from_reset) {
    vcr.reset_pending = true;
    vcr.deferred_callbacks.push_back(
        [reset_save_data] { g_core->submit_task([reset_save_data] { start_reset_job(false, reset_save_data); }); });
  }
}

void queue_sample_changed() {
  const int32_t s = vcr_sample();
  vcr.deferred_callbacks.push_back([s] { cb().current_sample_changed(s); });
}

void handle_recording(Lock& lock, int32_t channel, CoreButtons* sample) {
  if (vcr_task() != CoreVCRTask::task_recording) return;
  const int32_t cur = vcr_sample();
  const bool in_buffer = cur >= 0 && size_t(cur) < vcr.inputs.size();
  const bool existing = in_buffer || vcr.warp_modify_active;

  if (vcr.reset_requested) {
    sample->value = movie_reset_sample;
    if (!existing) {
      vcr.inputs.push_back(*sample);
      vcr_set_length(vcr.header.length_samples + 1);
    }
    vcr_set_sample(cur + 1);
    vcr.reset_requested = false;
    vcr.reset_pending = true;
    defer_submit(user_reset_job);
  } else if (existing) {
    // A warp modify past the end of the buffer replays nothing rather than reading beyond it.
    *sample = in_buffer ? vcr.inputs[size_t(cur)] : kZero;
    CoreButtons copy = *sample;
    lock.unlock();
    cb().input(&copy, channel);
    lock.lock();
    if (vcr_task() != CoreVCRTask::task_recording) return;
    vcr_set_sample(vcr_sample() + 1);
  } else {
    g_core->get_keys(channel, sample);
    lock.unlock();
    cb().input(sample, channel);
    lock.lock();
    if (vcr_task() != CoreVCRTask::task_recording) return;
    vcr.inputs.push_back(*sample);
    vcr_set_length(vcr.header.length_samples + 1);
    vcr_set_sample(vcr_sample() + 1);
  }
  queue_sample_changed();
}

void handle_playback(Lock& lock, int32_t channel, CoreButtons* sample) {
  if (vcr_task() != CoreVCRTask::task_playback) return;
  const uint32_t length = vcr.header.length_samples;
  if (core_cfg().wait_at_movie_end && length && vcr_sample() == int32_t(length - 1)) {
    lock.unlock();
    g_ctx.vr_pause_emu();
    lock.lock();
    if (vcr_task() != CoreVCRTask::task_playback) return;
  }
  const int32_t cur = vcr_sample();
  if (cur >= 0 && uint32_t(cur) < vcr.header.length_samples && size_t(cur) < vcr.inputs.size()) {
    if (!(vcr.header.controller_flags & movie_controller_present(channel))) {
      sample->value = 0;
      return;
    }
    *sample = vcr.inputs[size_t(cur)];
    if (sample->value == movie_reset_sample) {
      vcr.reset_pending = true;
      core_log_info("[VCR] Resetting during playback...");
      defer_submit(movie_reset_job);
    }
    g_core->set_keys(channel, *sample);
    lock.unlock();
    cb().input(sample, channel);
    lock.lock();
    if (vcr_task() != CoreVCRTask::task_playback) return;
    vcr_set_sample(vcr_sample() + 1);
    queue_sample_changed();
    return;
  }

  // The movie is exhausted.
  lock.unlock();
  vcr_stop_all();
  if (core_cfg().is_movie_loop_enabled) {
    lock.lock();
    std::filesystem::path path = vcr.movie_path;
    lock.unlock();
    vcr_start_playback(std::move(path));
    lock.lock();
    vcr.deferred_callbacks.push_back([] { cb().loop_movie(); });
    return;
  }
  g_core->set_keys(channel, kZero);
  g_core->get_keys(channel, sample);
  cb().input(sample, channel);
  lock.lock();
}

}  // namespace

// ---- The poll, the VI and the gates ----

void vcr_on_controller_poll(int32_t channel, CoreButtons* sample) {
  // Only the emulation thread polls; the list keeps its capacity from poll to poll.
  static VcrEvents running;
  Lock lock(vcr_mutex);
  if (vcr.reset_pending) {
    core_log_info("[VCR] Skipping pre-reset frame");
    return;
  }
  if (vcr.seek_savestate_loading) {
    core_log_info("[VCR] Skipping pre-seek savestate load frame");
    return;
  }
  if (vcr_task() == CoreVCRTask::task_idle) {
    g_core->get_keys(channel, sample);
    lock.unlock();
    cb().input(sample, channel);
    return;
  }
  vcr_handle_seek(lock);
  handle_starting_tasks();
  // Only once the movie runs: a poll while its start savestate is still to be taken records nothing,
  // and a seek savestate asked for there would be taken beside that start savestate, under another
  // sample than the one asked for at the movie's real first poll (which of the two a recording got
  // hung on thread timing).
  if (const int32_t interval = core_cfg().seek_savestate_interval;
      (vcr_task() == CoreVCRTask::task_recording || vcr_task() == CoreVCRTask::task_playback) && interval != 0 &&
      vcr_sample() % interval == 0) {
    vcr_create_n_frame_savestate(uint64_t(int64_t(vcr_sample())));
  }
  handle_recording(lock, channel, sample);
  handle_playback(lock, channel, sample);
  running.swap(vcr.deferred_callbacks);
  lock.unlock();
  vcr_run_events(running);
}

void vcr_on_vi() {
  std::lock_guard lock(vcr_mutex);
  ++vcr.current_vi;
  if (vcr_task() == CoreVCRTask::task_recording && !vcr.warp_modify_active) vcr.header.length_vis = vcr.current_vi;
}

void vcr_request_reset() {
  core_log_trace("vr_reset_rom_impl Reset during recording, handing off to VCR");
  std::lock_guard lock(vcr_mutex);
  vcr.reset_requested = true;
}

bool vcr_allows_pause() {
  if (!vcr_seek_active_word.load(std::memory_order_relaxed)) return true;
  return vcr_seek_pause_word.load(std::memory_order_relaxed) &&
         uint64_t(int64_t(vcr_sample()) + 1) == vcr_seek_target_word.load(std::memory_order_relaxed);
}

bool vcr_allows_resume() {
  if (!core_cfg().wait_at_movie_end || vcr_task() != CoreVCRTask::task_playback) return true;
  return uint32_t(vcr_sample()) < vcr_length_word.load(std::memory_order_relaxed) - 1;
}

// ---- Writing the movie (lock held) ----

namespace {

// A flush written behind by the savestate worker. Flushes requested before the worker reaches one
// collapse into it: only the newest movie matters, and a warp modify takes a seek savestate, with its
// flush, every few samples.
struct MovieFlush {
  CoreVCRMovieHeader header;
  std::vector<CoreButtons> inputs;
  std::filesystem::path path;
  bool extended = false;
};
std::mutex flush_mutex;
std::shared_ptr<MovieFlush> flush_waiting;  // handed to the worker, not yet taken by it

void vcr_flush_movie_behind() {
  if (!vcr_is_recording_task(vcr_task())) {
    core_log_info("[VCR] Tried to flush current movie while not in recording task");
    return;
  }
  core_log_info("[VCR] Flushing current movie...");
  std::shared_ptr<MovieFlush> flush;
  bool submit = false;
  {
    std::lock_guard lock(flush_mutex);
    if (!flush_waiting || flush_waiting->path != vcr.movie_path) {
      flush_waiting = std::make_shared<MovieFlush>();
      submit = true;
    }
    flush = flush_waiting;
    flush->header = vcr.header;
    flush->inputs.assign(vcr.inputs.begin(), vcr.inputs.end());
    flush->path = vcr.movie_path;
    flush->extended = core_cfg().vcr_write_extended_format != 0;
  }
  // Every write of the movie that is not behind waits for these first (st_worker_wait), so none lands
  // after a newer one, nor after the file was removed.
  vcr.movie_written = true;
  if (!submit) return;
  st_worker_submit([flush] {
    MovieFlush mine;
    {
      std::lock_guard lock(flush_mutex);
      if (flush_waiting == flush) flush_waiting = nullptr;
      mine = std::move(*flush);
    }
    std::string reason;
    const bool ok = write_movie_impl(mine.header, mine.inputs, mine.path, mine.extended, &reason);
    vcr_write_outcome(mine.path, ok, reason);
    // Told by the emulation thread at its next savestate step, as the savestate files written behind.
    if (!ok) st_completion_queue(vcr_tell_write_failure);
  });
}

}  // namespace

bool vcr_flush_movie() {
  if (!vcr_is_recording_task(vcr_task())) {
    core_log_info("[VCR] Tried to flush current movie while not in recording task");
    return true;
  }
  core_log_info("[VCR] Flushing current movie...");
  st_worker_wait();
  std::string reason;
  const bool ok =
      write_movie_impl(vcr.header, vcr.inputs, vcr.movie_path, core_cfg().vcr_write_extended_format, &reason);
  if (ok) vcr.movie_written = true;
  // Told by the caller once the lock is released (vcr_tell_write_failure).
  vcr_write_outcome(vcr.movie_path, ok, reason);
  return ok;
}

bool vcr_backup_movie() {
  core_log_info("[VCR] Backing up movie...");
  const std::filesystem::path folder = g_core->get_backups_directory();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const std::string seconds = std::to_string(uint64_t(std::time(nullptr)));
  // Two backups within one second each keep a file of their own: a counter follows the time.
  std::filesystem::path target;
  for (uint32_t n = 0;; ++n) {
    std::filesystem::path name = vcr.movie_path.stem();
    name += ".";
    name += seconds;
    if (n) {
      name += ".";
      name += std::to_string(n);
    }
    name += ".qmv";
    target = folder / name;
    if (!std::filesystem::exists(target, ec) || n == 9999) break;
  }
  st_worker_wait();
  return write_movie_impl(vcr.header, vcr.inputs, target, core_cfg().vcr_write_extended_format);
}

void vcr_update_header_info() {
  const CoreROMHeader* rom_header = vr_get_rom_header();
  MovieHostInfo host;
  host.rom_header = rom_header;
  host.vis_per_second = uint8_t(vr_get_vis_per_second(rom_header ? rom_header->country_code : 0));
  host.controllers = g_core->controllers;
  host.get_plugin_names = g_core->get_plugin_names;
  vcr_fill_header_info(vcr.header, host);
}

void vcr_increment_rerecords() {
  if (vcr_task() != CoreVCRTask::task_recording) return;
  movie_set_rerecords(vcr.header, rerecords() + 1);
  core_cfg().total_rerecords += 1;
}

void vcr_clear_seek_savestates(VcrEvents& events) {
  for (const auto& [frame, _] : vcr.seek_savestates) {
    const uint64_t f = frame;
    events.push_back([f] { cb().seek_savestate_changed(f); });
  }
  // Their buffers wait in the pool while the ROM runs: the next movie (a user who records again from
  // the start) takes as many seek savestates again, and fresh buffers would cost it a page fault per
  // page on the emulation thread. The end of the run lets them go.
  for (auto& [frame, image] : vcr.seek_savestates) st_image_release(std::move(image));
  vcr.seek_savestates.clear();
}

// ---- Operations ----

namespace {

// The final write of a recording (lock held). A failure keeps the movie for the next stop.
bool write_final_movie() {
  core_log_info("[VCR] Flushing current movie...");
  st_worker_wait();
  std::string reason;
  const bool ok =
      write_movie_impl(vcr.header, vcr.inputs, vcr.movie_path, core_cfg().vcr_write_extended_format, &reason);
  if (ok) vcr.movie_written = true;
  vcr.unwritten = !ok;
  vcr_write_outcome(vcr.movie_path, ok, reason, true);
  return ok;
}

}  // namespace

CoreResult vcr_stop_all() {
  VcrEvents events;
  Lock lock(vcr_mutex);
  const CoreVCRTask task = vcr_task();
  if (task == CoreVCRTask::task_idle) {
    // A recording whose final write failed: this stop writes it again.
    if (!vcr.unwritten) return CoreResult::res_ok;
    const bool ok = write_final_movie();
    lock.unlock();
    vcr_tell_write_failure();
    return ok ? CoreResult::res_ok : CoreResult::vcr_bad_file;
  }
  vcr_clear_seek_savestates(events);
  vcr_seek_forget_pending_load();
  // The seek and its speed end with the movie: nothing would reach the seek's check any more.
  const bool seek_ended = vcr_end_seek_with_movie();
  for (int32_t c = 0; c < 4; ++c) g_core->set_keys(c, kZero);
  if (vcr.layer_pushed) {
    cht_layer_pop();
    vcr.layer_pushed = false;
  }
  vcr.reset_requested = false;
  ++vcr.run;
  vcr_set_task(CoreVCRTask::task_idle);
  if (vcr_is_playback_task(task)) {
    lock.unlock();
    vcr_run_events(events);
    if (seek_ended) vcr_raise_seek_end();
    cb().task_changed(CoreVCRTask::task_idle);
    cb().stop_movie();
    return CoreResult::res_ok;
  }
  bool written = true;
  if (task == CoreVCRTask::task_start_recording_from_reset) {
    // Nothing was recorded: a movie file this recording created goes; anything else at those paths
    // (an older movie, a savestate of the same name) is not the recording's and stays.
    core_log_info("[VCR] Removing files (nothing recorded)");
    delete_created_movie();
  } else if (task == CoreVCRTask::task_recording) {
    written = write_final_movie();
    core_log_info("[VCR] Recording stopped after {} samples", vcr.header.length_samples);
  }
  lock.unlock();
  vcr_run_events(events);
  if (seek_ended) vcr_raise_seek_end();
  cb().task_changed(CoreVCRTask::task_idle);
  if (!written) vcr_tell_write_failure();
  return written ? CoreResult::res_ok : CoreResult::vcr_bad_file;
}

bool vcr_run_is_over(uint64_t run) {
  // Without the movie lock: the savestate queue asks under its own lock, which holders of the movie
  // lock take in turn when they queue work. A run that ends just after the answer is caught again
  // under the movie lock, where the load's movie block is taken (vcr_unfreeze).
  return run != vcr.run.load();
}

CoreResult vcr_resume_recording() {
  Lock lock(vcr_mutex);
  if (!vcr_is_playback_task(vcr_task())) return CoreResult::vcr_needs_playback;
  if (core_cfg().vcr_backups) vcr_backup_movie();
  vcr_set_task(CoreVCRTask::task_recording);
  const int32_t cur = std::max(vcr_sample(), 0);
  vcr.inputs.resize(size_t(cur), kZero);
  vcr_inputs_replaced();
  vcr_set_length(uint32_t(vcr.inputs.size()));
  vcr.header.length_vis = uint32_t(vcr.current_vi);
  vcr_update_header_info();
  vcr_flush_movie();
  lock.unlock();
  cb().task_changed(CoreVCRTask::task_recording);
  vcr_tell_write_failure();
  return CoreResult::res_ok;
}

CoreResult vcr_write_backup() {
  std::lock_guard lock(vcr_mutex);
  return vcr_backup_movie() ? CoreResult::res_ok : CoreResult::vcr_bad_file;
}

CoreVCRGeneratedFileInfo vcr_get_generated_files(const std::filesystem::path& path, uint16_t start_type) {
  CoreVCRGeneratedFileInfo info;
  info.movie_path = path;
  if (start_type & movie_start_from_snapshot) info.savestate_path = vcr_new_companion(path, ".st");
  // With no cheats the recording still writes an empty cheat file of its own name when an older one
  // would be found for it (vcr_start_record).
  if (!cht_write_to_string().empty() || !find_companion_file(path, {".cht"}).empty()) {
    info.cheat_path = vcr_new_companion(path, ".cht");
  }
  return info;
}

std::filesystem::path vcr_get_path() {
  std::lock_guard lock(vcr_mutex);
  return vcr.movie_path;
}

CoreVCRTask vcr_get_task() { return vcr_task(); }

uint32_t vcr_get_length_samples() {
  std::lock_guard lock(vcr_mutex);
  return vcr_task() == CoreVCRTask::task_idle ? UINT32_MAX : vcr.header.length_samples;
}

uint32_t vcr_get_length_vis() {
  std::lock_guard lock(vcr_mutex);
  return vcr_task() == CoreVCRTask::task_idle ? UINT32_MAX : vcr.header.length_vis;
}

int32_t vcr_get_current_vi() {
  std::lock_guard lock(vcr_mutex);
  return vcr_task() == CoreVCRTask::task_idle ? -1 : vcr.current_vi;
}

std::vector<CoreButtons> vcr_get_inputs() {
  std::lock_guard lock(vcr_mutex);
  return vcr.inputs;
}

CoreVCRInputsTail vcr_get_inputs_since(uint64_t revision, size_t from) {
  std::lock_guard lock(vcr_mutex);
  CoreVCRInputsTail tail;
  tail.revision = vcr.inputs_revision;
  if (revision == vcr.inputs_revision && from <= vcr.inputs.size()) tail.first = from;
  tail.samples.assign(vcr.inputs.begin() + std::ptrdiff_t(tail.first), vcr.inputs.end());
  return tail;
}

CoreVCRSeekInfo vcr_get_seek_info() {
  std::lock_guard lock(vcr_mutex);
  const bool seeking = vcr.seek_target.has_value();
  return {int64_t(vcr_sample()), seeking ? int64_t(vcr.seek_start_sample) : -1,
          seeking ? int64_t(*vcr.seek_target) : -1};
}

// ---- The movie block of savestates ----

namespace {

bool freeze(MovieFreezeBlock& block, bool flush_behind) {
  std::lock_guard lock(vcr_mutex);
  if (vcr_task() == CoreVCRTask::task_idle) return false;
  const uint32_t length = vcr.header.length_samples;
  block.size = 4 * length + 20;
  block.uid = vcr.header.uid;
  block.current_sample = uint32_t(vcr_sample());
  block.current_vi = uint32_t(vcr.current_vi);
  block.length_samples = length;
  block.samples.assign(vcr.inputs.begin(), vcr.inputs.begin() + std::min<size_t>(length, vcr.inputs.size()));
  block.samples.resize(size_t(length) + 1, kZero);
  if (flush_behind) {
    // The emulation thread takes the image and goes on; the file follows on the worker.
    vcr_flush_movie_behind();
  } else {
    vcr_flush_movie();
  }
  return true;
}

}  // namespace

bool vcr_freeze(MovieFreezeBlock& block) { return freeze(block, false); }

bool vcr_freeze_flushing_behind(MovieFreezeBlock& block) { return freeze(block, true); }

CoreResult vcr_unfreeze(const MovieFreezeBlock& block, uint64_t run) {
  Lock lock(vcr_mutex);
  if (run != 0 && run != vcr.run) return CoreResult::res_cancelled;
  const CoreVCRTask before = vcr_task();
  if (before == CoreVCRTask::task_idle) return CoreResult::vcr_needs_playback_or_recording;
  if (block.size < 16) return CoreResult::vcr_invalid_format;
  if (block.uid != vcr.header.uid) return CoreResult::vcr_not_from_this_movie;
  const bool readonly = core_cfg().vcr_readonly;
  // In either mode: a rerecord would otherwise pad the recording out to a position the block never
  // reached, as far as a crafted count asks (gigabytes).
  if (block.current_sample > block.length_samples) return CoreResult::vcr_invalid_frame;
  // In 64 bits, and against the samples actually present: a crafted count must not pass the check
  // by wrapping around, nor make the copy below read beyond the block.
  if (4 * uint64_t(block.length_samples) + 4 > block.size || block.samples.size() < block.length_samples) {
    return CoreResult::vcr_invalid_format;
  }

  vcr_set_sample(int32_t(block.current_sample));
  vcr.current_vi = int32_t(block.current_vi);
  const bool seeking = vcr.seek_target.has_value();
  if (before == CoreVCRTask::task_recording && seeking) {
    // The seek replays the stored samples from the restored position.
  } else if (before == CoreVCRTask::task_start_playback_from_reset ||
             before == CoreVCRTask::task_start_playback_from_snapshot || readonly) {
    vcr_flush_movie();
    vcr_set_task(CoreVCRTask::task_playback);
  } else {
    vcr_set_task(CoreVCRTask::task_recording);
    if (before == CoreVCRTask::task_playback) vcr_update_header_info();
    movie_set_rerecords(vcr.header, rerecords() + 1);
    core_cfg().total_rerecords += 1;
    if (!vcr.warp_modify_active) {
      // Before the cut, at the old length: the samples the load discards (or, when the savestate lies
      // past the recording's end, the recording itself) are in no other file.
      if (core_cfg().vcr_backups) vcr_backup_movie();
      vcr_set_length(block.current_sample);
      // The block holds at least current_sample samples (checked above).
      const size_t n = block.current_sample;
      vcr.inputs.assign(block.samples.begin(), block.samples.begin() + std::min(n, block.samples.size()));
      vcr.inputs.resize(n, kZero);
      vcr_inputs_replaced();
      vcr_flush_movie();
    }
  }
  const CoreVCRTask task = vcr_task();
  const int32_t cur = vcr_sample();
  const uint64_t rr = rerecords();
  lock.unlock();
  cb().task_changed(task);
  cb().current_sample_changed(cur);
  cb().rerecords_changed(rr);
  cb().frame();
  cb().unfreeze_completed();
  return CoreResult::res_ok;
}

// ---- The running-movie hook of the author rewrite ----

void vcr_install_author_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    vcr_set_running_movie_author_hook([](const std::filesystem::path& path, const std::optional<std::string>& author,
                                         const std::optional<std::string>& description) -> std::optional<CoreResult> {
      std::lock_guard lock(vcr_mutex);
      const CoreVCRTask task = vcr_task();
      if (task == CoreVCRTask::task_idle || !movie_same_file(path, vcr.movie_path)) return std::nullopt;
      movie_apply_author_info(vcr.header, author, description);
      // A recording writes its file itself (and would overwrite a rewrite); a playback never writes,
      // so its file is rewritten in place as for any other movie.
      if (!vcr_is_recording_task(task)) return std::nullopt;
      return vcr_flush_movie() ? CoreResult::res_ok : CoreResult::vcr_bad_file;
    });
  });
}
