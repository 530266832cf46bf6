// ROMs through the real core, the built-in RSP plugin and the built-in video plugin: the triangle
// ROM's graphics task becomes the frame the compositor keeps, a red, green and blue triangle on black,
// and the capture ROM's task shows its grey field and the block of the frame it drew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"
#include "tools/headless/headless_plugins.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  int r, g, b;
};

// Console pixel (x, y) of a 320 x 240 picture in the 640 x 480 composed frame, whose rows run bottom
// first.
Rgb console_pixel(const headless::CompositorFrame& f, int x, int y) {
  const size_t row = size_t(479 - (2 * y + 1)), col = size_t(2 * x + 1);
  const uint8_t* p = &f.bgra[(row * 640 + col) * 4];
  return Rgb{p[2], p[1], p[0]};
}

// Runs a test ROM for 30 VIs with the built-in plugins at fast-forward speed, every frame presented.
headless::RunResult run_rom(const char* name, const fs::path& scratch) {
  fs::create_directories(scratch / "appdata");
  fs::create_directories(scratch / "saves");
#if defined(_WIN32)
  SetEnvironmentVariableW(L"LOCALAPPDATA", (scratch / "appdata").wstring().c_str());
#else
  setenv("LOCALAPPDATA", (scratch / "appdata").c_str(), 1);
#endif
  headless::init();
  headless::RunOptions o;
  o.rom = test_paths::data_dir() / "roms" / name;
  o.video_plugin = "";  // Orvo Video
  o.speed = CoreSpeedMode::FastForward;
  o.vis = 30;
  o.present_every_vi = true;
  o.saves_dir = scratch / "saves";
  return headless::run(o);
}

TEST(VideoRomTriangle, TheTaskBecomesTheComposedFrame) {
  const fs::path scratch = test_paths::scratch_dir("video_rom_triangle");
  const headless::RunResult r = run_rom("video_triangle.z64", scratch);
  ASSERT_EQ(r.start_result, CoreResult::res_ok);
  EXPECT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_GE(headless::rdram_word(0x100000), 10u) << "tasks completed";

  const headless::CompositorFrame f = headless::compositor_frame();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  auto at = [&](int x, int y) { return console_pixel(f, x, y); };
  const Rgb a = at(44, 198), b = at(276, 198), c = at(160, 44), outside = at(100, 60);
  EXPECT_GT(a.r, 220);
  EXPECT_LT(a.g + a.b, 40);
  EXPECT_GT(b.g, 220);
  EXPECT_LT(b.r + b.b, 40);
  EXPECT_GT(c.b, 220);
  EXPECT_LT(c.r + c.g, 40);
  EXPECT_LT(outside.r + outside.g + outside.b, 10);
  fs::remove_all(scratch);
}

// The block's colour is the number of the frame whose task the VI showed: the frame the ROM counted
// last (result word 0) or the one after it, when the run stopped at that frame's VI before the count.
TEST(VideoRomTriangle, TheCaptureRomsTaskShowsTheNumberOfItsFrame) {
  const fs::path scratch = test_paths::scratch_dir("video_rom_capture");
  const headless::RunResult r = run_rom("capture_av.z64", scratch);
  ASSERT_EQ(r.start_result, CoreResult::res_ok);
  EXPECT_EQ(r.reason, headless::StopReason::reached);
  const uint32_t counted = headless::rdram_word(0x100000);
  EXPECT_GE(counted, 10u);

  const headless::CompositorFrame f = headless::compositor_frame();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  auto at = [&](int x, int y) { return console_pixel(f, x, y); };
  const Rgb block = at(8, 8);
  const uint32_t number = uint32_t(block.r >> 3) << 10 | uint32_t(block.g >> 3) << 5 | uint32_t(block.b >> 3);
  EXPECT_TRUE(number == counted || number == counted + 1) << number << " after " << counted;
  for (const Rgb grey : {at(24, 8), at(160, 120), at(8, 24)}) {
    EXPECT_EQ(grey.r >> 3, 16);
    EXPECT_EQ(grey.g >> 3, 16);
    EXPECT_EQ(grey.b >> 3, 16);
  }
  fs::remove_all(scratch);
}

}  // namespace
