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
  const bool float_report = name == "cpu_fpu";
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
      run_engine(rom, 2, expected.size(), {float_report, true, uses_tlb ? "" : dir / "pure.bin"});
  const EngineRun cached =
      run_engine(rom, 0, expected.size(), {float_report, true, uses_tlb ? "" : dir / "cached.bin"});
  ASSERT_EQ(pure.reason, headless::StopReason::reached);
  ASSERT_EQ(cached.reason, headless::StopReason::reached);
  EXPECT_EQ(pure.block, expected);
  if (float_report) {
    // The documented difference: this engine reports a NaN operand of a signalling compare only while
    // float exception emulation is on (it is off here), so the compare at the end of the ROM raises
    // nothing. Words 36-38 keep the previous exception (COP1 unusable) and its count.
    ASSERT_EQ(cached.block.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 36, cached.block.begin()));
    EXPECT_EQ(cached.block[36], 0x1000002Cu);
    EXPECT_EQ(cached.block[38], 1u);
    EXPECT_EQ(pure.dialogs.size(), 1u);
    EXPECT_TRUE(cached.dialogs.empty());
    return;
  }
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
