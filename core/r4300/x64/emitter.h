// The x86-64 emitter: appends machine code to the code buffer of the block being compiled.
//
// Each emit_* function writes one instruction form, operands in the instruction's own order
// (destination first). Registers are x86 numbers: 0 rax, 1 rcx, 2 rdx, 3 rbx, 4 rsp, 5 rbp, 6 rsi,
// 7 rdi, 8-15 r8-r15 where a form takes them; xmm registers likewise. Memory operands:
//   m..abs        an absolute address: [r15 + disp32] when it lies within a signed 32-bit displacement
//                 of recomp_globals_base, else `mov r11, imm64` then [r11]. Forms whose comment says
//                 "r11" always take the r11 form.
//   m..abs_index  absolute address plus a register ([r15 + index + disp32], or r11 = addr + index).
//   preg          the address held in a register ([base], [base + disp32], [base + index*4]).
// Jump forms take the displacement to write; forward jumps are written with 0 and patched.
//
// Generation runs only on the emulation thread. A failure (the buffer cannot grow, a short jump out of
// reach, the jump table cannot grow) never ends the process: it is logged, `recomp_emit_failed` is
// set, later writes are dropped, and the block compiler falls back to interpreting that code.
#pragma once

#include <cstdint>

// ---- Code buffer ------------------------------------------------------------------------------------
// The `code` field of the block being compiled: the buffer is the address stored there, and growth
// replaces that address in the block itself.
extern uint8_t** code_field;
extern int32_t code_length;
extern int32_t max_code_length;
// Set by any failure of the current pass; cleared by emit_begin.
extern uint8_t recomp_emit_failed;

// Points the emitter at a block's buffer for one compilation pass.
void emit_begin(uint8_t** code, int32_t length, int32_t max_length);
// Grows the buffer; the old one is released only when the recompiler stops (code may still run in it).
void recomp_grow_code_buffer();

void emit_byte(uint8_t b);
void emit_dword(uint32_t v);  // raw data: one 32-bit little-endian value
void emit_qword(uint64_t v);

// ---- Immediate moves ----
void emit_mov_reg64_imm64(int reg, uint64_t imm);  // 0-15
void emit_mov_reg32_imm32(int reg, uint32_t imm);
void emit_mov_m32abs_imm32(const void* addr, uint32_t imm);  // r11
// The r15 form when the address is in reach (the length then depends on the address).
void emit_mov_m32abs_imm32_near(const void* addr, uint32_t imm);
void emit_mov_m64abs_imm64(const void* addr, uint64_t imm);  // r11; overwrites rax
// ---- Register moves ----
void emit_mov_reg32_reg32(int dst, int src);  // nothing when dst == src
void emit_movsxd_reg64_reg32(int dst, int src);  // 0-15
// ---- Loads from [abs] ----
void emit_mov_reg32_m32abs(int reg, const void* addr);  // 0-15
void emit_mov_eax_m32abs(const void* addr);
void emit_mov_reg64_m64abs(int reg, const void* addr);  // 0-15
void emit_mov_reg16_m16abs(int reg, const void* addr);  // r11
void emit_mov_reg8_m8abs(int reg, const void* addr);    // r11
void emit_movsx_reg32_m8abs(int reg, const void* addr);   // r11
void emit_movsx_reg32_m16abs(int reg, const void* addr);  // r11
// ---- Stores to [abs] ----
void emit_mov_m32abs_reg32(const void* addr, int reg);
void emit_mov_m64abs_reg64(const void* addr, int reg);
void emit_mov_m32abs_eax(const void* addr);             // r11
void emit_mov_m16abs_reg16(const void* addr, int reg);  // r11
void emit_mov_m8abs_reg8(const void* addr, int reg);    // r11
// ---- Indexed memory ----
void emit_mov_reg32_m32abs_index(int reg, const void* addr, int index);
void emit_mov_reg64_m64abs_index8(int reg, const void* addr, int index);
void emit_movsx_reg32_m8abs_index(int reg, const void* addr, int index);   // r11
void emit_movsx_reg32_m16abs_index(int reg, const void* addr, int index);  // r11
void emit_mov_m8abs_index_reg8(const void* addr, int index, int reg);      // r11
void emit_mov_m16abs_index_reg16(const void* addr, int index, int reg);    // r11
void emit_mov_m32abs_index_reg32(const void* addr, int index, int reg);    // r11
// The same stores in the r15 form when the table is in reach (index not rsp).
void emit_mov_m8abs_index_reg8_near(const void* addr, int index, int reg);
void emit_mov_m16abs_index_reg16_near(const void* addr, int index, int reg);
void emit_mov_m32abs_index_reg32_near(const void* addr, int index, int reg);
// The byte and halfword loads in the r15 form when the table is in reach (index not rsp), sign- or
// zero-extended.
void emit_movsx_reg32_m8abs_index_near(int reg, const void* addr, int index);
void emit_movsx_reg32_m16abs_index_near(int reg, const void* addr, int index);
void emit_movzx_reg32_m8abs_index_near(int reg, const void* addr, int index);
void emit_movzx_reg32_m16abs_index_near(int reg, const void* addr, int index);
void emit_cmp_m8abs_index_imm8_near(const void* addr, int index, uint8_t imm);
// lea r32, [base + disp32] (0-7; base not rsp): a 32-bit sum, zero-extended into the register.
void emit_lea_reg32_preg64_disp32(int reg, int base, int32_t disp);
// ---- Memory through registers ----
void emit_mov_reg32_preg64(int reg, int base);  // 0-15
void emit_mov_preg64_reg32(int base, int reg);  // 0-15
void emit_mov_reg64_preg64(int reg, int base);  // 0-15
void emit_mov_preg64_reg64(int base, int reg);  // 0-15
void emit_mov_reg32_preg64_disp32(int reg, int base, int32_t disp);
void emit_mov_preg64_disp32_reg32(int base, int32_t disp, int reg);
void emit_mov_reg32_preg64_index4(int reg, int base, int index);
// ---- ALU, register and register ----
void emit_add_reg32_reg32(int dst, int src);
void emit_adc_reg32_reg32(int dst, int src);
void emit_sub_reg32_reg32(int dst, int src);
void emit_sbb_reg32_reg32(int dst, int src);
void emit_and_reg32_reg32(int dst, int src);
void emit_or_reg32_reg32(int dst, int src);
void emit_xor_reg32_reg32(int dst, int src);
void emit_cmp_reg32_reg32(int dst, int src);
void emit_add_reg64_reg64(int dst, int src);  // 0-15
void emit_test_reg64_reg64(int a, int b);     // 0-15
void emit_cmp_reg64_reg64(int a, int b);      // 0-15
void emit_cmp_reg64_m64abs(int reg, const void* addr);
void emit_cmp_m64abs_imm32(const void* addr, uint32_t imm);  // the immediate sign-extended
// setcc r8 (always with REX, so 4-7 are spl, bpl, sil, dil) and movzx r32, r8 (likewise).
inline constexpr uint8_t CC_B = 0x2, CC_A = 0x7, CC_L = 0xC, CC_G = 0xF;
void emit_setcc_reg8(uint8_t cc, int reg);
void emit_movzx_reg32_reg8(int dst, int src);
// ---- ALU, register and immediate ----
void emit_add_reg32_imm32(int reg, uint32_t imm);
void emit_adc_reg32_imm32(int reg, uint32_t imm);
void emit_and_reg32_imm32(int reg, uint32_t imm);
void emit_or_reg32_imm32(int reg, uint32_t imm);
void emit_xor_reg32_imm32(int reg, uint32_t imm);
void emit_cmp_reg32_imm32(int reg, uint32_t imm);
void emit_cmp_reg32_imm8(int reg, int8_t imm);
void emit_test_reg32_imm32(int reg, uint32_t imm);
void emit_test_reg32_reg32(int a, int b);
void emit_xor_reg8_imm8(int reg, uint8_t imm);  // no REX: 4-7 are ah, ch, dh, bh
void emit_add_eax_imm32(uint32_t imm);
void emit_sub_eax_imm32(uint32_t imm);
void emit_and_eax_imm32(uint32_t imm);
void emit_cmp_eax_imm32(uint32_t imm);
// ---- ALU with memory ----
void emit_add_m32abs_reg32(const void* addr, int reg);
void emit_sub_reg32_m32abs(int reg, const void* addr);
void emit_cmp_reg32_m32abs(int reg, const void* addr);
void emit_or_m32abs_reg32(const void* addr, int reg);  // r11
void emit_test_m32abs_imm32(const void* addr, uint32_t imm);
void emit_or_m32abs_imm32(const void* addr, uint32_t imm);
void emit_and_m32abs_imm32(const void* addr, uint32_t imm);
void emit_cmp_m32abs_imm32(const void* addr, uint32_t imm);  // r11
void emit_cmp_m32abs_imm32_near(const void* addr, uint32_t imm);  // r15 when in reach
// ---- Unary ----
void emit_not_reg32(int reg);
void emit_cdq();
// ---- Shifts ----
void emit_shl_reg32_imm8(int reg, uint8_t n);
void emit_shr_reg32_imm8(int reg, uint8_t n);
void emit_sar_reg32_imm8(int reg, uint8_t n);
void emit_shl_reg32_cl(int reg);
void emit_shr_reg32_cl(int reg);
void emit_sar_reg32_cl(int reg);
void emit_shld_reg32_reg32_imm8(int dst, int src, uint8_t n);
void emit_shrd_reg32_reg32_imm8(int dst, int src, uint8_t n);
void emit_shld_reg32_reg32_cl(int dst, int src);
void emit_shrd_reg32_reg32_cl(int dst, int src);
// ---- Multiply and divide ----
void emit_mul_reg32(int reg);
void emit_imul_reg32(int reg);
void emit_div_reg32(int reg);
void emit_idiv_reg32(int reg);
void emit_mul_m32abs(const void* addr);  // r11
// ---- SSE single ----
void emit_movss_xreg_preg64(int xmm, int base);
void emit_movss_preg64_xreg(int base, int xmm);
void emit_addss_xreg_preg64(int xmm, int base);
void emit_subss_xreg_preg64(int xmm, int base);
void emit_mulss_xreg_preg64(int xmm, int base);
void emit_divss_xreg_preg64(int xmm, int base);
void emit_andps_xreg_xreg(int dst, int src);
void emit_xorps_xreg_xreg(int dst, int src);
void emit_ucomiss_xreg_xreg(int a, int b);
// ---- SSE double ----
void emit_movsd_xreg_preg64(int xmm, int base);
void emit_movsd_preg64_xreg(int base, int xmm);
void emit_addsd_xreg_preg64(int xmm, int base);
void emit_subsd_xreg_preg64(int xmm, int base);
void emit_mulsd_xreg_preg64(int xmm, int base);
void emit_divsd_xreg_preg64(int xmm, int base);
void emit_sqrtsd_xreg_preg64(int xmm, int base);
void emit_sqrtsd_xreg_xreg(int dst, int src);
void emit_andpd_xreg_xreg(int dst, int src);
void emit_ucomisd_xreg_xreg(int a, int b);
// ---- Conversions (base 0-15, xmm 0-15) ----
void emit_cvtss2sd_xreg_preg64(int xmm, int base);
void emit_cvtsd2ss_xreg_preg64(int xmm, int base);
void emit_cvtsd2ss_xreg_xreg(int dst, int src);
void emit_cvttss2si_reg32_preg64(int reg, int base);
void emit_cvttss2si_reg64_preg64(int reg, int base);
void emit_cvtss2si_reg32_preg64(int reg, int base);
void emit_cvtss2si_reg64_preg64(int reg, int base);
void emit_cvttsd2si_reg32_preg64(int reg, int base);
void emit_cvttsd2si_reg64_preg64(int reg, int base);
void emit_cvtsd2si_reg32_preg64(int reg, int base);
void emit_cvtsd2si_reg64_preg64(int reg, int base);
void emit_cvtsi2ss_xreg_m32preg64(int xmm, int base);
void emit_cvtsi2ss_xreg_m64preg64(int xmm, int base);
void emit_cvtsi2sd_xreg_m32preg64(int xmm, int base);
void emit_cvtsi2sd_xreg_m64preg64(int xmm, int base);
// ---- MXCSR (r11) ----
void emit_stmxcsr_m32abs(const void* addr);
void emit_ldmxcsr_m32abs(const void* addr);
// ---- Jumps ----
void emit_jne_rel8(int8_t d);
void emit_je_rel8(int8_t d);
void emit_jb_rel8(int8_t d);
void emit_jbe_rel8(int8_t d);
void emit_ja_rel8(int8_t d);
void emit_jae_rel8(int8_t d);
void emit_jle_rel8(int8_t d);
void emit_jge_rel8(int8_t d);
void emit_jg_rel8(int8_t d);
void emit_jl_rel8(int8_t d);
void emit_jp_rel8(int8_t d);
void emit_jmp_rel8(int8_t d);
void emit_je_rel32(int32_t d);
void emit_jne_rel32(int32_t d);
inline constexpr uint8_t CC_E = 0x4, CC_NE = 0x5, CC_GE = 0xD, CC_LE = 0xE;
void emit_jcc_rel32(uint8_t cc, int32_t d);  // 0F 80+cc
void emit_jmp_rel32(int32_t d);
void emit_jmp_reg64(int reg);  // 0-15
void emit_ud2();
// ---- Calls ----
// The call out of generated code into a C function whose address is in `reg` (0-15): pushes r11,
// records where the return address will be (recomp_return_slot), calls, pops r11.
void emit_call_out(int reg);

// ---- Patching ----
// Makes the short jump whose displacement byte is at `disp_pos` land at code_length.
void rj_patch(int32_t disp_pos);
// Makes the short jump that ends at `after_jump` land at `target`.
void patch_jump(uint32_t after_jump, int32_t target);
// Makes the long jump whose displacement field is at `disp_pos` land at code_length.
void rj_patch32(int32_t disp_pos);

// ---- Jumps to other instructions of the block ----
struct CoreInstrRecord;
struct CoreBlockRecord;
struct RecompJumpEntry {
  uint32_t target;    // emulated virtual address in the same block
  uint32_t position;  // offset of the jump's 32-bit displacement in the code buffer
};
// jmp rel32 to the native code of `address`, resolved by recomp_jump_table_resolve.
void emit_jmp_address(uint32_t address);
// ja rel32 to the native code of `address`, resolved the same way.
void emit_ja_address(uint32_t address);
// What the host registers hold at a jump about to be emitted (the words' current values, in memory
// too): a jump to a record that needs registers loads only the ones not already in place. `sign_mask`
// bit k: register k's word was written back sign-extended (a dirty 32-bit holding), so memory holds
// that word's sign extension. Set for the jumps emitted until it is cleared (null).
struct RecompRegSnapshot {
  uint32_t* words[8];
  uint8_t sign_mask;
};
void recomp_jump_snapshot(const RecompRegSnapshot* snapshot);
// Starts a table (null: a fresh one of 1000 entries) or continues the block's table of `count`.
void recomp_jump_table_init(RecompJumpEntry* entries, int32_t count);
void recomp_jump_table_get(RecompJumpEntry** entries, int32_t* count);
// Builds the jump wrappers of records [first, end) and writes every table entry's displacement. A jump
// to a record that needs registers lands on a sequence appended after the code that loads them (those
// not in place at the jump) and jumps to the record's native code.
void recomp_jump_table_resolve(CoreInstrRecord* records, int32_t first, int32_t end, CoreBlockRecord* block);

// ---- Fixed sequences for the FPU generators ----
// Floating-point checks of an FPR (the address of an entry of fpr_single / fpr_double). They emit
// nothing unless float exception emulation is on; they overwrite rax, rbx and xmm1-xmm3.
void emit_fpu_check_input_s(float* const* fpr_entry);
void emit_fpu_check_input_d(double* const* fpr_entry);
void emit_fpu_check_result_s(float* const* fpr_entry);
void emit_fpu_check_result_d(double* const* fpr_entry);
// The handlers the checks call (they report through the floating-point exception path).
extern void (*recomp_fpu_input_failure)();
extern void (*recomp_fpu_result_failure)();

inline constexpr int MXCSR_ROUND_NEAREST = 0;
inline constexpr int MXCSR_ROUND_DOWN = 0x2000;
inline constexpr int MXCSR_ROUND_UP = 0x4000;
void emit_set_rounding_mode(int mxcsr_rounding_bits);
void emit_restore_rounding_mode();
extern uint32_t recomp_saved_mxcsr;
extern uint32_t recomp_mxcsr_scratch;
