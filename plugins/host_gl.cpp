// The OpenGL context services handed to video plugins: a context on a hidden 1x1 SDL window.
#include <SDL3/SDL.h>

#include <cstdint>

#include "plugins/vireo_host.h"

namespace {

// What a plugin's opaque handle points to. The window is kept beside the context because making
// the context current needs both.
struct GlHandle {
  SDL_Window* window;
  SDL_GLContext context;
};

// A signed 4-bit field.
int nibble(uint8_t v) {
  // Bit 3 is the sign and the upper four bits are ignored: 7 stays 7, 8 gives -8, 15 gives -1.
  return v & 8 ? int(v & 15) - 16 : int(v & 15);
}

// SDL's attributes are process-wide and keep what earlier calls set: a skipped field keeps it.
void apply_attributes(const uint8_t* a) {
  // Byte 0 packs major in the low half and minor in the high half: 0x13 asks for 3.1, while 0xFF
  // gives -1 twice and skips both.
  const int major = nibble(a[0]), minor = nibble(uint8_t(a[0] >> 4));
  if (major >= 0) SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  if (minor >= 0) SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  switch (a[1]) {
    case 0:
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
      break;
    case 1:
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
      break;
    case 2:
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      break;
    default:
      break;
  }
  // The order must follow bytes 2 to 7 of the request. Zero is passed on as a real size; only a
  // negative byte such as 0xFF (-1) is skipped.
  const SDL_GLAttr sizes[] = {SDL_GL_RED_SIZE,   SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE,
                              SDL_GL_ALPHA_SIZE, SDL_GL_DEPTH_SIZE, SDL_GL_STENCIL_SIZE};
  for (int i = 0; i < 6; ++i) {
    const int bits = int8_t(a[2 + i]);
    if (bits >= 0) SDL_GL_SetAttribute(sizes[i], bits);
  }
  // The last byte read, so the caller's block must hold at least nine bytes.
  const int samples = int8_t(a[8]);
  if (samples > 0) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
  } else if (samples == 0) {
    // The sample count goes too: a count left from an earlier request would still ask for samples.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  }
}

int32_t gl_create(const void* attributes, void** handle) {
  return host_gl_create_context(attributes, handle);
}
int32_t gl_destroy(void* handle) {
  return host_gl_destroy_context(handle);
}
int32_t gl_make_current(void* handle) {
  return host_gl_make_current(handle);
}
void* gl_get_proc_address(const char* name) {
  return host_gl_get_proc_address(name);
}

// Filled by position: destroy and make-current share a signature, so swapping them would still
// compile.
const VireoGLServices k_gl_services = {&gl_create, &gl_destroy, &gl_make_current, &gl_get_proc_address};

}  // namespace

const VireoGLServices* host_get_gl_services() {
  return &k_gl_services;
}

// Returns 0 on success, 2 for a null argument, 1 without a window and 100 without a context;
// *handle is written only on success. Attributes are applied first because SDL uses them when it
// creates the window and context.
int32_t host_gl_create_context(const void* attributes, void** handle) {
  if (!attributes || !handle) return 2;
  apply_attributes(static_cast<const uint8_t*>(attributes));
  SDL_Window* window = SDL_CreateWindow("", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_DestroyWindow(window);
    return 100;
  }
  *handle = new GlHandle{window, context};
  return 0;
}

// Null counts as already destroyed. The context goes before its window, and the handle dangles
// afterwards.
int32_t host_gl_destroy_context(void* handle) {
  if (!handle) return 0;
  auto* h = static_cast<GlHandle*>(handle);
  SDL_GL_DestroyContext(h->context);
  SDL_DestroyWindow(h->window);
  delete h;
  return 0;
}

// Null is an error here, not a request to release the current context. SDL's true becomes 0.
int32_t host_gl_make_current(void* handle) {
  if (!handle) return 1;
  auto* h = static_cast<GlHandle*>(handle);
  return SDL_GL_MakeCurrent(h->window, h->context) ? 0 : 1;
}

void* host_gl_get_proc_address(const char* name) {
  if (!name) return nullptr;
  return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}
