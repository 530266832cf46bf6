#pragma once
// A GL function table whose every entry does nothing and returns zero, except that it hands out object
// names and reports every shader compiled and every program linked: the video plugin's CPU side
// (display lists, texture decoding, the combiner's choices and program cache) runs at full speed with
// no context and takes the paths it takes on a working driver, for the benches and fuzz targets that
// time or fuzz only that side.
#include <type_traits>

#include "plugins/video/gl_api.h"

namespace noop_gl {

template <class F>
struct Noop;
template <class R, class... A>
struct Noop<R(QN_GL_API*)(A...)> {
  static R QN_GL_API call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

inline GLuint next_name() {
  static GLuint name = 0;
  return ++name;
}
inline GLuint QN_GL_API create_shader(GLenum) {
  return next_name();
}
inline GLuint QN_GL_API create_program() {
  return next_name();
}
// Compiled, linked, valid; no information log.
inline void QN_GL_API get_status(GLuint, GLenum name, GLint* value) {
  if (value) *value = name == GL_INFO_LOG_LENGTH ? 0 : 1;
}

// The required functions; the optional ones too when `with_optional` (code that tests an optional
// entry for null then takes its path).
inline void load(bool with_optional) {
#define QN_NOOP(ret, name, params) gl.name = &Noop<decltype(VideoGl::name)>::call;
  QN_GL_FUNCTIONS(QN_NOOP)
  if (with_optional) {
    QN_GL_OPTIONAL_FUNCTIONS(QN_NOOP)
  }
#undef QN_NOOP
  // A zero name or a failed status would send the combiner down its error path and log each time.
  gl.CreateShader = &create_shader;
  gl.CreateProgram = &create_program;
  gl.GetShaderiv = &get_status;
  gl.GetProgramiv = &get_status;
}

}  // namespace noop_gl
