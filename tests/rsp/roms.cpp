// The RSP task ROMs (tests/roms/rsp/) run headless with the default plugins (No Video, No Audio,
// No Input, Orvo RSP): at --speed fast their result blocks equal the .expected files; at ultra an
// audio task is skipped and its output region keeps the marks the ROM put there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_suite;

constexpr uint32_t k_mark = 0xDEADBEEF;

std::vector<uint32_t> run_rom(const std::string& name, CoreSpeedMode speed, size_t words) {
  headless::init();
  headless::RunOptions o;
  o.rom = test_paths::data_dir() / "roms" / ("rsp_" + name + ".z64");
  o.until_address = TEST_DONE;
  o.until_value = TEST_DONE_MAGIC;
  o.timeout_ms = 60'000;
  o.speed = speed;
  std::vector<uint8_t> block;
  const headless::RunResult r =
      headless::run(o, [&] { block = headless::rdram_bytes(TEST_RESULTS, uint32_t(words * 4)); });
  EXPECT_EQ(r.start_result, CoreResult::res_ok) << name;
  EXPECT_EQ(r.reason, headless::StopReason::reached) << name;
  std::vector<uint32_t> out;
  for (size_t k = 0; k + 3 < block.size(); k += 4)
    out.push_back(uint32_t(block[k]) << 24 | uint32_t(block[k + 1]) << 16 | uint32_t(block[k + 2]) << 8 |
                  block[k + 3]);
  return out;
}

class RspRom : public ::testing::TestWithParam<const char*> {};

TEST_P(RspRom, FastRunsTheTaskUltraSkipsOnlyAudio) {
  const std::string name = GetParam();
  const std::vector<uint32_t> expected =
      read_expected(test_paths::source_dir() / "roms" / "rsp" / (name + ".expected"));
  ASSERT_GE(expected.size(), 18u);

  EXPECT_EQ(run_rom(name, CoreSpeedMode::FastForward, expected.size()), expected);

  std::vector<uint32_t> ultra = expected;
  if (name != "graphics" && name != "unknown")
    for (size_t k = 2; k < 18; ++k) ultra[k] = k_mark;
  EXPECT_EQ(run_rom(name, CoreSpeedMode::UltraFastForward, expected.size()), ultra);
}

INSTANTIATE_TEST_SUITE_P(Tasks, RspRom,
                         ::testing::Values("table1", "table2", "table3", "adpcm", "mp3", "graphics",
                                           "unknown"));

}  // namespace
