#include <windows.h>

#include "plugins/input/input_devices.h"

int16_t input_key_state(int vk) {
  return static_cast<int16_t>(GetAsyncKeyState(vk));
}
void input_fake_key(int, bool) {}
