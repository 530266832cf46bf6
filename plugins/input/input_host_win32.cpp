// The window host's steps that need no controller window: the symbol font and the mouse buttons.
#include <windows.h>

#include "plugins/input/input_window_host.h"

namespace {
HFONT g_font = nullptr;
int g_primary = VK_LBUTTON;
int g_secondary = VK_RBUTTON;
}  // namespace

void input_host_attach() {
  // The host attaches more often than it detaches: one font for all of them.
  if (!g_font)
    g_font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Marlett");
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  g_primary = swapped ? VK_RBUTTON : VK_LBUTTON;
  g_secondary = swapped ? VK_LBUTTON : VK_RBUTTON;
}
void input_host_release_font() {
  if (g_font) DeleteObject(g_font);
  g_font = nullptr;
}
bool input_host_has_font() {
  return g_font != nullptr;
}
void* input_host_symbol_font() {
  return g_font;
}
int input_primary_mouse_button() {
  return g_primary;
}
int input_secondary_mouse_button() {
  return g_secondary;
}
