// The pure interpreter: fetch, dispatch, the loop, delay slots, jumps and branches with their Count
// handling and idle-loop skipping. Instruction effects come from the shared semantics (ops_int.h,
// ops_cop0.h); what is engine-specific here is moving pure_address and the branch mechanics.
#include "core/r4300/pure_interp.h"

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/r4300/bodies.h"
#include "core/r4300/decoder.h"
#include "core/r4300/hooks.h"
#include "core/r4300/ops_cop0.h"
#include "core/r4300/ops_int.h"
#include "core/r4300/pure_interp_cop1.h"
#include "core/r4300/r4300.h"
#include "core/r4300/r4300_requests.h"
#include "core/rom.h"
#include "core/tlb/tlb.h"

namespace ops = r4300_ops;

namespace {

constexpr uint32_t BOOT_ADDRESS = 0xA4000040;
constexpr uint32_t FCR31_CONDITION = 0x00800000;

CoreInstrRecord scratch;

const CoreOperandsI& opi() { return PC->operands.i; }
const CoreOperandsR& opr() { return PC->operands.r; }

// ---- Fetch ------------------------------------------------------------------------------------------------
bool fetch_unmapped() {
  const uint32_t a = pure_address;
  uint32_t word;
  if ((a >= 0x80000000 && a < 0x80800000) || (a >= 0xA0000000 && a < 0xA0800000)) {
    // RDRAM, cached or not (the other engines run code from both windows).
    word = rdram[(a & 0x7FFFFF) >> 2];
  } else if ((a & 0xBFFFF000) == 0xA4000000) {
    word = SP_DMEM[(a & 0xFFC) >> 2];
  } else if (a >= 0xB0000001 && a <= 0xBFFFFFFF && rom != nullptr && (a & 0x0FFFFFFC) < rom_size &&
             uint64_t{a & 0x0FFFFFFC} + 4 <= rom_buffer_size) {
    // The loaded image is the limit: a fetch past it stops like any other unmapped fetch.
    word = mem_get32(rom, a & 0x0FFFFFFC);
  } else {
    r4300_critical_stop(fmt::format("Attempted to prefetch unmapped memory at {:#08x}", a));
    return false;
  }
  pure_opcode = word;
  core_decode_instruction(word);
  return true;
}

bool fetch_from_segment() {
  if (static_cast<int32_t>(pure_address) <= -0x40000001) return fetch_unmapped();
  // TLB-mapped segments: translate, fetch at the physical address, come back to the virtual one.
  for (int attempts = 0; attempts < 4; attempts++) {
    const uint32_t a = pure_address;
    if (static_cast<int32_t>(a) <= -0x40000001) return fetch_unmapped();
    const uint32_t physical = virtual_to_physical_address(a, 2);
    if (physical == 0) {
      if (pure_address == a) break;  // the miss did not move us anywhere: give up below
      continue;                      // the TLB exception moved pure_address to its vector
    }
    pure_address = physical;
    const bool ok = fetch_unmapped();
    pure_address = a;
    return ok;
  }
  r4300_critical_stop(fmt::format("Attempted to prefetch unmapped memory at {:#08x}", pure_address));
  return false;
}

// ---- Delay slots, epilogue, idle loops ------------------------------------------------------------------
void run_current() {
  pure_main_table[pure_opcode >> 26]();
  gpr[0] = 0;
}

void delay_slot() {
  pure_address += 4;
  in_delay_slot = 1;
  if (pure_interp_fetch()) run_current();
  core_update_count();
  in_delay_slot = 0;
}

void epilogue() {
  last_addr = pure_address;
  if (next_interrupt <= core_Count) gen_interrupt();
}

// An idle loop (a jump or branch to itself over a zero delay slot) skips Count to just before the next
// event. True when it did: the instruction then ends without moving, and runs again.
bool idle_skip(uint32_t own_address) {
  if (!check_nop(own_address + 4)) return false;
  core_update_count();
  const int32_t d = static_cast<int32_t>(next_interrupt - core_Count);
  if (d < 4) return false;
  core_Count += static_cast<uint32_t>(d) & 0x7FFFFFFC;
  return true;
}

uint32_t offset_step(int16_t off) { return static_cast<uint32_t>(static_cast<int32_t>(off) * 4 - 4); }

// A non-likely branch: the decision is taken after the delay slot, on the values saved before it.
void branch(int16_t off, bool idle_condition, bool (*decide)()) {
  const uint32_t a = pure_address;
  if (off == -1 && idle_condition && idle_skip(a)) return;
  delay_slot();
  if (decide()) pure_address += offset_step(off);
  epilogue();
}

// A likely branch decides before the delay slot, which runs only when taken.
void branch_likely(int16_t off, bool taken, bool count_not_taken) {
  const uint32_t a = pure_address;
  if (off == -1 && taken && idle_skip(a)) return;
  if (taken) {
    delay_slot();
    pure_address += offset_step(off);
  } else {
    pure_address = a + 8;
    if (count_not_taken) core_update_count();
  }
  epilogue();
}

int64_t saved_rs() { return static_cast<int64_t>(branch_rs_value); }
bool decide_eq() { return branch_rs_value == branch_rt_value && !state_loaded_at_vector; }
bool decide_ne() { return branch_rs_value != branch_rt_value; }
bool decide_lez() { return saved_rs() <= 0; }
bool decide_gtz() { return saved_rs() > 0; }
bool decide_ltz() { return saved_rs() < 0; }
bool decide_gez() { return saved_rs() >= 0; }
// BC1F and BC1T decide on the condition bit as it was before their delay slot (saved in branch_rs_value),
// as the console does: a compare in the slot does not change the branch.
bool decide_c1f() { return (branch_rs_value & FCR31_CONDITION) == 0; }
bool decide_c1t() { return (branch_rs_value & FCR31_CONDITION) != 0; }
void save_c1() { branch_rs_value = fcr31; }

void save_rs_rt() {
  branch_rs_value = static_cast<uint64_t>(*opi().rs);
  branch_rt_value = static_cast<uint64_t>(*opi().rt);
}
void save_rs() { branch_rs_value = static_cast<uint64_t>(*opi().rs); }

// The REGIMM linking branches: rs is saved before the link, so a branch on r31 itself decides on r31's
// value before the link (it runs like any other instead of standing still).
void save_rs_and_link() {
  save_rs();
  gpr[31] = ops::branch_link(pure_address);
}

// ---- Jumps -------------------------------------------------------------------------------------------
void p_J() {
  const uint32_t a = pure_address, target = ops::jump_target(a, PC->operands.j.inst_index);
  if (target == a && idle_skip(a)) return;
  delay_slot();
  pure_address = target;
  epilogue();
}
void p_JAL() {
  const uint32_t a = pure_address, target = ops::jump_target(a, PC->operands.j.inst_index);
  if (target == a && idle_skip(a)) return;
  delay_slot();
  if (exception_resume_address == 0) {
    gpr[31] = ops::sx32(pure_address);
    pure_address = target;
  }
  epilogue();
}
void p_JR() {
  jr_saved_target = ops::lo32(opi().rs);
  delay_slot();
  pure_address = jr_saved_target;
  epilogue();
}
void p_JALR() {
  jr_saved_target = ops::lo32(opr().rs);
  int64_t* const rd = opr().rd;
  delay_slot();
  if (exception_resume_address == 0) {
    *rd = ops::sx32(pure_address);
    pure_address = jr_saved_target;
  }
  epilogue();
}

// ---- Branches ---------------------------------------------------------------------------------------
void p_BEQ() { save_rs_rt(); branch(opi().immediate, branch_rs_value == branch_rt_value, decide_eq); }
void p_BNE() { save_rs_rt(); branch(opi().immediate, branch_rs_value != branch_rt_value, decide_ne); }
void p_BLEZ() { save_rs(); branch(opi().immediate, saved_rs() <= 0, decide_lez); }
// A BGTZ over itself waits for an event while it is taken, as every other branch does.
void p_BGTZ() { save_rs(); branch(opi().immediate, saved_rs() > 0, decide_gtz); }
void p_BEQL() { branch_likely(opi().immediate, *opi().rs == *opi().rt, true); }
void p_BNEL() { branch_likely(opi().immediate, *opi().rs != *opi().rt, true); }
void p_BLEZL() { branch_likely(opi().immediate, *opi().rs <= 0, true); }
void p_BGTZL() { branch_likely(opi().immediate, *opi().rs > 0, true); }

void p_BLTZ() { save_rs(); branch(opi().immediate, saved_rs() < 0, decide_ltz); }
void p_BGEZ() { save_rs(); branch(opi().immediate, saved_rs() >= 0, decide_gez); }
void p_BLTZL() { branch_likely(opi().immediate, *opi().rs < 0, false); }
void p_BGEZL() { branch_likely(opi().immediate, *opi().rs >= 0, false); }
void p_BLTZAL() {
  const int16_t off = opi().immediate;
  save_rs_and_link();
  branch(off, saved_rs() < 0, decide_ltz);
}
void p_BGEZAL() {
  const int16_t off = opi().immediate;
  save_rs_and_link();
  branch(off, saved_rs() >= 0, decide_gez);
}
void p_BLTZALL() {
  const int16_t off = opi().immediate;
  save_rs_and_link();
  branch_likely(off, saved_rs() < 0, false);
}
void p_BGEZALL() {
  const int16_t off = opi().immediate;
  save_rs_and_link();
  branch_likely(off, saved_rs() >= 0, false);
}

void p_BC1F() { save_c1(); branch(opi().immediate, decide_c1f(), decide_c1f); }
void p_BC1T() { save_c1(); branch(opi().immediate, decide_c1t(), decide_c1t); }
void p_BC1FL() { save_c1(); branch_likely(opi().immediate, decide_c1f(), false); }
void p_BC1TL() { save_c1(); branch_likely(opi().immediate, decide_c1t(), false); }

// ---- Straight-line instructions ---------------------------------------------------------------------------
#define PURE_I(name, op) void p_##name() { ops::op(opi()); pure_address += 4; }
#define PURE_R(name, op) void p_##name() { ops::op(opr()); pure_address += 4; }
// Loads and stores advance first, so that a TLB miss raised by the access derives EPC from it.
#define PURE_MEM(name, op) void p_##name() { pure_address += 4; ops::op(opi()); }

PURE_I(ADDIU, addiu) PURE_I(SLTI, slti) PURE_I(SLTIU, sltiu) PURE_I(ANDI, andi) PURE_I(ORI, ori)
PURE_I(XORI, xori) PURE_I(LUI, lui) PURE_I(DADDIU, daddiu)
PURE_MEM(LB, lb) PURE_MEM(LH, lh) PURE_MEM(LWL, lwl) PURE_MEM(LW, lw) PURE_MEM(LBU, lbu)
PURE_MEM(LHU, lhu) PURE_MEM(LWR, lwr) PURE_MEM(LWU, lwu) PURE_MEM(LL, ll) PURE_MEM(LD, ld)
PURE_MEM(LDL, ldl) PURE_MEM(LDR, ldr) PURE_MEM(SB, sb) PURE_MEM(SH, sh) PURE_MEM(SWL, swl)
PURE_MEM(SW, sw) PURE_MEM(SDL, sdl) PURE_MEM(SDR, sdr) PURE_MEM(SWR, swr) PURE_MEM(SD, sd)
PURE_MEM(SC, sc)

PURE_R(SLL, sll) PURE_R(SRL, srl) PURE_R(SRA, sra) PURE_R(SLLV, sllv) PURE_R(SRLV, srlv)
PURE_R(SRAV, srav) PURE_R(DSLLV, dsllv) PURE_R(DSRLV, dsrlv) PURE_R(DSRAV, dsrav)
PURE_R(MFHI, mfhi) PURE_R(MTHI, mthi) PURE_R(MFLO, mflo) PURE_R(MTLO, mtlo)
PURE_R(MULT, mult) PURE_R(MULTU, multu) PURE_R(DMULT, dmult) PURE_R(DMULTU, dmultu)
PURE_R(ADDU, addu) PURE_R(SUBU, subu) PURE_R(AND, and_) PURE_R(OR, or_) PURE_R(XOR, xor_)
PURE_R(NOR, nor) PURE_R(SLT, slt) PURE_R(SLTU, sltu) PURE_R(DADDU, daddu) PURE_R(DSUBU, dsubu)
PURE_R(DSLL, dsll) PURE_R(DSRL, dsrl) PURE_R(DSRA, dsra) PURE_R(DSLL32, dsll32)
PURE_R(DSRL32, dsrl32) PURE_R(DSRA32, dsra32)

#define PURE_DIV(name, op, text)          \
  void p_##name() {                       \
    if (!ops::op(opr())) core_log_info(text); \
    pure_address += 4;                    \
  }
PURE_DIV(DIV, div, "div") PURE_DIV(DIVU, divu, "divu") PURE_DIV(DDIV, ddiv, "ddiv")
PURE_DIV(DDIVU, ddivu, "ddivu")

void p_next() { pure_address += 4; }  // SYNC, CACHE
void p_TEQ() {
  if (ops::teq_traps(opr())) r4300_critical_stop("trap exception in teq");
  pure_address += 4;
}

// ---- COP0 --------------------------------------------------------------------------------------------
void advance() { pure_address += 4; }
void p_MFC0() {
  ops::mfc0(opr().rt, opr().rd_number);
  pure_address += 4;
}
void p_MTC0() { ops::mtc0(opr().rd_number, *opr().rt, advance); }
void p_ERET() { ops::eret_pure(); }

// ---- Dispatch tables --------------------------------------------------------------------------------------
#define NI pure_interp_ni

const PureBody tlb_table[64] = {
    NI, pure_TLBR, pure_TLBWI, NI, NI, NI, pure_TLBWR, NI, pure_TLBP, NI, NI, NI, NI, NI, NI, NI,
    NI, NI,        NI,         NI, NI, NI, NI,         NI, p_ERET,    NI, NI, NI, NI, NI, NI, NI,
    NI, NI,        NI,         NI, NI, NI, NI,         NI, NI,        NI, NI, NI, NI, NI, NI, NI,
    NI, NI,        NI,         NI, NI, NI, NI,         NI, NI,        NI, NI, NI, NI, NI, NI, NI};
void p_tlb() { tlb_table[pure_opcode & 63](); }

const PureBody cop0_table[32] = {p_MFC0, NI, NI, NI, p_MTC0, NI, NI, NI, NI, NI, NI, NI, NI, NI, NI, NI,
                                 p_tlb,  NI, NI, NI, NI,     NI, NI, NI, NI, NI, NI, NI, NI, NI, NI, NI};
void p_cop0() { cop0_table[(pure_opcode >> 21) & 31](); }

const PureBody bc_table[4] = {p_BC1F, p_BC1T, p_BC1FL, p_BC1TL};
void p_bc() { bc_table[(pure_opcode >> 16) & 3](); }
void p_s() { pure_cop1_s_table[pure_opcode & 63](); }
void p_d() { pure_cop1_d_table[pure_opcode & 63](); }
void p_w() { pure_cop1_w_table[pure_opcode & 63](); }
void p_l() { pure_cop1_l_table[pure_opcode & 63](); }

const PureBody cop1_table[32] = {
    pure_MFC1, pure_DMFC1, pure_CFC1, NI, pure_MTC1, pure_DMTC1, pure_CTC1, NI,
    p_bc,      NI,         NI,        NI, NI,        NI,         NI,        NI,
    p_s,       p_d,        NI,        NI, p_w,       p_l,        NI,        NI,
    NI,        NI,         NI,        NI, NI,        NI,         NI,        NI};
void p_cop1() {
  if (core_check_cop1_unusable()) return;
  cop1_table[(pure_opcode >> 21) & 31]();
}

const PureBody special_table[64] = {
    p_SLL,  NI,      p_SRL,  p_SRA,  p_SLLV,       NI,       p_SRLV,   p_SRAV,    // 0
    p_JR,   p_JALR,  NI,     NI,     pure_SYSCALL, NI,       NI,       p_next,    // 8
    p_MFHI, p_MTHI,  p_MFLO, p_MTLO, p_DSLLV,      NI,       p_DSRLV,  p_DSRAV,   // 16
    p_MULT, p_MULTU, p_DIV,  p_DIVU, p_DMULT,      p_DMULTU, p_DDIV,   p_DDIVU,   // 24
    p_ADDU, p_ADDU,  p_SUBU, p_SUBU, p_AND,        p_OR,     p_XOR,    p_NOR,     // 32
    NI,     NI,      p_SLT,  p_SLTU, p_DADDU,      p_DADDU,  p_DSUBU,  p_DSUBU,   // 40
    NI,     NI,      NI,     NI,     p_TEQ,        NI,       NI,       NI,        // 48
    p_DSLL, NI,      p_DSRL, p_DSRA, p_DSLL32,     NI,       p_DSRL32, p_DSRA32}; // 56
void p_special() { special_table[pure_opcode & 63](); }

const PureBody regimm_table[32] = {p_BLTZ,   p_BGEZ,   p_BLTZL,   p_BGEZL,   NI, NI, NI, NI,
                                   NI,       NI,       NI,        NI,        NI, NI, NI, NI,
                                   p_BLTZAL, p_BGEZAL, p_BLTZALL, p_BGEZALL, NI, NI, NI, NI,
                                   NI,       NI,       NI,        NI,        NI, NI, NI, NI};
void p_regimm() { regimm_table[(pure_opcode >> 16) & 31](); }

}  // namespace

const PureBody pure_main_table[64] = {
    p_special, p_regimm, p_J,      p_JAL,    p_BEQ,  p_BNE,     p_BLEZ,  p_BGTZ,    // 0
    p_ADDIU,   p_ADDIU,  p_SLTI,   p_SLTIU,  p_ANDI, p_ORI,     p_XORI,  p_LUI,     // 8
    p_cop0,    p_cop1,   NI,       NI,       p_BEQL, p_BNEL,    p_BLEZL, p_BGTZL,   // 16
    p_DADDIU,  p_DADDIU, p_LDL,    p_LDR,    NI,     NI,        NI,      NI,        // 24
    p_LB,      p_LH,     p_LWL,    p_LW,     p_LBU,  p_LHU,     p_LWR,   p_LWU,     // 32
    p_SB,      p_SH,     p_SWL,    p_SW,     p_SDL,  p_SDR,     p_SWR,   p_next,    // 40
    p_LL,      pure_LWC1, NI,      NI,       NI,     pure_LDC1, NI,      p_LD,      // 48
    p_SC,      pure_SWC1, NI,      NI,       NI,     pure_SDC1, NI,      p_SD};     // 56

#undef NI

void pure_SYSCALL() { ops::syscall_exception(); }

void pure_interp_ni() { r4300_critical_stop(fmt::format("NI:{:#06x}", pure_opcode)); }

bool pure_interp_fetch() {
  if (!fetch_from_segment()) return false;
  if (g_ctx.core_tracelog_active && g_ctx.core_tracelog_active()) core_tracelog_hook_pure();
  return true;
}

CoreInstrRecord* pure_interp_record() { return &scratch; }

void pure_interp_run() {
  // The stop request was cleared by the machine start; clearing it again here could lose a close that
  // arrived in between, and the run would never end.
  pure_address = BOOT_ADDRESS;
  scratch = CoreInstrRecord{};
  PC = &scratch;
  last_addr = BOOT_ADDRESS;

  core_executing.store(true, std::memory_order_release);
  g_core->callbacks.core_executing_changed(true);
  core_log_info("core_executing: {}", true);

  while (stop_requested.load(std::memory_order_relaxed) == 0 && r4300_fault_stop == 0) {
    const uint32_t a = pure_address;
    if (!pure_interp_fetch()) continue;
    core_dbg_dispatch(CoreDbgCPUState{a, pure_opcode});
    run_current();
    state_loaded_at_vector = 0;
    if (r4300_requests_pending.load(std::memory_order_relaxed)) r4300_service_requests();
  }
  scratch.addr = pure_address;
}
