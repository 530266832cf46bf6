// The CPU test ROMs (tests/roms/cpu/, and tests/roms/cached/ for code that rewrites code) under the
// recompiler against the cached interpreter. With compiled jumps off every jump and branch runs its
// cached body and the result blocks are equal word for word (the stored Count values included); with
// them on too (the REGIMM link is sign-extended by both).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "tests/r4300/engine_run.h"
#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_suite;

class RecompRom : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(RecompRom, GivesTheCachedInterpretersResultBlock) {
  const std::string name = std::get<0>(GetParam());
  const bool compiled_jumps = std::get<1>(GetParam());
  const auto rom = test_paths::data_dir() / "roms" / (name + ".z64");
  if (!std::filesystem::exists(rom))
    GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  std::string expected_name = name, folder = "cpu";
  if (expected_name.rfind("cpu_", 0) == 0) expected_name = expected_name.substr(4);
  if (expected_name.rfind("cached_", 0) == 0) expected_name = expected_name.substr(7), folder = "cached";
  const std::vector<uint32_t> expected =
      read_expected(test_paths::source_dir() / "roms" / folder / (expected_name + ".expected"));
  ASSERT_FALSE(expected.empty());

  const EngineRun cached = run_engine(rom, 0, expected.size(), {false, compiled_jumps, {}});
  const EngineRun recomp = run_engine(rom, 1, expected.size(), {false, compiled_jumps, {}});
  ASSERT_EQ(cached.reason, headless::StopReason::reached);
  ASSERT_EQ(recomp.reason, headless::StopReason::reached);
  EXPECT_EQ(recomp.dialogs, cached.dialogs);
  ASSERT_EQ(recomp.block.size(), cached.block.size());
  for (size_t k = 0; k < cached.block.size(); k++) EXPECT_EQ(recomp.block[k], cached.block[k]) << "word " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Suite, RecompRom,
    ::testing::Combine(::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_cop0", "boot_6101_e",
                                         "boot_6101_p", "boot_6102_e", "boot_6103_p", "boot_6105_e",
                                         "boot_6105_p", "boot_6106_k", "boot_6106_d", "cpu_fpu", "cpu_tlb",
                                         "cpu_tlbcrc", "cached_smc", "cached_alias", "cpu_idle"),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param)) +
             (std::get<1>(info.param) ? "_compiled_jumps" : "_jump_bodies");
    });

}  // namespace
