#pragma once
// Stand-ins for neighbours of the shell that are being built alongside it: the shell's process-wide
// record and product name and the action registry's invoke. Each is declared as its owner will declare it; the bodies in
// neighbour_stubs.cpp do nothing. Each owner's change moves its declaration to its own header and
// deletes its stand-in here.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/plugin.h"
#include "plugins/plugin_host.h"

struct CoreCtx;
struct HWND__;
struct HINSTANCE__;
class Dispatcher;

// --- Start-up and the main window (the shell's state record) ---

// The shell's process-wide state. Written on the GUI thread (tests fill it themselves); other threads
// only read it.
struct MainContext {
  CoreCtx* core = nullptr;                 // the core's context once it exists
  int32_t last_wheel_delta = 0;
  HWND__* hwnd = nullptr;                  // the main window
  HINSTANCE__* hinst = nullptr;
  std::shared_ptr<Dispatcher> dispatcher;  // to the GUI thread, created with the main window
  bool paused_before_menu = false;
  bool in_menu = false;
  bool fast_forward = false;
  bool exiting = false;
  bool is_wine = false;
};
extern MainContext g_main_ctx;

namespace Main {
// The product name with its version.
std::string get_app_name();
}  // namespace Main

// --- Action registry ---

using ActionArgumentMap = std::unordered_map<std::string, std::string>;

namespace ActionManager {
// GUI thread. Presses (or with `up` releases) the action at `path` with `args`.
void invoke(const std::string& path, bool up, bool release_on_repress, const ActionArgumentMap& args);
}  // namespace ActionManager
