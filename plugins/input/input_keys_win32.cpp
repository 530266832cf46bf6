#include <windows.h>

#include <atomic>

#include "plugins/input/input_devices.h"

namespace {
std::atomic<bool> g_fake{false};
std::atomic<bool> g_keys[256];
}  // namespace

int16_t input_key_state(int vk) {
  if (!g_fake.load(std::memory_order_relaxed)) return static_cast<int16_t>(GetAsyncKeyState(vk));
  if (vk < 0 || vk > 255) return 0;
  return g_keys[vk].load(std::memory_order_relaxed) ? static_cast<int16_t>(0x8000) : 0;
}
// Tests replace the keyboard with a table; the first fake key switches it over.
void input_fake_key(int vk, bool down) {
  g_fake.store(true);
  if (vk >= 0 && vk <= 255) g_keys[vk].store(down, std::memory_order_relaxed);
}
void input_real_keys() {
  g_fake.store(false);
}
