#include <windows.h>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/plugin_abi.h"

bool input_host_is_foreground() {
  const VireoHostServices* s = input_host_services();
  return s && GetForegroundWindow() == reinterpret_cast<HWND>(static_cast<uintptr_t>(s->main_window));
}
void input_fake_foreground(bool) {}
