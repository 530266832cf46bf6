#pragma once
// Doubles for the program's action tests: a CoreCtx that records the calls the handlers make and the
// wait counter, an executor that holds jobs until released (dropping a keyed job while one with the
// same key is held, as the pool does), a queue of functions posted to the GUI thread, a status-bar
// sink and scripted window services.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/core_api.h"
#include "frontend/actions/app_actions.h"
#include "frontend/views/file_picker.h"

namespace action_doubles {

// Every operation a handler may call records "name args" in calls(); the answers are the fields.
class RecordingCore {
 public:
  RecordingCore();
  CoreCtx ctx;

  bool launched = true;
  bool paused = false;
  bool executing = true;
  bool gs_button = false;
  bool tracelog_active = false;
  CoreVCRTask task = CoreVCRTask::task_idle;
  std::vector<uint8_t> undo_buffer;
  CoreResult result = CoreResult::res_ok;  // of every operation that returns one
  CoreResult st_result = CoreResult::res_ok;  // given to savestate completions
  CoreVCRGeneratedFileInfo generated;
  int wait_at_st_do = 0;  // the counter when the last st_do_* ran
  std::string throw_on;   // an operation whose name starts with this throws std::runtime_error

  std::vector<std::string> calls();
  // Calls whose name starts with `prefix`.
  std::vector<std::string> calls_of(const std::string& prefix);
  void clear();
  int wait_counter() const { return wait_.load(); }

 private:
  void note(std::string call);
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::atomic<int> wait_{0};
};

class HeldExecutor {
 public:
  void submit(const std::function<void()>& job, size_t key);
  // Runs the held jobs in order (and what they submit) and releases their keys.
  void run_all();
  // As run_all, but a job that throws is dropped and the next one runs, as on the pool's workers.
  void run_all_catching();
  // Drops the held jobs unrun, as a pool that stops without running its queue.
  void discard() { jobs_.clear(); }
  bool refuse = false;  // every submission is dropped, as by a stopped pool
  size_t held() const { return jobs_.size(); }
  std::vector<size_t> keys() const;

 private:
  struct Job {
    std::function<void()> fn;
    size_t key;
  };
  std::vector<Job> jobs_;
};

// Installs the doubles as the actions' services, the core of g_main_ctx and a fresh configuration,
// registry and GUI thread; restores the real services when destroyed.
class Harness {
 public:
  Harness();
  ~Harness();
  RecordingCore core;
  HeldExecutor executor;
  // Filled from any thread, as the program's services are called (a capture's end runs on a worker):
  // under posts_mutex.
  std::mutex posts_mutex;
  std::vector<std::function<void()>> gui_queue;
  std::vector<std::string> status;
  std::vector<std::string> views;  // "settings", "cheats", ...
  std::vector<std::string> boxes;  // "title|text"
  std::vector<std::string> clipboard;
  std::vector<std::string> urls;
  std::vector<bool> update_checks;
  int close_requests = 0;
  int rom_list_rebuilds = 0;
  bool message_box_answer = false;
  MovieDialog::Result movie_choice;
  std::vector<std::string> created_plugins;  // "type path"
  bool plugin_creation_fails = false;
  // What the file dialogs answer, in turn (then cancel), and the kinds and patterns they were shown with.
  static std::vector<std::wstring> file_answers;
  static std::vector<std::string> file_dialogs;

  void drain_gui();

 private:
  FilePicker::SystemSeam previous_seam_;
};

}  // namespace action_doubles
