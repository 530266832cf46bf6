// The cached interpreter's bodies of every instruction that is not a jump or a branch. Each takes its
// operands from the record PC points at, runs the shared semantics (ops_int.h, ops_cop0.h, ops_cop1.h)
// and advances PC by one record. Loads and stores advance first, so that a TLB miss raised by the access
// finds PC on the next instruction; what follows the access reads the instruction's own record. Stores
// then flag their page when the written word holds decoded code.
//
// Where these bodies deliberately differ from the pure interpreter's: the log and stop texts of TEQ, MFC0
// and MTC0; DDIV and DDIVU by zero are silent; DIV.S and DIV.D never log a zero divisor; the signalling
// compares report a NaN only while float exception emulation is on.
#include <fmt/format.h>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/bodies.h"
#include "core/r4300/ops_cop0.h"
#include "core/r4300/ops_cop1.h"
#include "core/r4300/ops_int.h"
#include "core/tlb/tlb.h"

namespace ops = r4300_ops;

namespace {

// The store check: a write into a word that some record of its page's block has decoded flags the page,
// so that the next jump into it prepares it again. The running records are left as they are.
inline void check_page(uint32_t address) {
  const uint32_t page = address >> 12;
  if (invalid_pages[page]) return;
  const CoreBlockRecord* b = block_table[page];
  if (b != nullptr && b->records != nullptr && b->records[(address >> 2) & 0x3FF].body != core_not_compiled)
    invalid_pages[page] = 1;
}
// The code may have been decoded through the other unmapped alias of the word (a loader writing through
// KSEG1 what then runs from KSEG0): both pages are checked.
inline void store_check(uint32_t address) {
  if (address == 0) return;  // the store raised the TLB exception and wrote nothing
  check_page(address);
  if ((address & 0xC0000000) == 0x80000000) check_page(address ^ 0x20000000);
}
// A doubleword covers two words, either of which may hold decoded code.
inline void store_check64(uint32_t address) {
  if (address == 0) return;
  store_check(address);
  store_check((address & ~7u) + 4);
}

inline const CoreOperandsI& opi() { return PC->operands.i; }
inline const CoreOperandsR& opr() { return PC->operands.r; }
inline const CoreOperandsCF& opcf() { return PC->operands.cf; }

void advance() { PC++; }

bool checks_on() { return core_cfg().float_exception_emulation != 0; }

}  // namespace

void core_store_check() { store_check(access_address); }
void core_store_check64() { store_check64(access_address); }

// ---- Integer ------------------------------------------------------------------------------------------
#define CACHED_I(name, op) \
  void name() {            \
    ops::op(opi());        \
    PC++;                  \
  }
#define CACHED_R(name, op) \
  void name() {            \
    ops::op(opr());        \
    PC++;                  \
  }
CACHED_I(ADDIU, addiu) CACHED_I(SLTI, slti) CACHED_I(SLTIU, sltiu) CACHED_I(ANDI, andi) CACHED_I(ORI, ori)
CACHED_I(XORI, xori) CACHED_I(LUI, lui) CACHED_I(DADDIU, daddiu)

CACHED_R(SLL, sll) CACHED_R(SRL, srl) CACHED_R(SRA, sra) CACHED_R(SLLV, sllv) CACHED_R(SRLV, srlv)
CACHED_R(SRAV, srav) CACHED_R(DSLLV, dsllv) CACHED_R(DSRLV, dsrlv) CACHED_R(DSRAV, dsrav)
CACHED_R(DSLL, dsll) CACHED_R(DSRL, dsrl) CACHED_R(DSRA, dsra) CACHED_R(DSLL32, dsll32)
CACHED_R(DSRL32, dsrl32) CACHED_R(DSRA32, dsra32)
CACHED_R(ADDU, addu) CACHED_R(SUBU, subu) CACHED_R(AND, and_) CACHED_R(OR, or_) CACHED_R(XOR, xor_)
CACHED_R(NOR, nor) CACHED_R(SLT, slt) CACHED_R(SLTU, sltu) CACHED_R(DADDU, daddu) CACHED_R(DSUBU, dsubu)
CACHED_R(MFHI, mfhi) CACHED_R(MTHI, mthi) CACHED_R(MFLO, mflo) CACHED_R(MTLO, mtlo)
CACHED_R(MULT, mult) CACHED_R(MULTU, multu) CACHED_R(DMULT, dmult) CACHED_R(DMULTU, dmultu)

void DIV() {
  if (!ops::div(opr())) core_log_info("div");
  PC++;
}
void DIVU() {
  if (!ops::divu(opr())) core_log_info("divu");
  PC++;
}
void DDIV() {
  ops::ddiv(opr());
  PC++;
}
void DDIVU() {
  ops::ddivu(opr());
  PC++;
}

void TEQ() {
  if (ops::teq_traps(opr())) r4300_critical_stop("Trap exception in TEQ");
  PC++;
}

// ---- Loads and stores ---------------------------------------------------------------------------------
#define CACHED_LOAD(name, op)                   \
  void name() {                                 \
    const CoreInstrRecord* const self = PC++;   \
    ops::op(self->operands.i);                  \
  }
#define CACHED_STORE(name, op, check)           \
  void name() {                                 \
    const CoreInstrRecord* const self = PC++;   \
    ops::op(self->operands.i);                  \
    check(access_address);                      \
  }
CACHED_LOAD(LB, lb) CACHED_LOAD(LBU, lbu) CACHED_LOAD(LH, lh) CACHED_LOAD(LHU, lhu) CACHED_LOAD(LW, lw)
CACHED_LOAD(LWU, lwu) CACHED_LOAD(LD, ld) CACHED_LOAD(LL, ll) CACHED_LOAD(LWL, lwl) CACHED_LOAD(LWR, lwr)
CACHED_LOAD(LDL, ldl) CACHED_LOAD(LDR, ldr)
CACHED_STORE(SB, sb, store_check) CACHED_STORE(SH, sh, store_check) CACHED_STORE(SW, sw, store_check)
CACHED_STORE(SWL, swl, store_check) CACHED_STORE(SWR, swr, store_check) CACHED_STORE(SD, sd, store_check64)
CACHED_STORE(SDL, sdl, store_check64) CACHED_STORE(SDR, sdr, store_check64)

// SC without the load-linked flag makes no access; otherwise the flag is cleared and rt set to 1 whether or
// not the store raised the exception.
void SC() {
  const CoreInstrRecord* const self = PC++;
  const bool linked = ll_bit != 0;
  ops::sc(self->operands.i);
  if (linked) store_check(access_address);
}

#define CACHED_LF_LOAD(name, op)                \
  void name() {                                 \
    if (core_check_cop1_unusable()) return;     \
    const CoreInstrRecord* const self = PC++;   \
    ops::op(self->operands.lf);                 \
  }
#define CACHED_LF_STORE(name, op, check)        \
  void name() {                                 \
    if (core_check_cop1_unusable()) return;     \
    const CoreInstrRecord* const self = PC++;   \
    ops::op(self->operands.lf);                 \
    check(access_address);                      \
  }
CACHED_LF_LOAD(LWC1, lwc1) CACHED_LF_LOAD(LDC1, ldc1)
CACHED_LF_STORE(SWC1, swc1, store_check) CACHED_LF_STORE(SDC1, sdc1, store_check64)

// ---- COP0 -----------------------------------------------------------------------------------------------
// Count is read as it stood at the last update.
void MFC0() {
  const CoreOperandsR& o = opr();
  if ((o.rd_number & 31) == CP0_RANDOM)
    r4300_critical_stop("MFC0 unimplemented operation");
  else
    ops::mfc0(o.rt, o.rd_number);
  PC++;
}

// The register effects are the shared ones; this engine reports the refused writes in its own words.
void MTC0() {
  const CoreOperandsR& o = opr();
  const uint8_t reg = o.rd_number & 31;
  const int64_t value = *o.rt;
  switch (reg) {
    case CP0_INDEX:
      if (value & 0x20) {
        cop0[CP0_INDEX] = static_cast<uint32_t>(value) & 0x8000003F;
        r4300_critical_stop("TLB Index too high in MTC0");
        PC++;
        return;
      }
      break;
    case CP0_CAUSE:
      if (value != 0) {
        r4300_critical_stop("MTC0 core_rrt != 0 cause");
        PC++;
        return;
      }
      break;
    case 7: case 17: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 30: case 31:
      r4300_critical_stop(fmt::format("unknown mtc0 write : {}\n", reg));
      PC++;
      return;
    default:
      break;
  }
  ops::mtc0(reg, value, advance);
}

// ---- TLB and ERET ---------------------------------------------------------------------------------------
void TLBR() {
  tlb_read_entry();
  PC++;
}
void TLBWI() {
  tlb_write_entry(static_cast<int>(cop0[CP0_INDEX] & 0x1F));
  PC++;
}
void TLBWR() {
  core_update_count();
  cop0[CP0_RANDOM] = static_cast<uint32_t>(tlb_random_index());
  tlb_write_entry(static_cast<int>(cop0[CP0_RANDOM]));
  PC++;
}
void TLBP() {
  tlb_probe();
  PC++;
}

void ERET() {
  core_update_count();
  if (core_Status & CP0_STATUS_ERL) {
    r4300_critical_stop("Unexpected status register value in ERET");
  } else {
    core_Status &= ~(CP0_STATUS_EXL | CP0_STATUS_ERL);
    jump_request_address = core_EPC;
    core_jump_to_address();
  }
  ll_bit = 0;
  check_interrupt();
  last_addr = static_cast<uint32_t>(PC->addr);
  if (next_interrupt <= core_Count) gen_interrupt();
}

// ---- COP1 -----------------------------------------------------------------------------------------------
#define CACHED_C1_MOVE(name, op)              \
  void name() {                               \
    if (core_check_cop1_unusable()) return;   \
    ops::op(opr());                           \
    PC++;                                     \
  }
CACHED_C1_MOVE(MFC1, mfc1) CACHED_C1_MOVE(DMFC1, dmfc1) CACHED_C1_MOVE(CFC1, cfc1)
CACHED_C1_MOVE(MTC1, mtc1) CACHED_C1_MOVE(DMTC1, dmtc1) CACHED_C1_MOVE(CTC1, ctc1)

// An operation that reported a floating-point exception has moved PC to the handler.
#define CACHED_CF(name, op)                   \
  void name() {                               \
    if (core_check_cop1_unusable()) return;   \
    if (ops::op(opcf())) PC++;                \
  }
#define CACHED_CF_VOID(name, op)              \
  void name() {                               \
    if (core_check_cop1_unusable()) return;   \
    ops::op(opcf());                          \
    PC++;                                     \
  }

// DIV.S and DIV.D of this engine never log a zero divisor: the shared operation logs only while the
// divide-by-zero enable is set, so it runs with that bit masked.
template <bool (*Op)(const CoreOperandsCF&)> bool quiet_division(const CoreOperandsCF& o) {
  const uint32_t enable = fcr31 & ops::FCR31_ENABLE_DIV0;
  fcr31 &= ~ops::FCR31_ENABLE_DIV0;
  const bool ok = Op(o);
  fcr31 |= enable;
  return ok;
}

#define CACHED_FMT(F, f)                                                                              \
  CACHED_CF(ADD_##F, add_##f) CACHED_CF(SUB_##F, sub_##f) CACHED_CF(MUL_##F, mul_##f)                 \
  CACHED_CF(SQRT_##F, sqrt_##f) CACHED_CF(ABS_##F, abs_##f) CACHED_CF_VOID(MOV_##F, mov_##f)          \
  CACHED_CF(NEG_##F, neg_##f) CACHED_CF(ROUND_L_##F, round_l_##f) CACHED_CF(TRUNC_L_##F, trunc_l_##f) \
  CACHED_CF(CEIL_L_##F, ceil_l_##f) CACHED_CF(FLOOR_L_##F, floor_l_##f)                               \
  CACHED_CF(ROUND_W_##F, round_w_##f) CACHED_CF(TRUNC_W_##F, trunc_w_##f)                             \
  CACHED_CF(CEIL_W_##F, ceil_w_##f) CACHED_CF(FLOOR_W_##F, floor_w_##f)                               \
  CACHED_CF(CVT_W_##F, cvt_w_##f) CACHED_CF(CVT_L_##F, cvt_l_##f)                                     \
  void DIV_##F() {                                                                                    \
    if (core_check_cop1_unusable()) return;                                                           \
    if (quiet_division<ops::div_##f>(opcf())) PC++;                                                   \
  }
CACHED_FMT(S, s)
CACHED_FMT(D, d)
CACHED_CF(CVT_D_S, cvt_d_s) CACHED_CF(CVT_S_D, cvt_s_d)
CACHED_CF_VOID(CVT_S_W, cvt_s_w) CACHED_CF_VOID(CVT_D_W, cvt_d_w)
CACHED_CF_VOID(CVT_S_L, cvt_s_l) CACHED_CF_VOID(CVT_D_L, cvt_d_l)

// The compares, by the low four bits of their function field. C.F.D runs C_F_S (both clear C), and each
// signalling pair shares its first one's body.
#define CACHED_COMPARE(name, F, f, cond)                                \
  void name##_##F() {                                                   \
    if (core_check_cop1_unusable()) return;                             \
    if (ops::compare_##f(opcf(), cond, (cond) >= 8 && checks_on())) PC++; \
  }
#define CACHED_COMPARES(F, f)                                                                       \
  CACHED_COMPARE(C_F, F, f, 0) CACHED_COMPARE(C_UN, F, f, 1) CACHED_COMPARE(C_EQ, F, f, 2)          \
  CACHED_COMPARE(C_UEQ, F, f, 3) CACHED_COMPARE(C_OLT, F, f, 4) CACHED_COMPARE(C_ULT, F, f, 5)      \
  CACHED_COMPARE(C_OLE, F, f, 6) CACHED_COMPARE(C_ULE, F, f, 7) CACHED_COMPARE(C_SF, F, f, 8)       \
  CACHED_COMPARE(C_SEQ, F, f, 10) CACHED_COMPARE(C_LT, F, f, 12) CACHED_COMPARE(C_LE, F, f, 14)
CACHED_COMPARES(S, s)
CACHED_COMPARES(D, d)
