// The CPU engines side by side on the integer loop of r4300_pure_bench (ALU, shifts, a load, a store and a
// branch per iteration, in RDRAM): emulated instructions per second of the pure interpreter (core type 2)
// and the cached interpreter (core type 0).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/cached_interp.h"
#include "core/r4300/machine_start.h"
#include "core/r4300/pure_interp.h"
#include "core/r4300/r4300.h"

namespace {
uint32_t enc_i(unsigned op, unsigned rs, unsigned rt, int32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(imm) & 0xFFFF);
}
uint32_t enc_r(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}

void release_blocks() {
  for (CoreBlockRecord*& b : block_table) {
    if (b == nullptr) continue;
    delete[] b->records;
    delete b;
    b = nullptr;
  }
}

// One run of `engine` over `iterations` loop passes; returns instructions per second.
double run(int engine, uint32_t iterations) {
  memory_init();
  machine_reset_cpu(2, false);
  init_interrupt();
  while (event_queue_length() > 0) remove_interrupt_event();
  add_interrupt_event(SPECIAL_INT, 0x7FFFFFF0);

  const std::vector<uint32_t> stub = {enc_i(15, 0, 25, 0x8000), enc_i(13, 25, 25, 0x1000), enc_r(8, 25, 0, 0), 0};
  for (size_t k = 0; k < stub.size(); k++) SP_DMEM[0x40 / 4 + k] = stub[k];
  const std::vector<uint32_t> loop = {
      enc_i(9, 8, 8, 1),      // addiu t0, t0, 1
      enc_r(38, 9, 8, 9),     // xor   t1, t1, t0
      enc_r(0, 0, 8, 10, 3),  // sll   t2, t0, 3
      enc_r(33, 11, 10, 11),  // addu  t3, t3, t2
      enc_r(42, 8, 13, 12),   // slt   t4, t0, t5
      enc_i(35, 16, 14, 0),   // lw    t6, 0(s0)
      enc_i(43, 16, 14, 4),   // sw    t6, 4(s0)
      enc_i(5, 12, 0, -8),    // bne   t4, zero, loop
      0,                      // nop
      0x0000000D,             // break: ends the run
  };
  for (size_t k = 0; k < loop.size(); k++) rdram[0x1000 / 4 + k] = loop[k];
  std::memset(gpr, 0, sizeof gpr);
  gpr[13] = iterations;
  gpr[16] = static_cast<int32_t>(0x80002000);
  r4300_fault_stop = 0;
  last_addr = 0xA4000040;

  const auto t0 = std::chrono::steady_clock::now();
  if (engine == 2) {
    pure_interpreter_on = 1;
    pure_interp_run();
    pure_interpreter_on = 0;
  } else {
    cached_interp_run();
    release_blocks();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (gpr[8] != static_cast<int64_t>(iterations)) {
    std::printf("engine %d: wrong result\n", engine);
    std::exit(1);
  }
  return (double(iterations) * 9 + 4) / seconds;
}
}  // namespace

int main(int argc, char** argv) {
  const uint32_t iterations = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 20'000'000;
  Config config;
  CoreParams params;
  params.config = &config;
  g_core = &params;
  const double pure = run(2, iterations);
  const double cached = run(0, iterations);
  std::printf("integer loop, %u iterations (%.0f instructions):\n", iterations, double(iterations) * 9 + 4);
  std::printf("  engine 2 (pure interpreter):   %7.1f M instructions/s\n", pure / 1e6);
  std::printf("  engine 0 (cached interpreter): %7.1f M instructions/s (%.1fx)\n", cached / 1e6, cached / pure);
  return 0;
}
