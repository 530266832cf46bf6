/*
 * Answers the foreground question from an atomic flag, true until a fake value changes it.
 */
#include <atomic>

#include "plugins/input/controller_window.h"

namespace {
std::atomic<bool> g_foreground{true};
}

bool input_host_is_foreground() {
  return g_foreground.load();
}
void input_fake_foreground(bool foreground) {
  g_foreground.store(foreground);
}
