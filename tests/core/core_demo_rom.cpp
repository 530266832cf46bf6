// The generated demo ROM: its five file forms load to one image with the md5sum of the .z64, and it
// runs on the headless host to a frame it draws itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

std::filesystem::path roms() { return test_paths::data_dir() / "roms"; }

TEST(DemoRom, FiveFormsGiveTheMd5sumOfTheZ64) {
  std::ifstream f(roms() / "demo.md5");
  std::string want;
  f >> want;
  ASSERT_EQ(want.size(), 32u);
  std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  for (const char* name : {"demo.z64", "demo.v64", "demo.n64", "demo.z64.gz", "demo.z64.lz4"}) {
    const headless::RomInfo info = headless::rom_info(roms() / name);
    ASSERT_TRUE(info.ok) << name;
    EXPECT_EQ(info.md5, want) << name;
    EXPECT_EQ(info.name, "QUILLON DEMO") << name;
    EXPECT_EQ(info.country, "USA") << name;
    EXPECT_EQ(info.vis_per_second, 60u) << name;
  }
}

TEST(DemoRom, RunsAndDrawsAFrame) {
  headless::RunOptions o;
  o.rom = roms() / "demo.z64";
  o.core_type = 2;
  o.vis = 30;
  o.timeout_ms = 60'000;
  headless::Frame frame;
  const headless::RunResult r = headless::run(o, [&] { frame = headless::vi_frame(); });
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_GT(r.polls, 0u);  // the demo reads controller 1 every frame
  EXPECT_EQ(frame.width, 320u);
  // The lines the VI shows: NTSC's vertical span 37..511 in half-lines at a Y scale of 1.
  EXPECT_EQ(frame.height, 237u);
  // Stripes: more than one colour on the screen.
  ASSERT_FALSE(frame.rgba.empty());
  const bool varied = std::any_of(frame.rgba.begin(), frame.rgba.end(), [&](uint8_t b) { return b != frame.rgba[0]; });
  EXPECT_TRUE(varied);
  EXPECT_TRUE(headless::write_png(test_paths::scratch_dir("core-demo") / "demo.png", frame));
}

}  // namespace
