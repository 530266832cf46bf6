#include <SDL3/SDL_messagebox.h>

#include "frontend/fatal_error.h"

// SDL's box needs no window and no initialised SDL, so it works at any point of start-up and on any
// thread.
void show_fatal_message_box(const char* title, const char* text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
