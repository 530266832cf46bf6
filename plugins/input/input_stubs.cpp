// Stand-ins for the neighbours of the controller windows that come with their own changes: the
// controller configuration dialog with its device capture, and the combo panel.
#include "plugins/input/input_config.h"
#include "plugins/input/input_window_host.h"

void input_show_config_dialog(uint64_t) {
  input_config_load();
  input_config_save();
}
void input_capture_device_event(const SDL_Event&) {}

#ifdef _WIN32
#include <windows.h>

#include "plugins/input/controller_dialog.h"

// An empty child of the panel's size (201 × 180 dialog units), so that the window's layout is the
// expanded one.
HWND input_create_combo_panel(ControllerWindow& w) {
  HWND parent = static_cast<HWND>(w.hwnd);
  RECT r{0, 0, 201, 180};
  MapDialogRect(parent, &r);
  return CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, r.right, r.bottom, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}
#endif
