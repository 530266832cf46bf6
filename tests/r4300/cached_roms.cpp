// The CPU test ROMs (tests/roms/cpu/, and tests/roms/cached/ for code that changes code) under the cached
// interpreter: each reaches "done" with the same result block as under the pure interpreter (and as its
// .expected file), and, on the ROMs without TLB use, the binary trace logs of the two engines are
// byte-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/r4300/engine_run.h"
#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_suite;

class CachedRom : public ::testing::TestWithParam<const char*> {};

TEST_P(CachedRom, GivesThePureInterpretersResultBlock) {
  const std::string name = GetParam();
  const bool uses_tlb =
      name == "cpu_tlb" || name == "cpu_tlbcrc" || name == "cached_smc" || name == "cached_alias";
  const auto rom = test_paths::data_dir() / "roms" / (name + ".z64");
  if (!std::filesystem::exists(rom))
    GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  std::string expected_name = name, folder = "cpu";
  if (expected_name.rfind("cpu_", 0) == 0) expected_name = expected_name.substr(4);
  if (expected_name.rfind("cached_", 0) == 0) expected_name = expected_name.substr(7), folder = "cached";
  const std::vector<uint32_t> expected =
      read_expected(test_paths::source_dir() / "roms" / folder / (expected_name + ".expected"));
  ASSERT_FALSE(expected.empty());

  const auto dir = test_paths::scratch_dir("cached_roms_" + name);
  const EngineRun pure =
      run_engine(rom, 2, expected.size(), {false, true, uses_tlb ? "" : dir / "pure.bin"});
  const EngineRun cached =
      run_engine(rom, 0, expected.size(), {false, true, uses_tlb ? "" : dir / "cached.bin"});
  ASSERT_EQ(pure.reason, headless::StopReason::reached);
  ASSERT_EQ(cached.reason, headless::StopReason::reached);
  EXPECT_EQ(pure.block, expected);
  EXPECT_EQ(cached.block, pure.block);
  EXPECT_EQ(cached.dialogs, pure.dialogs);
  if (!uses_tlb) {
    EXPECT_GT(cached.trace.size(), 0u);
    EXPECT_EQ(cached.trace.size() % 16, 0u);
    EXPECT_EQ(cached.trace.size(), pure.trace.size());
    EXPECT_TRUE(cached.trace == pure.trace) << "the binary traces differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, CachedRom,
                         ::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_cop0", "boot_6101_e",
                                           "boot_6101_p", "boot_6102_e", "boot_6103_p", "boot_6105_e",
                                           "boot_6105_p", "boot_6106_k", "boot_6106_d", "cpu_fpu", "cpu_tlb",
                                           "cpu_tlbcrc", "cached_smc", "cpu_idle", "cached_alias"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
