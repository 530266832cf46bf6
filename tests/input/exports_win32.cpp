// The plugin as Windows sees it: its seven entry points exported by the program, and real key
// presses (SendInput) reaching controller 1 through GetAsyncKeyState.
#include <windows.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"
#include "plugins/input/orvo_input.h"
#include "tests/support/sdl_joysticks.h"

namespace {

TEST(InputExports, TheProgramExportsTheSevenEntryPoints) {
  HMODULE self = GetModuleHandleA(nullptr);
  const std::pair<const char*, void*> names[] = {
      {"VireoBuiltinOrvoInputGetMetadata", reinterpret_cast<void*>(&VireoBuiltinOrvoInputGetMetadata)},
      {"VireoBuiltinOrvoInputProcessEvent", reinterpret_cast<void*>(&VireoBuiltinOrvoInputProcessEvent)},
      {"VireoGetWindows", reinterpret_cast<void*>(&VireoGetWindows)},
      {"VireoBuiltinOrvoInputReadController", reinterpret_cast<void*>(&VireoBuiltinOrvoInputReadController)},
      {"VireoBuiltinOrvoInputGetKeys", reinterpret_cast<void*>(&VireoBuiltinOrvoInputGetKeys)},
      {"VireoBuiltinOrvoInputSetKeys", reinterpret_cast<void*>(&VireoBuiltinOrvoInputSetKeys)},
      {"VireoBuiltinOrvoInputShowConfig", reinterpret_cast<void*>(&VireoBuiltinOrvoInputShowConfig)},
  };
  for (const auto& [name, address] : names) {
    FARPROC found = GetProcAddress(self, name);
    EXPECT_EQ(reinterpret_cast<void*>(found), address) << name;
  }
}

void send_key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, &in, sizeof in), 1u) << GetLastError();
}

// Runs timer steps until controller 1's held word satisfies `want` (two seconds at most).
template <typename Pred>
bool step_until(Pred want) {
  ControllerWindow& w = input_window(0);
  for (int i = 0; i < 200; ++i) {
    input_timer_proc();
    uint32_t held;
    {
      std::lock_guard lock(w.state_mutex);
      held = w.held;
    }
    if (want(held)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(InputExports, RealKeysDriveControllerOne) {
  ASSERT_TRUE(test_sdl::init_joysticks()) << SDL_GetError();
  input_real_keys();
  input_config() = InputConfig{};  // controller 1 on the keyboard defaults
  ControllerWindow& w = input_window(0);
  w.active = true;
  constexpr uint32_t A = 1u << 7;
  send_key(VK_SPACE, true);
  send_key('D', true);
  EXPECT_TRUE(step_until([](uint32_t h) { return (h & A) && static_cast<int8_t>(h >> 16) == 127; }));
  CoreButtons keys{};
  VireoBuiltinOrvoInputGetKeys(0, &keys);
  uint32_t word;
  std::memcpy(&word, &keys, 4);
  EXPECT_EQ(word, A | (127u << 16));
  send_key(VK_SPACE, false);
  send_key('D', false);
  EXPECT_TRUE(step_until([](uint32_t h) { return h == 0; }));
  VireoBuiltinOrvoInputGetKeys(0, &keys);
  std::memcpy(&word, &keys, 4);
  EXPECT_EQ(word, 0u);
  SDL_Quit();
  // SDL frees XInput here; under Wine a thread of it could still run, and the exit crashed in it.
  EXPECT_NE(GetModuleHandleW(L"xinput1_4.dll"), nullptr) << "XInput was unloaded at SDL_Quit";
}

}  // namespace
