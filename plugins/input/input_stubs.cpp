// Stand-ins for the controller windows, which come with their own change.
#include "plugins/input/controller_window.h"

void input_update_display(ControllerWindow&, uint32_t, bool) {}
