// Stand-ins for the controller windows, which come with their own change.
#include "plugins/input/controller_window.h"

void input_update_display(ControllerWindow&, uint32_t, bool) {}

// Until the controller windows exist, ROM open only marks the active records; the timer is not run.
#include "plugins/input/input_config.h"
#include "plugins/input/input_window_host.h"

void input_host_rom_open() {
  for (int i = 0; i < 4; ++i) {
    input_window(i).index = i;
    input_window(i).active = true;
  }
}
void input_host_rom_closed() {}
void input_show_config_dialog(uint64_t) {
  input_config_load();
  input_config_save();
}
void input_capture_device_event(const SDL_Event&) {}
