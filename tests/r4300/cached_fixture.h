// Machines for the cached interpreter's tests: the CPU fixture with the engine switched to the cached
// interpreter, and runs of one program under both interpreters for differential checks.
#pragma once

#include <array>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "core/r4300/blocks.h"
#include "core/r4300/bodies.h"
#include "core/r4300/cached_interp.h"
#include "core/r4300/tracelog.h"
#include "core/r4300/x64/gen.h"
#include "core/tlb/tlb.h"
#include "cpu_fixture.h"

namespace asm_ {
inline uint32_t r_(unsigned funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa = 0) { return r(funct, rs, rt, rd, sa); }
inline uint32_t jr(unsigned rs) { return r(8, rs, 0, 0); }
inline uint32_t jalr(unsigned rd, unsigned rs) { return r(9, rs, 0, rd); }
inline uint32_t addu(unsigned rd, unsigned rs, unsigned rt) { return r(33, rs, rt, rd); }
inline uint32_t jump(uint32_t target) { return j(2, target); }
inline uint32_t jal(uint32_t target) { return j(3, target); }
inline uint32_t sb(unsigned rt, unsigned base, int32_t off) { return i(40, base, rt, off); }
inline uint32_t sd(unsigned rt, unsigned base, int32_t off) { return i(63, base, rt, off); }
inline uint32_t ld(unsigned rt, unsigned base, int32_t off) { return i(55, base, rt, off); }
constexpr uint32_t TLBWI = 0x42000002;
constexpr uint32_t TEQ_ZERO = 0x00000034;  // teq r0, r0: always traps
}  // namespace asm_

namespace asm_ {
// Generated programs (at `code`, calling a subroutine that the caller puts at code + 0x1F00): random ALU, shift, multiply and divide, loads and stores (partial ones too), forward
// branches of every kind with random delay slots, a counted loop and a subroutine call.
inline std::vector<uint32_t> generated_program(uint32_t seed, uint32_t code = 0x80001000) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const unsigned dests[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 24};
  auto dest = [&] { return dests[pick(std::size(dests))]; };
  auto src = [&] { return pick(25); };
  auto alu = [&]() -> uint32_t {
    switch (pick(14)) {
      case 0: return addiu(dest(), src(), static_cast<int32_t>(pick(65536)) - 32768);
      case 1: return i(12 + pick(3), src(), dest(), static_cast<int32_t>(pick(65536)));  // andi ori xori
      case 2: return i(10 + pick(2), src(), dest(), static_cast<int32_t>(pick(65536)));  // slti sltiu
      case 3: return lui(dest(), static_cast<int32_t>(pick(65536)));
      case 4: {
        static const unsigned f[] = {32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 44, 45, 46, 47, 4, 6, 7, 20, 22, 23};
        return r(f[pick(std::size(f))], src(), src(), dest());
      }
      case 5: {
        static const unsigned f[] = {0, 2, 3, 56, 58, 59, 60, 62, 63};
        return r(f[pick(std::size(f))], 0, src(), dest(), pick(32));
      }
      case 6: return r(24 + pick(8), src(), src(), 0);  // mult ... ddivu
      case 7: return r(pick(2) ? 16 : 18, 0, 0, dest());  // mfhi mflo
      case 8: case 9: {
        static const unsigned loads[] = {32, 33, 35, 36, 37, 39, 55, 34, 38, 26, 27};
        return i(loads[pick(std::size(loads))], 16, dest(), static_cast<int32_t>(pick(0x3F0) & ~7u) + pick(8));
      }
      case 10: case 11: {
        static const unsigned stores[] = {40, 41, 43, 63, 42, 46, 44, 45};
        return i(stores[pick(std::size(stores))], 16, src(), static_cast<int32_t>(pick(0x3F0) & ~7u) + pick(8));
      }
      case 12: return r(17 + 2 * pick(2), src(), 0, 0);  // mthi mtlo
      default: return i(25, src(), dest(), static_cast<int32_t>(pick(65536)) - 32768);  // daddiu
    }
  };
  std::vector<uint32_t> p = {lui(16, 0x8010), addiu(17, 0, 3)};
  for (unsigned k = 1; k <= 15; k++) {
    p.push_back(lui(k, static_cast<int32_t>(pick(65536))));
    p.push_back(ori(k, k, static_cast<int32_t>(pick(65536))));
  }
  const size_t loop_start = p.size();
  for (int block = 0; block < 24; block++) {
    for (uint32_t n = 1 + pick(6); n > 0; n--) p.push_back(alu());
    const uint32_t skip = 1 + pick(4);
    switch (pick(4)) {
      case 0: p.push_back(i(4 + pick(4), src(), src(), static_cast<int32_t>(skip))); break;       // beq..bgtz
      case 1: p.push_back(i(20 + pick(4), src(), src(), static_cast<int32_t>(skip))); break;      // likely
      case 2: p.push_back(regimm(pick(4), src(), static_cast<int32_t>(skip))); break;            // bltz..bgezl
      default: p.push_back(regimm(16 + pick(4), src(), static_cast<int32_t>(skip))); break;     // linking
    }
    p.push_back(alu());  // the delay slot
    for (uint32_t n = 1; n < skip; n++) p.push_back(alu());
  }
  // The counted loop back to the start, then a call and the end.
  const int32_t back = static_cast<int32_t>(loop_start) - static_cast<int32_t>(p.size() + 2);
  p.push_back(addiu(17, 17, -1));
  p.push_back(bne(17, 0, back));
  p.push_back(alu());
  p.push_back(jal(code + 0x1F00));
  p.push_back(alu());
  p.push_back(BREAK);
  return p;
}

}  // namespace asm_

// Everything an engine leaves that a program can observe.
struct MachineResult {
  std::array<int64_t, 32> regs{};
  int64_t hi_value = 0, lo_value = 0;
  uint32_t count = 0, status = 0, cause = 0, epc = 0, fcr31_value = 0, final_address = 0;
  std::array<uint64_t, 32> fprs{};
  std::vector<uint32_t> data;  // RDRAM words of the program's data area
  std::vector<std::string> dialogs;

  bool operator==(const MachineResult& o) const {
    return regs == o.regs && hi_value == o.hi_value && lo_value == o.lo_value && count == o.count &&
           status == o.status && cause == o.cause && epc == o.epc && fcr31_value == o.fcr31_value &&
           final_address == o.final_address && fprs == o.fprs && data == o.data;
  }
};

class CachedMachine : public CpuMachine {
 protected:
  static constexpr uint32_t DATA_OFFSET = 0x100000;  // the programs' data area in RDRAM
  static constexpr uint32_t DATA_WORDS = 256;

  void SetUp() override {
    CpuMachine::SetUp();
    pure_interpreter_on = 0;
    quiet_events();
    std::memset(gpr, 0, sizeof gpr);
  }
  void TearDown() override {
    core_tracelog_stop();
    release_blocks();
    CpuMachine::TearDown();
  }

  // The boot stub: jump from 0xA4000040 to `target` through t9 (JR).
  static std::vector<uint32_t> jump_to(uint32_t target) {
    using namespace asm_;
    return {lui(25, static_cast<int32_t>(target >> 16)), ori(25, 25, static_cast<int32_t>(target & 0xFFFF)),
            jr(25), asm_::NOP};
  }

  // One run of `engine` (0 cached, 1 recompiler, 2 pure) on a fresh machine: `setup` places code and data, the boot
  // stub jumps to `entry`, and the run ends at the first BREAK (or any other stop).
  template <class Setup>
  MachineResult run_engine(int engine, uint32_t entry, Setup setup) {
    memory_init();
    machine_reset_cpu(2, false);
    quiet_events();
    std::memset(gpr, 0, sizeof gpr);
    core_Status = 0x34000000;
    dialogs.clear();
    put_dmem(0x40, jump_to(entry));
    setup();
    r4300_fault_stop = 0;
    stop_requested = 0;
    last_addr = 0xA4000040;
    MachineResult out;
    if (engine == 2) {
      pure_interpreter_on = 1;
      PC = pure_interp_record();
      pure_interp_run();
      out.final_address = pure_address;
      pure_interpreter_on = 0;
    } else if (engine == 1) {
      pure_interpreter_on = 0;
      EXPECT_TRUE(recomp_run());
      out.final_address = static_cast<uint32_t>(PC->addr);
    } else {
      pure_interpreter_on = 0;
      cached_interp_run();
      out.final_address = static_cast<uint32_t>(PC->addr);
      release_blocks();
    }
    for (int k = 0; k < 32; k++) out.regs[k] = gpr[k];
    out.hi_value = hi;
    out.lo_value = lo;
    out.count = core_Count;
    out.status = core_Status;
    out.cause = core_Cause;
    out.epc = core_EPC;
    out.fcr31_value = fcr31;
    for (int k = 0; k < 32; k++) out.fprs[k] = fpr[k];
    out.data.assign(rdram + DATA_OFFSET / 4, rdram + DATA_OFFSET / 4 + DATA_WORDS);
    out.dialogs = dialogs;
    return out;
  }

  static void release_blocks() {
    for (size_t page = 0; page < CORE_PAGE_COUNT; page++) {
      CoreBlockRecord* b = block_table[page];
      if (b == nullptr) continue;
      delete[] b->records;
      delete b;
      block_table[page] = nullptr;
    }
  }

  // Single steps of the cached engine, for tests that look at records between instructions.
  void start_cached_at(uint32_t address) {
    release_blocks();
    cached_interp_start_state();
    enter(address);
    last_addr = address;
  }
  // Continues at `address` as a jump does, keeping every block.
  static void enter(uint32_t address) {
    jump_request_address = address;
    core_jump_to_address();
  }
  static void step() {
    PC->body();
    state_loaded_at_vector = 0;
  }
  static CoreInstrRecord& record(uint32_t address) {
    CoreBlockRecord* b = block_table[address >> 12];
    return b->records[(address >> 2) & 0x3FF];
  }
  static CoreInstrRecord& record_of(uint32_t page, uint32_t k) { return block_table[page >> 12]->records[k]; }
};

inline void PrintTo(const MachineResult& r, std::ostream* os) {
  *os << "final " << std::hex << r.final_address << " count " << r.count << " cause " << r.cause << " epc "
      << r.epc << " regs";
  for (int k = 0; k < 32; k++) *os << ' ' << k << '=' << r.regs[k];
  *os << " dialogs " << r.dialogs.size();
}
