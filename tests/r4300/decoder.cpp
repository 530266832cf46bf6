// The shared decoder: the table layout (which slots hold an instruction, which are unimplemented or
// reserved), the operand formats, the r0 rule and the choice of jump and branch variants.
#include "core/r4300/decoder.h"

#include <gtest/gtest.h>

#include <set>

#include "core/r4300/bodies.h"

namespace {

class Decoder : public ::testing::Test {
 public:
  CoreInstrRecord rec{};
  CoreBlockRecord block{};
  void SetUp() override {
    block.start = 0x80001000;
    block.end = 0x80002000;
    decode_block = &block;
    pure_interpreter_on = 0;
    next_word_is_nop = 0;
    rec.addr = 0x80001100;
  }
  CoreBody decode(uint32_t word, uint64_t addr = 0x80001100) {
    rec = CoreInstrRecord{};
    rec.addr = addr;
    decode_record = &rec;
    decode_opcode = word;
    decode_main_table[word >> 26]();
    return rec.body;
  }
};

std::set<unsigned> slots(std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
  std::set<unsigned> s;
  for (auto [a, b] : ranges)
    for (unsigned k = a; k <= b; k++) s.insert(k);
  return s;
}

// For one table: every slot's body is NI for `ni`, RESERVED for `reserved`, and an instruction's own
// body elsewhere. Registers are nonzero so the r0 rule does not interfere.
void expect_layout(Decoder* d, uint32_t base, unsigned shift, unsigned count, const std::set<unsigned>& ni,
                   const std::set<unsigned>& reserved, const char* table, const std::set<unsigned>& dispatch = {}) {
  for (unsigned k = 0; k < count; k++) {
    if (dispatch.count(k)) continue;  // a sub-table, checked on its own
    const CoreBody b = d->decode(base | (k << shift));
    if (ni.count(k))
      EXPECT_EQ(b, &NI) << table << " slot " << k;
    else if (reserved.count(k))
      EXPECT_EQ(b, &RESERVED) << table << " slot " << k;
    else
      EXPECT_TRUE(b != &NI && b != &RESERVED && b != nullptr) << table << " slot " << k;
  }
}

constexpr uint32_t REGS = (1u << 21) | (2u << 16) | (3u << 11);  // rs 1, rt 2, rd 3

TEST_F(Decoder, TableLayouts) {
  expect_layout(this, REGS, 26, 64, {52, 60}, {18, 19, 28, 29, 30, 31, 50, 51, 54, 58, 59, 62}, "main",
                {16});
  expect_layout(this, REGS, 0, 64, {13, 48, 49, 50, 51, 54}, {1, 5, 10, 11, 14, 21, 40, 41, 53, 55, 57, 61},
                "SPECIAL");
  expect_layout(this, (1u << 26) | (1u << 21), 16, 32, {8, 9, 10, 11, 12, 14},
                slots({{4, 7}, {13, 13}, {15, 15}, {20, 31}}), "REGIMM");
  expect_layout(this, (16u << 26) | (2u << 16), 21, 32, {}, slots({{1, 3}, {5, 15}, {17, 31}}), "COP0", {16});
  expect_layout(this, (16u << 26) | (16u << 21), 0, 64, {},
                [] {
                  auto s = slots({{0, 63}});
                  for (unsigned k : {1, 2, 6, 8, 24}) s.erase(k);
                  return s;
                }(),
                "TLB");
  expect_layout(this, (17u << 26) | (2u << 16), 21, 32, {}, slots({{3, 3}, {7, 7}, {9, 15}, {18, 19}, {22, 31}}),
                "COP1", {20, 21});
  expect_layout(this, (17u << 26) | (16u << 21), 0, 64, {}, slots({{16, 32}, {34, 35}, {38, 47}}), "S");
  expect_layout(this, (17u << 26) | (17u << 21), 0, 64, {}, slots({{16, 31}, {33, 35}, {38, 47}}), "D");
  for (unsigned fmt : {20u, 21u})
    expect_layout(this, (17u << 26) | (fmt << 21), 0, 64, {}, slots({{0, 31}, {34, 63}}), "W/L");
}

TEST_F(Decoder, SharedBodies) {
  EXPECT_EQ(decode(0x20000000 | REGS), &ADDIU);  // ADDI
  EXPECT_EQ(decode(0x24000000 | REGS), &ADDIU);
  EXPECT_EQ(decode(0x60000000 | REGS), &DADDIU);  // DADDI
  EXPECT_EQ(decode(REGS | 32), &ADDU);
  EXPECT_EQ(decode(REGS | 34), &SUBU);  // SUB and SUBU: one body
  EXPECT_EQ(decode(REGS | 44), &DADDU);
  EXPECT_EQ(decode(REGS | 46), &DSUBU);
  EXPECT_EQ(decode(REGS | 12), &pure_SYSCALL);
  EXPECT_EQ(decode(REGS | 15), &NOP);          // SYNC
  EXPECT_EQ(decode(0xBC000000 | REGS), &NOP);  // CACHE
  const uint32_t cop1d = (17u << 26) | (17u << 21);
  EXPECT_EQ(decode(cop1d | 48), &C_F_S);  // C.F.D runs C.F.S
  EXPECT_EQ(decode(cop1d | 57), &C_SF_D);  // NGLE shares SF
  EXPECT_EQ(decode(cop1d | 63), &C_LE_D);  // NGT shares LE
  EXPECT_EQ(decode(cop1d | 32), &CVT_S_D);
  EXPECT_EQ(decode((17u << 26) | (16u << 21) | 33), &CVT_D_S);
}

TEST_F(Decoder, OperandFormats) {
  decode(0x2483FFFE);  // ADDIU r3, r4, -2
  EXPECT_EQ(rec.operands.i.rs, &gpr[4]);
  EXPECT_EQ(rec.operands.i.rt, &gpr[3]);
  EXPECT_EQ(rec.operands.i.immediate, -2);
  decode(0x0C000000 | 0x3FFFFFF);  // JAL
  EXPECT_EQ(rec.operands.j.inst_index, 0x3FFFFFFu);
  decode((5u << 21) | (6u << 16) | (7u << 11) | (9u << 6) | 0);  // SLL r7, r6, 9
  EXPECT_EQ(rec.operands.r.rs, &gpr[5]);
  EXPECT_EQ(rec.operands.r.rt, &gpr[6]);
  EXPECT_EQ(rec.operands.r.rd, &gpr[7]);
  EXPECT_EQ(rec.operands.r.sa, 9);
  decode((16u << 26) | (0u << 21) | (8u << 16) | (12u << 11));  // MFC0 r8, Status
  EXPECT_EQ(rec.body, &MFC0);
  EXPECT_EQ(rec.operands.r.rt, &gpr[8]);
  EXPECT_EQ(static_cast<void*>(rec.operands.r.rd), static_cast<void*>(&cop0[12]));
  EXPECT_EQ(rec.operands.r.rd_number, 12);
  decode((16u << 26) | (4u << 21) | (8u << 16) | (11u << 11));  // MTC0 r8, Compare
  EXPECT_EQ(rec.operands.r.rd, &gpr[11]);
  EXPECT_EQ(rec.operands.r.rd_number, 11);
  decode((49u << 26) | (29u << 21) | (4u << 16) | 0x8000);  // LWC1 f4, -0x8000(sp)
  EXPECT_EQ(rec.operands.lf.base, 29);
  EXPECT_EQ(rec.operands.lf.ft, 4);
  EXPECT_EQ(rec.operands.lf.offset, -0x8000);
  decode((17u << 26) | (16u << 21) | (1u << 16) | (2u << 11) | (3u << 6) | 0);  // ADD.S f3, f2, f1
  EXPECT_EQ(rec.body, &ADD_S);
  EXPECT_EQ(rec.operands.cf.ft, 1);
  EXPECT_EQ(rec.operands.cf.fs, 2);
  EXPECT_EQ(rec.operands.cf.fd, 3);
  decode((52u << 26) | (1u << 21) | (2u << 16) | 8);  // LLD keeps its I-format operands
  EXPECT_EQ(rec.body, &NI);
  EXPECT_EQ(rec.operands.i.rs, &gpr[1]);
}

TEST_F(Decoder, R0Rule) {
  EXPECT_EQ(decode(0x24000005), &NOP);  // ADDIU r0, r0, 5
  EXPECT_EQ(rec.operands.i.immediate, 5);  // operands kept
  EXPECT_EQ(decode(0x8C200010), &NOP);  // LW r0
  EXPECT_EQ(decode((1u << 21) | (2u << 16) | 34), &NOP);  // SUB rd 0
  EXPECT_EQ(decode((1u << 21) | (2u << 16) | 39), &NOP);  // NOR rd 0
  EXPECT_EQ(decode((16u << 26) | (12u << 11)), &NOP);     // MFC0 r0
  EXPECT_EQ(decode((17u << 26) | (2u << 21) | (31u << 11)), &NOP);  // CFC1 r0
  EXPECT_EQ(decode((1u << 21) | 9), &JALR);       // JALR keeps its body with rd 0
  EXPECT_EQ(decode((43u << 26) | (1u << 21)), &SW);  // stores have no r0 rule
  EXPECT_EQ(decode((1u << 21) | (2u << 16) | 24), &MULT);  // nor do the hi/lo writers
}

TEST_F(Decoder, BranchVariants) {
  const uint32_t beq_self = 0x1000FFFF;  // BEQ r0, r0, -1
  next_word_is_nop = 1;
  EXPECT_EQ(decode(beq_self), &BEQ_SELF);
  next_word_is_nop = 0;
  EXPECT_EQ(decode(beq_self), &BEQ);
  EXPECT_EQ(decode(0x10000004), &BEQ);                         // inside the page
  EXPECT_EQ(decode(0x10000004, 0x80001FFC), &BEQ_FAR);         // last word of the page
  EXPECT_EQ(decode(0x1000FF00), &BEQ_FAR);                     // before the page
  EXPECT_EQ(decode(0x04110400), &BGEZAL_FAR);                  // past its end
  EXPECT_EQ(decode(0x45010002), &BC1T);                        // BC1T inside
  EXPECT_EQ(decode(0x08000000 | (0x80001200 >> 2 & 0x3FFFFFF)), &J_FAR);  // J inside the page: far body
  next_word_is_nop = 1;
  EXPECT_EQ(decode(0x0C000000 | (0x80001100 >> 2 & 0x3FFFFFF)), &JAL_SELF);
  next_word_is_nop = 0;
  pure_interpreter_on = 1;
  EXPECT_EQ(decode(0x1000FF00), &BEQ);  // the pure interpreter has no block bounds
  pure_interpreter_on = 0;
}

TEST_F(Decoder, DecodeInstructionFillsTheRecordAtPc) {
  CoreInstrRecord target{};
  PC = &target;
  core_decode_instruction(0x3C01ABCD);  // LUI r1
  EXPECT_EQ(decode_record, &target);
  EXPECT_EQ(decode_opcode, 0x3C01ABCDu);
  EXPECT_EQ(target.body, &LUI);
  EXPECT_EQ(target.addr, 0u);  // the decoder leaves addr alone
  PC = nullptr;
}

}  // namespace
