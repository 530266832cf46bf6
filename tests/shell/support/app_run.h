#pragma once
// Running the program's start-up in a test's own process (Windows tests): a configuration in a
// scratch folder, a bus spy that sees every message from before start-up on, real dropped-file
// handles, waiting helpers and the log of the run.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/config_store.h"
#include "tests/shell/support/null_plugins.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/messenger.h"
#include "frontend/update_checker.h"

namespace shell_test {

inline std::string u8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Points the configuration files at `dir` and, unless `fresh`, stores `edit`'s changes to the
// defaults there first, with every data folder inside `dir`.
inline void prepare_config(const std::filesystem::path& dir, bool fresh,
                           const std::function<void(Config&)>& edit = {}) {
  ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
  std::filesystem::remove(dir / "config.json");
  // The program's automatic update check must not reach the network from a test: its request fails
  // at once, which an automatic check does not report.
  UpdateChecker::Actions actions = UpdateChecker::set_actions({});
  actions.fetch = [] { return std::string(); };
  UpdateChecker::set_actions(actions);
  if (fresh) return;
  g_config = ConfigStore::get_default();
  g_config.rom_directory = u8(dir / "roms");
  g_config.saves_directory = u8(dir / "save");
  g_config.screenshots_directory = u8(dir / "screenshots");
  g_config.plugins_directory = u8(dir / "plugin");
  g_config.backups_directory = u8(dir / "backups");
  select_null_plugins();
  if (edit) edit(g_config);
  ConfigStore::save();
}

// Every message of the bus, from its creation on: the message number and whether it came on the GUI
// thread. A handler without a parameter accepts any payload.
class BusLog {
 public:
  struct Entry {
    uint32_t id;
    bool on_gui;
  };
  BusLog() {
    for (uint32_t id = 1; id <= 35; ++id)
      keep_.push_back(Messenger::subscribe(static_cast<Messenger::Message>(id), [this, id] { add(id); }));
  }
  ~BusLog() {
    for (auto& u : keep_) u();
  }
  std::vector<Entry> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  size_t count(uint32_t id) {
    size_t n = 0;
    for (const auto& e : entries())
      if (e.id == id) ++n;
    return n;
  }

 private:
  void add(uint32_t id) {
    std::lock_guard lock(mutex_);
    entries_.push_back({id, Main::is_on_gui_thread()});
  }
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::function<void()>> keep_;
};

// Polls `done` until it holds or `timeout` has passed.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds timeout = std::chrono::seconds(240)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A drop handle as the shell makes it for a drag from Explorer: a DROPFILES header followed by the
// wide paths, each ended by a zero, and a final zero. The receiver releases it with DragFinish.
inline HDROP make_hdrop(const std::vector<std::filesystem::path>& files) {
  std::wstring list;
  for (const auto& f : files) {
    list += f.wstring();
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GHND, bytes);
  auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
  df->pFiles = sizeof(DROPFILES);
  df->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  return static_cast<HDROP>(mem);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The current run's log file, flushed.
inline std::string current_log() {
  if (Loggers::view) Loggers::view->flush();
  return read_file(Loggers::current_file());
}

}  // namespace shell_test
