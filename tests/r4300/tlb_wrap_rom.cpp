// A ROM that writes TLB entries whose halves wrap past 0xFFFFFFFF (tests/roms/cpu/tlbwrap.s): every
// engine runs it to "done" with the expected result block, and nothing of the core reaches past its
// page tables (the sanitizer build checks the accesses).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/r4300/engine_run.h"
#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rom_suite;

TEST(TlbWrapRom, RunsUnderEveryEngine) {
  const auto rom = test_paths::data_dir() / "roms" / "cpu_tlbwrap.z64";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  const std::vector<uint32_t> expected = read_expected(test_paths::source_dir() / "roms" / "cpu" / "tlbwrap.expected");
  ASSERT_FALSE(expected.empty());
  for (const int32_t engine : {2, 0, 1}) {
    const EngineRun r = run_engine(rom, engine, expected.size());
    ASSERT_EQ(r.reason, headless::StopReason::reached) << "engine " << engine;
    EXPECT_TRUE(r.dialogs.empty()) << "engine " << engine << ": " << r.dialogs.front();
    ASSERT_EQ(r.block.size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++)
      EXPECT_EQ(r.block[k], expected[k]) << "engine " << engine << ", result word " << k;
  }
}

}  // namespace
