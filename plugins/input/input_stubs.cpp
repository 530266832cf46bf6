// Stand-ins for the neighbours of the controller windows that come with their own changes: the
// controller configuration dialog with its device capture.
#include "plugins/input/input_config.h"
#include "plugins/input/input_window_host.h"

void input_show_config_dialog(uint64_t) {
  input_config_load();
  input_config_save();
}
void input_capture_device_event(const SDL_Event&) {}
