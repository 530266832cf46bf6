// Idle loops move Count the same way on the three engines: the idle ROM's result block (the Count at
// each interrupt after an idle loop and after its return) and the register dump at its end, and the
// parity hash of a movie of a frame loop that waits for the VI in idle loops and reads Count after
// each wait, recorded on one engine and played back on each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/engine_probe.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_suite;

constexpr int32_t kEngines[] = {2, 0, 1};

std::filesystem::path rom_path(const char* name) {
  return test_paths::data_dir() / "roms" / (std::string(name) + ".z64");
}

TEST(IdleLoops, TheIdleRomEndsWithOneResultBlockAndRegisterDumpOnEveryEngine) {
  const auto rom = rom_path("cpu_idle");
  if (!std::filesystem::exists(rom))
    GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  const std::vector<uint32_t> expected =
      read_expected(test_paths::source_dir() / "roms" / "cpu" / "idle.expected");
  ASSERT_FALSE(expected.empty());
  std::string dumps[3];
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(kEngines[k]);
    headless::init();
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = kEngines[k];
    o.until_address = TEST_DONE;
    o.until_value = TEST_DONE_MAGIC;
    o.timeout_ms = 30'000;
    std::vector<uint8_t> bytes;
    const headless::RunResult r = headless::run(o, [&] {
      bytes = headless::rdram_bytes(TEST_RESULTS, uint32_t(expected.size() * 4));
      dumps[k] = headless::cpu_registers_text();
    });
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    std::vector<uint32_t> block;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
      block.push_back(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
                      bytes[i + 3]);
    // The interpreters' Count is the reference (the expected file holds the pure interpreter's).
    EXPECT_EQ(block, expected);
  }
  EXPECT_EQ(dumps[1], dumps[0]);
  EXPECT_EQ(dumps[2], dumps[0]);
}

TEST(IdleLoops, AMovieKeepsItsParityHashOnEveryEngine) {
  const auto rom = rom_path("cpu_idle_poll");
  if (!std::filesystem::exists(rom))
    GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  const auto dir = test_paths::scratch_dir("idle-loops-movie");
  std::vector<uint32_t> input;
  for (uint32_t i = 0; i < 90; ++i) input.push_back(0x00010000u * (i * 5 & 0x7F) | (i * 0x0123 & 0xFFFF));
  const auto options = [&](int32_t engine) {
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = engine;
    o.timeout_ms = 60'000;
    o.saves_dir = dir / "saves";
    o.parity_interval = 10;
    return o;
  };
  // Recorded on each engine: one hash.
  uint64_t recorded[3] = {};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(kEngines[k]);
    headless::RunOptions rec = options(kEngines[k]);
    rec.input = input;
    rec.record_movie = dir / ("idle" + std::to_string(kEngines[k]) + ".qmv");
    rec.movie_samples = 80;
    const EngineProbe probe;
    const headless::RunResult r = headless::run(rec);
    EXPECT_EQ(probe.seen(), kEngines[k]);
    ASSERT_EQ(r.movie_result, CoreResult::res_ok);
    ASSERT_EQ(r.reason, headless::StopReason::reached);
    ASSERT_EQ(r.movie_samples, 80u);
    EXPECT_GE(r.parity_checkpoints, 7u);
    recorded[k] = r.parity_hash;
  }
  EXPECT_EQ(recorded[1], recorded[0]);
  EXPECT_EQ(recorded[2], recorded[0]);
  // The pure interpreter's recording played back on each engine.
  for (const int32_t engine : kEngines) {
    SCOPED_TRACE(engine);
    headless::RunOptions play = options(engine);
    play.play_movie = dir / "idle2.qmv";
    const headless::RunResult p = headless::run(play);
    ASSERT_EQ(p.movie_result, CoreResult::res_ok);
    ASSERT_EQ(p.reason, headless::StopReason::reached);
    EXPECT_EQ(p.movie_samples, 80u);
    EXPECT_EQ(p.parity_hash, recorded[0]);
  }
}

}  // namespace
