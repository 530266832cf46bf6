// The three CPU engines side by side: the pure interpreter (core type 2), the cached interpreter (0) and
// the recompiler (1), in emulated instructions per second, on two loops in RDRAM: an integer loop (ALU,
// shifts, a load, a store and a branch per pass) and a mixed integer/FPU loop (a move to COP1, a
// conversion, single-precision add and multiply, double add, and integer work). Each figure is the best
// of three runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/blocks.h"
#include "core/r4300/cached_interp.h"
#include "core/r4300/machine_start.h"
#include "core/r4300/pure_interp.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/gen.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {
uint32_t enc_i(unsigned op, unsigned rs, unsigned rt, int32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(imm) & 0xFFFF);
}
uint32_t enc_r(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// COP1 arithmetic: fmt 16 = S, 17 = D, 20 = W.
uint32_t enc_f(unsigned fmt, unsigned ft, unsigned fs, unsigned fd, unsigned funct) {
  return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
uint32_t enc_mtc1(unsigned rt, unsigned fs) { return (17u << 26) | (4u << 21) | (rt << 16) | (fs << 11); }

struct Loop {
  const char* name;
  std::vector<uint32_t> words;  // ends with the delay slot of the loop's branch
};

Loop integer_loop() {
  return {"integer loop",
          {
              enc_i(9, 8, 8, 1),      // addiu t0, t0, 1
              enc_r(38, 9, 8, 9),     // xor   t1, t1, t0
              enc_r(0, 0, 8, 10, 3),  // sll   t2, t0, 3
              enc_r(33, 11, 10, 11),  // addu  t3, t3, t2
              enc_r(42, 8, 13, 12),   // slt   t4, t0, t5
              enc_i(35, 16, 14, 0),   // lw    t6, 0(s0)
              enc_i(43, 16, 14, 4),   // sw    t6, 4(s0)
              enc_i(5, 12, 0, -8),    // bne   t4, zero, loop
              0,                      // nop
          }};
}

Loop mixed_loop() {
  return {"mixed integer/FPU loop",
          {
              enc_i(9, 8, 8, 1),            // addiu   t0, t0, 1
              enc_mtc1(8, 0),               // mtc1    t0, f0
              enc_f(20, 0, 0, 2, 0x20),     // cvt.s.w f2, f0
              enc_f(16, 2, 4, 4, 0x00),     // add.s   f4, f4, f2
              enc_f(16, 2, 2, 6, 0x02),     // mul.s   f6, f2, f2
              enc_f(17, 10, 8, 8, 0x00),    // add.d   f8, f8, f10
              enc_r(33, 11, 8, 11),         // addu    t3, t3, t0
              enc_r(42, 8, 13, 12),         // slt     t4, t0, t5
              enc_i(5, 12, 0, -9),          // bne     t4, zero, loop
              0,                            // nop
          }};
}

// One run of `engine` over `iterations` passes of `loop`; returns instructions per second.
double run(int engine, const Loop& loop, uint32_t iterations) {
  memory_init();
  machine_reset_cpu(2, false);
  init_interrupt();
  while (event_queue_length() > 0) remove_interrupt_event();
  add_interrupt_event(SPECIAL_INT, 0x7FFFFFF0);

  const std::vector<uint32_t> stub = {enc_i(15, 0, 25, 0x8000), enc_i(13, 25, 25, 0x1000), enc_r(8, 25, 0, 0), 0};
  for (size_t k = 0; k < stub.size(); k++) SP_DMEM[0x40 / 4 + k] = stub[k];
  std::vector<uint32_t> words = loop.words;
  words.push_back(0x0000000D);  // break: ends the run
  for (size_t k = 0; k < words.size(); k++) rdram[0x1000 / 4 + k] = words[k];
  std::memset(gpr, 0, sizeof gpr);
  std::memset(fpr, 0, sizeof fpr);
  gpr[13] = iterations;
  gpr[16] = static_cast<int32_t>(0x80002000);
  core_Status |= CP0_STATUS_CU1 | CP0_STATUS_FR;
  r4300_fault_stop = 0;
  last_addr = 0xA4000040;

  const auto t0 = std::chrono::steady_clock::now();
  if (engine == 2) {
    pure_interpreter_on = 1;
    pure_interp_run();
    pure_interpreter_on = 0;
  } else if (engine == 0) {
    cached_interp_run();
    blocks_free_all();
  } else if (!recomp_run()) {
    std::printf("engine 1: no executable memory\n");
    std::exit(1);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (gpr[8] != static_cast<int64_t>(iterations)) {
    std::printf("engine %d: wrong result on the %s\n", engine, loop.name);
    std::exit(1);
  }
  return (double(iterations) * double(loop.words.size()) + 4) / seconds;
}

// The loop page's code after a recompiler run, for reading the code generated per instruction: the
// native offsets of the loop's records on standard output, the code buffer into `path`.
const char* dump_path;
size_t dump_words;
uint32_t dump_page = 0x80001000u;
void dump_loop_code() {
  const CoreBlockRecord* b = block_table[dump_page >> 12];
  if (!b || !b->records || !b->code) return;
  for (size_t k = 0; k <= dump_words; k++)
    std::printf("record %zu (0x%08X): native offset %lld, register map %d\n", k, dump_page + unsigned(k) * 4,
                static_cast<long long>(b->records[k].native_offset), b->records[k].needs_register_map);
  std::printf("code length %d at %p\n", b->code_length, static_cast<const void*>(b->code));
  if (FILE* f = std::fopen(dump_path, "wb")) {
    std::fwrite(b->code, 1, static_cast<size_t>(b->code_length), f);
    std::fclose(f);
  }
}

double best_of_three(int engine, const Loop& loop, uint32_t iterations) {
  double best = 0;
  for (int k = 0; k < 3; k++) best = std::max(best, run(engine, loop, iterations));
  return best;
}
}  // namespace

int main(int argc, char** argv) {
  const uint32_t iterations = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 11'000'000;
  // "recompiler" as the second argument runs only engine 1 on the loops, once each (for profiling);
  // a third argument "integer" or "mixed" keeps only that loop. "dump" instead of "recompiler", with the
  // loop and a file name, writes the loop page's generated code to that file (objdump -b binary).
  const bool dump = argc > 4 && std::strcmp(argv[2], "dump") == 0;
  if (dump) {
    dump_path = argv[4];
    recomp_run_end_hook = dump_loop_code;
  }
  if (argc > 2 && (std::strcmp(argv[2], "recompiler") == 0 || dump)) {
    Config config;
    CoreParams params;
    params.config = &config;
    g_core = &params;
    const char* only = argc > 3 ? argv[3] : "";
    for (const Loop& loop : {integer_loop(), mixed_loop()}) {
      if ((std::strcmp(only, "integer") == 0 && loop.name[0] != 'i') ||
          (std::strcmp(only, "mixed") == 0 && loop.name[0] != 'm'))
        continue;
      dump_words = loop.words.size();
      std::printf("%s: %.1f M instructions/s\n", loop.name, run(1, loop, iterations) / 1e6);
    }
    return 0;
  }
  Config config;
  CoreParams params;
  params.config = &config;
  g_core = &params;
  // "demo" as the second argument runs only the demo ROM, once, for the first argument's number of VIs
  // (for profiling); a third argument then names a file for the generated code of its first page.
  const bool demo_only = argc > 2 && std::strcmp(argv[2], "demo") == 0;
  if (demo_only && argc > 3) {
    dump_path = argv[3];
    dump_page = 0x80000000u;
    dump_words = 0;
    recomp_run_end_hook = dump_loop_code;
  }
  for (const Loop& loop : {integer_loop(), mixed_loop()}) {
    if (demo_only) break;
    const double pure = best_of_three(2, loop, iterations);
    const double cached = best_of_three(0, loop, iterations);
    const double recomp = best_of_three(1, loop, iterations);
    std::printf("%s, %u passes (%.0f instructions):\n", loop.name, iterations,
                double(iterations) * double(loop.words.size()) + 4);
    std::printf("  engine 2 (pure interpreter):   %8.1f M instructions/s\n", pure / 1e6);
    std::printf("  engine 0 (cached interpreter): %8.1f M instructions/s (%.1fx)\n", cached / 1e6, cached / pure);
    std::printf("  engine 1 (recompiler):         %8.1f M instructions/s (%.1fx)\n", recomp / 1e6, recomp / pure);
  }

  // The demo ROM on engine 1 through the headless host (no plugins, fastest speed mode): VIs per second
  // from the first VI to the last of the run, best of three.
  const auto demo = test_paths::data_dir() / "roms" / "demo.z64";
  const uint64_t demo_vis = demo_only && argc > 1 ? std::max<uint64_t>(2, iterations) : 3000;
  double best_vis = 0;
  for (int k = 0; k < (demo_only ? 1 : 3); k++) {
    headless::RunOptions o;
    o.rom = demo;
    o.core_type = 1;
    o.vis = demo_vis;
    o.timeout_ms = 120'000;
    std::chrono::steady_clock::time_point first{};
    headless::init();
    const auto vi = headless::params().callbacks.vi;
    headless::params().callbacks.vi = [&, vi](bool b) {
      if (first == std::chrono::steady_clock::time_point{}) first = std::chrono::steady_clock::now();
      vi(b);
    };
    std::chrono::steady_clock::time_point last{};
    const headless::RunResult r = headless::run(o, [&] { last = std::chrono::steady_clock::now(); });
    headless::params().callbacks.vi = vi;
    if (r.reason != headless::StopReason::reached) {
      std::printf("demo ROM: the run did not reach %llu VIs\n", static_cast<unsigned long long>(demo_vis));
      return 1;
    }
    best_vis = std::max(best_vis, double(demo_vis - 1) / std::chrono::duration<double>(last - first).count());
  }
  std::printf("demo ROM, engine 1, no plugins: %.0f VI/s (best of %s of %llu VIs)\n", best_vis,
              demo_only ? "one run" : "three runs",
              static_cast<unsigned long long>(demo_vis));
  return 0;
}
