// The disassembler: every format letter, register names, the operand orders that differ from the
// usual assembler order, undefined slots, and the debugger's one-line text.
#include "core/r4300/disasm.h"

#include <gtest/gtest.h>

#include <string>

#include "core/r4300/hooks.h"

namespace {

std::string text(uint32_t word, uint32_t address = 0x80000000) {
  return core_dbg_disassemble(CoreDbgCPUState{address, word});
}

TEST(Disasm, Table) {
  const struct {
    uint32_t word, address;
    const char* expect;
  } cases[] = {
      {0x3C08A430, 0x80000000, "lui t0, +a430"},
      {0x8D09FFFC, 0x80000000, "lw t1, +fffc(t0)"},       // a negative offset prints "+" and 16 bits
      {0x1000FFFF, 0x80001000, "beq r0, r0, 80001000"},
      {0x0C000100, 0x80000000, "jal 80000400"},
      {0x0BFFFFFF, 0x8FFFFFFC, "j 8ffffffc"},             // the upper four bits of the jump's own address
      {0x40806000, 0x80000000, "mtc0 r0, status"},
      {0x40085800, 0x80000000, "mfc0 t0, compare"},
      {0x46020000, 0x80000000, "add.s f00, f00, f02"},
      {0x46201084, 0x80000000, "sqrt.d f02, f02"},
      {0x4604103C, 0x80000000, "c.lt.s f02, f04"},        // compares: fs, ft
      {0x44825800, 0x80000000, "mtc1 v0, f11"},
      {0x4442F800, 0x80000000, "cfc1 v0, f31"},
      {0xC7A40010, 0x80000000, "lwc1 f04, +0010(sp)"},
      {0xF7A40010, 0x80000000, "sdc1 f04, +0010(sp)"},
      {0x00000000, 0x80000000, "sll r0, r0, 00"},         // no "nop" here
      {0x000213C3, 0x80000000, "sra v0, v0, 0f"},
      {0x0022183C, 0x80000000, "dsll32 v1, v0, 00"},
      {0x00A41804, 0x80000000, "sllv v1, a1, a0"},        // variable shifts: rd, rs, rt
      {0x0040F809, 0x80000000, "jalr v0, r0"},            // jalr: rs, rt (not rd)
      {0x03E00008, 0x80000000, "jr ra"},
      {0x00001011, 0x80000000, "mthi v0"},                // mthi prints the rd field
      {0x00851021, 0x80000000, "addu v0, a0, a1"},
      {0x0085001A, 0x80000000, "div a0, a1"},
      {0x2C82FFFF, 0x80000000, "sltiu v0, a0, ffff"},     // sltiu's immediate has no sign
      {0x2482FFFF, 0x80000000, "addiu v0, a0, +ffff"},
      {0x3482FFFF, 0x80000000, "ori v0, a0, ffff"},
      {0x0481FFFE, 0x80000010, "bgez a0, 8000000c"},
      {0x45010003, 0x80000000, "bc1t 80000010"},
      {0x0000000C, 0x80000000, "syscall "},               // format 0 ends in a blank
      {0x42000018, 0x80000000, "eret "},
      {0xBC000000, 0x80000000, "cache "},
      {0x0000000D, 0x80000000, "break "},
      {0x00A4003E, 0x80000000, "dsrl32 r0, a0, 00"},
      {0x4800000F, 0x80000000, "undef "},                 // COP2
      {0x00000001, 0x80000000, "undef "},                 // SPECIAL 1
      {0x46800020, 0x80000000, "cvt.s.w f00, f00"},
      {0x46A00021, 0x80000000, "cvt.d.l f00, f00"},
      {0x46200020, 0x80000000, "cvt.s.d f00, f00"},
      {0x46000021, 0x80000000, "cvt.d.s f00, f00"},
      {0x46000020, 0x80000000, "undef "},                 // S slot 32
      {0x03FFF825, 0x80000000, "or ra, ra, ra"},
      {0x03A0E825, 0x80000000, "or sp, sp, r0"},
      {0x0360D825, 0x80000000, "or k1, k1, r0"},
      {0x03C0F025, 0x80000000, "or s8, s8, r0"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.word, c.address), c.expect) << std::hex << c.word;
}

TEST(Disasm, FieldsAndNumbering) {
  DisasmInstr d;
  disasm_decode(0x0C000100, d);
  EXPECT_EQ(d.format, 10);
  EXPECT_EQ(d.field_kind, 2);
  EXPECT_EQ(d.fields.index, 0x100u);
  disasm_decode(0x8D09FFFC, d);
  EXPECT_EQ(d.field_kind, 1);
  EXPECT_EQ(d.fields.bytes[0], 8);
  EXPECT_EQ(d.fields.bytes[1], 9);
  EXPECT_EQ(d.fields.bytes[2] | (d.fields.bytes[3] << 8), 0xFFFC);
  EXPECT_EQ(disasm_instruction_id(0x48000000), 0);          // undef
  EXPECT_EQ(disasm_instruction_id(0x80000000), 1);          // lb is the first instruction
  disasm_decode(0x46A00021, d);
  EXPECT_EQ(d.id, DISASM_INSTRUCTIONS - 1);  // cvt.d.l is the last
  // Every word names a mnemonic of the table; the buffer bound holds for the longest operand text.
  char buf[120];
  for (uint32_t op = 0; op < 64; op++) {
    for (uint32_t low : {0u, 0x03FFFFFFu, 0x00A5F83Fu, 0x0210FFC0u}) {
      const uint32_t w = (op << 26) | low;
      disasm_decode(w, d);
      ASSERT_NE(disasm_mnemonic(d), nullptr);
      const char* end = disasm_operands(buf, d, 0x80000000);
      EXPECT_LT(end - buf, 40);
    }
  }
}

}  // namespace
