// The CPU test ROMs (tests/roms/cpu/), run to "done" by the pure interpreter through the headless host;
// each result block must equal the ROM's .expected file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_suite;

class CpuRom : public ::testing::TestWithParam<const char*> {};

TEST_P(CpuRom, RunsToDoneWithTheExpectedResults) {
  const std::string name = GetParam();
  const auto rom = test_paths::data_dir() / "roms" / (name + ".z64");
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  std::string expected_name = name;
  if (expected_name.rfind("cpu_", 0) == 0) expected_name = expected_name.substr(4);
  const std::vector<uint32_t> expected =
      read_expected(test_paths::source_dir() / "roms" / "cpu" / (expected_name + ".expected"));
  ASSERT_FALSE(expected.empty());

  headless::init();
  headless::RunOptions o;
  o.rom = rom;
  o.core_type = 2;
  o.until_address = TEST_DONE;
  o.until_value = TEST_DONE_MAGIC;
  o.timeout_ms = 30'000;
  const size_t dialogs_before = headless::dialog_log().size();
  std::vector<uint8_t> block;
  const headless::RunResult r =
      headless::run(o, [&] { block = headless::rdram_bytes(TEST_RESULTS, uint32_t(expected.size() * 4)); });
  ASSERT_EQ(r.reason, headless::StopReason::reached) << name;
  ASSERT_EQ(block.size(), expected.size() * 4);
  for (size_t k = 0; k < expected.size(); k++) {
    const uint32_t got = uint32_t(block[4 * k]) << 24 | uint32_t(block[4 * k + 1]) << 16 |
                         uint32_t(block[4 * k + 2]) << 8 | block[4 * k + 3];
    EXPECT_EQ(got, expected[k]) << name << " result word " << k;
  }
  const std::vector<std::string> dialogs = headless::dialog_log();
  const size_t asked = dialogs.size() - dialogs_before;
  // No ROM raises a dialog: the FPU ROM's signalling compare on a NaN reports nothing while float
  // exception emulation is off (the default), in every engine.
  EXPECT_EQ(asked, 0u) << name;
  for (size_t k = dialogs_before; k < dialogs.size(); k++) ADD_FAILURE() << name << ": dialog " << dialogs[k];
}

INSTANTIATE_TEST_SUITE_P(Suite, CpuRom,
                         ::testing::Values("cpu_alu", "cpu_mem", "cpu_branch", "cpu_cop0", "boot_6101_e",
                                           "boot_6101_p", "boot_6102_e", "boot_6103_p", "boot_6105_e",
                                           "boot_6105_p", "boot_6106_k", "boot_6106_d", "cpu_fpu", "cpu_tlb",
                                           "cpu_tlbcrc"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
