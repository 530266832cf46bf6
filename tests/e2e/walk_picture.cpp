// quillon.exe on the triangle ROM as a user starts it: the game area on the screen (read through a
// screen DC, not from the program's buffers) shows the triangle's red, green and blue corners on
// black. The picture of the main window goes to the gallery.
#include <gtest/gtest.h>

#include <chrono>

#include "config/config.h"
#include "tests/e2e/support/e2e_harness.h"
#include "tests/e2e/support/screen_pixels.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

using Rgb = e2e::ScreenShot::Rgb;

bool reddish(Rgb c) {
  return c.r > 200 && c.g + c.b < 60;
}
bool greenish(Rgb c) {
  return c.g > 200 && c.r + c.b < 60;
}
bool blueish(Rgb c) {
  return c.b > 200 && c.r + c.g < 60;
}
bool blackish(Rgb c) {
  return c.r + c.g + c.b < 30;
}

// The ROM draws a 320 x 240 picture; the game area shows it at 640 x 480, console pixel (x, y) at
// (2x + 1, 2y + 1).
constexpr e2e::PixelProbe k_probes[] = {
    {"the red corner", 44, 198, reddish},
    {"the green corner", 276, 198, greenish},
    {"the blue corner", 160, 44, blueish},
    {"the black outside", 100, 60, blackish},
};

TEST(E2EWalkPicture, TheTriangleReachesTheScreen) {
  e2e::Case c;
  c.name = "walk-picture";
  const fs::path root = e2e::prepare(c);
  const fs::path rom = root / "triangle.z64";
  fs::copy_file(test_paths::data_dir() / "roms" / "video_triangle.z64", rom,
                fs::copy_options::overwrite_existing);
  c.args = {"--rom", e2e::u8(rom)};
  // The built-in video plugin, which hands its frames to the program's compositor.
  c.edit = [](Config& cfg) { cfg.selected_video_plugin = ""; };

  bool seen = false;
  std::string last;  // what the screen showed at the last look, for the failure message
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  c.while_running = [&](DWORD pid) {
    HWND main = e2e::find_main_window(pid);
    HWND game = main ? e2e::find_child_of_class(main, "game_control") : nullptr;
    const bool late = std::chrono::steady_clock::now() > give_up;
    if (game && IsWindowVisible(game)) {
      const e2e::ScreenShot shot = e2e::shoot_client(game);
      seen = shot.width >= 640 && shot.height >= 480;
      last = "game area " + std::to_string(shot.width) + " x " + std::to_string(shot.height) + ";";
      seen = e2e::probes_match(shot, k_probes, 2, 1, last) && seen;
      if (seen || late) {
        e2e::save_to_gallery(e2e::shoot_window(main), "walk_picture_main_window");
      }
    } else {
      last = main ? "the main window has no visible game_control child" : "no main window";
    }
    if (!seen && !late) return false;
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    return true;
  };
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_TRUE(seen) << "waited 25 s for the triangle's three colours on the screen; last look: " << last;
  EXPECT_EQ(o.exit_code, 0u);
}

}  // namespace
