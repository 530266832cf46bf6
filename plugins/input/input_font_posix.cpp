/*
 * Keeps one flag in place of a font: attaching sets it, releasing clears it.
 */
#include "plugins/input/input_window_host.h"

namespace {
bool g_font = false;
}

void input_host_attach() {
  g_font = true;
}
void input_host_release_font() {
  g_font = false;
}
bool input_host_has_font() {
  return g_font;
}
