// Orvo Input through the plugin host with the real core: a virtual gamepad's stick, bound to
// controller 1's X in OrvoInput.json and held right, moves the demo ROM's square.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/app_data.h"
#include "plugins/input/controller_window.h"
#include "plugins/input/input_config.h"
#include "tests/support/sdl_joysticks.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

// The demo writes its frame number as result word 0 and the square's x as result word 2.
constexpr uint32_t k_results = 0x00100000;

void use_data_folder(const fs::path& dir) {
#if defined(_WIN32)
  SetEnvironmentVariableW(L"LOCALAPPDATA", dir.wstring().c_str());
#else
  setenv("LOCALAPPDATA", dir.c_str(), 1);
#endif
}

TEST(InputDemoRom, AGamepadStickHeldRightMovesTheSquareFourPixelsAFrame) {
  const fs::path scratch = test_paths::scratch_dir("input_demo_rom");
  fs::create_directories(scratch / "appdata");
  fs::create_directories(scratch / "saves");
  use_data_folder(scratch / "appdata");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_TRUE(test_sdl::init_joysticks()) << SDL_GetError();
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "Demo Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* pad = SDL_OpenJoystick(id);
  ASSERT_NE(pad, nullptr);
  SDL_SetJoystickVirtualAxis(pad, SDL_GAMEPAD_AXIS_LEFTX, 32767);

  // Controller 1 reads only the gamepad's X axis.
  InputConfig cfg;
  cfg.controller_config[0] = ControllerConfig{};
  cfg.controller_config[0].x.axis = SDL_GAMEPAD_AXIS_LEFTX;
  cfg.preferred_device_guid = SDL_GetJoystickGUIDForID(id);
  {
    std::ofstream out(platform::get_app_data_directory() / "OrvoInput.json", std::ios::binary);
    out << nlohmann::json(cfg).dump(2);
  }

  headless::init();
  // The controller windows' 16 ms timer is not running here: its step runs at every VI instead, on
  // the emulation thread between two polls.
  struct Seen {
    uint32_t frame, x;
  };
  std::mutex seen_mutex;
  std::vector<Seen> seen;
  auto vi = headless::params().callbacks.vi;
  headless::params().callbacks.vi = [&, vi](bool origin_changed) {
    input_timer_proc();
    {
      std::lock_guard lock(seen_mutex);
      seen.push_back({headless::rdram_word(k_results), headless::rdram_word(k_results + 8)});
    }
    vi(origin_changed);
  };
  // On Windows a record turns active when its window is made, and this program carries no dialog
  // template: controller 1 is made active by hand, as its window would make it.
  input_window(0).active = true;
  headless::RunOptions o;
  o.rom = test_paths::data_dir() / "roms" / "demo.z64";
  o.input_plugin = "";  // Orvo Input
  o.vis = 40;
  o.saves_dir = scratch / "saves";
  const headless::RunResult r = headless::run(o);
  headless::params().callbacks.vi = vi;
  ASSERT_EQ(r.start_result, CoreResult::res_ok);
  EXPECT_EQ(r.reason, headless::StopReason::reached);

  // Once the stick reaches the square, every new frame moves it 4 pixels right (up to the edge).
  std::lock_guard lock(seen_mutex);
  size_t moves = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].frame != seen[i - 1].frame + 1) continue;
    const int dx = int(seen[i].x) - int(seen[i - 1].x);
    if (moves > 0 && seen[i].x < 304) {
      EXPECT_EQ(dx, 4) << "frame " << seen[i].frame;
    }
    if (dx != 0) {
      EXPECT_EQ(dx, 4) << "frame " << seen[i].frame;
      ++moves;
    }
  }
  EXPECT_GE(moves, 10u);
  ASSERT_FALSE(seen.empty());
  EXPECT_GT(seen.back().x, 152u);

  SDL_CloseJoystick(pad);
  SDL_DetachVirtualJoystick(id);
}

}  // namespace
