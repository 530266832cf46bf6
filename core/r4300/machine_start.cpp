#include "core/r4300/machine_start.h"

#include <cfenv>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/cached_interp.h"
#include "core/r4300/ops_cop1.h"
#include "core/r4300/pure_interp.h"
#include "core/r4300/r4300_requests.h"
#include "core/r4300/tracelog.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "core/rom.h"
#include "core/run_control.h"
#include "core/tlb/tlb.h"

namespace {

constexpr uint32_t BOOT_ADDRESS = 0xA4000040;
constexpr uint32_t BOOT_CODE_OFFSET = 0x40;
// ROM bytes 0x40-0xFFB reach DMEM; the DMEM word at 0xFFC keeps the zero of memory initialisation.
constexpr uint32_t BOOT_CODE_BYTES = 0xFBC;

constexpr int32_t ENGINE_CACHED = 0;
constexpr int32_t ENGINE_RECOMPILER = 1;
constexpr int32_t ENGINE_PURE = 2;

int cic_type = 2;

// Post-boot values are given as 32-bit words and stored sign-extended, like every 32-bit value the CPU
// holds in a 64-bit register.
void set_gpr(int n, uint32_t v) { gpr[n] = static_cast<int32_t>(v); }

struct CicSum {
  uint64_t sum;
  int cic;
};
constexpr CicSum CIC_SUMS[] = {{0xCFFB631223, 1}, {0xD0027FDF31, 1}, {0xD6497E414B, 3},
                               {0xD6D5BE5580, 6}, {0x11A49F60E96, 5}};

// a1, t6, t8 and SP IMEM word 1 by video system and chip; `keep` marks the values left unchanged.
struct VideoRow {
  int cic;
  bool keep_a1_t6;
  uint32_t a1, t6, t8, imem1;
};
constexpr VideoRow PAL_ROWS[] = {{1, true, 0, 0, 0, 0},
                                 {2, false, 0xC0F1D859, 0x2DE108EA, 0, 0},
                                 {3, false, 0xD4646273, 0x1AF99984, 0, 0},
                                 {5, false, 0xDECAAAD1, 0x0CF85C13, 2, 0xBDA807FC},
                                 {6, false, 0xB04DC903, 0x1AF99984, 2, 0}};
constexpr VideoRow NTSC_ROWS[] = {{1, true, 0, 0, 3, 0},
                                  {2, false, 0xC95973D5, 0x2449A366, 3, 0},
                                  {3, false, 0x95315A28, 0x5BACA1DF, 3, 0},
                                  {5, false, 0x5493FB9A, 0xC2C20384, 3, 0x8DA807FC},
                                  {6, false, 0xE067221F, 0x5CD2B70F, 3, 0}};

// at, v0, v1, a0, t4, t5, t7, s6, t9 by chip.
struct ChipRow {
  int cic;
  uint32_t at, v0, v1, a0, t4, t5, t7, s6, t9;
};
constexpr ChipRow CHIP_ROWS[] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0},
    {2, 1, 0x0EBDA536, 0x0EBDA536, 0xA536, 0xED10D0B3, 0x1402A4CC, 0x3103E121, 0x3F, 0x9DEBB54F},
    {3, 1, 0x49A5EE96, 0x49A5EE96, 0xEE96, 0xCE9DFBF7, 0xCE9DFBF7, 0x18B63D28, 0x78, 0x825B21C9},
    {5, 0, 0xF58B0FBF, 0xF58B0FBF, 0x0FBF, 0x9651F81E, 0x2D42AAC5, 0x56584D60, 0x91, 0xCDCE565F},
    {6, 0, 0xA95930A4, 0xA95930A4, 0x30A4, 0xBCB59510, 0xBCB59510, 0x7A3C07F4, 0x85, 0x465E3F72}};

// SP IMEM words 0 and 2-7 for CIC 6105 (word 1 depends on the video system).
constexpr uint32_t CIC5_IMEM[8] = {0x3C0DBFC0, 0, 0x25AD07C0, 0x31080080,
                                   0x5500FFFC, 0x3C0DBFC0, 0x8DA80024, 0x3C0BB000};

void load_boot_code() {
  if (rom == nullptr || rom_buffer_size <= BOOT_CODE_OFFSET) return;
  const uint64_t n = std::min<uint64_t>(BOOT_CODE_BYTES, rom_buffer_size - BOOT_CODE_OFFSET);
  std::memcpy(reinterpret_cast<uint8_t*>(SP_DMEM) + BOOT_CODE_OFFSET, rom + BOOT_CODE_OFFSET, n);
}

// Waits for the close that a critical stop has asked for, so that a run ends only on a stop request.
void wait_for_stop() {
  while (stop_requested.load(std::memory_order_relaxed) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void release_engine() {
  for (size_t page = 0; page < CORE_PAGE_COUNT; page++) {
    CoreBlockRecord* b = block_table[page];
    if (b == nullptr) continue;
    delete[] b->records;
    delete b;
    block_table[page] = nullptr;
  }
}

}  // namespace

int machine_detect_cic(const uint32_t* dmem) {
  uint64_t sum = 0;
  for (uint32_t off = 0x40; off < 0x1000; off += 4) sum += dmem[off / 4];
  for (const CicSum& c : CIC_SUMS)
    if (c.sum == sum) return c.cic;
  return 2;
}

bool machine_country_is_pal(uint8_t country) {
  switch (country) {
    case 'D': case 'F': case 'I': case 'P': case 'S': case 'U': case 'X': case 'Y':
      return true;
    default:
      return false;
  }
}

void machine_reset_cpu(int cic, bool pal) {
  in_delay_slot = 0;
  exception_resume_address = 0;
  state_loaded_at_vector = 0;
  std::memset(gpr, 0, sizeof gpr);
  std::memset(cop0, 0, sizeof cop0);
  std::memset(fpr, 0, sizeof fpr);
  r4300_set_fpr_views(true);
  tlb_reset();
  ll_bit = 0;
  hi = 0;
  lo = 0;
  fcr0 = 0x511;
  fcr31 = 0;
  // The emulated rounding mode is FCR31's RM field in the form the conversions use: cleared with it, or
  // a run from reset would round the previous run's way until the game's first CTC1.
  fpu_rounding_mode = FE_TONEAREST;

  set_gpr(6, 0xA4001F0C);
  set_gpr(7, 0xA4001F08);
  set_gpr(8, 0x000000C0);
  set_gpr(10, 0x00000040);
  set_gpr(11, 0xA4000040);
  set_gpr(29, 0xA4001FF0);
  cop0[CP0_RANDOM] = 0x1F;
  cop0[CP0_CONTEXT] = 0x007FFFF0;
  cop0[CP0_BADVADDR] = 0xFFFFFFFF;
  cop0[CP0_COUNT] = 0x5000;
  cop0[CP0_STATUS] = 0x34000000;
  cop0[CP0_CAUSE] = 0x0000005C;
  cop0[CP0_EPC] = 0xFFFFFFFF;
  cop0[CP0_PREVID] = 0x00000B00;
  cop0[CP0_CONFIG] = 0x0006E463;
  cop0[CP0_ERROREPC] = 0xFFFFFFFF;

  for (const VideoRow& r : pal ? PAL_ROWS : NTSC_ROWS) {
    if (r.cic != cic) continue;
    if (!r.keep_a1_t6) {
      set_gpr(5, r.a1);
      set_gpr(14, r.t6);
    }
    set_gpr(24, r.t8);
    if (r.imem1 != 0) SP_IMEM[1] = r.imem1;
  }
  if (pal) {
    set_gpr(23, 6);
    set_gpr(31, 0xA4001554);
  } else {
    set_gpr(20, 1);
    set_gpr(31, 0xA4001550);
  }
  for (const ChipRow& r : CHIP_ROWS) {
    if (r.cic != cic) continue;
    set_gpr(1, r.at);
    set_gpr(2, r.v0);
    set_gpr(3, r.v1);
    set_gpr(4, r.a0);
    set_gpr(12, r.t4);
    set_gpr(13, r.t5);
    set_gpr(15, r.t7);
    set_gpr(22, r.s6);
    set_gpr(25, r.t9);
  }
  if (cic == 5)
    for (int w = 0; w < 8; w++)
      if (w != 1) SP_IMEM[w] = CIC5_IMEM[w];
}

int32_t machine_engine_for(int32_t core_type) {
  if (core_type < ENGINE_CACHED || core_type > ENGINE_PURE) return ENGINE_RECOMPILER;
  return core_type;
}

int machine_cic_type() { return cic_type; }

bool core_is_c_eq_s_correct() {
  const CoreCfg& cfg = core_cfg();
  return cfg.core_type == ENGINE_RECOMPILER ? cfg.c_eq_s_nan_accurate != 0 : true;
}

namespace {
// The last critical stop's reason. recomp_stop abandons every frame between generated code and here
// without running destructors, so the text is copied out of the argument, whose memory is then given
// back: what is left behind owns none. (A move would hand the argument the previous reason's buffer.)
std::string critical_stop_reason;
}  // namespace

void r4300_critical_stop(std::string reason) {
  critical_stop_reason.assign(reason);
  std::string().swap(reason);
  // critical_stop reports once per run and sets r4300_fault_stop, which ends the engine before the
  // next instruction, so the faulting instruction is not met again while the close is on its way.
  critical_stop(critical_stop_reason);
  // Generated code has no loop test of its own: leave it now, the close is on its way.
  if (recomp_running) recomp_stop();
}

void r4300_run() {
  count_carry = 0;
  r4300_fault_stop = 0;
  core_log_info("starting r4300 core");

  load_boot_code();
  stop_requested.store(0, std::memory_order_relaxed);
  const int cic = machine_detect_cic(SP_DMEM);
  cic_type = cic;
  const bool pal = machine_country_is_pal(static_cast<uint8_t>(rom_header()->country_code & 0xFF));
  machine_reset_cpu(cic, pal);

  std::fesetround(FE_TONEAREST);
  last_addr = BOOT_ADDRESS;
  init_interrupt();

  pure_interpreter_on = 0;
  recompiler_on = 0;
  const int32_t configured = core_cfg().core_type;
  const int32_t engine = machine_engine_for(configured);
  r4300_core_selector = 0;
  r4300_requests_open();
  if (engine == ENGINE_RECOMPILER) {
    core_log_info("dynamic recompiler");
    if (!recomp_run()) {
      core_log_warn("[Core] the dynamic recompiler could not start; running the interpreter");
      cached_interp_run();
    }
  } else if (engine == ENGINE_CACHED) {
    core_log_info("interpreter");
    cached_interp_run();
  } else {
    if (engine != ENGINE_PURE)
      core_log_warn("[Core] core type {} selects an engine not available in this build; running the pure interpreter",
                    configured);
    pure_interpreter_on = 1;
    pure_interp_run();
  }
  if (r4300_fault_stop) wait_for_stop();
  r4300_requests_close();
  core_tracelog_flush();

  count_carry += core_Count;
  release_engine();
  pure_interpreter_on = 0;
  core_executing.store(false, std::memory_order_release);
  g_core->callbacks.core_executing_changed(false);
}
