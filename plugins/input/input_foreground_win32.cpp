/*
 * Tells whether the main window is in front by asking the system, until a fake value, true or
 * false, takes the system's place for good.
 */
#include <windows.h>

#include <atomic>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/plugin_abi.h"

namespace {
std::atomic<int> g_fake{-1};  // -1: ask the system
}

bool input_host_is_foreground() {
  int fake = g_fake.load();
  if (fake >= 0) return fake != 0;
  const VireoHostServices* s = input_host_services();
  // Without host services the answer is false.
  return s && GetForegroundWindow() == reinterpret_cast<HWND>(static_cast<uintptr_t>(s->main_window));
}
void input_fake_foreground(bool foreground) {
  g_fake.store(foreground ? 1 : 0);
}
