#pragma once
// The shell's process-wide state: the one MainContext record, the last controller samples, the core's
// parameter record, and the few Main:: services every part of the front end may ask for.
//
// Threads: g_main_ctx is written on the GUI thread during start-up (and by the main window) and read
// by every thread afterwards; `core`, `hwnd`, `hinst` and `is_wine` are set before any other thread
// can look at them. g_last_input is shared by the emulation thread (the core's input event, Lua
// overrides), the multimedia timer and the GUI thread, so each slot is an atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/core_api.h"

struct HWND__;
struct HINSTANCE__;
class Dispatcher;

struct MainContext {
  CoreCtx* core = nullptr;                 // filled by core_create during init_core
  int32_t last_wheel_delta = 0;            // signed distance of the last WM_MOUSEWHEEL
  HWND__* hwnd = nullptr;                  // the main window, stored at WM_NCCREATE
  HINSTANCE__* hinst = nullptr;            // the instance handle the program was started with
  std::shared_ptr<Dispatcher> dispatcher;  // to the GUI thread, created at the main window's WM_CREATE
  bool paused_before_menu = false;         // pause state when the current menu loop began
  bool in_menu = false;                    // a menu loop of the main window is open
  bool fast_forward = false;               // held by the fast-forward action
  bool exiting = false;                    // the message loop has ended
  bool is_wine = false;                    // the process runs under Wine
};

// The record handed to core_create. Declared before g_main_ctx in the same unit, so that at process
// exit the dispatcher goes first and the core's callables after it.
extern CoreParams g_core_params;
extern MainContext g_main_ctx;

// Last CoreButtons sample of each controller, as its 32-bit value.
extern std::array<std::atomic<uint32_t>, 4> g_last_input;

namespace Main {

// "Quillon 1.5.0-8".
std::string get_app_name();

// The silent-mode answers of the front end's own dialogs ("VIEW_DLG_..." to the button index), taken
// from the configuration store's table of default answers.
std::map<std::string, size_t> get_default_silent_choices();

// Initialises SDL once per process on the GUI thread; any thread may call it and returns when SDL is
// ready. Natively (no SDL in the portable build) it does nothing.
void init_sdl();
// Whether init_sdl has finished.
bool is_sdl_initialized();

}  // namespace Main
