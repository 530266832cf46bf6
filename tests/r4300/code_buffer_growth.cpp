// Code buffers replaced by growth: queued while the recompiler runs (code may still execute in them),
// released when its run ends, so repeated runs of a ROM whose code grows its buffer keep nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/r4300/x64/recomp_runtime.h"
#include "tests/r4300/rom_suite.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_suite;

TEST(CodeBufferGrowth, ReplacedBuffersAreReleasedWhenTheRunEnds) {
  const auto rom = test_paths::data_dir() / "roms" / "cpu_codegrow.z64";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  headless::init();
  for (int run = 0; run < 2; run++) {
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = 1;
    o.until_address = TEST_DONE;
    o.until_value = TEST_DONE_MAGIC;
    o.timeout_ms = 30'000;
    size_t queued_while_running = 0;
    std::vector<uint8_t> result;
    const headless::RunResult r = headless::run(o, [&] {
      queued_while_running = exec_mem_deferred_count();
      result = headless::rdram_bytes(TEST_RESULTS, 4);
    });
    ASSERT_EQ(r.reason, headless::StopReason::reached) << "run " << run;
    EXPECT_EQ(result, (std::vector<uint8_t>{0x60, 0x0D, 0xC0, 0xDE})) << "run " << run;
    EXPECT_GT(queued_while_running, 0u) << "run " << run << ": the ROM's code did not grow its buffer";
    EXPECT_EQ(exec_mem_deferred_count(), 0u) << "after run " << run;
  }
}

}  // namespace
