#pragma once
// Everything the plugin host needs of the front end, as one record of callables. The front end fills
// it once at start-up, before the first plugin is created (tests and the headless tool fill it
// themselves); the host reads it from any thread afterwards and never changes it. Every member has
// a default, so a partly filled record works: events run on the calling thread, jobs on a thread of
// their own, dialogs and logs go nowhere, a failed assertion aborts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "core/core_types.h"
#include "platform/detached_thread.h"

struct CoreParams;
struct CoreCtx;

// The front end's six loggers: "COR", "VIW", "VID", "AUD", "INP", "RSP".
enum class FrontendLogger : int32_t { Core = 0, View = 1, Video = 2, Audio = 3, Input = 4, Rsp = 5 };
enum class FrontendLogLevel : int32_t { Trace = 0, Info = 1, Warn = 2, Error = 3 };

// The logger's own name ("COR", "VIW", ...).
const char* frontend_logger_name(FrontendLogger logger);

struct FrontendServices {
  // Dispatcher::invoke: runs the callable on the GUI thread and returns when it has run; an
  // exception it throws is thrown again here. On the GUI thread it runs at once.
  std::function<void(const std::function<void()>&)> invoke_on_gui = [](const std::function<void()>& f) {
    f();
  };
  // AsyncExecutor::invoke_async without a key: the job runs later on a worker, never synchronously.
  std::function<void(std::function<void()>)> submit_job = [](std::function<void()> job) {
    platform::start_detached_thread(std::move(job));
  };
  // Messenger subscription to message 3 (raised while emulation is stopping); returns the
  // unsubscriber.
  std::function<std::function<void()>(std::function<void()> handler)> subscribe_emu_stopping =
      [](std::function<void()>) { return std::function<void()>([] {}); };
  // Messenger subscription to message 1 (the launched state: false when a run has ended with no
  // restart after it; a reset keeps it true); returns the unsubscriber.
  std::function<std::function<void()>(std::function<void(bool launched)> handler)> subscribe_emu_launched_changed =
      [](std::function<void(bool)>) { return std::function<void()>([] {}); };
  // Main::init_sdl: initialises SDL once per process, on the GUI thread; callable from any thread,
  // returns when SDL is ready.
  std::function<void()> init_sdl = [] {};
  // FrontendService::show_dialog: a message box with the tone's icon, also logged; owner 0 is the
  // main window.
  std::function<void(std::string_view text, std::string_view title, CoreMessageTone tone, uint64_t owner)>
      show_dialog = [](std::string_view, std::string_view, CoreMessageTone, uint64_t) {};
  // A plain message box owned by `owner`, with the tone's icon.
  std::function<void(uint64_t owner, std::string_view text, std::string_view title, CoreMessageTone tone)>
      message_box = [](uint64_t, std::string_view, std::string_view, CoreMessageTone) {};
  // runtime_assert: a false condition shows the fatal "Assertion failed" box and ends the process.
  std::function<void(bool condition, std::string_view message)> runtime_assert;
  // The loggers; thread-safe.
  std::function<void(FrontendLogger logger, FrontendLogLevel level, std::string_view text)> log =
      [](FrontendLogger, FrontendLogLevel, std::string_view) {};
  // On the GUI thread while it waits for the emulation thread: runs the calls that other threads are
  // making to the GUI thread meanwhile (Dispatcher::invoke), so that the emulation thread can get to
  // where it is waited for.
  std::function<void()> pump_gui_calls = [] {};
  // Window handles (0 while there is none).
  std::function<uint64_t()> main_window = [] { return uint64_t{0}; };
  std::function<uint64_t()> instance = [] { return uint64_t{0}; };
  std::function<uint64_t()> statusbar = [] { return uint64_t{0}; };
  // Main::set_client_size: resizes the main window so that its client area above the status bar is
  // width x height.
  std::function<void(int32_t width, int32_t height)> set_client_size = [](int32_t, int32_t) {};
  // The frame compositor (QVECompositor): its per-frame update, which fetches the video plugin's frame
  // through PluginUtil::get_video_size and PluginUtil::read_video and presents it; and the size and a
  // copy (width x height x 4 bytes) of the last frame it holds. Emulation thread (update), any thread
  // (the other two).
  std::function<void()> compositor_update = [] {};
  std::function<void(int32_t* width, int32_t* height)> compositor_size = [](int32_t* width, int32_t* height) {
    if (width) *width = 0;
    if (height) *height = 0;
  };
  std::function<void(void* destination)> compositor_copy = [](void*) {};
  // The core's records (null until the core exists).
  CoreParams* core_params = nullptr;
  CoreCtx* core_ctx = nullptr;
};

// Installs the record. Call before any plugin is created and not while plugins are in use.
void plugins_set_frontend_services(FrontendServices services);
// The installed record.
const FrontendServices& plugins_frontend();

// Shorthands over the record, safe while it is only partly filled.
void plugins_log(FrontendLogger logger, FrontendLogLevel level, std::string_view text);
void plugins_assert(bool condition, std::string_view message);
// Whether a ROM runs (CoreCtx vr_get_launched); false without a core.
bool plugins_rom_launched();
// Before a plugin that the running game uses is configured from the GUI thread: waits (a bounded
// time, serving the GUI thread's calls) until the emulation thread has stopped in its pause, so that
// no task of the plugin is under way. True when it has, or when no game runs (or no core can tell);
// false when the emulation is not paused or does not get there in time.
bool plugins_wait_for_pause();

// The emulation thread held in the pause that plugins_wait_for_pause found, for the life of the
// hold: the core's wait counter, raised once the pause is reached (with no GUI call served between,
// so nothing can resume first) and lowered when the hold goes. Something that ends the pause
// meanwhile (a script, a seek) then leaves the thread parked at its controller poll, so a plugin's
// dialog and its re-initiation never run beside the game's tasks. A hold made with no game running
// holds nothing.
class PluginPauseHold {
 public:
  PluginPauseHold() = default;
  explicit PluginPauseHold(const CoreCtx* ctx);
  PluginPauseHold(PluginPauseHold&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }
  PluginPauseHold& operator=(PluginPauseHold&&) = delete;
  PluginPauseHold(const PluginPauseHold&) = delete;
  ~PluginPauseHold();

 private:
  const CoreCtx* ctx_ = nullptr;
};
// False (and no hold) when plugins_wait_for_pause is.
bool plugins_hold_pause(std::optional<PluginPauseHold>& hold);
