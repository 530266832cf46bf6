// The process's memory over 50 restarts of a ROM whose code outgrows a block's first code buffer under
// the recompiler (tests/roms/cpu/codegrow.s). Each run starts the ROM, runs it to its "done" word and
// closes it, as a reset closes and starts it; the figures after the first run and then every tenth
// should stay flat: the code buffers replaced by growth are released when the recompiler's run ends.
// On Linux the committed figure (VmSize) also counts address space the allocator reserves per thread
// in 64 MiB steps; the resident one is the figure to watch there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/r4300/x64/recomp_runtime.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

namespace {

// Committed and resident bytes of this process, in KiB.
struct Memory {
  long long virtual_kib = -1, resident_kib = -1;
};

Memory process_memory() {
  Memory m;
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS_EX c{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) {
    m.virtual_kib = static_cast<long long>(c.PrivateUsage / 1024);
    m.resident_kib = static_cast<long long>(c.WorkingSetSize / 1024);
  }
#else
  std::ifstream in("/proc/self/status");
  std::string key;
  long long value;
  while (in >> key) {
    if (key == "VmSize:" && in >> value) m.virtual_kib = value;
    else if (key == "VmRSS:" && in >> value) m.resident_kib = value;
    else in.ignore(1 << 12, '\n');
  }
#endif
  return m;
}

}  // namespace

int main() {
  const auto rom = test_paths::data_dir() / "roms" / "cpu_codegrow.z64";
  if (!std::filesystem::exists(rom)) {
    std::printf("%s is not built\n", rom.string().c_str());
    return 1;
  }
  headless::init();
  std::printf("run  committed KiB  resident KiB  queued buffers\n");
  Memory first;
  for (int run = 1; run <= 51; run++) {
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = 1;
    o.until_address = 0x000FFFFC;
    o.until_value = 0xD0D0D0D0;
    o.timeout_ms = 30'000;
    o.saves_dir = test_paths::scratch_dir("code-buffer-reset-bench");
    const headless::RunResult r = headless::run(o);
    if (r.reason != headless::StopReason::reached) {
      std::printf("run %d did not reach its done word\n", run);
      return 1;
    }
    const Memory m = process_memory();
    if (run == 1) first = m;
    if (run == 1 || (run - 1) % 10 == 0)
      std::printf("%3d  %13lld  %12lld  %14zu\n", run, m.virtual_kib, m.resident_kib, exec_mem_deferred_count());
    if (run == 51)
      std::printf("growth over the 50 runs after the first: %lld KiB committed, %lld KiB resident\n",
                  m.virtual_kib - first.virtual_kib, m.resident_kib - first.resident_kib);
  }
  return 0;
}
