// The instruction trace log: the text lines of the documented examples, exactly; binary and text traces of
// both interpreters byte-identical; a failed open; start and stop as requests of another thread; starting
// under the cached interpreter rebuilds decoded pages with the trace hook.
#include <fstream>
#include <iterator>

#include "cached_fixture.h"
#include "core/r4300/r4300_requests.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

using namespace asm_;

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TraceLog : public CachedMachine {
 protected:
  std::filesystem::path dir = test_paths::scratch_dir("trace_log");
  std::vector<std::string> errors;

  void SetUp() override {
    CachedMachine::SetUp();
    params.log_error = [this](std::string_view s) { errors.emplace_back(s); };
    g_ctx.core_tracelog_active = core_tracelog_active;  // what the pure interpreter asks at every fetch
  }
  void TearDown() override {
    g_ctx.core_tracelog_active = nullptr;
    CachedMachine::TearDown();
  }
};

TEST_F(TraceLog, TextLinesOfTheDocumentedExamples) {
  const auto path = dir / "text.log";
  core_tracelog_start(path, false, false);
  ASSERT_TRUE(core_tracelog_active());
  gpr[9] = 0x12;
  gpr[29] = static_cast<int32_t>(0x801FFF00);
  core_tracelog_write_text(0x80001234, 0xAFA90010);  // sw t1, 0x10(sp)
  core_tracelog_write_text(0x80001238, 0);
  in_delay_slot = 1;
  core_tracelog_write_text(0x8000123C, addiu(2, 9, 4));
  in_delay_slot = 0;
  gpr[5] = 7;
  core_tracelog_write_text(0x80001240, addu(2, 0, 5));
  core_tracelog_write_text(0x80001244, addu(2, 9, 9));  // rt equal to rs is written once
  *fpr_single[0] = 1.5f;
  *fpr_single[2] = 2.0f;
  core_tracelog_write_text(0x80001248, 0x46020000);  // add.s f00, f00, f02
  core_tracelog_write_text(0x8000124C, 0x1000FFFF);  // beq r0, r0 (both r0: no values)
  core_tracelog_stop();
  EXPECT_FALSE(core_tracelog_active());
  EXPECT_EQ(read_file(path),
            "80001234: afa90010 sw t1, +0010(sp)\t\t;t1=00000012,@=801fff10\n"
            "80001238: 00000000 nop\t\t\t\t\t;\n"
            "8000123c: 25220004 addiu v0, t1, +0004\t;#t1=00000012\n"
            "80001240: 00051021 addu v0, r0, a1\t\t;,a1=00000007\n"
            "80001244: 01291021 addu v0, t1, t1\t\t;t1=00000012\n"
            "80001248: 46020000 add.s f00, f00, f02\t;f00=1.500000,f02=2.000000\n"
            "8000124c: 1000ffff beq r0, r0, 8000124c\t;\n");
}

TEST_F(TraceLog, BothInterpretersWriteTheSameTraces) {
  // A loop long enough to pass the 64 KiB buffer several times, with branches, a call and memory access.
  const std::vector<uint32_t> code = {
      lui(16, 0x8010), addiu(17, 0, 3000), addiu(1, 1, 3), sw(1, 16, 0), lw(2, 16, 0),
      addiu(17, 17, -1), bne(17, 0, -5), addu(3, 3, 2), jal(0x80001100), asm_::NOP, i(20, 0, 1, 2), asm_::NOP,
      BREAK};
  auto setup = [&] {
    put_rdram(0x1000, code);
    put_rdram(0x1100, {addiu(4, 0, 4), jr(31), addiu(5, 0, 5)});
  };
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary);
    std::string traces[2];
    for (const int engine : {2, 0}) {
      const auto path = dir / (engine == 2 ? "pure.log" : "cached.log");
      core_tracelog_start(path, binary, false);
      run_engine(engine, 0x80001000, setup);
      core_tracelog_stop();
      traces[engine == 2 ? 0 : 1] = read_file(path);
    }
    EXPECT_GT(traces[0].size(), 3 * 65536u);
    for (uint32_t seed = 1; seed <= 8; seed++) {
      auto generated = [&] {
        put_rdram(0x1000, generated_program(seed));
        put_rdram(0x2F00, {addiu(25, 25, 1), jr(31), asm_::NOP});
      };
      std::string pair[2];
      for (const int engine : {2, 0}) {
        const auto path = dir / "generated.log";
        core_tracelog_start(path, binary, false);
        run_engine(engine, 0x80001000, generated);
        core_tracelog_stop();
        pair[engine == 2 ? 0 : 1] = read_file(path);
      }
      EXPECT_TRUE(pair[0] == pair[1]) << seed;
    }
    EXPECT_TRUE(traces[0] == traces[1]);
    if (binary) {
      // 4 boot instructions, 2 + 3000 x 6 in the loop, the call with its slot, 3 in the subroutine, the
      // likely branch (not taken, its slot skipped), BREAK.
      EXPECT_EQ(traces[1].size(), 16u * (4 + 2 + 3000 * 6 + 2 + 3 + 1 + 1));
    }
  }
}

TEST_F(TraceLog, OpensNamesOutsideTheNarrowCodePage) {
  const std::filesystem::path path = dir / std::filesystem::path(u8"trace \u00e9\u65e5\u672c.bin");
  core_tracelog_start(path, true, false);
  ASSERT_TRUE(core_tracelog_active());
  core_tracelog_write_binary(0x80001000, 0x24010001);
  core_tracelog_stop();
  EXPECT_EQ(read_file(path).size(), 16u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TraceLog, AFailedOpenIsReportedAndLeavesTheLogStopped) {
  core_tracelog_start(dir / "no such folder" / "trace.log", true, false);
  EXPECT_FALSE(core_tracelog_active());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("trace log"), std::string::npos);
  // Runs afterwards write nothing anywhere and work as usual.
  const MachineResult m = run_engine(0, 0x80001000, [] { put_rdram(0x1000, {addiu(1, 0, 9), BREAK}); });
  EXPECT_EQ(m.regs[1], 9);
}

TEST_F(TraceLog, StartAndStopWaitForTheEngineAndRebuildDecodedPages) {
  constexpr uint32_t PAGE = 0x80002000;
  put_rdram(0x2000, {addiu(1, 1, 1), addiu(1, 1, 1), addiu(1, 1, 1), jump(PAGE), asm_::NOP});
  start_cached_at(PAGE);
  step();
  ASSERT_EQ(record(PAGE).body, ADDIU);

  const auto path = dir / "late.bin";
  r4300_requests_open();  // the engine runs: the start waits for its next safe point
  core_tracelog_start(path, true, false);
  EXPECT_FALSE(core_tracelog_active());
  step();
  r4300_service_requests();
  EXPECT_TRUE(core_tracelog_active());
  EXPECT_EQ(invalid_pages[PAGE >> 12], 1);  // every page is rebuilt with the hook at its next entry
  step();  // addiu, not traced: its record was decoded before the start
  step();  // the jump back (and its slot) enters the page again: prepared again
  EXPECT_EQ(record(PAGE).body, core_not_compiled);
  step();  // rebuilt with the hook, which traces and then runs the saved body
  EXPECT_EQ(record(PAGE).body, core_tracelog_hook_cached);
  EXPECT_EQ(record(PAGE).traced_body, ADDIU);
  EXPECT_EQ(gpr[1], 4);
  core_tracelog_stop();
  EXPECT_TRUE(core_tracelog_active());
  r4300_requests_close();  // the engine ends: the queued stop runs
  EXPECT_FALSE(core_tracelog_active());
  // The record of the word at PAGE: address, word, no source values (rs r0... here rs is at).
  const std::string bin = read_file(path);
  ASSERT_EQ(bin.size(), 16u);
  uint32_t fields[4];
  std::memcpy(fields, bin.data(), 16);
  EXPECT_EQ(fields[0], PAGE);
  EXPECT_EQ(fields[1], addiu(1, 1, 1));
  EXPECT_EQ(fields[2], 3u);  // at before the instruction
  EXPECT_EQ(fields[3], 0u);
}

TEST(TraceLogRuns, ALogLeftRunningHasEveryRecordOnDiskWhenTheRunEnds) {
  const auto rom = test_paths::data_dir() / "roms" / "hello.z64";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  const auto path = test_paths::scratch_dir("trace_log_run") / "run.bin";
  headless::init();
  headless::ctx().core_tracelog_start(path, true, false);
  headless::RunOptions o;
  o.rom = rom;
  o.core_type = 0;
  o.vis = 5;
  const headless::RunResult r = headless::run(o);
  EXPECT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_TRUE(headless::ctx().core_tracelog_active());
  const auto size = std::filesystem::file_size(path);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(size % 16, 0u);
  headless::ctx().core_tracelog_stop();
  EXPECT_FALSE(headless::ctx().core_tracelog_active());
  EXPECT_EQ(std::filesystem::file_size(path), size);  // nothing was left in the buffer
}

}  // namespace
