// Natively there is no dialog: the configuration entry point still loads and writes the file, and
// device events have no capture to feed.
#include <SDL3/SDL_events.h>

#include "plugins/input/input_config.h"
#include "plugins/input/input_window_host.h"

void input_show_config_dialog(uint64_t) {
  input_config_load();
  input_config_save();
}
void input_capture_device_event(const SDL_Event&) {}
