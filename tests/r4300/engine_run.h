#pragma once
// One CPU test ROM run on one engine through the headless host, up to the ROM's "done" word: its result
// block, the dialogs the run raised and, when asked, its binary trace log. The engine tests compare such
// runs with each other and with the .expected files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "tests/r4300/rom_suite.h"
#include "tools/headless/headless_host.h"

namespace rom_suite {

struct EngineRun {
  headless::StopReason reason = headless::StopReason::start_failed;
  std::vector<uint32_t> block;
  std::vector<std::string> dialogs;
  std::string trace;  // the trace log's bytes, when `EngineRunOptions::trace` names a file
};

struct EngineRunOptions {
  bool float_report = false;   // answer the floating-point exception dialog (the FPU ROM raises it)
  bool compiled_jumps = true;  // the recompiler's native jumps and branches
  std::filesystem::path trace;
};

inline EngineRun run_engine(const std::filesystem::path& rom, int32_t engine, size_t words,
                            const EngineRunOptions& options = {}) {
  headless::init();
  headless::config().core.is_compiled_jump_enabled = options.compiled_jumps ? 1 : 0;
  headless::RunOptions o;
  o.rom = rom;
  o.core_type = engine;
  o.until_address = TEST_DONE;
  o.until_value = TEST_DONE_MAGIC;
  o.timeout_ms = 30'000;
  if (options.float_report) o.dialog_answers["CORE_DLG_FLOAT_EXCEPTION"] = 1;
  const size_t dialogs_before = headless::dialog_log().size();
  const bool tracing = !options.trace.empty();
  if (tracing) headless::ctx().core_tracelog_start(options.trace, true, false);
  EngineRun out;
  std::vector<uint8_t> bytes;
  const headless::RunResult r = headless::run(o, [&] {
    bytes = headless::rdram_bytes(TEST_RESULTS, uint32_t(words * 4));
    // Asked on the emulation thread: the log stops right after the instruction that ended at this VI, the
    // same instruction under every engine.
    if (tracing) headless::ctx().core_tracelog_stop();
  });
  headless::config().core.is_compiled_jump_enabled = 1;
  if (tracing) {
    headless::ctx().core_tracelog_stop();
    std::ifstream in(options.trace, std::ios::binary);
    out.trace.assign(std::istreambuf_iterator<char>(in), {});
  }
  out.reason = r.reason;
  for (size_t k = 0; k + 3 < bytes.size(); k += 4)
    out.block.push_back(uint32_t(bytes[k]) << 24 | uint32_t(bytes[k + 1]) << 16 |
                        uint32_t(bytes[k + 2]) << 8 | bytes[k + 3]);
  const std::vector<std::string> dialogs = headless::dialog_log();
  out.dialogs.assign(dialogs.begin() + static_cast<std::ptrdiff_t>(dialogs_before), dialogs.end());
  return out;
}

}  // namespace rom_suite
