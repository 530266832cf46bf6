// Natively there is no font to make: the flag stands for it so the attach counting can be tested.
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
void* input_host_symbol_font() {
  return nullptr;
}
int input_primary_mouse_button() {
  return 0x01;
}
int input_secondary_mouse_button() {
  return 0x02;
}
