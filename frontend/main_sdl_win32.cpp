// SDL on the GUI thread: initialised once on first use by a plugin, pumped by the main window's timer.
#include <windows.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <mutex>

#include "frontend/app.h"
#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/main_context.h"
#include "platform/dynamic_library.h"

namespace Main {
namespace {

std::once_flag g_sdl_once;
std::atomic<bool> g_sdl_initialized{false};
// The WM_QUIT that SDL's pump took off this thread's queue, for the pump's caller to post again.
thread_local bool t_quit_seen = false;
thread_local WPARAM t_quit_code = 0;

// SDL's pump removes every message with PeekMessage and dispatches it; WM_QUIT, which has no window,
// would vanish, and the message loop that should end on it would wait forever (a close handled inside
// the pump, whose WM_DESTROY posts the quit, is all it takes). So SDL never sees it: it is kept here.
bool SDLCALL keep_quit(void*, MSG* msg) {
  if (msg->message != WM_QUIT) return true;
  t_quit_seen = true;
  t_quit_code = msg->wParam;
  return false;
}

void init_on_gui_thread() {
  // SDL loads XInput for its joysticks and frees it at SDL_Quit; under Wine a thread of that library
  // can still be running then, and the process crashes at exit in its unloaded code. Kept loaded.
  platform::library_pin("xinput1_4.dll");
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  SDL_SetWindowsMessageHook(&keep_quit, nullptr);
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD))
    fatal_error("Failed to init SDL");
}

}  // namespace

// The plugin host calls this from workers and the emulation thread; two first calls at once must not
// both initialise SDL, so the first one does it and the others wait for it.
void init_sdl() {
  std::call_once(g_sdl_once, [] {
    if (const auto d = g_main_ctx.dispatcher) {
      d->invoke(&init_on_gui_thread);
    } else {
      init_on_gui_thread();
    }
    g_sdl_initialized.store(true, std::memory_order_release);
  });
}

bool is_sdl_initialized() {
  return g_sdl_initialized.load(std::memory_order_acquire);
}

void CALLBACK sdl_pump_timer_proc(HWND, UINT, UINT_PTR, DWORD) {
  if (!is_sdl_initialized()) return;
  SDL_Event e{};
  // Once the quit has come, the loop that waits for it gets it back and nothing more is pumped here.
  // The flag is not cleared on entry: a pump nested in this one (a timer message dispatched by SDL), or
  // another caller's pump on this thread, may have taken the quit; whoever pumps next posts it again.
  while (!t_quit_seen && SDL_PollEvent(&e)) e = SDL_Event{};
  if (t_quit_seen) {
    t_quit_seen = false;
    PostQuitMessage(static_cast<int>(t_quit_code));
  }
}

}  // namespace Main
