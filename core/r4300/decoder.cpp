// Decode functions and their eleven dispatch tables. A decode function stores the body, fills the
// operands in the instruction's format, applies the r0 rule (an instruction whose only effect would be a
// write to r0 gets NOP, operands still filled) and, for jumps and branches, picks the in-block, far or
// self (idle-loop) variant.
#include "core/r4300/decoder.h"

#include "core/r4300/bodies.h"

// The decode functions take no arguments, so their inputs arrive through these globals. Of the
// seven, the functions here read the record, the opcode, the block and next_word_is_nop. These
// must be current before a table entry is called, because a leftover value from the previous
// instruction would be used as it stands.
CoreInstrRecord* decode_record;
uint32_t decode_opcode;
CoreBlockRecord* decode_block;
uint32_t* decode_source;
const uint32_t* decode_source_end;
uint8_t next_word_is_nop;
int32_t delay_slot_compiled;

namespace {

// Bit fields of the current word. For 0x8C820004 the top six bits give 35 (LW), f_rs() is 4 and
// f_rt() is 2, while the low 16 bits are the immediate 4.
unsigned f_rs() { return (decode_opcode >> 21) & 31; }
unsigned f_rt() { return (decode_opcode >> 16) & 31; }
unsigned f_rd() { return (decode_opcode >> 11) & 31; }
unsigned f_sa() { return (decode_opcode >> 6) & 31; }
unsigned f_funct() { return decode_opcode & 63; }

void set_body(CoreBody b) { decode_record->body = b; }
// The r0 rule: the body only when the destination register is not r0.
void set_body_r0(CoreBody b, unsigned dest) { decode_record->body = dest == 0 ? NOP : b; }

// Stores pointers into gpr rather than values, so a body sees what the registers hold when it
// runs, not when it was decoded. The immediate goes through int16_t, so 0xFFFC becomes -4; the
// logical instructions ANDI, ORI and XORI are filled the same way.
void fill_i() {
  auto& o = decode_record->operands.i;
  o.rs = &gpr[f_rs()];
  o.rt = &gpr[f_rt()];
  o.immediate = static_cast<int16_t>(decode_opcode & 0xFFFF);
}
// Keeps the raw 26-bit word index; set_jump turns it into an address by shifting it left by two
// and adding the region bits.
void fill_j() { decode_record->operands.j.inst_index = decode_opcode & 0x3FFFFFF; }
void fill_r() {
  auto& o = decode_record->operands.r;
  o.rs = &gpr[f_rs()];
  o.rt = &gpr[f_rt()];
  o.rd = &gpr[f_rd()];
  o.sa = static_cast<uint8_t>(f_sa());
}
// For coprocessor moves the rd field names a coprocessor register, but fill_r has just pointed rd
// at a general one. The number is kept beside it so that the body can find the right register.
void fill_r_move() {
  fill_r();
  decode_record->operands.r.rd_number = static_cast<uint8_t>(f_rd());
}
// Holds register numbers, not pointers as fill_i does, so the body has to look up both the base
// and the FPU register itself.
void fill_lf() {
  auto& o = decode_record->operands.lf;
  o.base = static_cast<uint8_t>(f_rs());
  o.ft = static_cast<uint8_t>(f_rt());
  o.offset = static_cast<int16_t>(decode_opcode & 0xFFFF);
}
// The FPU layout reuses the integer fields: ft sits where rt does, fs where rd does and fd where
// sa does.
void fill_cf() {
  auto& o = decode_record->operands.cf;
  o.ft = static_cast<uint8_t>(f_rt());
  o.fs = static_cast<uint8_t>(f_rd());
  o.fd = static_cast<uint8_t>(f_sa());
}

// The variant of a jump or branch to `target`, compared as zero-extended values with the record's
// address and the bounds of the block being built.
enum class Variant { in_block, far, self };
// The order of the tests matters. A jump to its own address is settled first, in pure interpreter
// mode too, and counts as idle only if the delay slot is a NOP, since other work there could
// change the state on each pass. The pure interpreter then returns before decode_block is read, so
// that pointer need not be valid in that mode.
Variant choose_variant(uint32_t target) {
  const uint64_t addr = decode_record->addr, t = target;
  if (t == addr) return next_word_is_nop ? Variant::self : Variant::in_block;
  if (pure_interpreter_on) return Variant::in_block;
  // The end is exclusive: for a block from 0x80001000 to 0x80002000, a target of 0x80002000 is
  // far. A branch in the last word, 0x80001FFC, is far even when its target lies inside, because
  // its delay slot is already beyond the block.
  if (t < decode_block->start || t >= decode_block->end || addr == decode_block->end - 4) return Variant::far;
  return Variant::in_block;
}
// fill_i has to run first, because the target is computed from the immediate it stores in the
// record.
void set_branch(CoreBody in, CoreBody far, CoreBody self) {
  fill_i();
  const uint32_t addr = static_cast<uint32_t>(decode_record->addr);
  // The offset counts words from the delay slot. It is widened with its sign before the
  // multiplication and added as unsigned, so it wraps at 32 bits. At 0x80001000 an immediate of -1
  // gives 0x80001000 + 4 - 4, the branch itself, which is the self case.
  const uint32_t target = addr + 4 + static_cast<uint32_t>(static_cast<int32_t>(decode_record->operands.i.immediate) * 4);
  switch (choose_variant(target)) {
    case Variant::in_block: set_body(in); break;
    case Variant::far: set_body(far); break;
    case Variant::self: set_body(self); break;
  }
}
// J and JAL store the far body unless the jump is an idle loop (the in-block bodies are reached only
// from the self bodies and generated code).
void set_jump(CoreBody far, CoreBody self) {
  fill_j();
  const uint32_t addr = static_cast<uint32_t>(decode_record->addr);
  // The top four bits come from the jump's address and the rest from the index: at 0x80001000 an
  // index of 0x400 gives 0x80001000 again, an idle loop if a NOP follows.
  const uint32_t target = (addr & 0xF0000000) | (decode_record->operands.j.inst_index << 2);
  set_body(choose_variant(target) == Variant::self ? self : far);
}

// Of these four only d_ni_i fills operands. The others leave in the record whatever operands it
// held before.
void d_ni_i() { fill_i(); set_body(NI); }
void d_ni() { set_body(NI); }
void d_reserved() { set_body(RESERVED); }
void d_nop() { set_body(NOP); }

// Here rt is the destination and decides the r0 rule; in DEC_R it is rd. The body is a parameter
// of its own because an instruction may borrow another's, as SUB does with SUBU.
#define DEC_I(name, body) void d_##name() { fill_i(); set_body_r0(body, f_rt()); }
// The NO_R0 forms are for instructions whose effect is not confined to one general register, such
// as stores, writes to HI and LO, or JALR, which still has to jump when its link register is r0.
#define DEC_I_NO_R0(name) void d_##name() { fill_i(); set_body(name); }
#define DEC_R(name, body) void d_##name() { fill_r(); set_body_r0(body, f_rd()); }
#define DEC_R_NO_R0(name) void d_##name() { fill_r(); set_body(name); }
// Pastes the suffixes onto the name, so a branch declared this way needs three bodies: BEQ, for
// example, needs BEQ, BEQ_FAR and BEQ_SELF.
#define DEC_BRANCH(name) void d_##name() { set_branch(name, name##_FAR, name##_SELF); }
#define DEC_LF(name) void d_##name() { fill_lf(); set_body(name); }
#define DEC_CF(name, body) void d_##name() { fill_cf(); set_body(body); }

// main
void d_J() { set_jump(J_FAR, J_SELF); }
void d_JAL() { set_jump(JAL_FAR, JAL_SELF); }
DEC_BRANCH(BEQ) DEC_BRANCH(BNE) DEC_BRANCH(BLEZ) DEC_BRANCH(BGTZ)
DEC_BRANCH(BEQL) DEC_BRANCH(BNEL) DEC_BRANCH(BLEZL) DEC_BRANCH(BGTZL)
DEC_I(ADDIU, ADDIU) DEC_I(SLTI, SLTI) DEC_I(SLTIU, SLTIU) DEC_I(ANDI, ANDI) DEC_I(ORI, ORI)
DEC_I(XORI, XORI) DEC_I(LUI, LUI) DEC_I(DADDIU, DADDIU) DEC_I(LDL, LDL) DEC_I(LDR, LDR)
DEC_I(LB, LB) DEC_I(LH, LH) DEC_I(LWL, LWL) DEC_I(LW, LW) DEC_I(LBU, LBU) DEC_I(LHU, LHU)
DEC_I(LWR, LWR) DEC_I(LWU, LWU) DEC_I(LL, LL) DEC_I(LD, LD) DEC_I(SC, SC)
DEC_I_NO_R0(SB) DEC_I_NO_R0(SH) DEC_I_NO_R0(SWL) DEC_I_NO_R0(SW) DEC_I_NO_R0(SDL) DEC_I_NO_R0(SDR)
DEC_I_NO_R0(SWR) DEC_I_NO_R0(SD)
DEC_LF(LWC1) DEC_LF(LDC1) DEC_LF(SWC1) DEC_LF(SDC1)

// SPECIAL
DEC_R(SLL, SLL) DEC_R(SRL, SRL) DEC_R(SRA, SRA) DEC_R(SLLV, SLLV) DEC_R(SRLV, SRLV) DEC_R(SRAV, SRAV)
DEC_R(MFHI, MFHI) DEC_R(MFLO, MFLO) DEC_R(DSLLV, DSLLV) DEC_R(DSRLV, DSRLV) DEC_R(DSRAV, DSRAV)
DEC_R(ADDU, ADDU) DEC_R(SUB, SUBU) DEC_R(SUBU, SUBU) DEC_R(AND, AND) DEC_R(OR, OR) DEC_R(XOR, XOR)
DEC_R(NOR, NOR) DEC_R(SLT, SLT) DEC_R(SLTU, SLTU) DEC_R(DADDU, DADDU) DEC_R(DSUBU, DSUBU)
DEC_R(DSLL, DSLL) DEC_R(DSRL, DSRL) DEC_R(DSRA, DSRA) DEC_R(DSLL32, DSLL32) DEC_R(DSRL32, DSRL32)
DEC_R(DSRA32, DSRA32)
DEC_R_NO_R0(JALR) DEC_R_NO_R0(MTHI) DEC_R_NO_R0(MTLO) DEC_R_NO_R0(MULT) DEC_R_NO_R0(MULTU)
DEC_R_NO_R0(DIV) DEC_R_NO_R0(DIVU) DEC_R_NO_R0(DMULT) DEC_R_NO_R0(DMULTU) DEC_R_NO_R0(DDIV)
DEC_R_NO_R0(DDIVU) DEC_R_NO_R0(TEQ)
void d_JR() { fill_i(); set_body(JR); }
void d_SYSCALL() { set_body(pure_SYSCALL); }

// REGIMM
DEC_BRANCH(BLTZ) DEC_BRANCH(BGEZ) DEC_BRANCH(BLTZL) DEC_BRANCH(BGEZL)
DEC_BRANCH(BLTZAL) DEC_BRANCH(BGEZAL) DEC_BRANCH(BLTZALL) DEC_BRANCH(BGEZALL)

// COP0: MFC0's rd points at the COP0 register (read it through rd_number).
void d_MFC0() {
  fill_r_move();
  // Must come after fill_r_move, which would otherwise point rd back at a general register. The r0
  // test below looks at rt, since that is the register MFC0 writes.
  decode_record->operands.r.rd = reinterpret_cast<int64_t*>(&cop0[f_rd()]);
  set_body_r0(MFC0, f_rt());
}
// No r0 rule here: the destination is a COP0 register, and with rt as r0 the move still writes a
// zero to it. Unlike in d_MFC0, rd still points into gpr, so rd_number identifies the target.
void d_MTC0() { fill_r_move(); set_body(MTC0); }
void d_TLBR() { set_body(TLBR); }
void d_TLBWI() { set_body(TLBWI); }
void d_TLBWR() { set_body(TLBWR); }
void d_TLBP() { set_body(TLBP); }
void d_ERET() { set_body(ERET); }

// COP1
void d_MFC1() { fill_r_move(); set_body_r0(MFC1, f_rt()); }
void d_DMFC1() { fill_r_move(); set_body_r0(DMFC1, f_rt()); }
void d_CFC1() { fill_r_move(); set_body_r0(CFC1, f_rt()); }
// The moves to the coprocessor have rt as their source, so they skip the r0 test that the three
// moves from it make.
void d_MTC1() { fill_r_move(); set_body(MTC1); }
void d_DMTC1() { fill_r_move(); set_body(DMTC1); }
void d_CTC1() { fill_r_move(); set_body(CTC1); }
DEC_BRANCH(BC1F) DEC_BRANCH(BC1T) DEC_BRANCH(BC1FL) DEC_BRANCH(BC1TL)

#define DEC_FMT(f)                                                                                    \
  DEC_CF(ADD_##f, ADD_##f) DEC_CF(SUB_##f, SUB_##f) DEC_CF(MUL_##f, MUL_##f) DEC_CF(DIV_##f, DIV_##f) \
  DEC_CF(SQRT_##f, SQRT_##f) DEC_CF(ABS_##f, ABS_##f) DEC_CF(MOV_##f, MOV_##f)                        \
  DEC_CF(NEG_##f, NEG_##f) DEC_CF(ROUND_L_##f, ROUND_L_##f) DEC_CF(TRUNC_L_##f, TRUNC_L_##f)          \
  DEC_CF(CEIL_L_##f, CEIL_L_##f) DEC_CF(FLOOR_L_##f, FLOOR_L_##f) DEC_CF(ROUND_W_##f, ROUND_W_##f)    \
  DEC_CF(TRUNC_W_##f, TRUNC_W_##f) DEC_CF(CEIL_W_##f, CEIL_W_##f) DEC_CF(FLOOR_W_##f, FLOOR_W_##f)    \
  DEC_CF(CVT_W_##f, CVT_W_##f) DEC_CF(CVT_L_##f, CVT_L_##f) DEC_CF(C_UN_##f, C_UN_##f)                \
  DEC_CF(C_EQ_##f, C_EQ_##f) DEC_CF(C_UEQ_##f, C_UEQ_##f) DEC_CF(C_OLT_##f, C_OLT_##f)                \
  DEC_CF(C_ULT_##f, C_ULT_##f) DEC_CF(C_OLE_##f, C_OLE_##f) DEC_CF(C_ULE_##f, C_ULE_##f)              \
  DEC_CF(C_SF_##f, C_SF_##f) DEC_CF(C_SEQ_##f, C_SEQ_##f) DEC_CF(C_LT_##f, C_LT_##f)                  \
  DEC_CF(C_LE_##f, C_LE_##f)
DEC_FMT(S)
DEC_FMT(D)
DEC_CF(C_F_S, C_F_S)
DEC_CF(CVT_D_S, CVT_D_S) DEC_CF(CVT_S_D, CVT_S_D) DEC_CF(CVT_S_W, CVT_S_W) DEC_CF(CVT_D_W, CVT_D_W)
DEC_CF(CVT_S_L, CVT_S_L) DEC_CF(CVT_D_L, CVT_D_L)

#define R d_reserved
#define FMT_TABLE(f, cvt_slot32, cvt_slot33)                                                          \
  {d_ADD_##f,    d_SUB_##f,     d_MUL_##f,    d_DIV_##f,     d_SQRT_##f,    d_ABS_##f,    d_MOV_##f,  \
   d_NEG_##f,    d_ROUND_L_##f, d_TRUNC_L_##f, d_CEIL_L_##f, d_FLOOR_L_##f, d_ROUND_W_##f,            \
   d_TRUNC_W_##f, d_CEIL_W_##f, d_FLOOR_W_##f, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R,         \
   cvt_slot32,   cvt_slot33,    R,            R,             d_CVT_W_##f,   d_CVT_L_##f,  R, R, R, R,  \
   R, R, R, R, R, R,                                                                                  \
   d_C_F_S,      d_C_UN_##f,    d_C_EQ_##f,   d_C_UEQ_##f,   d_C_OLT_##f,   d_C_ULT_##f,  d_C_OLE_##f, \
   d_C_ULE_##f,  d_C_SF_##f,    d_C_SF_##f,   d_C_SEQ_##f,   d_C_SEQ_##f,   d_C_LT_##f,   d_C_LT_##f,  \
   d_C_LE_##f,   d_C_LE_##f}

const CoreDecodeFn table_s[64] = FMT_TABLE(S, R, d_CVT_D_S);
// The two conversion slots swap between the tables: slot 32 converts to single and 33 to double,
// and converting a format to itself is reserved. Both tables use d_C_F_S for slot 48, as that
// predicate is false whatever the operands. From slot 56 on, neighbouring compares share one
// function, so 56 and 57 both give C_SF.
const CoreDecodeFn table_d[64] = FMT_TABLE(D, d_CVT_S_D, R);

// Integer source formats have just two valid functions, 32 (to single) and 33 (to double), here
// and in table_l.
const CoreDecodeFn table_w[64] = {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R,
                                  R, R, R, R, R, R, R, R, R, R, d_CVT_S_W, d_CVT_D_W, R, R, R, R, R, R,
                                  R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R};
const CoreDecodeFn table_l[64] = {R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R,
                                  R, R, R, R, R, R, R, R, R, R, d_CVT_S_L, d_CVT_D_L, R, R, R, R, R, R,
                                  R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R};
const CoreDecodeFn table_bc[4] = {d_BC1F, d_BC1T, d_BC1FL, d_BC1TL};

// Only bits 16 and 17 choose the branch: bit 16 tells true from false and bit 17 marks the likely
// form. The mask keeps the index inside the four entries.
void d_bc() { table_bc[(decode_opcode >> 16) & 3](); }
void d_s() { table_s[f_funct()](); }
void d_d() { table_d[f_funct()](); }
void d_w() { table_w[f_funct()](); }
void d_l() { table_l[f_funct()](); }

// Indexed by the rs field: 0 to 6 are register moves, 8 the condition branches, and 16, 17, 20 and
// 21 the S, D, W and L formats, each with its own function table.
const CoreDecodeFn table_cop1[32] = {d_MFC1, d_DMFC1, d_CFC1, R, d_MTC1, d_DMTC1, d_CTC1, R,
                                     d_bc,   R,       R,      R, R,      R,       R,      R,
                                     d_s,    d_d,     R,      R, d_w,    d_l,     R,      R,
                                     R,      R,       R,      R, R,      R,       R,      R};

const CoreDecodeFn table_tlb[64] = {R, d_TLBR, d_TLBWI, R, R, R, d_TLBWR, R, d_TLBP, R, R, R, R, R, R, R,
                                    R, R,      R,       R, R, R, R,       R, d_ERET, R, R, R, R, R, R, R,
                                    R, R,      R,       R, R, R, R,       R, R,      R, R, R, R, R, R, R,
                                    R, R,      R,       R, R, R, R,       R, R,      R, R, R, R, R, R, R};
void d_tlb() { table_tlb[f_funct()](); }

// Slot 16 alone leads on to table_tlb. Other rs values with the top bit set, 17 to 31, are
// reserved here.
const CoreDecodeFn table_cop0[32] = {d_MFC0, R, R, R, d_MTC0, R, R, R, R, R, R, R, R, R, R, R,
                                     d_tlb,  R, R, R, R,      R, R, R, R, R, R, R, R, R, R, R};

// Indexed by the rt field, which in this group selects the operation instead of naming a register.
// Slots 8 to 12 and 14 are trap instructions that get NI with operands filled.
const CoreDecodeFn table_regimm[32] = {d_BLTZ,   d_BGEZ,   d_BLTZL,   d_BGEZL,   R,    R, R,    R,
                                       d_ni_i,   d_ni_i,   d_ni_i,    d_ni_i,    d_ni_i, R, d_ni_i, R,
                                       d_BLTZAL, d_BGEZAL, d_BLTZALL, d_BGEZALL, R,    R, R,    R,
                                       R,        R,        R,         R,         R,    R, R,    R};

// ADD, DADD and DSUB share the decode functions of ADDU, DADDU and DSUBU. Slot 15, SYNC, is a
// plain NOP.
const CoreDecodeFn table_special[64] = {
    d_SLL,  R,       d_SRL,  d_SRA,  d_SLLV,    R,       d_SRLV,   d_SRAV,    // 0
    d_JR,   d_JALR,  R,      R,      d_SYSCALL, d_ni,    R,        d_nop,     // 8
    d_MFHI, d_MTHI,  d_MFLO, d_MTLO, d_DSLLV,   R,       d_DSRLV,  d_DSRAV,   // 16
    d_MULT, d_MULTU, d_DIV,  d_DIVU, d_DMULT,   d_DMULTU, d_DDIV,  d_DDIVU,   // 24
    d_ADDU, d_ADDU,  d_SUB,  d_SUBU, d_AND,     d_OR,    d_XOR,    d_NOR,     // 32
    R,      R,       d_SLT,  d_SLTU, d_DADDU,   d_DADDU, d_DSUBU,  d_DSUBU,   // 40
    d_ni,   d_ni,    d_ni,   d_ni,   d_TEQ,     R,       d_ni,     R,         // 48
    d_DSLL, R,       d_DSRL, d_DSRA, d_DSLL32,  R,       d_DSRL32, d_DSRA32}; // 56

// Second dispatch level. The all-zero word shows the path: main slot 0, then function 0, then
// d_SLL, whose destination is r0, so the record ends up with NOP.
void d_special() { table_special[f_funct()](); }
void d_regimm() { table_regimm[f_rt()](); }
void d_cop0() { table_cop0[f_rs()](); }
void d_cop1() { table_cop1[f_rs()](); }

}  // namespace

// Slots 8 and 9 share d_ADDIU, and 24 and 25 share d_DADDIU. Slot 47, CACHE, decodes to a NOP,
// while LLD and SCD (52 and 60) get NI instead of RESERVED.
const CoreDecodeFn decode_main_table[64] = {
    d_special, d_regimm, d_J,     d_JAL,    d_BEQ,    d_BNE,   d_BLEZ,  d_BGTZ,    // 0
    d_ADDIU,   d_ADDIU,  d_SLTI,  d_SLTIU,  d_ANDI,   d_ORI,   d_XORI,  d_LUI,     // 8
    d_cop0,    d_cop1,   R,       R,        d_BEQL,   d_BNEL,  d_BLEZL, d_BGTZL,   // 16
    d_DADDIU,  d_DADDIU, d_LDL,   d_LDR,    R,        R,       R,       R,         // 24
    d_LB,      d_LH,     d_LWL,   d_LW,     d_LBU,    d_LHU,   d_LWR,   d_LWU,     // 32
    d_SB,      d_SH,     d_SWL,   d_SW,     d_SDL,    d_SDR,   d_SWR,   d_nop,     // 40
    d_LL,      d_LWC1,   R,       R,        d_ni_i,   d_LDC1,  R,       d_LD,      // 48
    d_SC,      d_SWC1,   R,       R,        d_ni_i,   d_SDC1,  R,       d_SD};     // 56

// Sets only the record and the opcode. next_word_is_nop must already describe the following word,
// or a branch to itself gets the wrong variant; decode_block matters as well unless
// pure_interpreter_on is set. The shift leaves six bits, so the table index cannot run past 63.
void core_decode_instruction(uint32_t word) {
  decode_record = PC;
  decode_opcode = word;
  decode_main_table[word >> 26]();
}
