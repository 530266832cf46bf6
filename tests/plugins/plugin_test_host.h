#pragma once
// What the plugin host's tests share: a front end that records logs and dialogs and runs a thread
// of its own as the GUI thread, a core made of distinct dummy blocks, and the fixture libraries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/core_api.h"
#include "platform/detached_thread.h"
#include "platform/dynamic_library.h"
#include "plugins/frontend_services.h"
#include "plugins/host_table.h"
#include "plugins/plugin.h"
#include "plugins/plugin_util.h"
#include "tests/plugins/fixture/fixture_api.h"
#include "tests/support/test_paths.h"
#include "tools/headless/invoke_thread.h"

namespace plugin_test {

// Stands in for the GUI thread, as the Dispatcher does; knows its system thread id.
class GuiThread {
 public:
  GuiThread() {
    m_thread.invoke([this] { m_os_id = fixture_thread_id(); });
  }
  void invoke(const std::function<void()>& f) { m_thread.invoke(f); }
  uint64_t os_id() const { return m_os_id; }

 private:
  headless::InvokeThread m_thread;
  uint64_t m_os_id = 0;
};

struct LogLine {
  FrontendLogger logger;
  FrontendLogLevel level;
  std::string text;
};

struct Dialog {
  std::string text;
  std::string title;
  CoreMessageTone tone;
  uint64_t owner;
};

// A plugin call that stays inside the plugin until the test lets it go: the function standing in
// for the plugin's export calls hold(); the test waits for it to be inside, then releases it.
class HeldCall {
 public:
  void hold() {
    std::unique_lock lock(m_mutex);
    m_entered = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_released; });
  }
  bool wait_entered() {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
  }
  void release() {
    {
      std::lock_guard lock(m_mutex);
      m_released = true;
    }
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_entered = false;
  bool m_released = false;
};

inline constexpr uint64_t main_window_handle = 0x1000A;
inline constexpr uint64_t instance_handle = 0x2000B;
inline constexpr uint64_t statusbar_handle = 0x3000C;

// The front end and the core as the host sees them. One per test; installs itself.
class TestHost {
 public:
  TestHost() {
    config.is_statusbar_enabled = 1;
    params.config = &config;
    uint32_t** pointers[] = {&ctx.rom,          &ctx.rdram,       &ctx.rdram_register, &ctx.pi_register,
                             &ctx.MI_register,  &ctx.sp_register, &ctx.si_register,    &ctx.vi_register,
                             &ctx.rsp_register, &ctx.ri_register, &ctx.ai_register,    &ctx.dpc_register,
                             &ctx.dps_register, &ctx.SP_DMEM,     &ctx.SP_IMEM};
    for (size_t i = 0; i < std::size(pointers); ++i) *pointers[i] = blocks[i];
    ctx.rcp_lag_counter = &rcp_lag;
    ctx.vr_get_launched = [this] { return launched; };
    ctx.vr_get_paused = [this] { return paused.load(); };
    ctx.vr_get_pause_reached = [this] { return paused.load() && pause_reached.load(); };
    ctx.vr_wait_increment = [this] {
      ++wait_counter;
      if (on_wait) on_wait(+1);
    };
    ctx.vr_wait_decrement = [this] {
      --wait_counter;
      if (on_wait) on_wait(-1);
    };
    ctx.vr_get_effective_speed_mode = [this] { return speed_mode; };
    ctx.vr_get_frame_skipped = [this] { return frame_skipped; };

    FrontendServices s;
    s.invoke_on_gui = [this](const std::function<void()>& f) {
      if (around_invoke) return around_invoke(f);
      gui.invoke(f);
    };
    s.submit_job = [this](std::function<void()> job) {
      if (around_submit) return around_submit(std::move(job));
      platform::start_detached_thread(std::move(job));
    };
    s.init_sdl = [this] {
      std::lock_guard lock(m_mutex);
      ++sdl_inits;
    };
    s.show_dialog = [this](std::string_view text, std::string_view title, CoreMessageTone tone,
                           uint64_t owner) {
      std::lock_guard lock(m_mutex);
      m_dialogs.push_back({std::string(text), std::string(title), tone, owner});
    };
    s.message_box = [this](uint64_t owner, std::string_view text, std::string_view title,
                           CoreMessageTone tone) {
      std::lock_guard lock(m_mutex);
      m_dialogs.push_back({std::string(text), std::string(title), tone, owner});
    };
    s.runtime_assert = [](bool condition, std::string_view message) {
      if (!condition) ADD_FAILURE() << "runtime_assert: " << message;
    };
    s.log = [this](FrontendLogger logger, FrontendLogLevel level, std::string_view text) {
      std::lock_guard lock(m_mutex);
      m_logs.push_back({logger, level, std::string(text)});
      m_logged.notify_all();
    };
    s.main_window = [] { return main_window_handle; };
    s.instance = [] { return instance_handle; };
    s.statusbar = [] { return statusbar_handle; };
    s.pump_gui_calls = [this] {
      if (on_pump) on_pump();
    };
    s.set_client_size = [this](int32_t w, int32_t h) {
      std::lock_guard lock(m_mutex);
      client_size = {w, h};
    };
    s.core_params = &params;
    s.core_ctx = &ctx;
    plugins_set_frontend_services(std::move(s));
  }
  ~TestHost() { plugins_set_frontend_services(FrontendServices{}); }

  std::vector<LogLine> logs() {
    std::lock_guard lock(m_mutex);
    return m_logs;
  }
  // Lines of the logger whose text starts with `prefix`.
  std::vector<std::string> lines(FrontendLogger logger, std::string_view prefix) {
    std::vector<std::string> out;
    for (const LogLine& l : logs())
      if (l.logger == logger && std::string_view(l.text).substr(0, prefix.size()) == prefix)
        out.push_back(l.text);
    return out;
  }
  // Waits, at most `timeout`, for a line of the logger that starts with `prefix` (from any thread).
  bool wait_for_line(FrontendLogger logger, std::string_view prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_logged.wait_for(lock, timeout, [&] {
      for (const LogLine& l : m_logs)
        if (l.logger == logger && std::string_view(l.text).substr(0, prefix.size()) == prefix) return true;
      return false;
    });
  }
  std::vector<Dialog> dialogs() {
    std::lock_guard lock(m_mutex);
    return m_dialogs;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_logs.clear();
    m_dialogs.clear();
  }

  Config config;
  CoreParams params;
  CoreCtx ctx;
  // 4096 bytes each: the built-in RSP plugin clears the whole of DMEM and IMEM at ROM close.
  uint32_t blocks[15][1024]{};
  uint64_t rcp_lag = 0;
  bool launched = false;
  // The emulation's pause as asked for, and whether the emulation thread has got there.
  std::atomic<bool> paused{false};
  std::atomic<bool> pause_reached{false};
  // Called each time the host serves the GUI thread's calls while it waits for the pause.
  std::function<void()> on_pump;
  // The core's wait counter as the host raised and lowered it; on_wait sees each step (+1 or -1).
  std::atomic<int> wait_counter{0};
  std::function<void(int)> on_wait;
  CoreSpeedMode speed_mode = CoreSpeedMode::Normal;
  bool frame_skipped = false;
  int sdl_inits = 0;
  std::pair<int32_t, int32_t> client_size{0, 0};
  GuiThread gui;
  // When set, takes the place of the hop to the GUI thread (it should end in gui.invoke(f)). Set it
  // before plugins are in use.
  std::function<void(const std::function<void()>&)> around_invoke;
  // When set, takes the jobs the host submits (in place of a thread each). Set it before plugins are
  // in use.
  std::function<void(std::function<void()>)> around_submit;

 private:
  std::mutex m_mutex;
  std::vector<LogLine> m_logs;
  std::condition_variable m_logged;
  std::vector<Dialog> m_dialogs;
};

inline std::filesystem::path fixture_path(std::string_view variant) {
#if defined(_WIN32)
  const char* extension = ".dll";
#else
  const char* extension = ".so";
#endif
  return test_paths::data_dir() / "plugins" / ("qn_fixture_" + std::string(variant) + extension);
}

// The test's own reference to a fixture library: sets its answers before the host loads it (the
// host then gets the same module) and reads what it recorded.
class FixtureLibrary {
 public:
  explicit FixtureLibrary(const std::filesystem::path& path) : path(path) {
    uint32_t code = 0;
    m_handle = platform::library_load(path, &code);
    EXPECT_NE(m_handle, nullptr) << path << " code " << code;
    m_set = reinterpret_cast<FixtureSetAnswersFn>(platform::library_symbol(m_handle, "FixtureSetAnswers"));
    m_get = reinterpret_cast<FixtureGetLogFn>(platform::library_symbol(m_handle, "FixtureGetLog"));
    m_reset = reinterpret_cast<FixtureResetFn>(platform::library_symbol(m_handle, "FixtureReset"));
    if (m_reset) m_reset();
  }
  explicit FixtureLibrary(const char* variant) : FixtureLibrary(fixture_path(variant)) {}
  ~FixtureLibrary() {
    if (m_handle) platform::library_free(m_handle);
  }
  FixtureLibrary(const FixtureLibrary&) = delete;
  FixtureLibrary& operator=(const FixtureLibrary&) = delete;

  // Hands `answers` to the library.
  void apply() {
    if (m_set) m_set(&answers);
  }
  void reset() {
    if (m_reset) m_reset();
  }
  // What the library recorded (a copy; the record is large).
  std::unique_ptr<FixtureLog> log() const {
    auto out = std::make_unique<FixtureLog>();
    std::memset(static_cast<void*>(out.get()), 0, sizeof(FixtureLog));
    if (m_get) m_get(out.get());
    return out;
  }
  std::string calls() const { return log()->calls; }
  void* handle() const { return m_handle; }

  std::filesystem::path path;
  FixtureAnswers answers;

 private:
  void* m_handle = nullptr;
  FixtureSetAnswersFn m_set = nullptr;
  FixtureGetLogFn m_get = nullptr;
  FixtureResetFn m_reset = nullptr;
};

// Loads a library through the host; fails the test when it does not load.
inline std::unique_ptr<Plugin> load(const std::filesystem::path& path) {
  PluginLoadResult r = PluginUtil::load_dll(path);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_NE(r.plugin, nullptr);
  return std::move(r.plugin);
}

}  // namespace plugin_test
