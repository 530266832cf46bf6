// Natively there are no windows: the flag stands for the font so the attach counting can be tested,
// ROM open only marks the records active (so their samples are handed over for display as on
// Windows), and a display shows nothing. There is no message loop to wake either: the events that
// the watch noted wait for the next poll.
#include "plugins/input/controller_window.h"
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

void input_host_rom_open() {
  for (int i = 0; i < 4; ++i) {
    input_window(i).index = i;
    input_window(i).active = true;
  }
}
void input_host_rom_closed() {}
void input_host_run_ended() {}
void input_host_hide_if_closed() {}

void input_update_display(ControllerWindow&, uint32_t, bool) {}
void input_post_status_message(ControllerWindow&) {}

void input_host_open_event_target() {}
void input_host_close_event_target() {}
void input_host_wake_for_events() {}
