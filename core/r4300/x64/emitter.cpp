/*
 * Encodes x86-64 instructions into a growable code buffer and binds their jumps. Each emit
 * function picks an opcode and operand form, and the bytes pass through a few encoders down to
 * put, which appends them at code_length. Calls start with emit_begin and recomp_jump_table_init,
 * then come the instructions, and recomp_jump_table_resolve runs last, when the native offsets of
 * the jump targets are known. The first failure sets recomp_emit_failed, after which writes and
 * patches do nothing, so a caller can emit a whole sequence and test the flag once. Positions are
 * kept as offsets from the buffer start because growth may move the buffer.
 */
#include "core/r4300/x64/emitter.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/core_state.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "core/r4300/x64/regcache.h"
#include "core/r4300/decoder.h"

// Points to the caller's own buffer pointer, so a growth updates that pointer too. Read
// *code_field afresh after emitting; a copy may be stale.
uint8_t** code_field;
// Offset of the next byte to write. It stands still once recomp_emit_failed is set.
int32_t code_length;
int32_t max_code_length;
// Stays set until the next emit_begin.
uint8_t recomp_emit_failed;

// There is one saved MXCSR word, so emit_set_rounding_mode and emit_restore_rounding_mode must
// alternate in the generated code. A second set before the restore would overwrite the value to
// restore.
uint32_t recomp_saved_mxcsr;
uint32_t recomp_mxcsr_scratch;

namespace {

// Register numbers used by fixed sequences.
constexpr int RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSP = 4, RBP = 5;
constexpr int R10 = 10, R11 = 11, R15 = 15;

// Logs only the first failure of a pass; later ones are usually its consequences.
void emit_fail_once(const std::string& what) {
  if (!recomp_emit_failed) core_log_error("[Dynarec] {}", what);
  recomp_emit_failed = 1;
}

// Makes room for `n` more bytes, growing the buffer when the write would reach its end.
bool reserve(int32_t n) {
  if (recomp_emit_failed) return false;
  // A single byte may take the last place, while a longer write grows the buffer even when it
  // would fit exactly. With max_code_length 1000, one byte at 999 does not grow it, but four bytes
  // at 996 do.
  bool full = n == 1 ? code_length == max_code_length : code_length + n >= max_code_length;
  if (full) recomp_grow_code_buffer();
  return !recomp_emit_failed;
}

// Appends n bytes in host order, which is the little-endian order x86 needs for immediates and
// displacements. When there is no room, nothing is written and code_length keeps its value.
void put(const void* src, int32_t n) {
  if (!reserve(n)) return;
  std::memcpy(*code_field + code_length, src, static_cast<size_t>(n));
  code_length += n;
}

void b(uint8_t v) { put(&v, 1); }
void d32(uint32_t v) { put(&v, 4); }
void d64(uint64_t v) { put(&v, 8); }

// Takes the low three bits of each register number; bit 3 goes into the REX byte written by head.
// Example: mod 3, reg 0 (eax), rm 1 (ecx) gives 0xC1.
uint8_t modrm(int mod, int reg, int rm) { return static_cast<uint8_t>((mod << 6) | ((reg & 7) << 3) | (rm & 7)); }
// scale is the power of two: 0 means times 1, 2 means times 4, 3 means times 8.
uint8_t sib(int scale, int index, int base) {
  return static_cast<uint8_t>((scale << 6) | ((index & 7) << 3) | (base & 7));
}

// An opcode with its legacy prefix (0x66, 0xF2, 0xF3 or none) and REX.W.
struct Op {
  uint8_t prefix;
  bool w;
  uint8_t bytes[3];
  int n;
};
constexpr Op op1(uint8_t a, bool w = false, uint8_t prefix = 0) { return {prefix, w, {a, 0, 0}, 1}; }
constexpr Op op2(uint8_t a, uint8_t c, bool w = false, uint8_t prefix = 0) { return {prefix, w, {a, c, 0}, 2}; }

// Writes prefix, REX (when needed or forced) and the opcode bytes.
void head(const Op& o, int r, int x, int bb, bool force_rex = false) {
  // The legacy prefix has to come before REX: the processor ignores a REX byte that does not stand
  // directly before the opcode.
  if (o.prefix) b(o.prefix);
  // REX.W, R, X and B take bits 3 to 0. A 64-bit operation with reg r8 and base r15 gives 8 + 4 +
  // 1, so the byte is 0x4D.
  int rex = (o.w ? 8 : 0) | ((r >> 3) & 1) << 2 | ((x >> 3) & 1) << 1 | ((bb >> 3) & 1);
  // A REX byte without any bit set still matters for byte operands: it makes registers 4 to 7 mean
  // spl, bpl, sil and dil instead of ah, ch, dh and bh.
  if (rex || force_rex) b(static_cast<uint8_t>(0x40 | rex));
  for (int i = 0; i < o.n; i++) b(o.bytes[i]);
}

// op reg, rm (both registers).
void rr(const Op& o, int reg, int rm) {
  head(o, reg, 0, rm);
  b(modrm(3, reg, rm));
}

// op reg, [base] with mod 00 (base must not be rsp, rbp, r12 or r13).
void mbase(const Op& o, int reg, int base) {
  head(o, reg, 0, base);
  // With mod 00, rm bits 100 announce a SIB byte and 101 a rip-relative displacement, hence the
  // excluded bases.
  b(modrm(0, reg, base));
}

// Overwrites r11 but leaves the flags alone, so it may stand between a compare and its jump.
void mov_r11_imm64(const void* addr) {
  b(0x49);
  b(0xBB);
  d64(reinterpret_cast<uint64_t>(addr));
}

// Tells whether addr lies within a signed 32-bit displacement of recomp_globals_base. The r15
// forms rely on r15 holding that base while the generated code runs. *disp is set only when the
// result is true.
bool in_r15_reach(const void* addr, int32_t* disp) {
  int64_t d = static_cast<int64_t>(reinterpret_cast<uint64_t>(addr) - recomp_globals_base);
  if (d != static_cast<int32_t>(d)) return false;
  *disp = static_cast<int32_t>(d);
  return true;
}

// op reg, [abs]: the r15 form when reachable (unless r11_only), else through r11. `imm_bytes` of
// `imm` follow the operand.
void mabs(const Op& o, int reg, const void* addr, bool r11_only = false, int imm_bytes = 0, uint32_t imm = 0) {
  // The choice of form changes the length: the r15 form costs four displacement bytes, the other a
  // ten-byte load of r11. Take jump distances from code_length, not from a fixed count.
  int32_t disp;
  if (!r11_only && in_r15_reach(addr, &disp)) {
    head(o, reg, 0, R15);
    b(modrm(2, reg, R15));
    d32(static_cast<uint32_t>(disp));
  } else {
    // r11 is lost here, so reg must not be r11 when the instruction reads it. As a pure load
    // destination r11 works.
    mov_r11_imm64(addr);
    head(o, reg, 0, R11);
    b(modrm(0, reg, R11));
  }
  // The immediate comes last in the encoding, after any displacement.
  if (imm_bytes == 1) b(static_cast<uint8_t>(imm));
  if (imm_bytes == 4) d32(imm);
}

// r11 = addr + index.
void r11_addr_plus(const void* addr, int index) {
  mov_r11_imm64(addr);
  // The add changes the flags, unlike the r15 form of mabs_index, and it uses all 64 bits of
  // index, so the upper half of that register must be valid.
  head(op1(0x01, true), index, 0, R11);  // add r11, index
  b(modrm(3, index, R11));
}

// op reg, [abs + index] (scale 1).
void mabs_index(const Op& o, int reg, const void* addr, int index, bool r11_only) {
  int32_t disp;
  // rsp cannot be an index, since SIB index 100 without REX.X means no index. r12 has the same low
  // bits but sets REX.X, so it passes; masking with 15 keeps the two apart.
  if (!r11_only && (index & 15) != RSP && in_r15_reach(addr, &disp)) {
    head(o, reg, index, R15);
    // rm 4 says that a SIB byte follows.
    b(modrm(2, reg, 4));
    b(sib(0, index, R15));
    d32(static_cast<uint32_t>(disp));
  } else {
    // index must not be r11, which is overwritten before the add reads it.
    r11_addr_plus(addr, index);
    head(o, reg, 0, R11);
    b(modrm(0, reg, R11));
  }
}

// These opcodes write to the rm operand, so src goes in the reg field and dst in rm, the reverse
// of the load forms.
void alu_rr(uint8_t opcode, int dst, int src) { rr(op1(opcode), src, dst); }
// Opcode 0x81 has its operation in the reg field, which is where ext goes. The immediate takes
// four bytes even when it is small.
void alu_imm(int ext, int reg, uint32_t imm) {
  rr(op1(0x81), ext, reg);
  d32(imm);
}
void group3(int ext, int reg) { rr(op1(0xF7), ext, reg); }
void shift_imm(int ext, int reg, uint8_t n) {
  rr(op1(0xC1), ext, reg);
  b(n);
}
// For 32-bit operands the processor uses only the low five bits of cl, so a count of 32 shifts by
// 0.
void shift_cl(int ext, int reg) { rr(op1(0xD3), ext, reg); }
// d counts from the end of this two-byte instruction. Callers pass 0 for a forward jump and fill
// in the last byte later with rj_patch or patch_jump.
void jcc8(uint8_t opcode, int8_t d) {
  b(opcode);
  b(static_cast<uint8_t>(d));
}

constexpr uint8_t F3 = 0xF3, F2 = 0xF2, P66 = 0x66;

}  // namespace

// Takes over a buffer that may already hold length bytes and appends after them. Call it before
// recomp_jump_table_init, because it clears the failure flag and would hide a failed allocation
// there.
void emit_begin(uint8_t** code, int32_t length, int32_t max_length) {
  code_field = code;
  code_length = length;
  max_code_length = max_length;
  recomp_emit_failed = 0;
}

// Grows by half the capacity (at least 1000 bytes): copying the whole buffer at every small step
// would make long blocks quadratic.
void recomp_grow_code_buffer() {
  int32_t old_max = max_code_length;
  // A capacity of 1000 becomes 2000 and one of 10000 becomes 15000.
  int64_t grown = static_cast<int64_t>(old_max) + std::max<int64_t>(1000, old_max / 2);
  // The cap keeps sums such as code_length + n inside int32_t. A buffer already at the cap cannot
  // grow, and the test below turns that into a failed pass.
  if (grown > INT32_MAX / 2) grown = INT32_MAX / 2;
  void* block = exec_mem_realloc(*code_field, static_cast<size_t>(old_max), static_cast<size_t>(grown));
  if (!block || grown <= old_max) {
    emit_fail_once(fmt::format("code buffer growth failed (code_length={}, max_code_length={})", code_length,
                               grown));
    return;
  }
  // The capacity and the caller's pointer change together. Relative jumps inside the buffer
  // survive the move; an absolute address into the old block would not.
  max_code_length = static_cast<int32_t>(grown);
  *code_field = static_cast<uint8_t*>(block);
}

void emit_byte(uint8_t v) { b(v); }
void emit_dword(uint32_t v) { d32(v); }
void emit_qword(uint64_t v) { d64(v); }

// ---- Immediate moves ----
void emit_mov_reg64_imm64(int reg, uint64_t imm) {
  // REX.W selects the 64-bit immediate and bit 3 of reg goes into REX.B. For r11 this gives 0x49
  // 0xBB, the same bytes as mov_r11_imm64.
  b(static_cast<uint8_t>(0x48 | ((reg >> 3) & 1)));
  b(static_cast<uint8_t>(0xB8 + (reg & 7)));
  d64(imm);
}
// Writes no REX byte, so reg must be 0 to 7. The write clears the upper half of the 64-bit
// register.
void emit_mov_reg32_imm32(int reg, uint32_t imm) {
  b(static_cast<uint8_t>(0xB8 + (reg & 7)));
  d32(imm);
}
// Takes the r11 form even when addr is in reach, which makes it 17 bytes long. The near variant
// below takes 11 bytes when r15 reaches addr.
void emit_mov_m32abs_imm32(const void* addr, uint32_t imm) { mabs(op1(0xC7), 0, addr, true, 4, imm); }
void emit_mov_m32abs_imm32_near(const void* addr, uint32_t imm) {
  mabs(op1(0xC7), 0, addr, false, 4, imm);
}
// x86 has no store of a 64-bit immediate, so the value passes through rax. Both rax and r11 are
// lost.
void emit_mov_m64abs_imm64(const void* addr, uint64_t imm) {
  mov_r11_imm64(addr);
  emit_mov_reg64_imm64(RAX, imm);
  mbase(op1(0x89, true), RAX, R11);
}

// ---- Register moves ----
void emit_mov_reg32_reg32(int dst, int src) {
  // With equal registers nothing is emitted, so the upper 32 bits are not cleared as a real 32-bit
  // move would do.
  if (dst != src) alu_rr(0x89, dst, src);
}
void emit_movsxd_reg64_reg32(int dst, int src) { rr(op1(0x63, true), dst, src); }

// ---- Loads from [abs] ----
void emit_mov_reg32_m32abs(int reg, const void* addr) { mabs(op1(0x8B), reg, addr); }
void emit_mov_eax_m32abs(const void* addr) { mabs(op1(0x8B), RAX, addr); }
void emit_mov_reg64_m64abs(int reg, const void* addr) { mabs(op1(0x8B, true), reg, addr); }
// A 16-bit load leaves the upper bits of the register as they were, and so does the 8-bit one
// below.
void emit_mov_reg16_m16abs(int reg, const void* addr) { mabs(op1(0x8B, false, P66), reg, addr, true); }
// The r11 base always brings a REX byte, so registers 4 to 7 mean spl to dil here. The byte stores
// through mabs and mabs_index gain the same from their r11 or r15 base.
void emit_mov_reg8_m8abs(int reg, const void* addr) { mabs(op1(0x8A), reg, addr, true); }
void emit_movsx_reg32_m8abs(int reg, const void* addr) { mabs(op2(0x0F, 0xBE), reg, addr, true); }
void emit_movsx_reg32_m16abs(int reg, const void* addr) { mabs(op2(0x0F, 0xBF), reg, addr, true); }

// ---- Stores to [abs] ----
void emit_mov_m32abs_reg32(const void* addr, int reg) { mabs(op1(0x89), reg, addr); }
void emit_mov_m64abs_reg64(const void* addr, int reg) { mabs(op1(0x89, true), reg, addr); }
void emit_mov_m32abs_eax(const void* addr) { mabs(op1(0x89), RAX, addr, true); }
void emit_mov_m16abs_reg16(const void* addr, int reg) { mabs(op1(0x89, false, P66), reg, addr, true); }
void emit_mov_m8abs_reg8(const void* addr, int reg) { mabs(op1(0x88), reg, addr, true); }

// ---- Indexed memory ----
void emit_mov_reg32_m32abs_index(int reg, const void* addr, int index) {
  mabs_index(op1(0x8B), reg, addr, index, false);
}
void emit_mov_reg64_m64abs_index8(int reg, const void* addr, int index) {
  int32_t disp;
  // Loads entry number index from a table of 8-byte values. Unlike mabs_index there is no way
  // round for an rsp index, so index must not be rsp, nor r10 when the table is out of reach.
  Op o = op1(0x8B, true);
  if (in_r15_reach(addr, &disp)) {
    head(o, reg, index, R15);
    b(modrm(2, reg, 4));
    b(sib(3, index, R15));
    d32(static_cast<uint32_t>(disp));
  } else {
    // Out of reach the table base goes through r10: r11 may be the address being built elsewhere.
    b(0x49);
    b(0xBA);
    d64(reinterpret_cast<uint64_t>(addr));
    head(o, reg, index, R10);
    // mod 00 with a SIB byte needs a base whose low bits are not 101; r10 ends in 010, so no
    // displacement is needed.
    b(modrm(0, reg, 4));
    b(sib(3, index, R10));
  }
}
void emit_movsx_reg32_m8abs_index(int reg, const void* addr, int index) {
  mabs_index(op2(0x0F, 0xBE), reg, addr, index, true);
}
void emit_movsx_reg32_m16abs_index(int reg, const void* addr, int index) {
  mabs_index(op2(0x0F, 0xBF), reg, addr, index, true);
}
void emit_mov_m8abs_index_reg8(const void* addr, int index, int reg) {
  mabs_index(op1(0x88), reg, addr, index, true);
}
void emit_mov_m16abs_index_reg16(const void* addr, int index, int reg) {
  mabs_index(op1(0x89, false, P66), reg, addr, index, true);
}
void emit_mov_m32abs_index_reg32(const void* addr, int index, int reg) {
  mabs_index(op1(0x89), reg, addr, index, true);
}
void emit_mov_m8abs_index_reg8_near(const void* addr, int index, int reg) {
  mabs_index(op1(0x88), reg, addr, index, false);
}
void emit_mov_m16abs_index_reg16_near(const void* addr, int index, int reg) {
  mabs_index(op1(0x89, false, P66), reg, addr, index, false);
}
void emit_mov_m32abs_index_reg32_near(const void* addr, int index, int reg) {
  mabs_index(op1(0x89), reg, addr, index, false);
}

void emit_movsx_reg32_m8abs_index_near(int reg, const void* addr, int index) {
  mabs_index(op2(0x0F, 0xBE), reg, addr, index, false);
}
void emit_movsx_reg32_m16abs_index_near(int reg, const void* addr, int index) {
  mabs_index(op2(0x0F, 0xBF), reg, addr, index, false);
}
void emit_movzx_reg32_m8abs_index_near(int reg, const void* addr, int index) {
  mabs_index(op2(0x0F, 0xB6), reg, addr, index, false);
}
void emit_movzx_reg32_m16abs_index_near(int reg, const void* addr, int index) {
  mabs_index(op2(0x0F, 0xB7), reg, addr, index, false);
}
// The 7 in the reg field selects cmp for opcode 0x80. The immediate can follow separately because
// neither address form depends on the length of the instruction.
void emit_cmp_m8abs_index_imm8_near(const void* addr, int index, uint8_t imm) {
  mabs_index(op1(0x80), 7, addr, index, false);
  b(imm);
}
void emit_lea_reg32_preg64_disp32(int reg, int base, int32_t disp) {
  // 8D /r with mod 10; the 0x67 prefix is not needed: a 32-bit destination keeps the low 32 bits of
  // the 64-bit sum, which are the 32-bit sum.
  head(op1(0x8D), reg, 0, base);
  // There is no SIB byte, so base must not be rsp or r12; rbp and r13 work because mod 10 always
  // carries a displacement. lea leaves the flags unchanged.
  b(modrm(2, reg, base));
  d32(static_cast<uint32_t>(disp));
}

// ---- Memory through registers ----
void emit_mov_reg32_preg64(int reg, int base) { mbase(op1(0x8B), reg, base); }
void emit_mov_preg64_reg32(int base, int reg) { mbase(op1(0x89), reg, base); }
void emit_mov_reg64_preg64(int reg, int base) { mbase(op1(0x8B, true), reg, base); }
void emit_mov_preg64_reg64(int base, int reg) { mbase(op1(0x89, true), reg, base); }
void emit_mov_reg32_preg64_disp32(int reg, int base, int32_t disp) {
  head(op1(0x8B), reg, 0, base);
  b(modrm(2, reg, base));
  d32(static_cast<uint32_t>(disp));
}
void emit_mov_preg64_disp32_reg32(int base, int32_t disp, int reg) {
  head(op1(0x89), reg, 0, base);
  b(modrm(2, reg, base));
  d32(static_cast<uint32_t>(disp));
}
// Reads base + index * 4 using all 64 bits of both registers. index must not be rsp, and base must
// not be rbp or r13, whose low bits with mod 00 mean no base.
void emit_mov_reg32_preg64_index4(int reg, int base, int index) {
  head(op1(0x8B), reg, index, base);
  b(modrm(0, reg, 4));
  b(sib(2, index, base));
}

// ---- ALU ----
void emit_add_reg32_reg32(int dst, int src) { alu_rr(0x01, dst, src); }
// The high half of a 64-bit addition: add the low words first, then this with the carry. Nothing
// between them may change the carry; plain moves do not, but the r11 form of mabs_index does.
// Subtraction with sbb works the same way.
void emit_adc_reg32_reg32(int dst, int src) { alu_rr(0x11, dst, src); }
void emit_sub_reg32_reg32(int dst, int src) { alu_rr(0x29, dst, src); }
void emit_sbb_reg32_reg32(int dst, int src) { alu_rr(0x19, dst, src); }
void emit_and_reg32_reg32(int dst, int src) { alu_rr(0x21, dst, src); }
void emit_or_reg32_reg32(int dst, int src) { alu_rr(0x09, dst, src); }
void emit_xor_reg32_reg32(int dst, int src) { alu_rr(0x31, dst, src); }
void emit_cmp_reg32_reg32(int dst, int src) { alu_rr(0x39, dst, src); }
void emit_add_reg64_reg64(int dst, int src) { rr(op1(0x01, true), src, dst); }
// The parameter b hides the byte writer of that name, so this body has to go through rr.
void emit_test_reg64_reg64(int a, int b) {
  rr(op1(0x85, true), b, a);
}
void emit_test_reg32_reg32(int a, int b) { alu_rr(0x85, a, b); }
void emit_cmp_reg64_reg64(int a, int b) { rr(op1(0x39, true), b, a); }
void emit_cmp_reg64_m64abs(int reg, const void* addr) { mabs(op1(0x3B, true), reg, addr); }
// The processor sign-extends the immediate to 64 bits: 0xFFFFFFFF compares with
// 0xFFFFFFFFFFFFFFFF, not with 4294967295.
void emit_cmp_m64abs_imm32(const void* addr, uint32_t imm) { mabs(op1(0x81, true), 7, addr, false, 4, imm); }
// cc is the x86 condition code, such as 4 for equal. Only the low byte of reg is written, so widen
// it with emit_movzx_reg32_reg8 before using all 32 bits. The forced REX makes registers 4 to 7
// usable.
void emit_setcc_reg8(uint8_t cc, int reg) {
  head(op2(0x0F, static_cast<uint8_t>(0x90 | cc)), 0, 0, reg, true);
  b(modrm(3, 0, reg));
}
void emit_movzx_reg32_reg8(int dst, int src) {
  head(op2(0x0F, 0xB6), dst, 0, src, true);
  b(modrm(3, dst, src));
}

// The first argument is the operation digit of opcode 0x81: 0 add, 1 or, 2 adc, 4 and, 6 xor, 7
// cmp. A wrong digit still encodes a valid but different instruction.
void emit_add_reg32_imm32(int reg, uint32_t imm) { alu_imm(0, reg, imm); }
void emit_adc_reg32_imm32(int reg, uint32_t imm) { alu_imm(2, reg, imm); }
void emit_and_reg32_imm32(int reg, uint32_t imm) { alu_imm(4, reg, imm); }
void emit_or_reg32_imm32(int reg, uint32_t imm) { alu_imm(1, reg, imm); }
void emit_xor_reg32_imm32(int reg, uint32_t imm) { alu_imm(6, reg, imm); }
void emit_cmp_reg32_imm32(int reg, uint32_t imm) { alu_imm(7, reg, imm); }
// Opcode 0x83 sign-extends its one-byte immediate, so this covers -128 to 127 and saves three
// bytes.
void emit_cmp_reg32_imm8(int reg, int8_t imm) {
  rr(op1(0x83), 7, reg);
  b(static_cast<uint8_t>(imm));
}
void emit_test_reg32_imm32(int reg, uint32_t imm) {
  group3(0, reg);
  d32(imm);
}
// Without a REX byte, reg 0 to 3 are al to bl, and 4 to 7 would address ah to bh.
void emit_xor_reg8_imm8(int reg, uint8_t imm) {
  b(0x80);
  b(modrm(3, 6, reg));
  b(imm);
}
// The eax forms have no ModRM byte and take five bytes, one less than the general form.
void emit_add_eax_imm32(uint32_t imm) {
  b(0x05);
  d32(imm);
}
void emit_sub_eax_imm32(uint32_t imm) {
  b(0x2D);
  d32(imm);
}
void emit_and_eax_imm32(uint32_t imm) {
  b(0x25);
  d32(imm);
}
void emit_cmp_eax_imm32(uint32_t imm) {
  b(0x3D);
  d32(imm);
}

void emit_add_m32abs_reg32(const void* addr, int reg) { mabs(op1(0x01), reg, addr); }
void emit_sub_reg32_m32abs(int reg, const void* addr) { mabs(op1(0x2B), reg, addr); }
void emit_cmp_reg32_m32abs(int reg, const void* addr) { mabs(op1(0x3B), reg, addr); }
void emit_or_m32abs_reg32(const void* addr, int reg) { mabs(op1(0x09), reg, addr, true); }
void emit_test_m32abs_imm32(const void* addr, uint32_t imm) { mabs(op1(0xF7), 0, addr, false, 4, imm); }
void emit_or_m32abs_imm32(const void* addr, uint32_t imm) { mabs(op1(0x81), 1, addr, false, 4, imm); }
void emit_and_m32abs_imm32(const void* addr, uint32_t imm) { mabs(op1(0x81), 4, addr, false, 4, imm); }
void emit_cmp_m32abs_imm32(const void* addr, uint32_t imm) { mabs(op1(0x81), 7, addr, true, 4, imm); }
void emit_cmp_m32abs_imm32_near(const void* addr, uint32_t imm) {
  mabs(op1(0x81), 7, addr, false, 4, imm);
}

void emit_not_reg32(int reg) { group3(2, reg); }
// Fills edx with the sign of eax, which is the dividend emit_idiv_reg32 expects. An unsigned
// division needs edx cleared instead.
void emit_cdq() { b(0x99); }

void emit_shl_reg32_imm8(int reg, uint8_t n) { shift_imm(4, reg, n); }
void emit_shr_reg32_imm8(int reg, uint8_t n) { shift_imm(5, reg, n); }
void emit_sar_reg32_imm8(int reg, uint8_t n) { shift_imm(7, reg, n); }
void emit_shl_reg32_cl(int reg) { shift_cl(4, reg); }
void emit_shr_reg32_cl(int reg) { shift_cl(5, reg); }
void emit_sar_reg32_cl(int reg) { shift_cl(7, reg); }
// Shifts dst left and fills it from the top bits of src. For a 64-bit left shift by 4 with high
// word 0x1 and low word 0xF0000000, the high word becomes 0x1F. Do this before shifting the low
// word, which still has to supply those bits.
void emit_shld_reg32_reg32_imm8(int dst, int src, uint8_t n) {
  rr(op2(0x0F, 0xA4), src, dst);
  b(n);
}
void emit_shrd_reg32_reg32_imm8(int dst, int src, uint8_t n) {
  rr(op2(0x0F, 0xAC), src, dst);
  b(n);
}
void emit_shld_reg32_reg32_cl(int dst, int src) { rr(op2(0x0F, 0xA5), src, dst); }
void emit_shrd_reg32_reg32_cl(int dst, int src) { rr(op2(0x0F, 0xAD), src, dst); }

// The widening product goes to edx:eax, so both registers are overwritten.
void emit_mul_reg32(int reg) { group3(4, reg); }
void emit_imul_reg32(int reg) { group3(5, reg); }
// Divides edx:eax, leaving the quotient in eax and the remainder in edx. A zero divisor or a
// quotient that does not fit raises a processor exception, as does 0x80000000 / -1 in the signed
// form, so the generated code must test for these first.
void emit_div_reg32(int reg) { group3(6, reg); }
void emit_idiv_reg32(int reg) { group3(7, reg); }
void emit_mul_m32abs(const void* addr) { mabs(op1(0xF7), 4, addr, true); }

// ---- SSE ----
void emit_movss_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x10, false, F3), x, base); }
void emit_movss_preg64_xreg(int base, int x) { mbase(op2(0x0F, 0x11, false, F3), x, base); }
void emit_addss_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x58, false, F3), x, base); }
void emit_subss_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x5C, false, F3), x, base); }
void emit_mulss_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x59, false, F3), x, base); }
void emit_divss_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x5E, false, F3), x, base); }
void emit_andps_xreg_xreg(int dst, int src) { rr(op2(0x0F, 0x54), dst, src); }
void emit_xorps_xreg_xreg(int dst, int src) { rr(op2(0x0F, 0x57), dst, src); }
// An unordered compare, with a NaN on either side, sets the zero, parity and carry flags together.
// A je is then taken as well, so test jp first.
void emit_ucomiss_xreg_xreg(int a, int c) { rr(op2(0x0F, 0x2E), a, c); }

void emit_movsd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x10, false, F2), x, base); }
void emit_movsd_preg64_xreg(int base, int x) { mbase(op2(0x0F, 0x11, false, F2), x, base); }
void emit_addsd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x58, false, F2), x, base); }
void emit_subsd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x5C, false, F2), x, base); }
void emit_mulsd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x59, false, F2), x, base); }
void emit_divsd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x5E, false, F2), x, base); }
void emit_sqrtsd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x51, false, F2), x, base); }
void emit_sqrtsd_xreg_xreg(int dst, int src) { rr(op2(0x0F, 0x51, false, F2), dst, src); }
void emit_andpd_xreg_xreg(int dst, int src) { rr(op2(0x0F, 0x54, false, P66), dst, src); }
void emit_ucomisd_xreg_xreg(int a, int c) { rr(op2(0x0F, 0x2E, false, P66), a, c); }

// The prefix names the source type here: F3 converts from single, F2 from double.
void emit_cvtss2sd_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x5A, false, F3), x, base); }
void emit_cvtsd2ss_xreg_preg64(int x, int base) { mbase(op2(0x0F, 0x5A, false, F2), x, base); }
void emit_cvtsd2ss_xreg_xreg(int dst, int src) { rr(op2(0x0F, 0x5A, false, F2), dst, src); }
// Opcode 0x2C truncates toward zero, while 0x2D rounds by the current MXCSR mode and so depends on
// emit_set_rounding_mode. A value out of range gives 0x80000000, or 0x8000000000000000 in the
// 64-bit forms.
void emit_cvttss2si_reg32_preg64(int reg, int base) { mbase(op2(0x0F, 0x2C, false, F3), reg, base); }
void emit_cvttss2si_reg64_preg64(int reg, int base) { mbase(op2(0x0F, 0x2C, true, F3), reg, base); }
void emit_cvtss2si_reg32_preg64(int reg, int base) { mbase(op2(0x0F, 0x2D, false, F3), reg, base); }
void emit_cvtss2si_reg64_preg64(int reg, int base) { mbase(op2(0x0F, 0x2D, true, F3), reg, base); }
void emit_cvttsd2si_reg32_preg64(int reg, int base) { mbase(op2(0x0F, 0x2C, false, F2), reg, base); }
void emit_cvttsd2si_reg64_preg64(int reg, int base) { mbase(op2(0x0F, 0x2C, true, F2), reg, base); }
void emit_cvtsd2si_reg32_preg64(int reg, int base) { mbase(op2(0x0F, 0x2D, false, F2), reg, base); }
void emit_cvtsd2si_reg64_preg64(int reg, int base) { mbase(op2(0x0F, 0x2D, true, F2), reg, base); }
// The flag w gives the width of the integer in memory, not of the float result.
void emit_cvtsi2ss_xreg_m32preg64(int x, int base) { mbase(op2(0x0F, 0x2A, false, F3), x, base); }
void emit_cvtsi2ss_xreg_m64preg64(int x, int base) { mbase(op2(0x0F, 0x2A, true, F3), x, base); }
void emit_cvtsi2sd_xreg_m32preg64(int x, int base) { mbase(op2(0x0F, 0x2A, false, F2), x, base); }
void emit_cvtsi2sd_xreg_m64preg64(int x, int base) { mbase(op2(0x0F, 0x2A, true, F2), x, base); }

void emit_stmxcsr_m32abs(const void* addr) { mabs(op2(0x0F, 0xAE), 3, addr, true); }
void emit_ldmxcsr_m32abs(const void* addr) { mabs(op2(0x0F, 0xAE), 2, addr, true); }

// ---- Jumps ----
void emit_jne_rel8(int8_t d) { jcc8(0x75, d); }
void emit_je_rel8(int8_t d) { jcc8(0x74, d); }
void emit_jb_rel8(int8_t d) { jcc8(0x72, d); }
void emit_jbe_rel8(int8_t d) { jcc8(0x76, d); }
void emit_ja_rel8(int8_t d) { jcc8(0x77, d); }
void emit_jae_rel8(int8_t d) { jcc8(0x73, d); }
void emit_jle_rel8(int8_t d) { jcc8(0x7E, d); }
void emit_jge_rel8(int8_t d) { jcc8(0x7D, d); }
void emit_jg_rel8(int8_t d) { jcc8(0x7F, d); }
void emit_jl_rel8(int8_t d) { jcc8(0x7C, d); }
void emit_jp_rel8(int8_t d) { jcc8(0x7A, d); }
void emit_jmp_rel8(int8_t d) { jcc8(0xEB, d); }
void emit_je_rel32(int32_t d) {
  b(0x0F);
  b(0x84);
  d32(static_cast<uint32_t>(d));
}
void emit_jne_rel32(int32_t d) {
  b(0x0F);
  b(0x85);
  d32(static_cast<uint32_t>(d));
}
// Takes the same condition codes as emit_setcc_reg8: 4 yields 0x0F 0x84, the bytes of
// emit_je_rel32.
void emit_jcc_rel32(uint8_t cc, int32_t d) {
  b(0x0F);
  b(static_cast<uint8_t>(0x80 | cc));
  d32(static_cast<uint32_t>(d));
}
void emit_jmp_rel32(int32_t d) {
  b(0xE9);
  d32(static_cast<uint32_t>(d));
}
void emit_jmp_reg64(int reg) { rr(op1(0xFF), 4, reg); }
void emit_ud2() {
  b(0x0F);
  b(0x0B);
}

// Calls through reg and records where the return address will lie on the stack. reg must not be
// rcx or r11, which are overwritten before the call. r11 is restored by the pop, rcx is not. The
// push moves rsp by 8, so the stack must be 8 bytes off a 16-byte boundary beforehand for the call
// to be aligned.
void emit_call_out(int reg) {
  b(0x41);  // push r11
  b(0x53);
  b(0x48);  // lea rcx, [rsp - 8]: the slot the call fills
  b(0x8D);
  b(0x4C);
  b(0x24);
  b(0xF8);
  mov_r11_imm64(&recomp_return_slot);
  mbase(op1(0x89, true), RCX, R11);  // mov [r11], rcx
  rr(op1(0xFF), 2, reg);             // call reg
  b(0x41);                           // pop r11
  b(0x5B);
}

// ---- Patching ----
// A short jump out of reach fails the pass instead of ending the process: the block compiler then
// interprets the code, and a movie being recorded survives.
void rj_patch(int32_t disp_pos) {
  if (recomp_emit_failed) return;
  // The distance counts from the byte after the displacement to the current end of the code. With
  // the displacement at 101 and code_length 120 it is 18, and 102 + 18 is 120.
  int32_t rel = code_length - disp_pos - 1;
  if (rel != static_cast<int8_t>(rel)) {
    emit_fail_once(fmt::format("rj_patch rel8 out of range ({}) at disp_pos={}", rel, disp_pos));
    return;
  }
  (*code_field)[disp_pos] = static_cast<uint8_t>(rel);
}

// Takes the position just after the jump, where rj_patch takes that of the displacement, and the
// target may be any offset. after_jump 102 with target 120 stores 18 at 101.
void patch_jump(uint32_t after_jump, int32_t target) {
  if (recomp_emit_failed) return;
  int32_t rel = target - static_cast<int32_t>(after_jump);
  if (rel != static_cast<int8_t>(rel)) {
    emit_fail_once(fmt::format("patch_jump rel8 out of range ({}) at addr={}", rel, after_jump));
    return;
  }
  (*code_field)[after_jump - 1] = static_cast<uint8_t>(rel);
}

// Binds a four-byte displacement to the current end of the code. No range check is needed, since
// all offsets fit in an int32_t.
void rj_patch32(int32_t disp_pos) {
  if (recomp_emit_failed) return;
  uint32_t rel = static_cast<uint32_t>(code_length - disp_pos - 4);
  std::memcpy(*code_field + disp_pos, &rel, 4);
}

// ---- Jump-patch table ----
namespace {
// The array can move when it grows, so fetch it again with recomp_jump_table_get after emitting
// jumps. An array passed to recomp_jump_table_init must come from malloc, because realloc may be
// applied to it.
RecompJumpEntry* jt_entries;
int32_t jt_count;
int32_t jt_capacity;
// The snapshots of this pass's jumps, by the position of their displacement.
std::unordered_map<uint32_t, RecompRegSnapshot> jt_snapshots;
// Borrowed from the caller and copied at each jump, so it must stay valid until it is replaced or
// set to null.
const RecompRegSnapshot* jt_current_snapshot;
}  // namespace

void recomp_jump_snapshot(const RecompRegSnapshot* snapshot) { jt_current_snapshot = snapshot; }

void recomp_jump_table_init(RecompJumpEntry* entries, int32_t count) {
  jt_snapshots.clear();
  jt_current_snapshot = nullptr;
  if (!entries) {
    jt_entries = static_cast<RecompJumpEntry*>(std::malloc(1000 * sizeof(RecompJumpEntry)));
    jt_count = 0;
    jt_capacity = jt_entries ? 1000 : 0;
    if (!jt_entries) emit_fail_once("jump table allocation failed");
  } else {
    // New jumps are added behind the entries handed in. Capacity equals the count, so the first
    // addition enlarges the array. The old entries have no snapshot any more.
    jt_entries = entries;
    jt_count = count;
    jt_capacity = count;
  }
}

void recomp_jump_table_get(RecompJumpEntry** entries, int32_t* count) {
  *entries = jt_entries;
  *count = jt_count;
}

namespace {
// Writes a zero displacement and records its position with the target address, for
// recomp_jump_table_resolve to fill in.
void jump_address(uint32_t address) {
  int32_t pos = code_length;
  d32(0);
  // After a failed write there are no bytes at pos, so no entry may refer to it.
  if (recomp_emit_failed) return;
  if (jt_count == jt_capacity) {
    size_t bytes = static_cast<size_t>(jt_count) * sizeof(RecompJumpEntry) + 1000 * sizeof(RecompJumpEntry);
    auto* grown = static_cast<RecompJumpEntry*>(std::realloc(jt_entries, bytes));
    // realloc leaves the old block intact on failure, so jt_entries is still valid.
    if (!grown) {
      emit_fail_once("jump table growth failed");
      return;
    }
    jt_entries = grown;
    jt_capacity += 1000;
  }
  jt_entries[jt_count++] = {address, static_cast<uint32_t>(pos)};
  // Copied by value, since the caller's snapshot changes as it goes on allocating registers.
  if (jt_current_snapshot) jt_snapshots[static_cast<uint32_t>(pos)] = *jt_current_snapshot;
}
}  // namespace

// The recorded position is that of the displacement, so resolving treats this jump and the longer
// ja alike.
void emit_jmp_address(uint32_t address) {
  b(0xE9);
  jump_address(address);
}

void emit_ja_address(uint32_t address) {
  b(0x0F);
  b(0x87);
  jump_address(address);
}

namespace {
// Appends at code_length the entry of record r for a jump whose registers are described by `snap`
// (or null): the loads r's code expects that are not in place, the check that memory holds the
// sign extension of a dirty word r takes for one (else the record's body runs, as from its wrapper),
// and a direct jump to r's native code. False, having emitted nothing that is used, when the checks
// cannot be made here (the word out of r15's reach, no body entry).
bool emit_record_entry(const CoreInstrRecord* r, const RecompRegSnapshot* snap) {
  // Each of the eight host registers adds at most one check, so the array cannot overflow.
  int32_t checks[8];
  int n = 0;
  for (int k = 0; k < 8; k++) {
    uint32_t* const word = r->needed_registers[k];
    if (!word) continue;
    const bool in_place = snap && snap->words[k] == word;
    const bool sign = (r->sign_extended_registers >> k) & 1;
    // Nothing to do when the register already holds the word and either no sign extension is
    // expected or the snapshot vouches for it.
    if (in_place && (!sign || ((snap->sign_mask >> k) & 1))) continue;
    if (!in_place) mabs(op1(0x8B), k, word);  // mov r32(k), [word]
    if (!sign) continue;
    int32_t disp;
    // Both instructions below must use the r15 form: the other one would load an address into r11
    // and destroy the value being compared.
    if (!in_r15_reach(word, &disp) || !recomp_body_entry()) return false;
    // Compares the sign-extended low half with the full 64 bits. 0xFFFFFFFF80000000 passes;
    // 0x0000000080000000 fails and goes to the body.
    mabs(op1(0x63, true), R11, word);  // movsxd r11, dword [word]
    mabs(op1(0x3B, true), R11, word);  // cmp r11, [word]
    b(0x0F);                           // jne rel32: to the body
    b(0x85);
    d32(0);
    checks[n++] = code_length - 4;
  }
  b(0xE9);  // jmp rel32 to the record's native code
  // Relative to the end of this jump, which lies four bytes after the current position.
  d32(static_cast<uint32_t>(static_cast<int32_t>(r->native_offset) - (code_length + 4)));
  if (n) {
    // All failed checks meet here, behind the direct jump, and share one exit.
    for (int c = 0; c < n; c++) rj_patch32(checks[c]);
    mov_r11_imm64(r);  // the record entered, for the body entry
    b(0x49);           // mov r10, recomp_body_entry
    b(0xBA);
    d64(reinterpret_cast<uint64_t>(recomp_body_entry()));
    b(0x41);  // jmp r10
    b(0xFF);
    b(0xE2);
  }
  return !recomp_emit_failed;
}
}  // namespace

// Gives each jump in the table its final displacement. A target that expects values in registers
// is reached through a stub appended to the code, any other directly.
void recomp_jump_table_resolve(CoreInstrRecord* records, int32_t first, int32_t end, CoreBlockRecord* block) {
  regcache_build_wrappers(records, first, end, block);
  if (recomp_emit_failed) return;
  // e is the end of the code kept so far. Setting code_length back to it discards a half-written
  // stub.
  int32_t e = code_length;
  for (int32_t k = 0; k < jt_count; k++) {
    const RecompJumpEntry& j = jt_entries[k];
    // Records follow each other at four-byte guest addresses: with a first address of 0x80001000,
    // target 0x80001010 is record 4.
    CoreInstrRecord* r = records + (j.target - static_cast<uint32_t>(records[0].addr)) / 4;
    int32_t disp;
    if (r->needs_register_map) {
      disp = e - static_cast<int32_t>(j.position + 4);
      code_length = e;
      // A jump without a snapshot gets null, and its stub then loads every needed register from
      // memory.
      const auto snap = jt_snapshots.find(j.position);
      if (!emit_record_entry(r, snap == jt_snapshots.end() ? nullptr : &snap->second)) {
        // False has two meanings: a real failure ends the pass, while a mere refusal falls back to
        // the wrapper.
        if (recomp_emit_failed) return;
        // The jump to the wrapper instead.
        code_length = e;
        // Loads the wrapper's address into rdx and jumps there. The address is absolute, so the
        // record must stay where it is as long as this code can run.
        b(0x48);
        b(0xBA);
        d64(reinterpret_cast<uint64_t>(&r->jump_wrapper[0]));
        b(0x48);
        b(0xFF);
        b(0xE2);
        if (recomp_emit_failed) return;
      }
      e = code_length;
    } else {
      disp = static_cast<int32_t>(r->native_offset) - static_cast<int32_t>(j.position + 4);
    }
    // The buffer pointer is read again here because the stub may have made the buffer grow.
    std::memcpy(*code_field + j.position, &disp, 4);
  }
  code_length = e;
  jt_snapshots.clear();
}

// ---- Floating-point checks ----
namespace {
// The generated code holds the addresses of these constants, so they need static storage.
const uint32_t fpu_abs_mask_s = 0x7FFFFFFF;
const uint32_t fpu_max_subnormal_s = 0x007FFFFF;
const uint32_t fpu_sign_mask_s = 0x80000000;
const uint64_t fpu_abs_mask_d = 0x7FFFFFFFFFFFFFFFull;
const uint64_t fpu_max_subnormal_d = 0x000FFFFFFFFFFFFFull;
const uint64_t fpu_sign_mask_d = 0x8000000000000000ull;

void default_fpu_failure() {}

// Stores the record being compiled in PC, then calls the handler. The handler must not return,
// because the ud2 after the call raises an invalid-opcode exception. PC and handler are fixed when
// the code is emitted.
void emit_fpu_fail_call(void (*handler)()) {
  emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(decode_record));
  emit_mov_reg64_imm64(RAX, reinterpret_cast<uint64_t>(handler));
  emit_call_out(RAX);
  emit_ud2();
}

// The common head: xmm1 = |value|, compared with the largest subnormal; leaves rax = value pointer.
// Returns the position after the `ja END`.
uint32_t emit_fpu_check_head(const void* entry, bool dbl) {
  // entry is the address of a pointer, read when the code runs, so the value checked is the one it
  // points to at that moment. The sequence also overwrites rbx and xmm1 to xmm3.
  emit_mov_reg64_m64abs(RAX, entry);
  if (dbl) emit_movsd_xreg_preg64(1, RAX);
  else emit_movss_xreg_preg64(1, RAX);
  emit_mov_reg64_imm64(RBX, reinterpret_cast<uint64_t>(dbl ? static_cast<const void*>(&fpu_abs_mask_d)
                                                            : static_cast<const void*>(&fpu_abs_mask_s)));
  if (dbl) emit_movsd_xreg_preg64(2, RBX);
  else emit_movss_xreg_preg64(2, RBX);
  if (dbl) emit_andpd_xreg_xreg(1, 2);
  else emit_andps_xreg_xreg(1, 2);
  emit_mov_reg64_imm64(RBX, reinterpret_cast<uint64_t>(dbl ? static_cast<const void*>(&fpu_max_subnormal_d)
                                                            : static_cast<const void*>(&fpu_max_subnormal_s)));
  if (dbl) emit_movsd_xreg_preg64(3, RBX);
  else emit_movss_xreg_preg64(3, RBX);
  // Normal numbers and infinity lie above the limit and take the ja. Zero, subnormals and NaN fall
  // through, NaN because an unordered compare sets carry. For singles, 1.0 is 0x3F800000, above
  // 0x007FFFFF.
  if (dbl) emit_ucomisd_xreg_xreg(1, 3);
  else emit_ucomiss_xreg_xreg(1, 3);
  emit_ja_rel8(0);
  return static_cast<uint32_t>(code_length);
}

void emit_fpu_check_input(const void* entry, bool dbl) {
  // The setting is read while compiling: with it off, no check is emitted, and blocks already
  // compiled keep what they have.
  if (!core_cfg().float_exception_emulation) return;
  uint32_t ja_end = emit_fpu_check_head(entry, dbl);
  // Comparing with zero separates what is left: NaN takes jp to the failure call, zero takes je to
  // the end, and a nonzero subnormal falls into the failure call.
  emit_xorps_xreg_xreg(2, 2);
  if (dbl) emit_ucomisd_xreg_xreg(1, 2);
  else emit_ucomiss_xreg_xreg(1, 2);
  // Must precede the je, which a NaN would also take.
  emit_jp_rel8(0);
  uint32_t jp_fail = static_cast<uint32_t>(code_length);
  emit_je_rel8(0);
  uint32_t je_end = static_cast<uint32_t>(code_length);
  patch_jump(jp_fail, code_length);
  emit_fpu_fail_call(recomp_fpu_input_failure);
  patch_jump(ja_end, code_length);
  patch_jump(je_end, code_length);
}

void emit_fpu_check_result(const void* entry, bool dbl) {
  if (!core_cfg().float_exception_emulation) return;
  uint32_t ja_end = emit_fpu_check_head(entry, dbl);
  // Uses the flags of the compare in the head, which the untaken ja has left alone. Only a NaN
  // result reaches the failure call.
  emit_jp_rel8(0);
  uint32_t jp_fail = static_cast<uint32_t>(code_length);
  // A subnormal or zero result becomes the zero of its sign.
  if (dbl) emit_movsd_xreg_preg64(2, RAX);
  else emit_movss_xreg_preg64(2, RAX);
  // The value is loaded again because xmm1 has lost its sign. Keeping only the sign bit turns
  // 0x80000123 into 0x80000000, which is -0.0.
  emit_mov_reg64_imm64(RBX, reinterpret_cast<uint64_t>(dbl ? static_cast<const void*>(&fpu_sign_mask_d)
                                                            : static_cast<const void*>(&fpu_sign_mask_s)));
  if (dbl) emit_movsd_xreg_preg64(3, RBX);
  else emit_movss_xreg_preg64(3, RBX);
  if (dbl) emit_andpd_xreg_xreg(2, 3);
  else emit_andps_xreg_xreg(2, 3);
  if (dbl) emit_movsd_preg64_xreg(RAX, 2);
  else emit_movss_preg64_xreg(RAX, 2);
  emit_jmp_rel8(0);
  uint32_t jmp_end = static_cast<uint32_t>(code_length);
  patch_jump(jp_fail, code_length);
  emit_fpu_fail_call(recomp_fpu_result_failure);
  // For doubles this jump spans 87 bytes, 28 for the zeroing and 59 for the failure call. Code
  // added between must keep it within the 127 bytes of a short jump.
  patch_jump(ja_end, code_length);
  patch_jump(jmp_end, code_length);
}
}  // namespace

// Read when a check is emitted, so a handler must be installed before blocks are compiled;
// changing it later does not affect existing code.
void (*recomp_fpu_input_failure)() = default_fpu_failure;
void (*recomp_fpu_result_failure)() = default_fpu_failure;

void emit_fpu_check_input_s(float* const* e) { emit_fpu_check_input(e, false); }
void emit_fpu_check_input_d(double* const* e) { emit_fpu_check_input(e, true); }
void emit_fpu_check_result_s(float* const* e) { emit_fpu_check_result(e, false); }
void emit_fpu_check_result_d(double* const* e) { emit_fpu_check_result(e, true); }

// bits must already be in place in the MXCSR rounding field, bits 13 and 14: 0 rounds to nearest,
// 0x6000 truncates. The original word stays in recomp_saved_mxcsr while the scratch copy is
// edited. The and and or change the flags.
void emit_set_rounding_mode(int bits) {
  emit_stmxcsr_m32abs(&recomp_saved_mxcsr);
  emit_stmxcsr_m32abs(&recomp_mxcsr_scratch);
  // Clears 0x6000, the rounding field, and keeps the exception masks and other bits.
  emit_and_m32abs_imm32(&recomp_mxcsr_scratch, 0xFFFF9FFF);
  if (bits) emit_or_m32abs_imm32(&recomp_mxcsr_scratch, static_cast<uint32_t>(bits));
  emit_ldmxcsr_m32abs(&recomp_mxcsr_scratch);
}

// Loads the whole saved word, so exception flags raised since the matching set are dropped as
// well.
void emit_restore_rounding_mode() { emit_ldmxcsr_m32abs(&recomp_saved_mxcsr); }
