#pragma once
// A GL function table whose every entry does nothing and returns zero: the video plugin's CPU side
// (display lists, texture decoding, the combiner's choices) runs at full speed with no context, for the
// benches and fuzz targets that time or fuzz only that side.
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

// The required functions; the optional ones too when `with_optional` (code that tests an optional
// entry for null then takes its path).
inline void load(bool with_optional) {
#define QN_NOOP(ret, name, params) gl.name = &Noop<decltype(VideoGl::name)>::call;
  QN_GL_FUNCTIONS(QN_NOOP)
  if (with_optional) {
    QN_GL_OPTIONAL_FUNCTIONS(QN_NOOP)
  }
#undef QN_NOOP
}

}  // namespace noop_gl
