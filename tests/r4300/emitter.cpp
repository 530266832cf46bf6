// Every emitter form against its expected bytes and their disassembly. The bytes are checked on both
// targets; natively the disassembly of Debian's objdump is compared as well (set
// QUILLON_EMITTER_DUMP=1 to print what the emitter writes, for a new row).
#include "core/r4300/x64/emitter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/core_state.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "tests/r4300/x64_test_support.h"

namespace {

// The form tests run each emitter function into a fresh buffer, turn the bytes into hex and hold
// them against a table, whose hex is in turn disassembled, while the buffer tests check growth,
// patching and jump resolution on real code bytes. This made-up base stands in for the globals'
// address that r15 carries, and the rows only encode addresses near it without reading or writing
// through them. It lies above 4 GiB, so an address that cannot be reached from r15 shows up as a
// full 64-bit movabs immediate.
constexpr uint64_t kBase = 0x0000100000000000ull;
// The offset is signed and is added modulo 2^64, so at(-0x80000000ll) gives kBase - 2^31, the
// lowest address a signed 32-bit displacement from r15 can reach.
const void* at(int64_t off) { return reinterpret_cast<const void*>(kBase + off); }
// Within reach of r15: the forms that use r15 encode it as the displacement 0x1000, little-endian
// 00100000, while the r11 forms carry the whole address 0010000000100000.
const void* const NEAR = at(0x1000);
// Exactly 2^31 past the base, one more than the largest signed 32-bit displacement 0x7FFFFFFF, so
// a form that prefers r15 has to load the full address into a scratch register first.
const void* const FAR = at(0x80000000ll);

// One emitter call with its two expectations. The call is wrapped in a function so that it runs
// only once the fixture has set the base and the buffer has been started; building the table emits
// nothing.
struct Row {
  const char* name;
  std::function<void()> emit;
  // Lowercase digits, two per byte and without separators, because it is compared as text with the
  // result of hex(). Adjacent literals mark the instruction boundaries for the reader and join
  // into one string. An empty string means the form must write nothing.
  const char* hex;
  const char* disasm;  // objdump's text, instructions joined by "; "
};

// Registers are passed by their x86 encoding number: 0 to 7 are rax, rcx, rdx, rbx, rsp, rbp, rsi,
// rdi, and 8 upwards are r8 and on. Operands follow Intel order, destination first. A row also
// fixes which addressing a form picks: for the same NEAR address emit_mov_m32abs_imm32 goes
// through r11 in 14 bytes, and its _near variant uses r15 in 11. A change of encoding therefore
// has to update both the hex and the disassembly.
std::vector<Row> rows() {
  // Several rows exist for an edge of the encoding. Index 4 is rsp, which a SIB byte cannot hold
  // as an index, so it is added to r11 instead. Byte registers 6 and 7 need a REX prefix to mean
  // sil and dil, whereas number 4 without one means ah. A register moved onto itself as 32 bits
  // writes nothing. Jump targets are counted from address 0, where each row is disassembled: a
  // two-byte jne with displacement 0 reads as "jne 0x2", and jmp with -2 as "jmp 0x0".
  return {
      {"mov r64, imm64", [] { emit_mov_reg64_imm64(1, 0x1122334455667788); }, "48b98877665544332211", "movabs rcx,0x1122334455667788"},
      {"mov r64 (r9), imm64", [] { emit_mov_reg64_imm64(9, 1); }, "49b90100000000000000", "movabs r9,0x1"},
      {"mov r32, imm32", [] { emit_mov_reg32_imm32(6, 0xDEADBEEF); }, "beefbeadde", "mov esi,0xdeadbeef"},
      {"mov dword [abs], imm32", [] { emit_mov_m32abs_imm32(NEAR, 7); }, "49bb0010000000100000" "41c70307000000", "movabs r11,0x100000001000; mov DWORD PTR [r11],0x7"},
      {"mov qword [abs], imm64", [] { emit_mov_m64abs_imm64(NEAR, 5); }, "49bb0010000000100000" "48b80500000000000000" "498903", "movabs r11,0x100000001000; movabs rax,0x5; mov QWORD PTR [r11],rax"},
      {"mov r32, r32", [] { emit_mov_reg32_reg32(2, 7); }, "89fa", "mov edx,edi"},
      {"mov dword [abs] r15, imm32", [] { emit_mov_m32abs_imm32_near(NEAR, 7); }, "41c7870010000007000000", "mov DWORD PTR [r15+0x1000],0x7"},
      {"mov dword [abs] r15 out of reach", [] { emit_mov_m32abs_imm32_near(FAR, 7); }, "49bb0000008000100000" "41c70307000000", "movabs r11,0x100080000000; mov DWORD PTR [r11],0x7"},
      {"cmp dword [abs] r15, imm32", [] { emit_cmp_m32abs_imm32_near(NEAR, 2); }, "4181bf0010000002000000", "cmp DWORD PTR [r15+0x1000],0x2"},
      {"mov [abs + index] r15, r8", [] { emit_mov_m8abs_index_reg8_near(NEAR, 3, 1); }, "41888c1f00100000", "mov BYTE PTR [r15+rbx*1+0x1000],cl"},
      {"mov [abs + index] r15, r16", [] { emit_mov_m16abs_index_reg16_near(NEAR, 3, 1); }, "6641898c1f00100000", "mov WORD PTR [r15+rbx*1+0x1000],cx"},
      {"mov [abs + index] r15, r32", [] { emit_mov_m32abs_index_reg32_near(NEAR, 3, 1); }, "41898c1f00100000", "mov DWORD PTR [r15+rbx*1+0x1000],ecx"},
      {"movsx r32, byte [abs + index] r15", [] { emit_movsx_reg32_m8abs_index_near(2, NEAR, 3); }, "410fbe941f00100000", "movsx edx,BYTE PTR [r15+rbx*1+0x1000]"},
      {"movsx r32, word [abs + index] r15", [] { emit_movsx_reg32_m16abs_index_near(2, NEAR, 3); }, "410fbf941f00100000", "movsx edx,WORD PTR [r15+rbx*1+0x1000]"},
      {"movzx r32, byte [abs + index] r15", [] { emit_movzx_reg32_m8abs_index_near(7, NEAR, 3); }, "410fb6bc1f00100000", "movzx edi,BYTE PTR [r15+rbx*1+0x1000]"},
      {"movzx r32, word [abs + index] r15", [] { emit_movzx_reg32_m16abs_index_near(2, NEAR, 5); }, "410fb7942f00100000", "movzx edx,WORD PTR [r15+rbp*1+0x1000]"},
      {"cmp byte [abs + index] r15, imm8", [] { emit_cmp_m8abs_index_imm8_near(NEAR, 6, 0); }, "4180bc370010000000", "cmp BYTE PTR [r15+rsi*1+0x1000],0x0"},
      {"lea r32, [base + disp32]", [] { emit_lea_reg32_preg64_disp32(2, 5, INT32_MIN); }, "8d9500000080", "lea edx,[rbp-0x80000000]"},
      {"test r64, r64", [] { emit_test_reg64_reg64(2, 2); }, "4885d2", "test rdx,rdx"},
      {"cmp r64, r64", [] { emit_cmp_reg64_reg64(6, 1); }, "4839ce", "cmp rsi,rcx"},
      {"cmp r64, [abs]", [] { emit_cmp_reg64_m64abs(7, NEAR); }, "493bbf00100000", "cmp rdi,QWORD PTR [r15+0x1000]"},
      {"cmp qword [abs], imm32", [] { emit_cmp_m64abs_imm32(NEAR, 0xFFFFFFFF); }, "4981bf00100000ffffffff", "cmp QWORD PTR [r15+0x1000],0xffffffffffffffff"},
      {"setl dil", [] { emit_setcc_reg8(CC_L, 7); }, "400f9cc7", "setl dil"},
      {"setb al", [] { emit_setcc_reg8(CC_B, 0); }, "400f92c0", "rex setb al"},
      {"movzx r32, r8", [] { emit_movzx_reg32_reg8(6, 6); }, "400fb6f6", "movzx esi,sil"},
      {"mov r32, r32 (same)", [] { emit_mov_reg32_reg32(3, 3); }, "", ""},
      {"movsxd", [] { emit_movsxd_reg64_reg32(0, 0); }, "4863c0", "movsxd rax,eax"},
      {"movsxd r10, ecx", [] { emit_movsxd_reg64_reg32(10, 1); }, "4c63d1", "movsxd r10,ecx"},
      {"mov r32, [abs] r15", [] { emit_mov_reg32_m32abs(3, NEAR); }, "418b9f00100000", "mov ebx,DWORD PTR [r15+0x1000]"},
      {"mov r32 (r9), [abs] r15", [] { emit_mov_reg32_m32abs(9, NEAR); }, "458b8f00100000", "mov r9d,DWORD PTR [r15+0x1000]"},
      {"mov r32, [abs] at +2^31-1", [] { emit_mov_reg32_m32abs(0, at(0x7FFFFFFF)); }, "418b87ffffff7f", "mov eax,DWORD PTR [r15+0x7fffffff]"},
      {"mov r32, [abs] at +2^31", [] { emit_mov_reg32_m32abs(0, FAR); }, "49bb0000008000100000" "418b03", "movabs r11,0x100080000000; mov eax,DWORD PTR [r11]"},
      {"mov r32, [abs] at -2^31", [] { emit_mov_reg32_m32abs(0, at(-0x80000000ll)); }, "418b8700000080", "mov eax,DWORD PTR [r15-0x80000000]"},
      {"mov eax, [abs]", [] { emit_mov_eax_m32abs(NEAR); }, "418b8700100000", "mov eax,DWORD PTR [r15+0x1000]"},
      {"mov r64, [abs] r15", [] { emit_mov_reg64_m64abs(5, NEAR); }, "498baf00100000", "mov rbp,QWORD PTR [r15+0x1000]"},
      {"mov r64, [abs] r11", [] { emit_mov_reg64_m64abs(5, FAR); }, "49bb0000008000100000" "498b2b", "movabs r11,0x100080000000; mov rbp,QWORD PTR [r11]"},
      {"mov r16, [abs]", [] { emit_mov_reg16_m16abs(1, NEAR); }, "49bb0010000000100000" "66418b0b", "movabs r11,0x100000001000; mov cx,WORD PTR [r11]"},
      {"mov r8, [abs]", [] { emit_mov_reg8_m8abs(6, NEAR); }, "49bb0010000000100000" "418a33", "movabs r11,0x100000001000; mov sil,BYTE PTR [r11]"},
      {"movsx r32, byte [abs]", [] { emit_movsx_reg32_m8abs(2, NEAR); }, "49bb0010000000100000" "410fbe13", "movabs r11,0x100000001000; movsx edx,BYTE PTR [r11]"},
      {"movsx r32, word [abs]", [] { emit_movsx_reg32_m16abs(2, NEAR); }, "49bb0010000000100000" "410fbf13", "movabs r11,0x100000001000; movsx edx,WORD PTR [r11]"},
      {"mov [abs], r32", [] { emit_mov_m32abs_reg32(NEAR, 7); }, "4189bf00100000", "mov DWORD PTR [r15+0x1000],edi"},
      {"mov [abs], r64", [] { emit_mov_m64abs_reg64(NEAR, 1); }, "49898f00100000", "mov QWORD PTR [r15+0x1000],rcx"},
      {"mov [abs], eax", [] { emit_mov_m32abs_eax(NEAR); }, "49bb0010000000100000" "418903", "movabs r11,0x100000001000; mov DWORD PTR [r11],eax"},
      {"mov [abs], r16", [] { emit_mov_m16abs_reg16(NEAR, 3); }, "49bb0010000000100000" "6641891b", "movabs r11,0x100000001000; mov WORD PTR [r11],bx"},
      {"mov [abs], r8", [] { emit_mov_m8abs_reg8(NEAR, 7); }, "49bb0010000000100000" "41883b", "movabs r11,0x100000001000; mov BYTE PTR [r11],dil"},
      {"mov r32, [abs + index]", [] { emit_mov_reg32_m32abs_index(0, NEAR, 1); }, "418b840f00100000", "mov eax,DWORD PTR [r15+rcx*1+0x1000]"},
      {"mov r32, [abs + rsp]", [] { emit_mov_reg32_m32abs_index(0, NEAR, 4); }, "49bb0010000000100000" "4901e3" "418b03", "movabs r11,0x100000001000; add r11,rsp; mov eax,DWORD PTR [r11]"},
      {"mov r64, [abs + index*8]", [] { emit_mov_reg64_m64abs_index8(2, NEAR, 6); }, "498b94f700100000", "mov rdx,QWORD PTR [r15+rsi*8+0x1000]"},
      {"mov r64, [far + index*8]", [] { emit_mov_reg64_m64abs_index8(2, FAR, 6); }, "49ba0000008000100000" "498b14f2", "movabs r10,0x100080000000; mov rdx,QWORD PTR [r10+rsi*8]"},
      {"movsx r32, byte [abs + index]", [] { emit_movsx_reg32_m8abs_index(1, NEAR, 2); }, "49bb0010000000100000" "4901d3" "410fbe0b", "movabs r11,0x100000001000; add r11,rdx; movsx ecx,BYTE PTR [r11]"},
      {"movsx r32, word [abs + index]", [] { emit_movsx_reg32_m16abs_index(1, NEAR, 2); }, "49bb0010000000100000" "4901d3" "410fbf0b", "movabs r11,0x100000001000; add r11,rdx; movsx ecx,WORD PTR [r11]"},
      {"mov [abs + index], r8", [] { emit_mov_m8abs_index_reg8(NEAR, 3, 1); }, "49bb0010000000100000" "4901db" "41880b", "movabs r11,0x100000001000; add r11,rbx; mov BYTE PTR [r11],cl"},
      {"mov [abs + index], r16", [] { emit_mov_m16abs_index_reg16(NEAR, 3, 1); }, "49bb0010000000100000" "4901db" "6641890b", "movabs r11,0x100000001000; add r11,rbx; mov WORD PTR [r11],cx"},
      {"mov [abs + index], r32", [] { emit_mov_m32abs_index_reg32(NEAR, 3, 1); }, "49bb0010000000100000" "4901db" "41890b", "movabs r11,0x100000001000; add r11,rbx; mov DWORD PTR [r11],ecx"},
      {"mov r32, [base]", [] { emit_mov_reg32_preg64(1, 0); }, "8b08", "mov ecx,DWORD PTR [rax]"},
      {"mov r32, [base r10]", [] { emit_mov_reg32_preg64(9, 10); }, "458b0a", "mov r9d,DWORD PTR [r10]"},
      {"mov [base], r32", [] { emit_mov_preg64_reg32(6, 2); }, "8916", "mov DWORD PTR [rsi],edx"},
      {"mov r64, [base]", [] { emit_mov_reg64_preg64(11, 2); }, "4c8b1a", "mov r11,QWORD PTR [rdx]"},
      {"mov [base], r64", [] { emit_mov_preg64_reg64(3, 8); }, "4c8903", "mov QWORD PTR [rbx],r8"},
      {"mov r32, [base + disp32]", [] { emit_mov_reg32_preg64_disp32(0, 1, 0x100); }, "8b8100010000", "mov eax,DWORD PTR [rcx+0x100]"},
      {"mov [base + disp32], r32", [] { emit_mov_preg64_disp32_reg32(1, -8, 0); }, "8981f8ffffff", "mov DWORD PTR [rcx-0x8],eax"},
      {"mov r32, [base + index*4]", [] { emit_mov_reg32_preg64_index4(0, 1, 2); }, "8b0491", "mov eax,DWORD PTR [rcx+rdx*4]"},
      {"add r32, r32", [] { emit_add_reg32_reg32(0, 1); }, "01c8", "add eax,ecx"},
      {"adc r32, r32", [] { emit_adc_reg32_reg32(0, 1); }, "11c8", "adc eax,ecx"},
      {"sub r32, r32", [] { emit_sub_reg32_reg32(2, 3); }, "29da", "sub edx,ebx"},
      {"sbb r32, r32", [] { emit_sbb_reg32_reg32(2, 3); }, "19da", "sbb edx,ebx"},
      {"and r32, r32", [] { emit_and_reg32_reg32(6, 7); }, "21fe", "and esi,edi"},
      {"or r32, r32", [] { emit_or_reg32_reg32(6, 7); }, "09fe", "or esi,edi"},
      {"xor r32, r32", [] { emit_xor_reg32_reg32(5, 5); }, "31ed", "xor ebp,ebp"},
      {"cmp r32, r32", [] { emit_cmp_reg32_reg32(1, 0); }, "39c1", "cmp ecx,eax"},
      {"add r64, r64", [] { emit_add_reg64_reg64(11, 2); }, "4901d3", "add r11,rdx"},
      {"add r32, imm32", [] { emit_add_reg32_imm32(1, 0x10); }, "81c110000000", "add ecx,0x10"},
      {"adc r32, imm32", [] { emit_adc_reg32_imm32(1, 0); }, "81d100000000", "adc ecx,0x0"},
      {"and r32, imm32", [] { emit_and_reg32_imm32(1, 0xFF); }, "81e1ff000000", "and ecx,0xff"},
      {"or r32, imm32", [] { emit_or_reg32_imm32(1, 0xFF); }, "81c9ff000000", "or ecx,0xff"},
      {"xor r32, imm32", [] { emit_xor_reg32_imm32(1, 0xFF); }, "81f1ff000000", "xor ecx,0xff"},
      {"cmp r32, imm32", [] { emit_cmp_reg32_imm32(1, 0xFF); }, "81f9ff000000", "cmp ecx,0xff"},
      {"cmp r32, imm8", [] { emit_cmp_reg32_imm8(3, -1); }, "83fbff", "cmp ebx,0xffffffff"},
      {"test r32, imm32", [] { emit_test_reg32_imm32(2, 0x80000000); }, "f7c200000080", "test edx,0x80000000"},
      {"xor r8, imm8", [] { emit_xor_reg8_imm8(4, 1); }, "80f401", "xor ah,0x1"},
      {"add eax, imm32", [] { emit_add_eax_imm32(2); }, "0502000000", "add eax,0x2"},
      {"sub eax, imm32", [] { emit_sub_eax_imm32(2); }, "2d02000000", "sub eax,0x2"},
      {"and eax, imm32", [] { emit_and_eax_imm32(2); }, "2502000000", "and eax,0x2"},
      {"cmp eax, imm32", [] { emit_cmp_eax_imm32(2); }, "3d02000000", "cmp eax,0x2"},
      {"add [abs], r32", [] { emit_add_m32abs_reg32(NEAR, 1); }, "41018f00100000", "add DWORD PTR [r15+0x1000],ecx"},
      {"sub r32, [abs]", [] { emit_sub_reg32_m32abs(1, NEAR); }, "412b8f00100000", "sub ecx,DWORD PTR [r15+0x1000]"},
      {"cmp r32, [abs]", [] { emit_cmp_reg32_m32abs(1, NEAR); }, "413b8f00100000", "cmp ecx,DWORD PTR [r15+0x1000]"},
      {"or [abs], r32", [] { emit_or_m32abs_reg32(NEAR, 1); }, "49bb0010000000100000" "41090b", "movabs r11,0x100000001000; or DWORD PTR [r11],ecx"},
      {"test dword [abs], imm32", [] { emit_test_m32abs_imm32(NEAR, 1); }, "41f7870010000001000000", "test DWORD PTR [r15+0x1000],0x1"},
      {"or dword [abs], imm32", [] { emit_or_m32abs_imm32(NEAR, 2); }, "41818f0010000002000000", "or DWORD PTR [r15+0x1000],0x2"},
      {"and dword [abs], imm32", [] { emit_and_m32abs_imm32(NEAR, 2); }, "4181a70010000002000000", "and DWORD PTR [r15+0x1000],0x2"},
      {"cmp dword [abs], imm32", [] { emit_cmp_m32abs_imm32(NEAR, 2); }, "49bb0010000000100000" "41813b02000000", "movabs r11,0x100000001000; cmp DWORD PTR [r11],0x2"},
      {"not r32", [] { emit_not_reg32(7); }, "f7d7", "not edi"},
      {"cdq", [] { emit_cdq(); }, "99", "cdq"},
      {"shl r32, imm8", [] { emit_shl_reg32_imm8(0, 3); }, "c1e003", "shl eax,0x3"},
      {"shr r32, imm8", [] { emit_shr_reg32_imm8(0, 3); }, "c1e803", "shr eax,0x3"},
      {"sar r32, imm8", [] { emit_sar_reg32_imm8(0, 31); }, "c1f81f", "sar eax,0x1f"},
      {"shl r32, cl", [] { emit_shl_reg32_cl(2); }, "d3e2", "shl edx,cl"},
      {"shr r32, cl", [] { emit_shr_reg32_cl(2); }, "d3ea", "shr edx,cl"},
      {"sar r32, cl", [] { emit_sar_reg32_cl(2); }, "d3fa", "sar edx,cl"},
      {"shld r32, r32, imm8", [] { emit_shld_reg32_reg32_imm8(2, 0, 4); }, "0fa4c204", "shld edx,eax,0x4"},
      {"shrd r32, r32, imm8", [] { emit_shrd_reg32_reg32_imm8(0, 2, 4); }, "0facd004", "shrd eax,edx,0x4"},
      {"shld r32, r32, cl", [] { emit_shld_reg32_reg32_cl(2, 0); }, "0fa5c2", "shld edx,eax,cl"},
      {"shrd r32, r32, cl", [] { emit_shrd_reg32_reg32_cl(0, 2); }, "0fadd0", "shrd eax,edx,cl"},
      {"mul r32", [] { emit_mul_reg32(3); }, "f7e3", "mul ebx"},
      {"imul r32", [] { emit_imul_reg32(3); }, "f7eb", "imul ebx"},
      {"div r32", [] { emit_div_reg32(3); }, "f7f3", "div ebx"},
      {"idiv r32", [] { emit_idiv_reg32(3); }, "f7fb", "idiv ebx"},
      {"mul dword [abs]", [] { emit_mul_m32abs(NEAR); }, "49bb0010000000100000" "41f723", "movabs r11,0x100000001000; mul DWORD PTR [r11]"},
      {"movss xmm, [base]", [] { emit_movss_xreg_preg64(1, 0); }, "f30f1008", "movss xmm1,DWORD PTR [rax]"},
      {"movss [base], xmm", [] { emit_movss_preg64_xreg(0, 2); }, "f30f1110", "movss DWORD PTR [rax],xmm2"},
      {"addss", [] { emit_addss_xreg_preg64(0, 1); }, "f30f5801", "addss xmm0,DWORD PTR [rcx]"},
      {"subss", [] { emit_subss_xreg_preg64(0, 1); }, "f30f5c01", "subss xmm0,DWORD PTR [rcx]"},
      {"mulss", [] { emit_mulss_xreg_preg64(0, 1); }, "f30f5901", "mulss xmm0,DWORD PTR [rcx]"},
      {"divss", [] { emit_divss_xreg_preg64(0, 1); }, "f30f5e01", "divss xmm0,DWORD PTR [rcx]"},
      {"andps", [] { emit_andps_xreg_xreg(1, 2); }, "0f54ca", "andps xmm1,xmm2"},
      {"xorps", [] { emit_xorps_xreg_xreg(2, 2); }, "0f57d2", "xorps xmm2,xmm2"},
      {"ucomiss", [] { emit_ucomiss_xreg_xreg(1, 3); }, "0f2ecb", "ucomiss xmm1,xmm3"},
      {"movsd xmm, [base]", [] { emit_movsd_xreg_preg64(1, 0); }, "f20f1008", "movsd xmm1,QWORD PTR [rax]"},
      {"movsd [base], xmm", [] { emit_movsd_preg64_xreg(0, 2); }, "f20f1110", "movsd QWORD PTR [rax],xmm2"},
      {"addsd", [] { emit_addsd_xreg_preg64(0, 1); }, "f20f5801", "addsd xmm0,QWORD PTR [rcx]"},
      {"subsd", [] { emit_subsd_xreg_preg64(0, 1); }, "f20f5c01", "subsd xmm0,QWORD PTR [rcx]"},
      {"mulsd", [] { emit_mulsd_xreg_preg64(0, 1); }, "f20f5901", "mulsd xmm0,QWORD PTR [rcx]"},
      {"divsd", [] { emit_divsd_xreg_preg64(0, 1); }, "f20f5e01", "divsd xmm0,QWORD PTR [rcx]"},
      {"sqrtsd xmm, [base]", [] { emit_sqrtsd_xreg_preg64(0, 1); }, "f20f5101", "sqrtsd xmm0,QWORD PTR [rcx]"},
      {"sqrtsd xmm, xmm", [] { emit_sqrtsd_xreg_xreg(0, 1); }, "f20f51c1", "sqrtsd xmm0,xmm1"},
      {"andpd", [] { emit_andpd_xreg_xreg(1, 2); }, "660f54ca", "andpd xmm1,xmm2"},
      {"ucomisd", [] { emit_ucomisd_xreg_xreg(1, 3); }, "660f2ecb", "ucomisd xmm1,xmm3"},
      {"cvtss2sd", [] { emit_cvtss2sd_xreg_preg64(0, 1); }, "f30f5a01", "cvtss2sd xmm0,DWORD PTR [rcx]"},
      {"cvtsd2ss xmm, [base]", [] { emit_cvtsd2ss_xreg_preg64(0, 1); }, "f20f5a01", "cvtsd2ss xmm0,QWORD PTR [rcx]"},
      {"cvtsd2ss xmm, xmm", [] { emit_cvtsd2ss_xreg_xreg(0, 1); }, "f20f5ac1", "cvtsd2ss xmm0,xmm1"},
      {"cvttss2si r32", [] { emit_cvttss2si_reg32_preg64(0, 1); }, "f30f2c01", "cvttss2si eax,DWORD PTR [rcx]"},
      {"cvttss2si r64", [] { emit_cvttss2si_reg64_preg64(0, 1); }, "f3480f2c01", "cvttss2si rax,DWORD PTR [rcx]"},
      {"cvtss2si r32", [] { emit_cvtss2si_reg32_preg64(0, 1); }, "f30f2d01", "cvtss2si eax,DWORD PTR [rcx]"},
      {"cvtss2si r64", [] { emit_cvtss2si_reg64_preg64(8, 9); }, "f34d0f2d01", "cvtss2si r8,DWORD PTR [r9]"},
      {"cvttsd2si r32", [] { emit_cvttsd2si_reg32_preg64(0, 1); }, "f20f2c01", "cvttsd2si eax,QWORD PTR [rcx]"},
      {"cvttsd2si r64", [] { emit_cvttsd2si_reg64_preg64(0, 1); }, "f2480f2c01", "cvttsd2si rax,QWORD PTR [rcx]"},
      {"cvtsd2si r32", [] { emit_cvtsd2si_reg32_preg64(0, 1); }, "f20f2d01", "cvtsd2si eax,QWORD PTR [rcx]"},
      {"cvtsd2si r64", [] { emit_cvtsd2si_reg64_preg64(0, 1); }, "f2480f2d01", "cvtsd2si rax,QWORD PTR [rcx]"},
      {"cvtsi2ss dword", [] { emit_cvtsi2ss_xreg_m32preg64(0, 1); }, "f30f2a01", "cvtsi2ss xmm0,DWORD PTR [rcx]"},
      {"cvtsi2ss qword", [] { emit_cvtsi2ss_xreg_m64preg64(12, 1); }, "f34c0f2a21", "cvtsi2ss xmm12,QWORD PTR [rcx]"},
      {"cvtsi2sd dword", [] { emit_cvtsi2sd_xreg_m32preg64(0, 1); }, "f20f2a01", "cvtsi2sd xmm0,DWORD PTR [rcx]"},
      {"cvtsi2sd qword", [] { emit_cvtsi2sd_xreg_m64preg64(0, 1); }, "f2480f2a01", "cvtsi2sd xmm0,QWORD PTR [rcx]"},
      {"stmxcsr", [] { emit_stmxcsr_m32abs(NEAR); }, "49bb0010000000100000" "410fae1b", "movabs r11,0x100000001000; stmxcsr DWORD PTR [r11]"},
      {"ldmxcsr", [] { emit_ldmxcsr_m32abs(NEAR); }, "49bb0010000000100000" "410fae13", "movabs r11,0x100000001000; ldmxcsr DWORD PTR [r11]"},
      {"jne rel8", [] { emit_jne_rel8(0); }, "7500", "jne 0x2"},
      {"je rel8", [] { emit_je_rel8(2); }, "7402", "je 0x4"},
      {"jb rel8", [] { emit_jb_rel8(0); }, "7200", "jb 0x2"},
      {"jbe rel8", [] { emit_jbe_rel8(0); }, "7600", "jbe 0x2"},
      {"ja rel8", [] { emit_ja_rel8(0); }, "7700", "ja 0x2"},
      {"jae rel8", [] { emit_jae_rel8(0); }, "7300", "jae 0x2"},
      {"jle rel8", [] { emit_jle_rel8(0); }, "7e00", "jle 0x2"},
      {"jge rel8", [] { emit_jge_rel8(0); }, "7d00", "jge 0x2"},
      {"jg rel8", [] { emit_jg_rel8(0); }, "7f00", "jg 0x2"},
      {"jl rel8", [] { emit_jl_rel8(0); }, "7c00", "jl 0x2"},
      {"jp rel8", [] { emit_jp_rel8(0); }, "7a00", "jp 0x2"},
      {"jmp rel8", [] { emit_jmp_rel8(-2); }, "ebfe", "jmp 0x0"},
      {"je rel32", [] { emit_je_rel32(0x100); }, "0f8400010000", "je 0x106"},
      {"jne rel32", [] { emit_jne_rel32(0); }, "0f8500000000", "jne 0x6"},
      {"jmp rel32", [] { emit_jmp_rel32(0); }, "e900000000", "jmp 0x5"},
      {"jmp r64", [] { emit_jmp_reg64(0); }, "ffe0", "jmp rax"},
      {"jmp r64 (r11)", [] { emit_jmp_reg64(11); }, "41ffe3", "jmp r11"},
      {"ud2", [] { emit_ud2(); }, "0f0b", "ud2"},
      {"raw dword", [] { emit_dword(0x90909090); }, "90909090", "nop; nop; nop; nop"},
  };
}

// Formats n bytes in the notation of Row::hex, so {0x89, 0xfa} becomes "89fa"; with n = 0 the
// result is empty, which is what the row for a move onto itself expects.
std::string hex(const uint8_t* p, int n) {
  std::string s;
  // Two digits and the terminating zero; a uint8_t never needs more than two hex digits.
  char buf[3];
  for (int i = 0; i < n; i++) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

// Swaps the process-wide base for kBase while a form test runs. The base has to go back
// afterwards: the jump resolution test expects gpr[1] at r15 + 8, which does not hold relative to
// kBase.
class EmitterForms : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_base_ = recomp_globals_base;
    // The r15 forms measure their displacement from this value when they emit, so it must be set
    // before any row runs; with another base the expected 00100000 for NEAR would not come out.
    recomp_globals_base = kBase;
  }
  // GoogleTest calls this after failed expectations too, so a mismatching row does not leave kBase
  // behind for other tests.
  void TearDown() override { recomp_globals_base = saved_base_; }
  uint64_t saved_base_ = 0;
};

// Runs every row on its own from offset 0, so one wrong form cannot shift the bytes of the next.
TEST_F(EmitterForms, EveryFormWritesItsBytes) {
  x64_test::CodeBuffer buf;
  // Only the presence of the variable counts, so setting it to 0 prints as well.
  bool dump = std::getenv("QUILLON_EMITTER_DUMP") != nullptr;
  // The range-for keeps the temporary vector alive for the whole loop, so the reference to each
  // row stays valid.
  for (const Row& r : rows()) {
    // Restarts the code at length 0; without it code_length would still count the previous rows
    // and hex() would return their bytes too.
    buf.begin();
    r.emit();
    std::string got = hex(buf.data(), code_length);
    // Printed before the comparison, so a new row can be added with unfinished hex and its real
    // bytes copied from the output.
    if (dump) std::printf("%-32s %s\n", r.name, got.c_str());
    // A mismatch is recorded and the loop goes on, so one run reports every wrong row by name.
    EXPECT_EQ(got, r.hex) << r.name;
  }
}

#ifndef _WIN32
// The disassembly of Debian's objdump names each row's instruction as intended.
std::string objdump(const std::string& hexbytes) {
  // A row that emits nothing has no instruction to name, and its expected text is empty as well.
  if (hexbytes.empty()) return "";
  // A writable array, since mkstemp replaces the six X characters in place; the command line and
  // the unlink below then use the finished name.
  char path[] = "/tmp/quillon-emitter-XXXXXX";
  int fd = mkstemp(path);
  std::string bytes;
  // Turns each pair of digits back into one byte, so "89fa" becomes 0x89 and 0xfa; the loop relies
  // on an even number of digits.
  for (size_t i = 0; i < hexbytes.size(); i += 2) bytes += static_cast<char>(std::stoi(hexbytes.substr(i, 2), nullptr, 16));
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "write failed";
  close(fd);
  // The file is raw code without headers, so the format and the machine have to be named and -D is
  // needed to disassemble what is not marked as code. Intel syntax gives the operand order the
  // rows are written in.
  std::string cmd = std::string("objdump -D -b binary -mi386:x86-64 -M intel ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out, line;
  char buf[512];
  // Stays false through objdump's heading lines; the instructions start after the label of the
  // .data section, under which objdump presents a raw binary.
  bool body = false;
  while (fgets(buf, sizeof buf, p)) {
    line = buf;
    if (line.find("<.data>:") != std::string::npos) {
      body = true;
      continue;
    }
    if (!body) continue;
    // "   0:\t48 b9 ...  \tmovabs rcx,0x..." -> the text after the second tab
    auto t1 = line.find('\t');
    // A missing first tab is passed on as npos; adding 1 to npos would wrap to 0 and start the
    // search again from the beginning of the line.
    auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    // objdump prints at most seven bytes of an x86 instruction on a line and wraps the rest. The
    // second line of a ten-byte movabs holds only its last three bytes and no second tab, so it is
    // dropped here along with blank lines.
    if (t2 == std::string::npos) continue;
    std::string ins = line.substr(t2 + 1);
    while (!ins.empty() && (ins.back() == '\n' || ins.back() == ' ')) ins.pop_back();
    // objdump pads the mnemonic to a column. Erasing one space of each pair until no pair is left
    // turns "mov    edx,edi" into "mov edx,edi", the spacing the rows use.
    auto sp = ins.find("  ");
    while (sp != std::string::npos) {
      ins.erase(sp, 1);
      sp = ins.find("  ");
    }
    // The separator goes between instructions only, so a single instruction compares without a
    // trailing "; ".
    if (!out.empty()) out += "; ";
    out += ins;
  }
  // Waits for objdump to end, so the file is removed only after its reader is done.
  pclose(p);
  unlink(path);
  return out;
}

// Disassembles the table's hex, not freshly emitted bytes. This shows that the hex means the
// intended instruction, and EveryFormWritesItsBytes shows that the emitter produces that hex; only
// the two together tie an emitter function to its instruction.
TEST_F(EmitterForms, DisassemblyMatches) {
  // The shell returns a non-zero status when the tool is not installed; the test is then skipped,
  // since nothing about the emitter has failed.
  if (std::system("objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no objdump";
  for (const Row& r : rows()) EXPECT_EQ(objdump(r.hex), r.disasm) << r.name;
}
#endif

}  // namespace

namespace {

// Works on a bare buffer with a capacity of only 16 bytes to reach the growth path quickly.
TEST(EmitterBuffer, GrowsWhenFullAndKeepsTheBytes) {
  uint8_t* code = static_cast<uint8_t*>(exec_mem_alloc(16));
  // Takes the address of the pointer, so the reads and the free below go through whatever code
  // holds after the buffer has grown.
  emit_begin(&code, 0, 16);
  // Each byte equals its own offset, so a byte lost or shifted while growing would show in the
  // checks below.
  for (int i = 0; i < 16; i++) emit_byte(static_cast<uint8_t>(i));
  // Filling the buffer to its last byte must not grow it yet; only a write past the end does.
  EXPECT_EQ(max_code_length, 16);
  emit_byte(0xAA);  // the buffer is full: it grows, and the byte lands at the old end
  // Growth adds at least 1000 bytes at a time, so the emitter does not have to grow again for each
  // following byte.
  EXPECT_GE(max_code_length, 16 + 1000);
  EXPECT_EQ(code_length, 17);
  EXPECT_EQ(code[15], 15);
  EXPECT_EQ(code[16], 0xAA);
  EXPECT_FALSE(recomp_emit_failed);
  exec_mem_free(code);
  exec_mem_free_deferred();
}

// A rel8 displacement is a signed byte and reaches at most 127 bytes forward. The test patches one
// jump at that limit and again one byte beyond it, where the pass must be marked as failed and the
// code left as it was.
TEST(EmitterBuffer, ShortJumpOutOfReachFailsThePassWithoutEndingTheProcess) {
  static CoreParams params;  // the failure is logged through the front-end's members
  std::string logged;
  params.log_error = [&logged](std::string_view m) { logged = std::string(m); };
  g_core = &params;
  x64_test::CodeBuffer buf(1024);
  buf.begin();
  emit_jmp_rel8(0);
  // The jump is two bytes, opcode and displacement, so with a length of 2 the displacement sits at
  // offset 1. The distance is counted from the byte after it, offset 2.
  int32_t pos = code_length - 1;
  // Brings the length to 129, so the distance from offset 2 is exactly 127.
  for (int i = 0; i < 127; i++) emit_byte(0x90);
  rj_patch(pos);
  EXPECT_FALSE(recomp_emit_failed);
  EXPECT_EQ(buf.data()[pos], 127);
  // The length is now 130 and the distance 130 - 2 = 128.
  emit_byte(0x90);
  rj_patch(pos);  // 128 bytes: out of reach
  EXPECT_TRUE(recomp_emit_failed);
  EXPECT_EQ(logged, "[Dynarec] rj_patch rel8 out of range (128) at disp_pos=1");
  // The refused patch leaves the earlier displacement alone. Cut to a byte, 128 would read as -128
  // and send the jump backwards.
  EXPECT_EQ(buf.data()[pos], 127);
  int32_t len = code_length;
  emit_byte(0x90);  // later writes of a failed pass are dropped
  EXPECT_EQ(code_length, len);
}

// The code is three five-byte jumps at offsets 0, 5 and 10, so it ends at 15. Resolving appends
// the register loads a target needs: 19 bytes at 15 for the second jump, then 12 bytes at 34 for
// the third.
TEST(EmitterBuffer, JumpsToRecordsResolveDirectlyOrThroughTheLoadsTheyNeed) {
  x64_test::CodeBuffer buf(4096);
  buf.begin();
  std::vector<CoreInstrRecord> recs(4);
  for (int i = 0; i < 4; i++) recs[i].addr = 0x80001000u + 4 * i;
  CoreBlockRecord block{};
  block.code = buf.data();
  // Starts with an empty table, so the count checked at the end covers just the jumps of this
  // test.
  recomp_jump_table_init(nullptr, 0);
  // Record 1 is placed at the very start of the code, which makes the first jump one to itself.
  recs[1].native_offset = 0;
  emit_jmp_address(0x80001004);  // to record 1: no registers needed
  // Record 2 starts where the second jump does, at offset 5.
  recs[2].native_offset = code_length;
  // The index is the number of the native register, 0 for eax and 3 for ebx, and the entry points
  // at the low word of the guest register it must hold on arrival.
  recs[2].needed_registers[0] = reinterpret_cast<uint32_t*>(&gpr[1]);
  recs[2].needed_registers[3] = reinterpret_cast<uint32_t*>(&gpr[2]);
  emit_jmp_address(0x80001008);  // to record 2: needs eax and ebx, loaded on the way
  // With eax known to hold gpr[1] already, only ebx is loaded.
  RecompRegSnapshot known{};
  // Indexed by native register like needed_registers; the same pointer in the same slot is what
  // marks the load of eax as unnecessary.
  known.words[0] = reinterpret_cast<uint32_t*>(&gpr[1]);
  // Set around the third jump only. The second has the same target but was emitted without a
  // snapshot, so it has to load both registers.
  recomp_jump_snapshot(&known);
  emit_jmp_address(0x80001008);
  recomp_jump_snapshot(nullptr);
  // Taken before resolving, which appends code and moves code_length on.
  int32_t end = code_length;
  recomp_jump_table_resolve(recs.data(), 0, 4, &block);
  // The displacements follow one opcode byte each and so lie unaligned at offsets 1, 6 and 11;
  // memcpy reads them without an alignment requirement.
  int32_t d1, d2, d3;
  std::memcpy(&d1, buf.data() + 1, 4);
  std::memcpy(&d2, buf.data() + 6, 4);
  std::memcpy(&d3, buf.data() + 11, 4);
  // A rel32 counts from the end of its jump, so reaching offset 0 from a jump that ends at 5 takes
  // -5.
  EXPECT_EQ(d1, 0 - 5);     // back to offset 0
  EXPECT_EQ(d2, end - 10);  // to the loads appended after the code
  // The first group of loads is 7 + 7 + 5 = 19 bytes long, so the second group starts at 15 + 19 =
  // 34, and the third jump, which ends at 15, needs 19.
  EXPECT_EQ(d3, end + 19 - 15);
  // mov eax, [r15 + 8]; mov ebx, [r15 + 16]; jmp record 2 (offset 5), then mov ebx, [r15 + 16]; jmp.
  const std::vector<uint8_t> expected = {0x41, 0x8B, 0x87, 0x08, 0, 0, 0, 0x41, 0x8B, 0x9F, 0x10, 0, 0, 0, 0xE9};
  EXPECT_EQ(std::vector<uint8_t>(buf.data() + end, buf.data() + end + 15), expected);
  int32_t back;
  std::memcpy(&back, buf.data() + end + 15, 4);
  // The closing jump of the first group ends at offset 34 and record 2 is at 5, which gives -29.
  EXPECT_EQ(back, 5 - (end + 19));
  // In the second group a single seven-byte load comes before the jump.
  EXPECT_EQ(buf.data()[end + 19 + 7], 0xE9);
  // That group is 7 + 5 = 12 bytes, so the whole code ends at 46 and nothing follows it.
  EXPECT_EQ(code_length, end + 19 + 12);
  RecompJumpEntry* entries;
  int32_t count;
  // Hands out the table's array, which the caller then has to release with std::free.
  recomp_jump_table_get(&entries, &count);
  // Only the three emitted jumps are in the table; the closing jumps of the appended loads are
  // not.
  EXPECT_EQ(count, 3);
  std::free(entries);
}

}  // namespace
