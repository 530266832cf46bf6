#pragma once
// The program's run: start-up, the GUI thread's message loop and shutdown. WinMain is this function
// with nothing replaced; the shell's Windows tests run it in their own process with some system calls
// replaced, to see start-up fail where the system rarely lets it.
//
// Threads: run() is called once per process (tests: once per scenario) on the thread that becomes the
// GUI thread, and returns the process exit code.
#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <functional>

#include "frontend/core_wiring.h"
#include "frontend/messenger.h"

namespace Main {

// What a test may replace; every empty member is the real thing.
struct AppSeams {
  // SetProcessMitigationPolicy of the extension-point policy: true when it was set.
  std::function<bool()> set_mitigation_policy;
  // The Wine probe: true under Wine.
  std::function<bool()> detect_wine;
  // core_create.
  CoreCreateFn core_create;
  // timeSetEvent of the 16 ms status timer: its id, 0 when it failed.
  std::function<UINT()> time_set_event;
  // Told of each of the main window's bus subscriptions as it is made.
  std::function<void(Messenger::Message)> subscribed;
  // Called on the GUI thread right before the message loop.
  std::function<void()> ready;
};

int run(HINSTANCE inst, int show, const AppSeams& seams = {});

// The working-directory rule: the executable's folder unless keep_default_working_directory is set.
void init_working_directory();

// The SDL event pump of the GUI thread (the main window's timer 1).
void CALLBACK sdl_pump_timer_proc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

}  // namespace Main

// The procedure of "myWindowClass".
LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
#endif
