#pragma once
// The movie engine's state, shared by its units: vcr_engine.cpp (the per-poll task machine, stopping,
// resuming, backups, the movie block of savestates, the queries) and vcr_start.cpp (starting a
// recording or a playback, companion files, the checks of a movie against the emulator).
//
// One instance for the process, guarded by vcr_mutex (services.h), which is never held while a
// CoreCallbacks event is raised, a dialog is shown, a task is submitted or another operation that takes
// it is called: what arises under the lock is collected in a VcrEvents list and run after unlocking.
// The words the pause/resume gates read without the lock are atomics of their own.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/vcr/services.h"

using VcrEvents = std::vector<std::function<void()>>;

struct VcrState {
  std::filesystem::path movie_path;
  // A reset handed to a worker has not finished: every poll is skipped.
  bool reset_pending = false;
  // Seek and warp modify: the position the machine leaves room for; the seek unit drives them.
  std::optional<uint64_t> seek_target;
  uint64_t seek_start_sample = 0;
  bool seek_pause_at_end = false;
  bool seek_savestate_loading = false;
  // Keyed by the sample the image resumes at: the current sample when the savestate queue took it,
  // which is past every sample of the frame whose poll asked for it.
  std::unordered_map<uint64_t, std::vector<uint8_t>> seek_savestates;
  bool warp_modify_active = false;
  uint64_t warp_modify_first_difference = UINT64_MAX;

  CoreVCRMovieHeader header = movie_default_header();
  std::vector<CoreButtons> inputs;
  // Changes at every change of `inputs` other than samples appended at its end (vcr_inputs_replaced).
  uint64_t inputs_revision = 1;
  int32_t current_vi = 0;
  // A user reset during recording is recorded at the next recording poll.
  bool reset_requested = false;
  // The movie's cheat layer is on the cheat stack (popped by the stop, whatever the task became).
  bool layer_pushed = false;
  // The movie file did not exist when this recording started / this recording has written it: only a
  // file the recording created is removed when it stops before recording anything.
  bool movie_created = false;
  bool movie_written = false;
  // Changes at every start and every stop: what was asked for one movie's run (its start savestate
  // load) carries it, and is dropped once that run is over. Changed under the movie lock, read
  // without it by vcr_run_is_over.
  std::atomic<uint64_t> run{0};
  // The final write of the last recording failed: its header and samples are still here, and the next
  // stop writes them.
  bool unwritten = false;
  // Events of a poll, raised in order by the poll handler once it has released the lock.
  VcrEvents deferred_callbacks;
  // Counts the movies' runs: one begins at a starting task and ends at idle (vcr_set_task). What a run
  // asked for and the savestate queue delivers later (a seek savestate) is kept only in that run.
  uint64_t movie_run = 0;
};

extern VcrState vcr;

// The task, read without the lock by the gates, vcr_get_task and the core's reset.
extern std::atomic<CoreVCRTask> vcr_task_word;
// The header's length_samples as the gates see it; every change of it goes through vcr_set_length.
extern std::atomic<uint32_t> vcr_length_word;
// The seek as the gates see it (a seek runs / pause at its end / its target).
extern std::atomic<bool> vcr_seek_active_word;
extern std::atomic<bool> vcr_seek_pause_word;
extern std::atomic<uint64_t> vcr_seek_target_word;

inline CoreVCRTask vcr_task() { return vcr_task_word.load(std::memory_order_relaxed); }
inline void vcr_set_task(CoreVCRTask t) {
  if (t != CoreVCRTask::task_recording && t != CoreVCRTask::task_playback) ++vcr.movie_run;
  vcr_task_word.store(t, std::memory_order_relaxed);
}
inline int32_t vcr_sample() { return vcr_current_sample.load(std::memory_order_relaxed); }
inline void vcr_set_sample(int32_t s) { vcr_current_sample.store(s, std::memory_order_relaxed); }
inline void vcr_set_length(uint32_t n) {
  vcr.header.length_samples = n;
  vcr_length_word.store(n, std::memory_order_relaxed);
}
// Every write to vcr.inputs that is not an append at its end calls this, so that a reader's copy of an
// earlier revision is known to be stale (vcr_get_inputs_since).
inline void vcr_inputs_replaced() {
  ++vcr.inputs_revision;
}
inline bool vcr_is_playback_task(CoreVCRTask t) {
  return t == CoreVCRTask::task_start_playback_from_reset || t == CoreVCRTask::task_start_playback_from_snapshot ||
         t == CoreVCRTask::task_playback;
}
inline bool vcr_is_recording_task(CoreVCRTask t) {
  return t == CoreVCRTask::task_start_recording_from_reset ||
         t == CoreVCRTask::task_start_recording_from_snapshot || t == CoreVCRTask::task_recording;
}

inline void vcr_run_events(VcrEvents& events) {
  for (auto& f : events) f();
  events.clear();
}

// ---- Lock held ----
// Writes the movie in a recording task (true when written, or when nothing was to be written).
bool vcr_flush_movie();
// Writes a backup copy of the movie into the backups folder.
bool vcr_backup_movie();
// Fills the header's ROM, controller and plugin fields from the running emulator.
void vcr_update_header_info();
// Counts one rerecord (recording only); the caller reports it.
void vcr_increment_rerecords();
// Drops the seek savestates, queueing one seek_savestate_changed per savestate on events.
void vcr_clear_seek_savestates(VcrEvents& events);

// ---- No lock ----
// The first existing companion of a movie for the extensions, tried in order for each name: the movie's
// whole stem first, then the stem cut at each of its dots from the last to the first (a.b.c.qmv: a.b.c,
// a.b, a). Empty when none exists.
std::filesystem::path find_companion_file(const std::filesystem::path& movie,
                                          std::initializer_list<const char*> extensions);
// The name a new companion gets: the movie's whole stem with the extension, in the movie's folder, so
// two takes run.take2.qmv and run.take3.qmv never share (and overwrite) one another's files.
std::filesystem::path vcr_new_companion(const std::filesystem::path& movie, const char* extension);

// Whether the movie run `run` (VcrState::run) is over; takes the lock.
bool vcr_run_is_over(uint64_t run);

// ---- Write failures of the movie file (a lock of their own: the savestate worker reports too) ----
// Records the outcome of a write of the movie file. A failure is told once, and again only after a
// write has succeeded in between; `always` (the write at a stop) is told in any case.
void vcr_write_outcome(const std::filesystem::path& path, bool ok, const std::string& reason,
                       bool always = false);
// Tells the user of a failure recorded and not yet told: a dialog for a stop's write, else a
// notification. No movie lock held (both may wait for the GUI thread).
void vcr_tell_write_failure();

// Installs the running-movie hook of vcr_replace_author_info (once).
void vcr_install_author_hook();

inline constexpr const char* vcr_title = "VCR";
