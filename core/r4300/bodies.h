// The instruction bodies that the decoder installs in records: the functions the cached interpreter
// calls through CoreInstrRecord::body (and the recompiler for what it does not translate).
//
// One list names them all, so the decoder, the tests and the engine see the same set. A pair of
// instructions that share one body (ADDI and ADDIU, ...) appears once, under the name given here.
#pragma once

#include "core/r4300/r4300.h"

#define CORE_BRANCH_BODIES(X, name) X(name) X(name##_FAR) X(name##_SELF)

#define CORE_BODY_LIST(X)                                                                             \
  X(NI) X(RESERVED) X(NOP) X(core_block_end) X(core_not_compiled) X(core_not_compiled_mapped)        \
  CORE_BRANCH_BODIES(X, J) CORE_BRANCH_BODIES(X, JAL) X(JR) X(JALR)                                   \
  CORE_BRANCH_BODIES(X, BEQ) CORE_BRANCH_BODIES(X, BNE) CORE_BRANCH_BODIES(X, BLEZ)                   \
  CORE_BRANCH_BODIES(X, BGTZ) CORE_BRANCH_BODIES(X, BEQL) CORE_BRANCH_BODIES(X, BNEL)                 \
  CORE_BRANCH_BODIES(X, BLEZL) CORE_BRANCH_BODIES(X, BGTZL) CORE_BRANCH_BODIES(X, BLTZ)               \
  CORE_BRANCH_BODIES(X, BGEZ) CORE_BRANCH_BODIES(X, BLTZL) CORE_BRANCH_BODIES(X, BGEZL)               \
  CORE_BRANCH_BODIES(X, BLTZAL) CORE_BRANCH_BODIES(X, BGEZAL) CORE_BRANCH_BODIES(X, BLTZALL)          \
  CORE_BRANCH_BODIES(X, BGEZALL) CORE_BRANCH_BODIES(X, BC1F) CORE_BRANCH_BODIES(X, BC1T)              \
  CORE_BRANCH_BODIES(X, BC1FL) CORE_BRANCH_BODIES(X, BC1TL)                                           \
  X(ADDIU) X(SLTI) X(SLTIU) X(ANDI) X(ORI) X(XORI) X(LUI) X(DADDIU)                                   \
  X(LDL) X(LDR) X(LB) X(LH) X(LWL) X(LW) X(LBU) X(LHU) X(LWR) X(LWU) X(LL) X(LD) X(SC)                \
  X(SB) X(SH) X(SWL) X(SW) X(SDL) X(SDR) X(SWR) X(SD)                                                 \
  X(LWC1) X(LDC1) X(SWC1) X(SDC1)                                                                     \
  X(SLL) X(SRL) X(SRA) X(SLLV) X(SRLV) X(SRAV) X(MFHI) X(MTHI) X(MFLO) X(MTLO)                        \
  X(DSLLV) X(DSRLV) X(DSRAV) X(MULT) X(MULTU) X(DIV) X(DIVU) X(DMULT) X(DMULTU) X(DDIV) X(DDIVU)      \
  X(ADDU) X(SUBU) X(AND) X(OR) X(XOR) X(NOR) X(SLT) X(SLTU) X(DADDU) X(DSUBU)                         \
  X(DSLL) X(DSRL) X(DSRA) X(DSLL32) X(DSRL32) X(DSRA32) X(TEQ)                                        \
  X(MFC0) X(MTC0) X(TLBR) X(TLBWI) X(TLBWR) X(TLBP) X(ERET)                                           \
  X(MFC1) X(DMFC1) X(CFC1) X(MTC1) X(DMTC1) X(CTC1)                                                   \
  CORE_FPU_FMT_BODIES(X, S) CORE_FPU_FMT_BODIES(X, D)                                                 \
  X(CVT_D_S) X(CVT_S_D) X(CVT_S_W) X(CVT_D_W) X(CVT_S_L) X(CVT_D_L)

// The arithmetic, conversions and compares of the S and D formats (C.F.D runs C_F_S; each compare pair
// SF/NGLE, SEQ/NGL, LT/NGE, LE/NGT shares the first one's body).
#define CORE_FPU_FMT_BODIES(X, f)                                                                    \
  X(ADD_##f) X(SUB_##f) X(MUL_##f) X(DIV_##f) X(SQRT_##f) X(ABS_##f) X(MOV_##f) X(NEG_##f)           \
  X(ROUND_L_##f) X(TRUNC_L_##f) X(CEIL_L_##f) X(FLOOR_L_##f)                                         \
  X(ROUND_W_##f) X(TRUNC_W_##f) X(CEIL_W_##f) X(FLOOR_W_##f) X(CVT_W_##f) X(CVT_L_##f)              \
  X(C_F_##f) X(C_UN_##f) X(C_EQ_##f) X(C_UEQ_##f) X(C_OLT_##f) X(C_ULT_##f) X(C_OLE_##f)             \
  X(C_ULE_##f) X(C_SF_##f) X(C_SEQ_##f) X(C_LT_##f) X(C_LE_##f)

#define CORE_DECLARE_BODY(name) void name();
CORE_BODY_LIST(CORE_DECLARE_BODY)
#undef CORE_DECLARE_BODY

// The pure interpreter's SYSCALL, which the decoder installs for SYSCALL in every engine.
void pure_SYSCALL();
