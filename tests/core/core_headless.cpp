// The headless host on a real run: a boot program sets up the VI and a tiny frame buffer, then marks
// an RDRAM word; the host stops there and dumps registers, RDRAM and the frame.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config/config.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_fixture::mips;
constexpr int t0 = 8, t1 = 9, t2 = 10, t3 = 11;

std::vector<uint32_t> frame_program() {
  return {
      lui(t0, 0xA440),                                    // VI registers
      ori(t1, 0, 3), sw(t1, 0x00, t0),                    // status: 32-bit pixels
      lui(t1, 0x0010), sw(t1, 0x04, t0),                  // origin 0x100000
      ori(t1, 0, 4), sw(t1, 0x08, t0),                    // width 4
      ori(t1, 0, 4), sw(t1, 0x28, t0),                    // vertical span of 4 half-lines: 2 lines
      ori(t1, 0, 0x400), sw(t1, 0x34, t0),                // Y scale 1.0
      lui(t2, 0xA010),                                    // the frame buffer
      lui(t3, 0xFF00), ori(t3, t3, 0x00FF), sw(t3, 0x00, t2),  // first pixel red
      lui(t3, 0x00FF), ori(t3, t3, 0x00FF), sw(t3, 0x1C, t2),  // last pixel green
      lui(t2, 0xA000), ori(t3, 0, 0x1234), sw(t3, 0x100, t2),  // done
      j_self(21), nop,
  };
}

TEST(Headless, RunsToAWordAndDumps) {
  const auto dir = test_paths::scratch_dir("core-headless");
  headless::RunOptions o;
  o.rom = rom_fixture::write(dir / "frame.z64", rom_fixture::make({.name = "FRAME", .boot = frame_program()}));
  o.core_type = 2;
  o.until_address = 0x100;
  o.until_value = 0x1234;
  o.timeout_ms = 20'000;
  o.saves_dir = dir / "saves";

  headless::Frame frame;
  std::vector<uint8_t> bytes;
  std::string regs;
  const headless::RunResult r = headless::run(o, [&] {
    frame = headless::vi_frame();
    bytes = headless::rdram_bytes(0x100, 4);
    regs = headless::cpu_registers_text();
  });
  ASSERT_EQ(r.start_result, CoreResult::res_ok);
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_GE(r.vis, 1u);

  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x12, 0x34}));  // console byte order
  EXPECT_NE(regs.find("t3 0000000000001234\n"), std::string::npos) << regs;
  EXPECT_NE(regs.find("sp ffffffffa4001ff0\n"), std::string::npos) << regs;

  ASSERT_EQ(frame.width, 4u);
  ASSERT_EQ(frame.height, 2u);
  const std::vector<uint8_t> red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
  EXPECT_EQ(std::vector<uint8_t>(frame.rgba.begin(), frame.rgba.begin() + 4), red);
  EXPECT_EQ(std::vector<uint8_t>(frame.rgba.begin() + 4, frame.rgba.begin() + 8), black);
  EXPECT_EQ(std::vector<uint8_t>(frame.rgba.end() - 4, frame.rgba.end()), green);

  const auto png = dir / "frame.png";
  ASSERT_TRUE(headless::write_png(png, frame));
  const std::vector<uint8_t> file = rom_fixture::read(png);
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));

  // The save files went to the folder given, named after the ROM.
  EXPECT_TRUE(std::filesystem::exists(o.saves_dir / "FRAME USA.eep"));
  EXPECT_FALSE(headless::ctx().vr_get_launched());
}

TEST(Headless, CountsVisAndTimesOut) {
  const auto dir = test_paths::scratch_dir("core-headless-vis");
  headless::RunOptions o;
  o.rom = rom_fixture::write(dir / "loop.z64", rom_fixture::make({}));
  o.core_type = 2;
  o.vis = 3;
  const headless::RunResult r = headless::run(o);
  EXPECT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_EQ(r.vis, 3u);

  o.vis = 0;
  o.until_address = 0x200;
  o.until_value = 0xDEADBEEF;  // never written
  o.timeout_ms = 300;
  bool dumped = false;
  EXPECT_EQ(headless::run(o, [&] { dumped = true; }).reason, headless::StopReason::timeout);
  EXPECT_TRUE(dumped);  // taken after the close instead

  o.rom = dir / "missing.z64";
  EXPECT_EQ(headless::run(o).start_result, CoreResult::vr_rom_invalid);

  // A movie that cannot be played back ends the run before it counts anything.
  o.rom = dir / "loop.z64";
  o.movie = dir / "none.qmv";
  const headless::RunResult m = headless::run(o);
  EXPECT_EQ(m.start_result, CoreResult::res_ok);
  EXPECT_NE(m.playback_result, CoreResult::res_ok);
  EXPECT_EQ(m.reason, headless::StopReason::start_failed);
  EXPECT_FALSE(headless::ctx().vr_get_launched());
}

TEST(Headless, InfoForEveryVariant) {
  const auto dir = test_paths::scratch_dir("core-headless-info");
  const auto z64 = rom_fixture::make({.name = "INFO", .country = 'P'});
  const std::vector<std::vector<uint8_t>> variants = {z64, rom_fixture::to_v64(z64), rom_fixture::to_n64(z64),
                                                      rom_fixture::gzip(z64), rom_fixture::lz4(z64)};
  std::string md5;
  for (size_t i = 0; i < variants.size(); ++i) {
    const headless::RomInfo info = headless::rom_info(rom_fixture::write(dir / fmt::format("r{}", i), variants[i]));
    ASSERT_TRUE(info.ok);
    if (i == 0) md5 = info.md5;
    EXPECT_EQ(info.md5, md5);
    EXPECT_EQ(info.name, "INFO");
    EXPECT_EQ(info.country, "Europe");
    EXPECT_EQ(info.vis_per_second, 50u);
  }
}

}  // namespace
