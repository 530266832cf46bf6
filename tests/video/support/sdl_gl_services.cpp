/*
 * Builds a hidden SDL window with an OpenGL context and hands both out as one opaque handle. The
 * handle that create writes goes to make_current before GL calls and finally to destroy, which
 * frees it. Two constant tables share these functions and differ only in their create entry.
 */
#include "tests/video/support/sdl_gl_services.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <mutex>

namespace sdl_gl_services {

namespace {

struct Handle {
  SDL_Window* window;
  SDL_GLContext context;
};

void init_sdl() {
  static std::once_flag once;
  std::call_once(once, [] { SDL_Init(SDL_INIT_VIDEO); });
}

int8_t field(uint8_t byte) {
  return static_cast<int8_t>(byte);
}

// A signed 4-bit field; negative leaves SDL's value.
int nibble(uint8_t bits) {
  // Sign-extends four bits: 0x7 stays 7, while 0xF becomes 15 - 16 = -1.
  return bits & 0x8 ? int(bits) - 16 : int(bits);
}

int32_t create(const void* attributes, void** out) {
  if (!attributes || !out) return 2;
  init_sdl();
  const uint8_t* a = static_cast<const uint8_t*>(attributes);
  // Attributes must be set before the window and context are created, since SDL reads them then.
  // Byte 0 holds major low and minor high, so 0x23 asks for 3.2.
  if (int major = nibble(a[0] & 0xF); major >= 0) SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  if (int minor = nibble(a[0] >> 4); minor >= 0) SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  const int profiles[3] = {SDL_GL_CONTEXT_PROFILE_CORE, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY,
                           SDL_GL_CONTEXT_PROFILE_ES};
  if (a[1] < 3) SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profiles[a[1]]);
  const SDL_GLAttr bits[6] = {SDL_GL_RED_SIZE,   SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE,
                              SDL_GL_ALPHA_SIZE, SDL_GL_DEPTH_SIZE, SDL_GL_STENCIL_SIZE};
  for (int i = 0; i < 6; ++i)
    if (field(a[2 + i]) >= 0) SDL_GL_SetAttribute(bits[i], field(a[2 + i]));
  // A positive count turns multisampling on, zero turns it off, and a negative one touches neither
  // attribute.
  if (field(a[8]) > 0) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, field(a[8]));
  } else if (field(a[8]) == 0) {
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  }
  SDL_Window* window = SDL_CreateWindow("", 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return 1;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    // No handle exists yet to own the window, so it is released here; *out stays unwritten on
    // every failure.
    SDL_DestroyWindow(window);
    return 100;
  }
  *out = new Handle{window, context};
  return 0;
}

int32_t destroy(void* handle) {
  if (!handle) return 0;
  Handle* h = static_cast<Handle*>(handle);
  // Releases the context from the calling thread before it is deleted.
  SDL_GL_MakeCurrent(h->window, nullptr);
  SDL_GL_DestroyContext(h->context);
  SDL_DestroyWindow(h->window);
  delete h;
  return 0;
}

int32_t make_current(void* handle) {
  Handle* h = static_cast<Handle*>(handle);
  return h && SDL_GL_MakeCurrent(h->window, h->context) ? 0 : 1;
}

void* get_proc_address(const char* name) {
  return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

int32_t create_without_es(const void* attributes, void** out) {
  // Profile index 2 is ES in create's table; the result matches a failed context creation. Null
  // attributes fall through to create, which returns 2.
  if (attributes && static_cast<const uint8_t*>(attributes)[1] == 2) return 100;
  return create(attributes, out);
}

const VireoGLServices SERVICES = {&create, &destroy, &make_current, &get_proc_address};
const VireoGLServices SERVICES_WITHOUT_ES = {&create_without_es, &destroy, &make_current, &get_proc_address};

}  // namespace

const VireoGLServices* services() {
  return &SERVICES;
}

const VireoGLServices* services_without_es() {
  return &SERVICES_WITHOUT_ES;
}

}  // namespace sdl_gl_services
