// The game tools/run.sh starts (tests/roms/game/play.s), run headless with scripted input: the square
// follows controller 1 (the D-pad and the stick), Start brings it back, the triangle glides by itself
// and stands still while Z is held, and every frame is a graphics task.
#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

constexpr uint32_t k_results = 0x00100000;  // frame, buttons, square x, square y, triangle offset

struct Seen {
  uint32_t frame, x, y, glide;
};

Seen play(const std::vector<uint32_t>& input, uint64_t vis) {
  headless::init();
  headless::RunOptions o;
  o.rom = test_paths::data_dir() / "roms" / "play.z64";
  o.vis = vis;
  o.input = input;
  o.rsp_plugin = "";
  o.timeout_ms = 60'000;
  Seen r{};
  const auto result = headless::run(o, [&] {
    r = {headless::rdram_word(k_results), headless::rdram_word(k_results + 8),
         headless::rdram_word(k_results + 12), headless::rdram_word(k_results + 16)};
  });
  EXPECT_EQ(result.reason, headless::StopReason::reached);
  return r;
}

TEST(PlayRom, TheSquareFollowsControllerOneAndTheTriangleGlides) {
  // Samples as movies hold them: the buttons in the low half, the stick's x and y bytes above.
  constexpr uint32_t right = 0x0001, down = 0x0004, start = 0x0010, z = 0x0020;
  constexpr uint32_t stick_left = 0x00B00000;  // x = -80
  struct Case {
    const char* what;
    std::vector<uint32_t> input;
    uint32_t x, y;
    bool glides;
  };
  const Case cases[] = {
      {"nothing held", {0}, 144, 104, true},
      {"D-pad right: 3 pixels a frame up to the edge", {right}, 288, 104, true},
      {"D-pad down", {down}, 144, 208, true},
      {"stick left", {stick_left}, 0, 104, true},
      {"right, then Start recentres", {right, right, right, right, right, start}, 144, 104, true},
      {"Z holds the triangle", {z}, 144, 104, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen a = play(c.input, 90);
    EXPECT_GE(a.frame, 40u) << "a graphics task a frame";
    EXPECT_EQ(a.x, c.x);
    EXPECT_EQ(a.y, c.y);
    const Seen b = play(c.input, 100);
    EXPECT_EQ(a.glide != b.glide, c.glides) << a.glide << " then " << b.glide;
  }
}

}  // namespace
