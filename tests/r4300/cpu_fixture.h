// A machine for CPU tests: the core's records with recording services, the memory map built, the CPU
// in its post-boot state and the event queue reset. Programs are placed in SP DMEM at 0x40 (where the
// engine starts) or in RDRAM; a BREAK word ends a run (it stops the engine as unimplemented).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/machine_start.h"
#include "core/r4300/pure_interp.h"
#include "core/r4300/r4300.h"

namespace asm_ {
// Register numbers by their conventional names where tests read better with them.
constexpr unsigned zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, t3 = 11,
                   s0 = 16, s1 = 17, ra = 31;
inline uint32_t i(unsigned op, unsigned rs, unsigned rt, int32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(imm) & 0xFFFF);
}
inline uint32_t r(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
inline uint32_t regimm(unsigned rt, unsigned rs, int32_t off) { return i(1, rs, rt, off); }
inline uint32_t j(unsigned op, uint32_t target) { return (op << 26) | ((target >> 2) & 0x3FFFFFF); }
inline uint32_t cop0op(unsigned rs, unsigned rt, unsigned rd) { return (16u << 26) | (rs << 21) | (rt << 16) | (rd << 11); }
inline uint32_t mfc0(unsigned rt, unsigned rd) { return cop0op(0, rt, rd); }
inline uint32_t mtc0(unsigned rt, unsigned rd) { return cop0op(4, rt, rd); }
constexpr uint32_t ERET = 0x42000018;
constexpr uint32_t NOP = 0;
constexpr uint32_t BREAK = 0x0000000D;
constexpr uint32_t SYSCALL = 0x0000000C;
inline uint32_t addiu(unsigned rt, unsigned rs, int32_t imm) { return i(9, rs, rt, imm); }
inline uint32_t ori(unsigned rt, unsigned rs, int32_t imm) { return i(13, rs, rt, imm); }
inline uint32_t lui(unsigned rt, int32_t imm) { return i(15, 0, rt, imm); }
inline uint32_t beq(unsigned rs, unsigned rt, int32_t off) { return i(4, rs, rt, off); }
inline uint32_t bne(unsigned rs, unsigned rt, int32_t off) { return i(5, rs, rt, off); }
inline uint32_t lw(unsigned rt, unsigned base, int32_t off) { return i(35, base, rt, off); }
inline uint32_t sw(unsigned rt, unsigned base, int32_t off) { return i(43, base, rt, off); }
}  // namespace asm_

class CpuMachine : public ::testing::Test {
 protected:
  Config config;
  CoreParams params;
  std::vector<std::string> dialogs;
  std::vector<std::string> info_log;

  void SetUp() override {
    params.config = &config;
    params.show_dialog = [this](const char* text, const char*, CoreMessageTone) { dialogs.emplace_back(text); };
    params.log_info = [this](std::string_view s) { info_log.emplace_back(s); };
    params.log_error = [this](std::string_view s) { info_log.emplace_back(s); };
    // A close requested by a critical stop reaches the engine as a stop request.
    params.submit_task = [](const std::function<void()>&) { stop_requested = 1; };
    g_core = &params;
    memory_init();
    machine_reset_cpu(2, false);
    init_interrupt();
    r4300_fault_stop = 0;
    stop_requested = 0;
    pure_interpreter_on = 1;
    PC = pure_interp_record();
  }
  void TearDown() override {
    pure_interpreter_on = 0;
    g_core = nullptr;
  }

  // Keeps the next event far away, so that a test sees only what its program does.
  void quiet_events() {
    init_interrupt();
    while (event_queue_length() > 0) remove_interrupt_event();
    add_interrupt_event(SPECIAL_INT, 0x40000000);
  }

  static void put_dmem(uint32_t offset, const std::vector<uint32_t>& words) {
    for (size_t k = 0; k < words.size(); k++) SP_DMEM[offset / 4 + k] = words[k];
  }
  static void put_rdram(uint32_t offset, const std::vector<uint32_t>& words) {
    for (size_t k = 0; k < words.size(); k++) rdram[offset / 4 + k] = words[k];
  }
  // Runs the engine from 0xA4000040 on `program` until it stops (a BREAK at the end stops it).
  void run(const std::vector<uint32_t>& program) {
    put_dmem(0x40, program);
    stop_requested = 0;  // as the machine start leaves it
    r4300_fault_stop = 0;
    pure_interp_run();
  }
  bool stopped_with(const std::string& reason) const {
    for (const auto& d : dialogs)
      if (d.find(reason) != std::string::npos) return true;
    return false;
  }
};
