#pragma once
// SDL's joystick subsystems for a test, started as the program starts them.
#include <SDL3/SDL.h>

#include "platform/dynamic_library.h"

namespace test_sdl {

// XInput, which SDL loads for its joysticks and frees at SDL_Quit, stays loaded as in the program:
// under Wine a thread of it can still run at that moment and crash the test's exit.
inline bool init_joysticks() {
#if defined(_WIN32)
  platform::library_pin("xinput1_4.dll");
#endif
  return SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD);
}

}  // namespace test_sdl
