#pragma once
// A front-end for the movie engine tests: the core runs a generated ROM on the idle engine (no CPU), the
// test thread plays the emulation thread and calls the controller poll itself, submitted tasks run on
// one worker thread, and dialogs, notifications and events are recorded (questions answered from a
// table by identifier).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/r4300/machine_start.h"
#include "core/rom.h"
#include "core/run_control.h"
#include "core/vcr/cheats.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"

namespace vcr_engine_test {

class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void submit(std::function<void()> f) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(f));
    }
    cv_.notify_all();
  }
  // Waits until every submitted task has run.
  void drain() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return tasks_.empty() && !busy_; });
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto f = std::move(tasks_.front());
      tasks_.pop_front();
      busy_ = true;
      lock.unlock();
      f();
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false, busy_ = false;
  std::thread thread_;
};

struct Host {
  Config config;
  CoreParams params;
  CoreCtx* ctx = nullptr;
  Worker worker;
  std::mutex mutex;
  std::vector<std::string> dialogs, notes, questions, events;
  std::map<std::string, size_t> answers;
  uint32_t keys[4] = {};  // the next sample get_keys hands out per controller (then counts up)
  std::vector<uint32_t> set_keys_log;
  std::filesystem::path dir;

  static Host& get() {
    static Host* h = new Host();  // lives to the process end: the core keeps the records
    return *h;
  }

  void event(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }

  Host() {
    dir = test_paths::scratch_dir("vcr-engine");
    params.config = &config;
    params.controllers[0] = {1, 0, pak_none};
    params.submit_task = [this](const std::function<void()>& f) { worker.submit(f); };
    params.load_plugins = [] { return true; };
    params.get_saves_directory = [this] { return dir / "saves"; };
    params.get_backups_directory = [this] { return dir / "backups"; };
    params.show_dialog = [this](const char* text, const char*, CoreMessageTone) {
      std::lock_guard lock(mutex);
      dialogs.emplace_back(text);
    };
    params.show_notification = [this](const char* text, const char*, CoreMessageTone) {
      std::lock_guard lock(mutex);
      notes.emplace_back(text);
    };
    params.show_multiple_choice_dialog = [this](std::string_view id, const std::vector<std::string>&, const char*,
                                                const char*, CoreMessageTone) -> size_t {
      std::lock_guard lock(mutex);
      questions.emplace_back(id);
      auto it = answers.find(std::string(id));
      return it == answers.end() ? 1 : it->second;  // unlisted: "Play Anyway"
    };
    params.get_keys = [this](int32_t c, CoreButtons* s) { s->value = keys[c]++; };
    params.set_keys = [this](int32_t, CoreButtons s) {
      std::lock_guard lock(mutex);
      set_keys_log.push_back(s.value);
    };
    params.get_plugin_names = [](char* v, char* a, char* i, char* r) {
      core_copy_plugin_name(v, "V"), core_copy_plugin_name(a, "A"), core_copy_plugin_name(i, "I");
      core_copy_plugin_name(r, "R");
    };
    CoreCallbacks& cb = params.callbacks;
    cb.task_changed = [this](CoreVCRTask t) { event("task " + std::to_string(int(t))); };
    cb.current_sample_changed = [this](int32_t s) { event("sample " + std::to_string(s)); };
    cb.rerecords_changed = [this](uint64_t r) { event("rerecords " + std::to_string(r)); };
    cb.readonly_changed = [this](bool r) { event(std::string("readonly ") + (r ? "1" : "0")); };
    cb.play_movie = [this] { event("play_movie"); };
    cb.stop_movie = [this] { event("stop_movie"); };
    cb.loop_movie = [this] { event("loop_movie"); };
    cb.frame = [this] { event("frame"); };
    cb.unfreeze_completed = [this] { event("unfreeze_completed"); };
    cb.reset_completed = [this] { event("reset_completed"); };
    core_create(&params, &ctx);
    core_set_engine_override(core_idle_engine);
    std::filesystem::create_directories(dir / "saves");
    rom_path = rom_fixture::write(dir / "movie.z64", rom_fixture::make({.name = "MOVIETEST", .crc1 = 0x0BADF00D}));
    EXPECT_EQ(ctx->vr_start_rom(rom_path), CoreResult::res_ok);
  }
  std::filesystem::path rom_path;
};

// The engine idle again between tests: no movie, no job or savestate task left, the movie options
// off, controller 1 alone, running at normal speed, no cheat, and nothing recorded.
inline void reset_engine(Host& host) {
  vcr_stop_all();
  host.worker.drain();
  savestates_process_tasks();
  CoreCfg& c = host.config.core;
  c.wait_at_movie_end = 0, c.is_movie_loop_enabled = 0, c.is_reset_recording_enabled = 0, c.vcr_readonly = 0;
  c.vcr_backups = 0, c.wii_vc_emulation = 0, c.cpu_cf = 1.0, c.seek_savestate_interval = 0;
  host.params.controllers[0] = {1, 0, pak_none};
  for (int i = 1; i < 4; ++i) host.params.controllers[i] = {0, 0, pak_none};
  if (emu_paused) host.ctx->vr_resume_emu();
  host.ctx->vr_set_speed_mode(CoreSpeedMode::Normal);
  cht_set_list({});
  std::lock_guard lock(host.mutex);
  host.dialogs.clear(), host.notes.clear(), host.questions.clear(), host.events.clear();
  host.answers.clear(), host.set_keys_log.clear();
  for (auto& k : host.keys) k = 0;
}

// A new empty folder of that name in the test's folder.
inline std::filesystem::path fresh_folder(Host& host, const std::string& name) {
  const auto d = host.dir / name;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

// Runs the poll of one controller as the PIF would; returns what the game receives.
inline uint32_t poll(int32_t controller) {
  CoreButtons s{0};
  vcr_on_controller_poll(controller, &s);
  return s.value;
}

inline bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Polls until the starting task has become `task` (the reset job runs on the worker meanwhile). The
// task changes while the reset job is still running (between the close and the start), so the worker
// is drained before every look: the job's remaining events have then been raised too.
inline bool poll_until_task(CoreVCRTask task, int32_t controller = 0) {
  return wait_for([&] {
    Host::get().worker.drain();
    if (vcr_get_task() == task) return true;
    poll(controller);
    Host::get().worker.drain();
    return vcr_get_task() == task;
  });
}

// A movie header matching the running ROM and emulator, with the given controllers and samples.
inline CoreVCRMovieHeader movie_header(uint32_t controller_flags, uint32_t length, uint16_t start_flags = 2) {
  CoreVCRMovieHeader h = movie_default_header();
  h.magic = movie_magic;
  h.version = movie_version;
  h.uid = 1234;
  h.extended_version = movie_extended_version;
  const CoreCfg& c = Host::get().config.core;
  h.extended_flags = uint8_t((c.wii_vc_emulation ? movie_ext_wii_vc : 0) |
                             (core_is_c_eq_s_correct() ? movie_ext_c_eq_s_correct : 0) |
                             (c.accurate_rdp_completion ? movie_ext_accurate_rdp : 0));
  h.cpu_counter_factor = c.cpu_cf;
  h.rcp_lag_factor = 0.0;
  h.length_samples = length;
  h.start_flags = start_flags;
  h.controller_flags = controller_flags;
  const CoreROMHeader* rom = vr_get_rom_header();
  std::memcpy(h.rom_name, rom->name, 20);
  h.rom_crc1 = rom->crc1;
  h.rom_country = rom->country_code;
  return h;
}

inline std::filesystem::path write_movie(const std::filesystem::path& path, const CoreVCRMovieHeader& h,
                                         std::vector<CoreButtons> samples = {}) {
  samples.resize(h.length_samples, CoreButtons{0});
  EXPECT_TRUE(write_movie_impl(h, samples, path, true));
  return path;
}

inline std::vector<CoreButtons> buttons(std::initializer_list<uint32_t> values) {
  std::vector<CoreButtons> out;
  for (uint32_t v : values) out.push_back(CoreButtons{v});
  return out;
}

}  // namespace vcr_engine_test
