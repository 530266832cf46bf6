#pragma once
// A movie engine for the piano roll's tests: the CoreCtx members the piano roll reads, over a buffer
// the test holds (recording, paused, seek savestates every 100 by default). Warp modify copies and
// compares like the real engine and counts its calls; seeks are recorded as their strings. Like the
// real engine the buffer has a revision, which a test that changes `inputs` other than by appending
// moves on with changed(). Beside it
// the seams' doubles: a job queue that runs at once or when the test says, and a View that records
// what the model asked of the window.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/views/piano_roll_model.h"

namespace piano_test {

// A word with distinct buttons and stick for every n.
inline CoreButtons word(uint32_t n) {
  return CoreButtons{(n & 0x3FFFu) | ((n * 3u) & 0xFFu) << 16 | ((n * 5u) & 0xFFu) << 24};
}

struct FakeEngine {
  CoreCtx ctx;
  std::mutex mutex;
  std::vector<CoreButtons> inputs;
  uint64_t revision = 1;
  CoreVCRTask task = CoreVCRTask::task_recording;
  std::atomic<bool> paused{true};
  std::atomic<bool> frame_advance{false};
  std::atomic<bool> warping{false};
  std::atomic<bool> seeking{false};
  std::atomic<int64_t> current{0};
  std::atomic<int64_t> seek_target{-1};
  std::unordered_map<uint64_t, bool> seek_savestates;
  std::optional<CoreResult> forced_result;  // warp modify answers this (buffer untouched) when set
  std::atomic<int> warp_calls{0};
  std::vector<size_t> warp_sizes;
  std::vector<size_t> handed;  // the number of samples of each vcr_get_inputs_since
  std::vector<std::string> seeks;
  std::function<void()> on_read_paused;  // runs inside vr_get_paused, once

  explicit FakeEngine(size_t samples = 10) {
    for (size_t i = 0; i < samples; ++i) inputs.push_back(word(uint32_t(i)));
    ctx.vcr_get_inputs = [this] {
      std::lock_guard lock(mutex);
      return inputs;
    };
    ctx.vcr_begin_warp_modify = [this](const std::vector<CoreButtons>& next) {
      std::lock_guard lock(mutex);
      ++warp_calls;
      warp_sizes.push_back(next.size());
      if (forced_result) return *forced_result;
      if (warping) return CoreResult::vcr_warp_modify_already_running;
      if (task != CoreVCRTask::task_recording) return CoreResult::vcr_warp_modify_needs_recording_task;
      if (next.empty()) return CoreResult::vcr_warp_modify_empty_input_buffer;
      bool same = next.size() == inputs.size();
      for (size_t i = 0; same && i < next.size(); ++i) same = next[i].value == inputs[i].value;
      if (!same) {
        inputs = next;
        ++revision;
      }
      return CoreResult::res_ok;
    };
    ctx.vcr_get_inputs_since = [this](uint64_t known, size_t from) {
      std::lock_guard lock(mutex);
      CoreVCRInputsTail tail;
      tail.revision = revision;
      if (known == revision && from <= inputs.size()) tail.first = from;
      tail.samples.assign(inputs.begin() + std::ptrdiff_t(tail.first), inputs.end());
      handed.push_back(tail.samples.size());
      return tail;
    };
    ctx.vcr_get_task = [this] { return task; };
    ctx.vcr_get_warp_modify_status = [this] { return warping.load(); };
    ctx.vcr_is_seeking = [this] { return seeking.load(); };
    ctx.vcr_get_seek_info = [this] { return CoreVCRSeekInfo{current.load(), -1, seek_target.load()}; };
    ctx.vr_get_paused = [this] {
      const bool value = paused.load();
      if (auto hook = std::exchange(on_read_paused, nullptr)) hook();
      return value;
    };
    ctx.vr_get_frame_advance = [this] { return frame_advance.load(); };
    ctx.vcr_get_seek_savestate_frames = [this](std::unordered_map<uint64_t, bool>& out) {
      std::lock_guard lock(mutex);
      out = seek_savestates;
    };
    ctx.vcr_begin_seek = [this](std::string target, bool) {
      std::lock_guard lock(mutex);
      seeks.push_back(std::move(target));
      return CoreResult::res_ok;
    };
  }
  // The test changed `inputs` in place, cut it or replaced it.
  void changed() {
    std::lock_guard lock(mutex);
    ++revision;
  }
  std::vector<CoreButtons> buffer() {
    std::lock_guard lock(mutex);
    return inputs;
  }
};

// Worker jobs: at once (sync) or queued until the test runs them.
struct Jobs {
  bool sync = true;
  std::deque<std::function<void()>> queued;
  void run_all() {
    while (!queued.empty()) {
      auto job = std::move(queued.front());
      queued.pop_front();
      job();
    }
  }
};

struct ViewLog {
  size_t row_count = 0;
  bool unchanged_before = false;  // of the last row count set
  int clears = 0;
  std::vector<size_t> redrawn;
  std::vector<size_t> selection;
  std::vector<size_t> scrolled;
  std::pair<size_t, size_t> history{0, 0};
  std::vector<std::string> titles;
  std::string status = "(unset)";
  bool joystick_enabled = false;
  std::optional<std::pair<int, int>> joystick;
  std::vector<CoreResult> errors;
};

inline PianoRoll::View recording_view(ViewLog& log) {
  PianoRoll::View v;
  v.set_row_count = [&log](size_t n, bool, bool unchanged_before) {
    log.row_count = n;
    log.unchanged_before = unchanged_before;
  };
  v.row_count = [&log] { return log.row_count; };
  v.redraw_row = [&log](size_t r) { log.redrawn.push_back(r); };
  v.redraw_all = [] {};
  v.clear_rows = [&log] {
    ++log.clears;
    log.row_count = 0;
  };
  v.set_redraw = [](bool) {};
  v.set_selection = [&log](const std::vector<size_t>& rows) { log.selection = rows; };
  v.scroll_into_view = [&log](size_t r) { log.scrolled.push_back(r); };
  v.set_history = [&log](size_t count, size_t index) { log.history = {count, index}; };
  v.set_title = [&log](const std::string& t) { log.titles.push_back(t); };
  v.set_status_text = [&log](const std::string& t) { log.status = t; };
  v.set_joystick = [&log](bool enabled, std::optional<std::pair<int, int>> pos) {
    log.joystick_enabled = enabled;
    if (pos) log.joystick = pos;
  };
  v.show_error = [&log](CoreResult r) { log.errors.push_back(r); };
  return v;
}

// Points the model at the engine and the job queue; the caller's thread is the GUI thread.
inline void use(FakeEngine& engine, Jobs& jobs, int* notifications = nullptr) {
  PianoRoll::reset();
  PianoRoll::Services s;
  s.core = &engine.ctx;
  s.run_async = [&jobs](const std::function<void()>& job) {
    if (jobs.sync) {
      job();
    } else {
      jobs.queued.push_back(job);
    }
  };
  s.invoke_on_gui = [](const std::function<void()>& fn) { fn(); };
  s.notify_enabled_changed = [notifications](const std::string&) {
    if (notifications) ++*notifications;
  };
  PianoRoll::set_services(std::move(s));
  g_config.core.seek_savestate_interval = 100;
  g_config.core.vcr_readonly = 0;
  g_config.piano_roll_undo_stack_size = 100;
  g_config.piano_roll_constrain_edit_to_column = 0;
  g_config.piano_roll_keep_playhead_visible = 0;
  g_config.piano_roll_keep_selection_visible = 0;
}

}  // namespace piano_test
