#pragma once
// The host of the view tests: a hidden main window on the test's thread (which becomes the GUI thread)
// that owns the dialogs and serves the Dispatcher's message, the shell's main-window context with a
// CoreCtx whose operations a test replaces, a driver that works a modal dialog from a GUI-thread timer,
// and screenshots written as PNG.
#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core_api.h"
#include "frontend/dispatcher.h"
#include "frontend/main_context.h"


namespace view_host {

// Once per process, on the thread that will be the GUI thread: common controls, dark mode, the hidden
// main window with its dispatcher, and g_main_ctx. Later calls return the same window.
HWND init();
// The context's CoreCtx; every operation starts empty, and a test assigns those it needs.
CoreCtx& core();
// Handles the thread's queued messages.
void pump();

// One step of a driver: true when it is done (the next step runs on a later tick), false to be asked
// again on the next tick.
using Step = std::function<bool()>;

// Works a modal dialog from a GUI-thread timer: start() before the call that blocks, finish() after it
// returns. The steps run one after another, every `interval_ms`. When they have not all finished within
// `timeout_ms` the driver cancels every dialog of the thread, so a test never hangs.
class Driver {
 public:
  explicit Driver(std::vector<Step> steps, unsigned interval_ms = 50, unsigned timeout_ms = 60000);
  ~Driver();
  void start();
  // Stops the timer; true when every step finished.
  bool finish();

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
  std::vector<Step> steps_;
  size_t next_ = 0;
  unsigned interval_ms_;
  unsigned timeout_ms_;
  uint64_t started_ = 0;
  UINT_PTR timer_ = 0;
  bool running_ = false;
};

// The first visible dialog ("#32770") of this thread owned by `owner`, or null.
HWND find_dialog(HWND owner);
// Every visible dialog of this thread is sent IDCANCEL.
void cancel_dialogs();

// Keystrokes queued to `target` as the keyboard would deliver them (the dialog's own loop translates and
// routes them, Enter and Escape included). Queued rather than sent through SendInput: the test programs
// share Wine's desktop with others, and system input goes to whichever window is in front.
void type_text(HWND target, const std::wstring& text);
void press_key(HWND target, WORD virtual_key);

// The window as it is on screen (frame included) written to `path`.
bool save_screenshot(HWND window, const std::filesystem::path& path);

}  // namespace view_host

#endif
