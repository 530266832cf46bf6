/*
 * Looks up the GL functions by name into a local table and copies it to the shared one once the
 * required names are found, so a failed load never leaves it half filled.
 */
#include "plugins/video/gl_api.h"

VideoGl gl;

bool video_gl_load(void* (*get_proc)(const char* name), std::string* missing) {
  VideoGl loaded;
  const char* first_missing = nullptr;
  // Without a lookup function the macro bodies do nothing, so the failure is recorded here.
  if (!get_proc) first_missing = "glGetString";
#define QN_GL_LOAD(ret, name, params)                                            \
  if (get_proc) {                                                                \
    loaded.name = reinterpret_cast<decltype(loaded.name)>(get_proc("gl" #name)); \
    if (!loaded.name && !first_missing) first_missing = "gl" #name;              \
  }
  QN_GL_FUNCTIONS(QN_GL_LOAD)
#undef QN_GL_LOAD
#define QN_GL_LOAD_OPTIONAL(ret, name, params) \
  if (get_proc) loaded.name = reinterpret_cast<decltype(loaded.name)>(get_proc("gl" #name));
  QN_GL_OPTIONAL_FUNCTIONS(QN_GL_LOAD_OPTIONAL)
#undef QN_GL_LOAD_OPTIONAL
  if (first_missing) {
    if (missing) *missing = first_missing;
    gl = {};
    return false;
  }
  gl = loaded;
  return true;
}

void video_gl_unload() {
  gl = {};
}
