#pragma once
// OpenGL context services over SDL for the tests that need a real picture: the four functions of
// VireoGLServices as the host offers them (a hidden 1 x 1 window with a context, made current on the
// creating thread), and a wrapper that refuses ES contexts so the desktop fallback runs.
#include "plugins/plugin_abi.h"

namespace sdl_gl_services {

// SDL's video part is initialised on first use.
const VireoGLServices* services();
// The same, but every ES request fails as it would where the system has no ES driver.
const VireoGLServices* services_without_es();

}  // namespace sdl_gl_services
