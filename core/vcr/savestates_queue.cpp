// The savestate task queue: requests from any thread wait here until the emulation thread reaches a
// controller poll, where the machine is consistent.
//
// The queue lock guards only the list and the undo buffer. Processing takes the step's tasks out of
// the list under the lock and runs them, with their callbacks and the save_state/load_state events,
// after releasing it: those may wait for the GUI thread, and a GUI-thread request made meanwhile (a
// script's load-state handler) would otherwise wait for the lock for ever. A request made while a step
// runs, from any thread, lands in the emptied list and runs at the next step.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/vcr/savestates.h"
#include "core/vcr/savestates_worker.h"
#include "core/vcr/services.h"
#include "core/vcr/vcr_engine.h"

namespace {

std::recursive_mutex savestates_queue_mutex;
std::vector<SavestateTask> savestates_tasks;
std::vector<uint8_t> savestates_undo_buffer;
std::atomic<uint64_t> save_time_ns{0}, save_count{0};

const char* job_name(CoreSTJob job) { return job == CoreSTJob::Save ? "Save" : "Load"; }

const char* medium_name(CoreSTMedium medium) {
  switch (medium) {
    case CoreSTMedium::Path: return "Path";
    case CoreSTMedium::Memory: return "Memory";
  }
  return "Unknown";
}

// The requester's callback behind the front end's report of every task.
CoreSTCallback with_pre_callback(const CoreSTCallback& callback) {
  return [callback](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& image) {
    g_core->st_pre_callback(info, image);
    if (callback) callback(info, image);
  };
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) == 0; }

void savestates_simplify_tasks() {
  std::lock_guard lock(savestates_queue_mutex);
  core_log_trace("[ST] Simplifying task queue...");
  std::vector<bool> remove(savestates_tasks.size(), false);
  for (size_t i = 0; i < savestates_tasks.size(); ++i) {
    if (savestates_tasks[i].superseded && savestates_tasks[i].superseded()) {
      core_log_trace("[ST] Found superseded task at index {}", i);
      remove[i] = true;
    }
  }
  for (size_t i = 0; i < savestates_tasks.size(); ++i) {
    if (savestates_tasks[i].medium != CoreSTMedium::Path) continue;
    for (size_t j = i + 1; j < savestates_tasks.size(); ++j) {
      const SavestateTask& t = savestates_tasks[j];
      if (t.job == CoreSTJob::Load) break;
      if (t.medium == CoreSTMedium::Path && same_path(t.path, savestates_tasks[i].path)) {
        core_log_trace("[ST] Found duplicate slot task at index {}", j);
        remove[j] = true;
      }
    }
  }
  for (size_t i = savestates_tasks.size(); i-- > 0;) {
    if (remove[i]) savestates_tasks.erase(savestates_tasks.begin() + ptrdiff_t(i));
  }
}

void savestates_create_undo_point() {
  if (!core_cfg().st_undo_load) return;
  const bool any_load = std::any_of(savestates_tasks.begin(), savestates_tasks.end(),
                                    [](const SavestateTask& t) { return t.job == CoreSTJob::Load; });
  if (!any_load) {
    core_log_trace("[ST] Skipping undo point creation: no load in queue.");
    return;
  }
  core_log_trace("[ST] Inserting undo point creation into task queue...");
  SavestateTask undo;
  undo.job = CoreSTJob::Save;
  undo.medium = CoreSTMedium::Memory;
  undo.ignore_warnings = true;
  // Kept by moving the image in: the undo point of every load step costs no second copy.
  undo.keep_image = [](std::vector<uint8_t>&& image) {
    std::vector<uint8_t> old;
    {
      std::lock_guard lock(savestates_queue_mutex);
      old.swap(savestates_undo_buffer);
      savestates_undo_buffer = std::move(image);
    }
    st_image_release(std::move(old));
  };
  savestates_tasks.insert(savestates_tasks.begin(), std::move(undo));
}

void savestates_dump_tasks() {
  std::lock_guard lock(savestates_queue_mutex);
  core_log_trace("[ST] Begin task dump");
  bool load_seen = false;
  for (const SavestateTask& t : savestates_tasks) {
    if (t.job == CoreSTJob::Load) load_seen = true;
    if (t.job == CoreSTJob::Save && load_seen) {
      core_log_warn(
          "[ST] A savestate save task is scheduled after a load task. This may cause unexpected behavior for "
          "the caller.");
      break;
    }
  }
  for (const SavestateTask& t : savestates_tasks) {
    core_log_trace("[ST] \tTask: Job = {}, Medium = {}", job_name(t.job), medium_name(t.medium));
  }
  core_log_trace("[ST] End task dump");
}

}  // namespace

void savestates_enqueue_task(SavestateTask task) {
  std::lock_guard lock(savestates_queue_mutex);
  savestates_tasks.insert(savestates_tasks.begin(), std::move(task));
}

namespace {

bool queue_file_task(const std::filesystem::path& path, CoreSTJob job, const CoreSTCallback& callback,
                     bool ignore_warnings, bool write_behind, uint64_t movie_run = 0) {
  std::unique_lock lock(savestates_queue_mutex);
  if (!core_executing.load()) {
    lock.unlock();  // the requester's callback never runs under the queue lock
    core_log_trace("[ST] do_file: Can't enqueue work.");
    if (callback) callback({CoreResult::st_core_not_launched, job, CoreSTMedium::Path, path, {}}, {});
    return false;
  }
  SavestateTask t;
  t.job = job;
  t.medium = CoreSTMedium::Path;
  t.path = path;
  t.ignore_warnings = ignore_warnings;
  t.callback = with_pre_callback(callback);
  t.write_behind = write_behind;
  if (movie_run) {
    t.movie_run = movie_run;
    t.superseded = [movie_run] { return vcr_run_is_over(movie_run); };
  }
  savestates_enqueue_task(std::move(t));
  return true;
}

}  // namespace

bool st_do_file(const std::filesystem::path& path, CoreSTJob job, const CoreSTCallback& callback,
                bool ignore_warnings) {
  return queue_file_task(path, job, callback, ignore_warnings, true);
}

bool st_do_file_at_once(const std::filesystem::path& path, CoreSTJob job, const CoreSTCallback& callback,
                        bool ignore_warnings) {
  return queue_file_task(path, job, callback, ignore_warnings, false);
}

bool st_do_file_for_movie_run(const std::filesystem::path& path, CoreSTJob job,
                              const CoreSTCallback& callback, bool ignore_warnings, uint64_t run) {
  return queue_file_task(path, job, callback, ignore_warnings, true, run);
}

bool st_do_memory_superseding(std::vector<uint8_t> buffer, CoreSTJob job,
                              const CoreSTCallback& callback, bool ignore_warnings,
                              std::function<bool()> superseded) {
  std::unique_lock lock(savestates_queue_mutex);
  if (!core_executing.load()) {
    lock.unlock();
    core_log_trace("[ST] do_memory: Can't enqueue work.");
    if (callback) callback({CoreResult::st_core_not_launched, job, CoreSTMedium::Memory, {}, std::move(buffer)}, {});
    return false;
  }
  SavestateTask t;
  t.job = job;
  t.medium = CoreSTMedium::Memory;
  t.buffer = std::move(buffer);
  t.ignore_warnings = ignore_warnings;
  t.callback = with_pre_callback(callback);
  t.superseded = std::move(superseded);
  savestates_enqueue_task(std::move(t));
  return true;
}

bool st_save_memory_keeping(const CoreSTCallback& callback, std::function<void(std::vector<uint8_t>&&)> keep) {
  std::unique_lock lock(savestates_queue_mutex);
  if (!core_executing.load()) {
    lock.unlock();
    core_log_trace("[ST] do_memory: Can't enqueue work.");
    if (callback) callback({CoreResult::st_core_not_launched, CoreSTJob::Save, CoreSTMedium::Memory, {}, {}}, {});
    return false;
  }
  SavestateTask t;
  t.job = CoreSTJob::Save;
  t.medium = CoreSTMedium::Memory;
  t.callback = with_pre_callback(callback);
  t.keep_image = std::move(keep);
  savestates_enqueue_task(std::move(t));
  return true;
}

bool st_do_memory(const std::vector<uint8_t>& buffer, CoreSTJob job, const CoreSTCallback& callback,
                  bool ignore_warnings) {
  return st_do_memory_superseding(buffer, job, callback, ignore_warnings, {});
}

void st_get_undo_savestate(std::vector<uint8_t>& out) {
  std::lock_guard lock(savestates_queue_mutex);
  out = savestates_undo_buffer;
}

bool st_sync_hash(const std::function<void(uint64_t)>& callback) {
  std::lock_guard lock(savestates_queue_mutex);
  if (!core_executing.load()) return false;
  SavestateTask t;
  t.job = CoreSTJob::Save;
  t.medium = CoreSTMedium::Memory;
  t.ignore_warnings = true;
  t.hash_only = true;
  if (callback) {
    t.callback = [callback](const CoreSTCallbackInfo&, const std::vector<uint8_t>& image) {
      callback(savestates_fnv1a(image));
    };
  }
  savestates_enqueue_task(std::move(t));
  return true;
}

void savestates_process_tasks() {
  // Files written behind since the last poll report now, before this step's tasks.
  st_completions_run();
  std::vector<SavestateTask> step;
  {
    std::lock_guard lock(savestates_queue_mutex);
    if (savestates_tasks.empty()) return;
    savestates_simplify_tasks();
    savestates_create_undo_point();
    savestates_simplify_tasks();
    savestates_dump_tasks();
    step.swap(savestates_tasks);
  }
  for (SavestateTask& task : step) {
    // A movie that stopped while this step ran (its stop comes from another thread) drops its load here.
    if (task.movie_run && vcr_run_is_over(task.movie_run)) {
      core_log_info("[ST] Dropping the start savestate of a movie that has stopped");
      continue;
    }
    core_log_info("---------- Savestate {}:", task.job == CoreSTJob::Save ? "save" : "load");
    if (task.job == CoreSTJob::Save) {
      const auto t0 = std::chrono::steady_clock::now();
      savestates_do_save_behind(task);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0);
      save_time_ns.fetch_add(uint64_t(ns.count()), std::memory_order_relaxed);
      save_count.fetch_add(1, std::memory_order_relaxed);
    } else {
      // A file still being written is read once it is complete, and its save reports before the load.
      if (task.medium == CoreSTMedium::Path) savestates_finish_writes();
      savestates_do_load_consuming(task);
    }
    // Routine diagnostics of every task, not a warning: the user's log keeps them below info.
    core_log_trace("[ST] INTERRUPT QUEUE AT END OF ST TASK:");
    trace_event_queue();
    // A movie file that its savestate's flush or a rerecord could not write.
    vcr_tell_write_failure();
  }
}

SavestateSaveTime savestates_save_time() {
  return {save_count.load(std::memory_order_relaxed), save_time_ns.load(std::memory_order_relaxed)};
}

void savestates_clear_tasks() {
  // The writes already taken are not dropped: their files complete and their callbacks run.
  savestates_finish_writes();
  std::lock_guard lock(savestates_queue_mutex);
  savestates_tasks.clear();
  savestates_undo_buffer.clear();
  st_image_pool_trim(0);  // no ROM runs: no image to take
}
