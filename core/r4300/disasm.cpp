/*
 * Turns R4300 instruction words into readable text. disasm_decode looks a word up in nested tables
 * to get an instruction id, derives the operand format and field layout from that id and unpacks
 * the bit fields; disasm_mnemonic and disasm_operands then render the result, so decoding has to
 * come first. One macro list generates the ids, mnemonics and formats, which keeps the three in
 * step. The code holds no changing state: output goes to a buffer the caller supplies, and the
 * instruction's address is passed in only to work out branch and jump targets.
 */
#include "core/r4300/disasm.h"

#include "core/r4300/r4300.h"

namespace {

// Every instruction in numbering order: identifier, mnemonic, operand format.
#define DISASM_FPU(X, f, F)                                                                           \
  X(ADD_##F, "add." #f, 23) X(SUB_##F, "sub." #f, 23) X(MUL_##F, "mul." #f, 23) X(DIV_##F, "div." #f, 23) \
  X(SQRT_##F, "sqrt." #f, 21) X(ABS_##F, "abs." #f, 21) X(MOV_##F, "mov." #f, 21) X(NEG_##F, "neg." #f, 21) \
  X(ROUND_L_##F, "round.l." #f, 21) X(TRUNC_L_##F, "trunc.l." #f, 21) X(CEIL_L_##F, "ceil.l." #f, 21)  \
  X(FLOOR_L_##F, "floor.l." #f, 21) X(ROUND_W_##F, "round.w." #f, 21) X(TRUNC_W_##F, "trunc.w." #f, 21) \
  X(CEIL_W_##F, "ceil.w." #f, 21) X(FLOOR_W_##F, "floor.w." #f, 21)
// All sixteen predicates get their own id, including pairs such as C_SF and C_NGLE that the
// interpreter's decoder runs through one function.
#define DISASM_COMPARES(X, f, F)                                                                      \
  X(C_F_##F, "c.f." #f, 22) X(C_UN_##F, "c.un." #f, 22) X(C_EQ_##F, "c.eq." #f, 22)                  \
  X(C_UEQ_##F, "c.ueq." #f, 22) X(C_OLT_##F, "c.olt." #f, 22) X(C_ULT_##F, "c.ult." #f, 22)          \
  X(C_OLE_##F, "c.ole." #f, 22) X(C_ULE_##F, "c.ule." #f, 22) X(C_SF_##F, "c.sf." #f, 22)             \
  X(C_NGLE_##F, "c.ngle." #f, 22) X(C_SEQ_##F, "c.seq." #f, 22) X(C_NGL_##F, "c.ngl." #f, 22)         \
  X(C_LT_##F, "c.lt." #f, 22) X(C_NGE_##F, "c.nge." #f, 22) X(C_LE_##F, "c.le." #f, 22)               \
  X(C_NGT_##F, "c.ngt." #f, 22)

// The third value picks both the field layout, through FIELD_KIND, and the case in
// disasm_operands, so a new format number needs an entry in each. Format 0 prints no operands.
// Inserting or moving an entry renumbers every id after it.
#define DISASM_LIST(X)                                                                                \
  X(UNDEF, "undef", 0)                                                                                \
  X(LB, "lb", 7) X(LBU, "lbu", 7) X(LD, "ld", 7) X(LDL, "ldl", 7) X(LDR, "ldr", 7) X(LH, "lh", 7)      \
  X(LHU, "lhu", 7) X(LL, "ll", 7) X(LLD, "lld", 7) X(LW, "lw", 7) X(LWL, "lwl", 7) X(LWR, "lwr", 7)    \
  X(LWU, "lwu", 7) X(SB, "sb", 8) X(SC, "sc", 8) X(SCD, "scd", 8) X(SD, "sd", 8) X(SDL, "sdl", 8)      \
  X(SDR, "sdr", 8) X(SH, "sh", 8) X(SW, "sw", 8) X(SWL, "swl", 8) X(SWR, "swr", 8)                    \
  X(SYNC, "sync", 0)                                                                                  \
  X(ADD, "add", 17) X(ADDI, "addi", 2) X(ADDIU, "addiu", 2) X(ADDU, "addu", 17) X(AND, "and", 17)      \
  X(ANDI, "andi", 3) X(DADD, "dadd", 17) X(DADDI, "daddi", 2) X(DADDIU, "daddiu", 2)                   \
  X(DADDU, "daddu", 17) X(DDIV, "ddiv", 16) X(DDIVU, "ddivu", 16) X(DIV, "div", 16)                    \
  X(DIVU, "divu", 16) X(DMULT, "dmult", 16) X(DMULTU, "dmultu", 16) X(DSLL, "dsll", 18)                \
  X(DSLL32, "dsll32", 18) X(DSLLV, "dsllv", 17) X(DSRA, "dsra", 18) X(DSRA32, "dsra32", 18)            \
  X(DSRAV, "dsrav", 17) X(DSRL, "dsrl", 18) X(DSRL32, "dsrl32", 18) X(DSRLV, "dsrlv", 17)              \
  X(DSUB, "dsub", 17) X(DSUBU, "dsubu", 17) X(LUI, "lui", 1) X(MFHI, "mfhi", 15) X(MFLO, "mflo", 15)   \
  X(MTHI, "mthi", 15) X(MTLO, "mtlo", 15) X(MULT, "mult", 16) X(MULTU, "multu", 16) X(NOR, "nor", 17)  \
  X(OR, "or", 17) X(ORI, "ori", 3) X(SLL, "sll", 18) X(SLLV, "sllv", 17) X(SLT, "slt", 17)             \
  X(SLTI, "slti", 2) X(SLTIU, "sltiu", 3) X(SLTU, "sltu", 17) X(SRA, "sra", 18) X(SRAV, "srav", 17)    \
  X(SRL, "srl", 18) X(SRLV, "srlv", 17) X(SUB, "sub", 17) X(SUBU, "subu", 17) X(XOR, "xor", 17)        \
  X(XORI, "xori", 3)                                                                                  \
  X(BEQ, "beq", 6) X(BEQL, "beql", 6) X(BGEZ, "bgez", 5) X(BGEZAL, "bgezal", 5)                        \
  X(BGEZALL, "bgezall", 5) X(BGEZL, "bgezl", 5) X(BGTZ, "bgtz", 5) X(BGTZL, "bgtzl", 5)                \
  X(BLEZ, "blez", 5) X(BLEZL, "blezl", 5) X(BLTZ, "bltz", 5) X(BLTZAL, "bltzal", 5)                    \
  X(BLTZALL, "bltzall", 5) X(BLTZL, "bltzl", 5) X(BNE, "bne", 6) X(BNEL, "bnel", 6) X(J, "j", 10)      \
  X(JAL, "jal", 10) X(JALR, "jalr", 16) X(JR, "jr", 9)                                                 \
  X(BREAK, "break", 0) X(SYSCALL, "syscall", 0)                                                        \
  X(LWC1, "lwc1", 19) X(LDC1, "ldc1", 19) X(SWC1, "swc1", 20) X(SDC1, "sdc1", 20)                      \
  X(TEQ, "teq", 0) X(TEQI, "teqi", 0) X(TGE, "tge", 0) X(TGEI, "tgei", 0) X(TGEIU, "tgeiu", 0)         \
  X(TGEU, "tgeu", 0) X(TLT, "tlt", 0) X(TLTI, "tlti", 0) X(TLTIU, "tltiu", 0) X(TLTU, "tltu", 0)       \
  X(TNE, "tne", 0) X(TNEI, "tnei", 0)                                                                  \
  X(CACHE, "cache", 0) X(ERET, "eret", 0) X(MFC0, "mfc0", 11) X(MTC0, "mtc0", 12) X(TLBP, "tlbp", 0)   \
  X(TLBR, "tlbr", 0) X(TLBWI, "tlbwi", 0) X(TLBWR, "tlbwr", 0)                                         \
  X(MFC1, "mfc1", 13) X(DMFC1, "dmfc1", 13) X(CFC1, "cfc1", 14) X(MTC1, "mtc1", 14)                    \
  X(DMTC1, "dmtc1", 14) X(CTC1, "ctc1", 14)                                                            \
  X(BC1F, "bc1f", 4) X(BC1T, "bc1t", 4) X(BC1FL, "bc1fl", 4) X(BC1TL, "bc1tl", 4)                      \
  DISASM_FPU(X, s, S) X(CVT_D_S, "cvt.d.s", 21) X(CVT_W_S, "cvt.w.s", 21) X(CVT_L_S, "cvt.l.s", 21)   \
  DISASM_COMPARES(X, s, S)                                                                            \
  DISASM_FPU(X, d, D) X(CVT_S_D, "cvt.s.d", 21) X(CVT_W_D, "cvt.w.d", 21) X(CVT_L_D, "cvt.l.d", 21)   \
  DISASM_COMPARES(X, d, D)                                                                            \
  X(CVT_S_W, "cvt.s.w", 21) X(CVT_D_W, "cvt.d.w", 21) X(CVT_S_L, "cvt.s.l", 21) X(CVT_D_L, "cvt.d.l", 21)

// Being a plain enum, its members can fill the int32_t tables below without casts. Ids start at 0,
// which leaves the negative numbers free for the sub-table markers.
enum Id : int32_t {
#define X(id, text, fmt) id,
  DISASM_LIST(X)
#undef X
  ID_COUNT
};
// Ties the list to the constant that disasm_mnemonic uses as its bound. It catches an added or
// dropped entry, but not a changed order.
static_assert(ID_COUNT == DISASM_INSTRUCTIONS);

// Expanded from the same list as Id, so an id indexes this table and FORMATS directly.
constexpr const char* MNEMONICS[] = {
#define X(id, text, fmt) text,
    DISASM_LIST(X)
#undef X
};
constexpr int8_t FORMATS[] = {
#define X(id, text, fmt) fmt,
    DISASM_LIST(X)
#undef X
};
// Maps a format to the way disasm_decode unpacks the word: 1 to 9 use kind 1 (two registers and an
// immediate), 10 kind 2 (jump index), 11 to 18 kind 3 (four five-bit fields), 19 and 20 kind 4,
// and 21 to 23 kind 5 (FPU registers). LW, for example, has format 7 and so kind 1.
constexpr int8_t FIELD_KIND[24] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 5, 5, 5};

// Sub-table markers in the main table.
constexpr int32_t T_SPECIAL = -1, T_REGIMM = -2, T_COP0 = -3, T_COP1 = -4;
// Shorthand that keeps the tables in columns; it is undefined again after the last of them.
#define U UNDEF
// An entry is either a final id or a negative marker that sends disasm_instruction_id to a second
// table.
constexpr int32_t MAIN[64] = {
    T_SPECIAL, T_REGIMM, J,    JAL,  BEQ,  BNE,    BLEZ,  BGTZ,   ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI,  XORI, LUI,
    T_COP0,    T_COP1,   U,    U,    BEQL, BNEL,   BLEZL, BGTZL,  DADDI, DADDIU, LDL, LDR,  U,    U,    U,    U,
    LB,        LH,       LWL,  LW,   LBU,  LHU,    LWR,   LWU,    SB,   SH,    SWL,  SW,    SDL,  SDR,  SWR,  CACHE,
    LL,        LWC1,     U,    U,    LLD,  LDC1,   U,     LD,     SC,   SWC1,  U,    U,     SCD,  SDC1, U,    SD};
// Indexed by the low six bits. The all-zero word lands on SLL, and as there is no separate id for
// a NOP it is shown as "sll" with the operands "r0, r0, 00".
constexpr int32_t SPECIAL[64] = {
    SLL,  U,     SRL,  SRA,  SLLV,    U,      SRLV,   SRAV,   JR,   JALR,  U,    U,    SYSCALL, BREAK, U,     SYNC,
    MFHI, MTHI,  MFLO, MTLO, DSLLV,   U,      DSRLV,  DSRAV,  MULT, MULTU, DIV,  DIVU, DMULT,   DMULTU, DDIV, DDIVU,
    ADD,  ADDU,  SUB,  SUBU, AND,     OR,     XOR,    NOR,    U,    U,     SLT,  SLTU, DADD,    DADDU, DSUB,  DSUBU,
    TGE,  TGEU,  TLT,  TLTU, TEQ,     U,      TNE,    U,      DSLL, U,     DSRL, DSRA, DSLL32,  U,     DSRL32, DSRA32};
// Indexed by bits 16 to 20, the rt field.
constexpr int32_t REGIMM[32] = {BLTZ,   BGEZ,   BLTZL,   BGEZL, U, U, U, U,
                                TGEI,   TGEIU,  TLTI,    TLTIU,   TEQI, U, TNEI, U,
                                BLTZAL, BGEZAL, BLTZALL, BGEZALL, U,    U, U,    U,
                                U,      U,      U,       U,       U,    U, U,    U};
// Slot 32 is undefined and slot 33 holds CVT_D_S; FPU_D has it the other way round, since a format
// has no conversion to itself.
constexpr int32_t FPU_S[64] = {
    ADD_S, SUB_S, MUL_S, DIV_S, SQRT_S, ABS_S, MOV_S, NEG_S, ROUND_L_S, TRUNC_L_S, CEIL_L_S, FLOOR_L_S,
    ROUND_W_S, TRUNC_W_S, CEIL_W_S, FLOOR_W_S, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, CVT_D_S, U, U, CVT_W_S, CVT_L_S, U, U, U, U, U, U, U, U, U, U,
    C_F_S, C_UN_S, C_EQ_S, C_UEQ_S, C_OLT_S, C_ULT_S, C_OLE_S, C_ULE_S,
    C_SF_S, C_NGLE_S, C_SEQ_S, C_NGL_S, C_LT_S, C_NGE_S, C_LE_S, C_NGT_S};
constexpr int32_t FPU_D[64] = {
    ADD_D, SUB_D, MUL_D, DIV_D, SQRT_D, ABS_D, MOV_D, NEG_D, ROUND_L_D, TRUNC_L_D, CEIL_L_D, FLOOR_L_D,
    ROUND_W_D, TRUNC_W_D, CEIL_W_D, FLOOR_W_D, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    CVT_S_D, U, U, U, CVT_W_D, CVT_L_D, U, U, U, U, U, U, U, U, U, U,
    C_F_D, C_UN_D, C_EQ_D, C_UEQ_D, C_OLT_D, C_ULT_D, C_OLE_D, C_ULE_D,
    C_SF_D, C_NGLE_D, C_SEQ_D, C_NGL_D, C_LT_D, C_NGE_D, C_LE_D, C_NGT_D};
#undef U

// The first switch is on the rs field. Only the value 16 goes on to the function bits, and the
// bits between the two fields are not checked, so a word with stray bits there still gets its
// name.
int32_t cop0_id(uint32_t w) {
  switch ((w >> 21) & 31) {
    case 0: return MFC0;
    case 4: return MTC0;
    case 16:
      switch (w & 63) {
        case 1: return TLBR;
        case 2: return TLBWI;
        case 6: return TLBWR;
        case 8: return TLBP;
        case 24: return ERET;
        default: return UNDEF;
      }
    default: return UNDEF;
  }
}

int32_t cop1_id(uint32_t w) {
  const uint32_t f = w & 63;
  switch ((w >> 21) & 31) {
    case 0: return MFC1;
    case 1: return DMFC1;
    case 2: return CFC1;
    case 4: return MTC1;
    case 5: return DMTC1;
    case 6: return CTC1;
    case 8: {
      constexpr int32_t bc[4] = {BC1F, BC1T, BC1FL, BC1TL};
      // Bits 16 and 17 pick the variant, so the index stays within 0 to 3 whatever the word holds.
      return bc[(w >> 16) & 3];
    }
    case 16: return FPU_S[f];
    case 17: return FPU_D[f];
    // The integer formats W and L have just the conversions to single (32) and to double (33).
    case 20: return f == 32 ? CVT_S_W : f == 33 ? CVT_D_W : UNDEF;
    case 21: return f == 32 ? CVT_S_L : f == 33 ? CVT_D_L : UNDEF;
    default: return UNDEF;
  }
}

constexpr char HEX[] = "0123456789abcdef";
// Writes a fixed number of digits, highest first, and returns the position after them without a
// terminator. The value 0x1F with four digits gives "001f", and bits above the requested digits
// are dropped. More than eight digits would shift a 32-bit value by 32 or more, which is
// undefined.
char* put_hex(char* out, uint32_t v, int digits) {
  for (int k = digits - 1; k >= 0; k--) *out++ = HEX[(v >> (4 * k)) & 15];
  return out;
}
// Leaves out the terminating zero, so pieces can be chained; disasm_format adds it once at the
// end.
char* put_text(char* out, const char* s) {
  while (*s) *out++ = *s++;
  return out;
}

}  // namespace

const char* const disasm_gpr_names[32] = {"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// For 0x00851021 the top six bits are 0, so MAIN gives T_SPECIAL, and the low six bits, 33, select
// ADDU. The default case returns the main entry itself, which is already an id, possibly UNDEF.
int32_t disasm_instruction_id(uint32_t w) {
  const int32_t m = MAIN[w >> 26];
  switch (m) {
    case T_SPECIAL: return SPECIAL[w & 63];
    case T_REGIMM: return REGIMM[(w >> 16) & 31];
    case T_COP0: return cop0_id(w);
    case T_COP1: return cop1_id(w);
    default: return m;
  }
}

// Each step depends on the one before: the id selects the format and the format selects the field
// layout. The id always comes from the tables, so it needs no range check before indexing FORMATS.
void disasm_decode(uint32_t w, DisasmInstr& out) {
  out.id = disasm_instruction_id(w);
  out.format = FORMATS[out.id];
  out.field_kind = FIELD_KIND[out.format];
  out.fields.index = 0;
  switch (out.field_kind) {
    case 1:
    case 4:
      // The immediate is split with its low byte first, so 0xFFFC becomes 0xFC and 0xFF.
      // disasm_operands joins the bytes in the same order, which makes the result independent of
      // the host's byte order.
      out.fields.bytes[0] = (w >> 21) & 31;
      out.fields.bytes[1] = (w >> 16) & 31;
      out.fields.bytes[2] = w & 0xFF;
      out.fields.bytes[3] = (w >> 8) & 0xFF;
      break;
    case 2:
      out.fields.index = w & 0x3FFFFFF;
      break;
    case 3:
      out.fields.bytes[0] = (w >> 21) & 31;
      out.fields.bytes[1] = (w >> 16) & 31;
      out.fields.bytes[2] = (w >> 11) & 31;
      out.fields.bytes[3] = (w >> 6) & 31;
      break;
    case 5:
      // In this layout the bytes mean ft, fs and fd, not rs, rt and rd, and disasm_operands has to
      // read them by the same order.
      out.fields.bytes[0] = (w >> 16) & 31;
      out.fields.bytes[1] = (w >> 11) & 31;
      out.fields.bytes[2] = (w >> 6) & 31;
      break;
    default:
      break;
  }
}

const char* disasm_mnemonic(const DisasmInstr& instr) {
  // A DisasmInstr not filled by disasm_decode could hold any id, so one outside the table is shown
  // as "undef".
  return instr.id >= 0 && instr.id < DISASM_INSTRUCTIONS ? MNEMONICS[instr.id] : MNEMONICS[UNDEF];
}

// Expands a template: each of the letters r, c, f, s, u, a and p consumes one argument, and other
// characters are copied. Literal text therefore cannot contain those letters, and args must hold
// at least as many values as the template has of them. No length is checked, so the caller must
// provide enough room. The return value points at the terminator, so more text can be appended
// there.
char* disasm_format(char* out, const char* t, const uint32_t* args) {
  for (; *t; t++) {
    switch (*t) {
      case 'r': out = put_text(out, disasm_gpr_names[*args++ & 31]); break;
      case 'c': out = put_text(out, cop0_register_names[*args++ & 31]); break;
      case 'f': {
        // The number is masked to 0..31 and printed with two digits, so register 4 appears as
        // "f04".
        const uint32_t n = *args++ & 31;
        *out++ = 'f';
        *out++ = static_cast<char>('0' + n / 10);
        *out++ = static_cast<char>('0' + n % 10);
        break;
      }
      // The plus sign is fixed and the 16 bits are printed raw, so an offset of -4 reads "+fffc",
      // not "-0004".
      case 's': *out++ = '+'; out = put_hex(out, *args++ & 0xFFFF, 4); break;
      case 'u': out = put_hex(out, *args++ & 0xFFFF, 4); break;
      case 'a': out = put_hex(out, *args++ & 0xFF, 2); break;
      case 'p': out = put_hex(out, *args++, 8); break;
      default: *out++ = *t; break;
    }
  }
  *out = 0;
  return out;
}

// Works out every possible reading of the fields first, then lets the format pick the ones that
// apply. The fields that do not belong to the instruction's layout yield meaningless values here,
// which is harmless because the matching cases never use them.
char* disasm_operands(char* out, const DisasmInstr& in, uint32_t address) {
  const uint8_t* b = in.fields.bytes;
  const uint32_t rs = b[0], rt = b[1], rd = b[2], sa = b[3];
  const uint32_t imm = uint32_t{b[2]} | (uint32_t{b[3]} << 8);
  // Sign-extends the offset and counts it in words from the delay slot: at 0x80001000 an immediate
  // of 3 gives 0x80001000 + 4 + 12 = 0x80001010.
  const uint32_t branch = address + 4 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm)) * 4);
  // An index of 0x100000 at 0x80001000 becomes 0x400000 after the shift, and with the top four
  // address bits the target is 0x80400000.
  const uint32_t jump = (address & 0xF0000000) | (in.fields.index << 2);
  // The same bytes under their kind 5 meaning, used only by formats 21 to 23.
  const uint32_t ft = b[0], fs = b[1], fd = b[2];
  uint32_t a[3] = {};
  const char* t = "";
  switch (in.format) {
    case 1: a[0] = rt; a[1] = imm; t = "r, s"; break;
    case 2: a[0] = rt; a[1] = rs; a[2] = imm; t = "r, r, s"; break;
    case 3: a[0] = rt; a[1] = rs; a[2] = imm; t = "r, r, u"; break;
    case 4: a[0] = branch; t = "p"; break;
    case 5: a[0] = rs; a[1] = branch; t = "r, p"; break;
    case 6: a[0] = rs; a[1] = rt; a[2] = branch; t = "r, r, p"; break;
    case 7:
    // The parentheses and the comma are literal template text. For 0x8C820004 the arguments are rt
    // 2, immediate 4 and rs 4, giving "v0, +0004(a0)".
    case 8: a[0] = rt; a[1] = imm; a[2] = rs; t = "r, s(r)"; break;
    case 9: a[0] = rs; t = "r"; break;
    case 10: a[0] = jump; t = "p"; break;
    case 11:
    case 12: a[0] = rt; a[1] = rd; t = "r, c"; break;
    case 13:
    // The rd field is printed as an FPU register for control moves too, so CFC1 of control
    // register 31 shows "f31".
    case 14: a[0] = rt; a[1] = rd; t = "r, f"; break;
    case 15: a[0] = rd; t = "r"; break;
    case 16: a[0] = rs; a[1] = rt; t = "r, r"; break;
    case 17: a[0] = rd; a[1] = rs; a[2] = rt; t = "r, r, r"; break;
    // Immediate shifts take their source from rt, not rs, and the amount is hexadecimal: a shift
    // by 31 reads "1f".
    case 18: a[0] = rd; a[1] = rt; a[2] = sa; t = "r, r, a"; break;
    case 19:
    case 20: a[0] = rt; a[1] = imm; a[2] = rs; t = "f, s(r)"; break;
    case 21: a[0] = fd; a[1] = fs; t = "f, f"; break;
    // Compares have no destination register to show, so only the two sources appear, with fs
    // first.
    case 22: a[0] = fs; a[1] = ft; t = "f, f"; break;
    case 23: a[0] = fd; a[1] = fs; a[2] = ft; t = "f, f, f"; break;
    default: break;
  }
  // For format 0 and other unmatched formats the template is still empty, so the buffer receives
  // just a terminator and out comes back unchanged.
  return disasm_format(out, t, a);
}
