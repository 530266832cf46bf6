// SDL on the GUI thread: initialised once on first use by a plugin, pumped by the main window's timer.
#include <SDL3/SDL.h>

#include <atomic>
#include <mutex>

#include "frontend/app.h"
#include "frontend/dispatcher.h"
#include "frontend/fatal_error.h"
#include "frontend/main_context.h"

namespace Main {
namespace {

std::once_flag g_sdl_once;
std::atomic<bool> g_sdl_initialized{false};

void init_on_gui_thread() {
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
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
  while (SDL_PollEvent(&e)) e = SDL_Event{};
}

}  // namespace Main
