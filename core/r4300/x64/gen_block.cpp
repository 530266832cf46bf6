// What every generator has in common: the not-compiled stub, the call of a cached-interpreter body, the
// COP1 usability check, delay slots with the Count update, the interrupt check before control moves,
// the jumps and branches in their in-block, far and idle forms, and the code that ends a run.
//
// The Count model of native code: Count is advanced only at jumps and branches (by the instructions
// since `last_addr`), and every jump sets `last_addr` to where execution continues; bodies and handlers
// called from native code bring Count up to date themselves from PC, which the call sequences set.
#include <unordered_map>
#include <utility>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/r4300/blocks.h"
#include "core/r4300/bodies.h"
#include "core/r4300/decoder.h"
#include "core/r4300/ops_int.h"
#include "core/r4300/tracelog.h"
#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "core/r4300/x64/regcache.h"
#include "core/tlb/tlb.h"

uint32_t recomp_branch_taken;
uint32_t recomp_interp_jump;
CoreInstrRecord recomp_interrupt_check_record;
uint32_t recomp_running;

namespace {

constexpr int RAX = 0, RCX = 1, RDX = 2, RBX = 3, R10 = 10, R11 = 11;
constexpr uint32_t FCR31_CONDITION = 0x00800000;
constexpr uint32_t CAUSE_SYSCALL = 0x20;
// The size of a record, as a 32-bit memory operand for the in-page JR dispatch (mul takes no immediate).
const uint32_t record_size = sizeof(CoreInstrRecord);

uint32_t* lo_of(const int64_t* r) { return reinterpret_cast<uint32_t*>(const_cast<int64_t*>(r)); }
uint32_t* hi_of(const int64_t* r) { return lo_of(r) + 1; }
uint32_t own_address() { return static_cast<uint32_t>(decode_record->addr); }

void call_out(const void* fn) {
  emit_mov_reg64_imm64(RAX, reinterpret_cast<uint64_t>(fn));
  emit_call_out(RAX);
}
void set_pc(const CoreInstrRecord* r) { emit_mov_m64abs_imm64(&PC, reinterpret_cast<uint64_t>(r)); }

// Position of the rel8 displacement just emitted.
int32_t rel8_pos() { return code_length - 1; }
int32_t rel32_pos() { return code_length - 4; }

// Count += (address - last_addr) >> 1 (unsigned 32-bit), with `reg` as scratch.
void emit_count_to(uint32_t address, int reg = RAX) {
  emit_mov_reg32_imm32(reg, address);
  emit_sub_reg32_m32abs(reg, &last_addr);
  emit_shr_reg32_imm8(reg, 1);
  emit_add_m32abs_reg32(&core_Count, reg);
}

// The interrupt check for a destination known now.
void emit_interrupt_check_to(uint32_t destination) {
  emit_mov_eax_m32abs(&next_interrupt);
  emit_cmp_reg32_m32abs(RAX, &core_Count);
  emit_ja_rel8(0);
  const int32_t over = rel8_pos();
  emit_mov_m32abs_imm32_near(&recomp_interrupt_check_record.addr, destination);
  set_pc(&recomp_interrupt_check_record);
  call_out(reinterpret_cast<const void*>(gen_interrupt));
  rj_patch(over);
}

// Leaves through core_jump_to_address towards `target`, PC on the record after the delay slot.
void emit_far_exit(uint32_t target) {
  emit_mov_m32abs_imm32_near(&jump_request_address, target);
  set_pc(decode_record + 1);
  call_out(reinterpret_cast<const void*>(core_jump_to_address));
}

// `registers`: what the host registers hold here (null: nothing known), so that the jump to a record
// that needs registers loads only the missing ones.
void emit_jump_to(uint32_t target, bool far, const RecompRegSnapshot* registers = nullptr) {
  emit_mov_m32abs_imm32_near(&last_addr, target);
  if (far) {
    emit_interrupt_check_to(target);
    emit_far_exit(target);
    return;
  }
  // The interrupt check's "nothing due" branch is the jump itself; the service call falls through to
  // a second jump there. r10 compares, so the cache's registers reach the jump as they were.
  emit_mov_reg32_m32abs(R10, &next_interrupt);
  emit_cmp_reg32_m32abs(R10, &core_Count);
  recomp_jump_snapshot(registers);
  emit_ja_address(target);
  recomp_jump_snapshot(nullptr);
  emit_mov_m32abs_imm32_near(&recomp_interrupt_check_record.addr, target);
  set_pc(&recomp_interrupt_check_record);
  call_out(reinterpret_cast<const void*>(gen_interrupt));
  emit_jmp_address(target);
}

// The idle skip, as the interpreters make it: Count is first brought up to the loop's own address
// (the instructions since the last update belong to the time before the skip), and only a distance
// of 4 or more to the next event, taken as signed, is skipped, down to a multiple of 4. An event
// already due is not skipped back to: the loop runs once and services it. `reg` is free scratch.
void emit_idle_count_skip(int reg) {
  const uint32_t own = own_address();
  emit_count_to(own);
  emit_mov_m32abs_imm32_near(&last_addr, own);
  emit_mov_reg32_m32abs(reg, &next_interrupt);
  emit_sub_reg32_m32abs(reg, &core_Count);
  emit_cmp_reg32_imm32(reg, 3);
  emit_jle_rel8(0);
  const int32_t over = rel8_pos();
  emit_and_reg32_imm32(reg, 0x7FFFFFFC);
  emit_add_m32abs_reg32(&core_Count, reg);
  rj_patch(over);
}

// Sets the flags to "some page that the code of `address`'s page comes from was written" (ZF clear):
// the page's own invalid flag and, for a TLB-mapped page, those of the physical page behind it and of
// its other unmapped alias. A store through another mapping of that physical page, or through its
// direct-mapped alias, flags only those (core_sync_invalid_pages carries them to the mapped page when
// a jump enters it through core_jump_to_address). The mapping itself cannot change unnoticed: a TLB
// write that unmaps the page flags it. Uses rcx and rdx.
void emit_test_page_flags(uint32_t address) {
  const uint32_t page = address >> 12;
  emit_xor_reg32_reg32(RCX, RCX);
  emit_mov_reg8_m8abs(RCX, &invalid_pages[page]);
  if (address < 0x80000000 || address >= 0xC0000000) {
    if (const uint32_t e = tlb_lookup_read[page]; e != 0) {
      const uint32_t physical_page = e >> 12;  // the KSEG0 page of the physical address
      emit_xor_reg32_reg32(RDX, RDX);
      emit_mov_reg8_m8abs(RDX, &invalid_pages[physical_page]);
      emit_or_reg32_reg32(RCX, RDX);
      emit_mov_reg8_m8abs(RDX, &invalid_pages[(physical_page + 0x20000) & 0xFFFFF]);
      emit_or_reg32_reg32(RCX, RDX);
    }
  }
  emit_test_reg32_imm32(RCX, 0xFF);
}

bool compiled_jumps_allowed() {
  if (!core_cfg().is_compiled_jump_enabled) return false;
  const uint32_t a = own_address();
  // In a TLB-mapped page the delay slot of the last word need not follow it in memory.
  if ((a & 0xFFF) == 0xFFC && (a < 0x80000000 || a >= 0xC0000000)) return false;
  // The delay slot lies behind the memory the block is built from (the end of RDRAM, of the ROM image
  // or of DMEM): the body runs it as the cached interpreter does, which stops cleanly there.
  if (decode_source + 1 >= decode_source_end) return false;
  return true;
}

// ---- Jumps ------------------------------------------------------------------------------------------------
enum class Form { in_block, far, self };

void gen_jump(bool link, Form form, CoreBody fallback) {
  if (!compiled_jumps_allowed()) {
    recomp_gen_interpret_call(fallback, 1);
    return;
  }
  const uint32_t own = own_address();
  const uint32_t target = r4300_ops::jump_target(own, decode_record->operands.j.inst_index);
  regcache_free_all();
  if (form == Form::self) emit_idle_count_skip(RAX);
  recomp_gen_delay_slot();
  if (link) {
    const uint32_t l = own + 8;
    emit_mov_m32abs_imm32_near(lo_of(&gpr[31]), l);
    emit_mov_m32abs_imm32_near(hi_of(&gpr[31]), (l & 0x80000000) ? 0xFFFFFFFF : 0);
  }
  if (form != Form::in_block) {
    emit_jump_to(target, form == Form::far);
    return;
  }
  // The record's body is the far one: the cached interpreter enters the page again through
  // core_jump_to_address, which rebuilds it once a store has flagged it. The native in-block jump does
  // the same then, or the overwritten code would run as it was.
  emit_mov_m32abs_imm32_near(&last_addr, target);
  emit_interrupt_check_to(target);
  emit_test_page_flags(target);
  emit_je_rel32(0);
  const int32_t valid = rel32_pos();
  emit_far_exit(target);
  rj_patch32(valid);
  emit_jmp_address(target);
}

void gen_jr(bool link) {
  CoreBody fallback = link ? JALR : JR;
  if (!compiled_jumps_allowed()) {
    recomp_gen_interpret_call(fallback, 1);
    return;
  }
  CoreInstrRecord* const self = decode_record;
  const uint32_t own = own_address();
  int64_t* const rs = link ? self->operands.r.rs : self->operands.i.rs;
  int64_t* const rd = link ? self->operands.r.rd : nullptr;
  regcache_free_all();
  regcache_mark_entry();
  emit_mov_eax_m32abs(lo_of(rs));
  emit_mov_m32abs_eax(&branch_rs_value);
  recomp_gen_delay_slot();
  if (link && rd != &gpr[0]) {
    const uint32_t l = own + 8;
    emit_mov_m32abs_imm32_near(lo_of(rd), l);
    emit_mov_m32abs_imm32_near(hi_of(rd), (l & 0x80000000) ? 0xFFFFFFFF : 0);
  }
  emit_mov_eax_m32abs(&branch_rs_value);
  emit_mov_m32abs_eax(&last_addr);
  recomp_gen_interrupt_check();

  CoreBlockRecord* const block = decode_block;
  const uint32_t page = static_cast<uint32_t>(block->start);
  emit_mov_eax_m32abs(&branch_rs_value);
  emit_mov_reg32_reg32(RBX, RAX);
  emit_and_eax_imm32(0xFFFFF000);
  emit_cmp_eax_imm32(page);
  emit_jne_rel32(0);
  const int32_t out1 = rel32_pos();
  // A page flagged by a store since it was built is entered through core_jump_to_address, which
  // prepares it again: its records may describe code that is no longer there.
  emit_test_page_flags(page);
  emit_je_rel32(0);
  const int32_t in_page = rel32_pos();
  rj_patch32(out1);
  emit_mov_m32abs_reg32(&jump_request_address, RBX);
  set_pc(decode_record + 1);
  call_out(reinterpret_cast<const void*>(core_jump_to_address));
  emit_jmp_rel32(0);
  const int32_t end = rel32_pos();

  rj_patch32(in_page);
  CoreInstrRecord* const r0 = block->records;
  emit_mov_reg32_reg32(RAX, RBX);
  emit_sub_eax_imm32(page);
  emit_shr_reg32_imm8(RAX, 2);
  emit_mul_m32abs(&record_size);
  emit_mov_reg32_reg32(RDX, RAX);
  emit_mov_reg64_imm64(RCX, reinterpret_cast<uint64_t>(&r0->needs_register_map));
  emit_add_reg64_reg64(RCX, RDX);
  emit_mov_reg32_preg64(RBX, RCX);
  emit_cmp_reg32_imm32(RBX, 1);
  emit_jne_rel8(0);
  const int32_t nomap = rel8_pos();
  emit_mov_reg64_imm64(RAX, reinterpret_cast<uint64_t>(&r0->jump_wrapper[0]));
  emit_add_reg64_reg64(RAX, RDX);
  emit_jmp_reg64(RAX);
  rj_patch(nomap);
  emit_mov_reg64_imm64(RAX, reinterpret_cast<uint64_t>(&r0->native_offset));
  emit_add_reg64_reg64(RAX, RDX);
  emit_mov_reg64_preg64(RAX, RAX);
  emit_mov_reg64_imm64(RCX, reinterpret_cast<uint64_t>(&block->code));
  emit_mov_reg64_preg64(RCX, RCX);
  emit_add_reg64_reg64(RAX, RCX);
  emit_jmp_reg64(RAX);
  rj_patch32(end);
}

// ---- Branches -----------------------------------------------------------------------------------------------
enum class Cond { eq, ne, lez, gtz, ltz, gez, c1f, c1t };

// Leaves 1 or 0 in recomp_branch_taken, with the 64-bit comparisons read from memory (the cache has
// been written back). With `direct`, nothing is stored: the code falls through when the branch is
// taken and jumps to the returned rel32 position when it is not.
int32_t emit_branch_test(Cond c, bool direct = false) {
  const CoreOperandsI& o = decode_record->operands.i;
  int32_t to_taken[3];
  int32_t to_not[3];
  int nt = 0, nn = 0;
  switch (c) {
    case Cond::eq:
    case Cond::ne:
      emit_mov_eax_m32abs(lo_of(o.rs));
      emit_cmp_reg32_m32abs(RAX, lo_of(o.rt));
      emit_jne_rel8(0);
      (c == Cond::eq ? to_not[nn++] : to_taken[nt++]) = rel8_pos();
      emit_mov_eax_m32abs(hi_of(o.rs));
      emit_cmp_reg32_m32abs(RAX, hi_of(o.rt));
      emit_jne_rel8(0);
      (c == Cond::eq ? to_not[nn++] : to_taken[nt++]) = rel8_pos();
      if (c == Cond::eq) {
        emit_jmp_rel8(0);
        to_taken[nt++] = rel8_pos();
      }
      break;
    case Cond::lez:
    case Cond::gtz:
      emit_mov_eax_m32abs(hi_of(o.rs));
      emit_cmp_reg32_imm32(RAX, 0);
      emit_jg_rel8(0);
      (c == Cond::lez ? to_not[nn++] : to_taken[nt++]) = rel8_pos();
      emit_jl_rel8(0);
      (c == Cond::lez ? to_taken[nt++] : to_not[nn++]) = rel8_pos();
      emit_mov_eax_m32abs(lo_of(o.rs));
      emit_cmp_reg32_imm32(RAX, 0);
      emit_je_rel8(0);
      (c == Cond::lez ? to_taken[nt++] : to_not[nn++]) = rel8_pos();
      if (c == Cond::gtz) {
        emit_jmp_rel8(0);
        to_taken[nt++] = rel8_pos();
      }
      break;
    case Cond::ltz:
    case Cond::gez:
      emit_mov_eax_m32abs(hi_of(o.rs));
      emit_cmp_reg32_imm32(RAX, 0);
      if (c == Cond::ltz)
        emit_jl_rel8(0);
      else
        emit_jge_rel8(0);
      to_taken[nt++] = rel8_pos();
      break;
    case Cond::c1f:
    case Cond::c1t:
      emit_test_m32abs_imm32(&fcr31, FCR31_CONDITION);
      if (c == Cond::c1f)
        emit_je_rel8(0);
      else
        emit_jne_rel8(0);
      to_taken[nt++] = rel8_pos();
      break;
  }
  for (int k = 0; k < nn; k++) rj_patch(to_not[k]);
  if (direct) {
    emit_jmp_rel32(0);
    const int32_t not_taken = rel32_pos();
    for (int k = 0; k < nt; k++) rj_patch(to_taken[k]);
    return not_taken;
  }
  emit_mov_m32abs_imm32_near(&recomp_branch_taken, 0);
  emit_jmp_rel8(0);
  const int32_t end = rel8_pos();
  for (int k = 0; k < nt; k++) rj_patch(to_taken[k]);
  emit_mov_m32abs_imm32_near(&recomp_branch_taken, 1);
  rj_patch(end);
  return -1;
}

// The REGIMM link: r31 = B + 8 sign-extended, written whether or not the branch is taken, after the
// test has read rs (so rs = r31 decides on its old value).
void emit_link_r31() {
  const uint32_t l = own_address() + 8;
  emit_mov_m32abs_imm32_near(lo_of(&gpr[31]), l);
  emit_mov_m32abs_imm32_near(hi_of(&gpr[31]), (l & 0x80000000) ? 0xFFFFFFFF : 0);
}

void emit_taken_jump(uint32_t target, bool far, const RecompRegSnapshot* registers) {
  emit_cmp_m32abs_imm32_near(&recomp_branch_taken, 0);
  emit_je_rel32(0);
  const int32_t not_taken = rel32_pos();
  emit_jump_to(target, far, registers);
  rj_patch32(not_taken);
}

// A dirty 32-bit holding is its low word sign-extended (as it will be written back); general register 0
// is known to be 0 and needs no register. Anything else is not compared in registers here.
bool dirty32(int64_t* r) {
  if (r == &gpr[0]) return true;
  return regcache_is64(r) == 0 && reg_dirty[regcache_alloc(r)];
}

// What the registers hold at a branch's jumps: taken before the write-back that precedes them.
RecompRegSnapshot branch_registers;
RecompRegSnapshot delay_slot_registers;

// The branch over a zero delay slot whose operands are held as sign-extended words: the Count update,
// one comparison of the registers, the write-back (which leaves the flags alone) and the jump when not
// taken. Returns its rel32 position, or -1 (nothing that matters emitted) for other operands.
// A 64-bit operand held as a pair of host registers.
bool paired(int64_t* r) { return r != &gpr[0] && regcache_is64(r) == 1; }

// The equality test of two operands of which at least one is a pair: ZF from (low ^ low) | (high ^ high),
// r10 and r11 as scratch (the high word of a sign-extended word operand goes into r11).
void emit_pair_equality(int64_t* rs, int64_t* rt, int x) {
  if (rs == &gpr[0]) std::swap(rs, rt);  // equality is symmetric; rs is then not r0
  const bool with_t = rt != &gpr[0];
  int sl, sh, tl = -1, th = -1;
  if (paired(rs)) {
    sl = regcache_alloc64_low(rs);
    sh = regcache_alloc64_high(rs);
  } else {
    sl = regcache_alloc(rs);
    sh = R11;
  }
  if (with_t) {
    if (paired(rt)) {
      tl = regcache_alloc64_low(rt);
      th = regcache_alloc64_high(rt);
    } else {
      tl = regcache_alloc(rt);
      th = R11;
    }
  }
  // At most one operand is a word here: r11 is its sign extension.
  if (sh == R11 || th == R11) {
    emit_mov_reg32_reg32(R11, sh == R11 ? sl : tl);
    emit_sar_reg32_imm8(R11, 31);
  }
  emit_mov_reg32_reg32(x, sl);
  if (with_t) emit_xor_reg32_reg32(x, tl);
  emit_mov_reg32_reg32(R10, sh);
  if (with_t) emit_xor_reg32_reg32(R10, th);
  emit_or_reg32_reg32(x, R10);
}

int32_t emit_cached_branch_test(Cond c) {
  const CoreOperandsI& o = decode_record->operands.i;
  const bool two = c == Cond::eq || c == Cond::ne;
  if (c == Cond::c1f || c == Cond::c1t) return -1;
  const bool s32 = dirty32(o.rs), t32 = !two || dirty32(o.rt);
  const bool sp = !s32 && paired(o.rs), tp = two && !t32 && paired(o.rt);
  if (!(s32 || sp) || !(t32 || tp)) return -1;
  // A pair's sign is its high word; BLEZ and BGTZ on a pair take the memory form.
  if (sp && (c == Cond::lez || c == Cond::gtz)) return -1;
  if (sp || tp) {
    if (two) {
      // The operands first, so that taking the two scratch registers cannot evict them.
      for (int64_t* r : {o.rs, o.rt}) {
        if (paired(r)) {
          regcache_alloc64_low(r);
          regcache_alloc64_high(r);
        } else if (r != &gpr[0]) {
          regcache_alloc(r);
        }
      }
      const int count = regcache_alloc(nullptr);
      const int x = regcache_alloc(nullptr);
      emit_count_to(own_address() + 8, count);
      emit_pair_equality(o.rs, o.rt, x);
    } else {
      regcache_alloc64_low(o.rs);
      const int sh = regcache_alloc64_high(o.rs);
      emit_count_to(own_address() + 8, regcache_alloc(nullptr));
      emit_test_reg32_reg32(sh, sh);
    }
  } else {
    // General register 0 takes no register: the other operand is tested against 0 (both 0: r0
    // itself).
    const bool s0 = o.rs == &gpr[0], t0 = !two || o.rt == &gpr[0];
    const int s = !s0 || t0 ? regcache_alloc(o.rs) : -1;
    const int t = two && !t0 ? regcache_alloc(o.rt) : -1;
    emit_count_to(own_address() + 8, regcache_alloc(nullptr));
    if (s >= 0 && t >= 0)
      emit_cmp_reg32_reg32(s, t);
    else if (t >= 0)
      emit_test_reg32_reg32(t, t);
    else
      emit_test_reg32_reg32(s, s);
  }
  uint8_t not_taken = CC_NE;
  switch (c) {
    case Cond::eq: not_taken = CC_NE; break;
    case Cond::ne: not_taken = CC_E; break;
    case Cond::lez: not_taken = CC_G; break;
    case Cond::gtz: not_taken = CC_LE; break;
    case Cond::ltz: not_taken = CC_GE; break;
    case Cond::gez: not_taken = CC_L; break;
    default: break;
  }
  CoreInstrRecord* const self = decode_record;
  regcache_snapshot(&branch_registers, 0);
  decode_record = self + 1;  // the delay slot's record, as the memory form frees the cache at
  regcache_free_all();
  decode_record = self;
  emit_jcc_rel32(not_taken, 0);
  return rel32_pos();
}

// The general register a delay-slot word writes: 0 for none (or general register 0), 32 when it is not one
// of the plain ALU, shift, HI/LO, multiply, divide, load and store instructions.
uint32_t slot_written_register(uint32_t w) {
  const uint32_t op = w >> 26, rt = (w >> 16) & 31, rd = (w >> 11) & 31, f = w & 63;
  if (op == 0) {
    if (f == 0x11 || f == 0x13 || (f >= 0x18 && f <= 0x1F)) return 0;  // MTHI, MTLO, multiply, divide
    if (f <= 7 && f != 1 && f != 5) return rd;                          // shifts
    if (f == 0x10 || f == 0x12 || f == 0x14 || f == 0x16 || f == 0x17) return rd;
    if ((f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B || (f >= 0x2C && f <= 0x2F)) return rd;
    if (f == 0x38 || f == 0x3A || f == 0x3B || f == 0x3C || f == 0x3E || f == 0x3F) return rd;
    return 32;
  }
  if ((op >= 8 && op <= 15) || op == 24 || op == 25) return rt;  // immediate ALU
  if ((op >= 32 && op <= 39) || op == 26 || op == 27 || op == 55) return rt;  // loads
  if ((op >= 40 && op <= 43) || op == 44 || op == 45 || op == 46 || op == 63) return 0;  // stores
  if (op == 49 || op == 53 || op == 57 || op == 61) return 0;  // FPU loads and stores
  return 32;
}

// A delay-slot word whose native code never calls out of generated code (register arithmetic, shifts,
// HI/LO, the natively compiled multiplies and divides): nothing can see `in_delay_slot` while it runs,
// so it need not be set for it (it is still cleared after it).
bool slot_never_calls_out(uint32_t w) {
  const uint32_t op = w >> 26, f = w & 63;
  if (op == 0) {
    switch (f) {
      case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
      case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x16: case 0x17:
      case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1D:
      case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
      case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F:
      case 0x38: case 0x3A: case 0x3B: case 0x3C: case 0x3E: case 0x3F:
        return true;
      default:
        return false;
    }
  }
  return (op >= 8 && op <= 15) || op == 24 || op == 25;
}

// A delay slot that leaves the branch's operands as they were: the test may then follow it.
bool slot_keeps_operands(Cond c) {
  if (c == Cond::c1f || c == Cond::c1t) return false;  // a compare in the slot would change the bit
  const uint32_t w = decode_source[1];
  const uint32_t written = slot_written_register(w);
  if (written == 0) return true;
  if (written == 32) return false;
  const CoreOperandsI& o = decode_record->operands.i;
  const int64_t* const reg = &gpr[written];
  return reg != o.rs && reg != o.rt;
}

// `entry` is false after an idle skip: the record's entry stays before the skip, so the loop's own jump
// back skips again (the usability check was made before the skip, too).
void gen_branch_once(Cond c, bool link, bool likely, bool far, bool entry) {
  CoreInstrRecord* const self = decode_record;
  const uint32_t own = own_address();
  const uint32_t target = r4300_ops::branch_target(own, self->operands.i.immediate);
  if (!likely && !link && entry && next_word_is_nop) {
    const int32_t not_taken = emit_cached_branch_test(c);
    if (not_taken >= 0) {
      recomp_compile_delay_slot();
      emit_jump_to(target, far, &branch_registers);
      rj_patch32(not_taken);
      decode_record = self;
      emit_jump_to(own + 8, false, &branch_registers);
      return;
    }
  }
  if (!likely && !link && entry && !next_word_is_nop && slot_keeps_operands(c)) {
    // The slot does not write what the branch compares: it runs first, with the cache, and the
    // operands are compared where they are after it (in registers when they are sign-extended words).
    const bool flag = !slot_never_calls_out(decode_source[1]);
    if (flag) emit_mov_m32abs_imm32_near(&in_delay_slot, 1);
    recomp_compile_delay_slot();
    // Nothing after the slot calls out before the jumps: the flag may drop here. It is cleared
    // whatever the slot: an exception taken in an earlier slot may have left it set.
    emit_mov_m32abs_imm32_near(&in_delay_slot, 0);
    CoreInstrRecord* const slot = decode_record;
    decode_record = self;
    const RecompRegSnapshot* registers = &branch_registers;
    int32_t not_taken = emit_cached_branch_test(c);
    if (not_taken < 0) {
      decode_record = slot;
      regcache_snapshot(&delay_slot_registers, 1u << RAX);
      regcache_free_all();
      emit_count_to(own + 8);
      decode_record = self;
      not_taken = emit_branch_test(c, true);
      registers = &delay_slot_registers;
    }
    decode_record = slot;
    emit_jump_to(target, far, registers);
    rj_patch32(not_taken);
    decode_record = self;
    emit_jump_to(own + 8, false, registers);
    return;
  }
  regcache_free_all();
  if (entry) {
    regcache_mark_entry();
    if (c == Cond::c1f || c == Cond::c1t) recomp_gen_cop1_check();
  }
  if (!likely && !link && entry && next_word_is_nop) {
    // A zero word in the delay slot does nothing (it compiles to no code), so the registers are read
    // after it as they were before it: the test goes after the Count update and jumps straight to the
    // continuation, without recomp_branch_taken and without marking the slot.
    recomp_compile_delay_slot();
    CoreInstrRecord* const slot = decode_record;
    regcache_free_all();
    emit_count_to(own + 8);
    decode_record = self;
    const int32_t not_taken = emit_branch_test(c, true);
    decode_record = slot;
    emit_jump_to(target, far);
    rj_patch32(not_taken);
    decode_record = self;
    emit_jump_to(own + 8, false);
    return;
  }
  if (!likely && !link && entry && slot_keeps_operands(c)) {
    // The slot does not write what the branch compares: it runs first, and the test after it jumps
    // straight on, as for a zero slot, without recomp_branch_taken.
    recomp_gen_delay_slot();
    CoreInstrRecord* const slot = decode_record;
    decode_record = self;
    const int32_t not_taken = emit_branch_test(c, true);
    decode_record = slot;
    emit_jump_to(target, far, &delay_slot_registers);
    rj_patch32(not_taken);
    decode_record = self;
    emit_jump_to(own + 8, false, &delay_slot_registers);
    return;
  }
  emit_branch_test(c);
  if (link) emit_link_r31();
  if (!likely) {
    recomp_gen_delay_slot();
    emit_taken_jump(target, far, &delay_slot_registers);
    decode_record = self;
    emit_jump_to(own + 8, false, &delay_slot_registers);
    return;
  }
  emit_cmp_m32abs_imm32_near(&recomp_branch_taken, 0);
  emit_je_rel32(0);
  const int32_t not_taken = rel32_pos();
  recomp_gen_delay_slot();
  emit_jump_to(target, far, &delay_slot_registers);
  decode_record = self;
  rj_patch32(not_taken);
  // Not taken, as the interpreters count it: BEQL, BNEL, BLEZL and BGTZL bring Count up to the
  // address after the skipped slot; the REGIMM and COP1 likely branches leave every instruction since
  // the last update uncounted.
  if (c == Cond::eq || c == Cond::ne || c == Cond::lez || c == Cond::gtz) emit_count_to(own + 8);
  emit_jump_to(own + 8, false);
}

void gen_branch(Cond c, bool link, bool likely, Form form, CoreBody fallback) {
  if (!compiled_jumps_allowed()) {
    recomp_gen_interpret_call(fallback, 1);
    return;
  }
  CoreInstrRecord* const self = decode_record;
  if (form == Form::self) {
    regcache_free_all();
    regcache_mark_entry();
    if (c == Cond::c1f || c == Cond::c1t) recomp_gen_cop1_check();
    emit_branch_test(c);
    emit_cmp_m32abs_imm32_near(&recomp_branch_taken, 0);
    emit_je_rel32(0);
    const int32_t over = rel32_pos();
    emit_idle_count_skip(RAX);
    rj_patch32(over);
  }
  gen_branch_once(c, link, likely, form == Form::far, form != Form::self);
  decode_record = self;
}

// ---- The generator of a record ------------------------------------------------------------------------------
using Gen = void (*)();

struct JumpGen {
  CoreBody in_block, far, self;
  Cond cond;
  bool link, likely;
};

#define RECOMP_BRANCH_ROW(name, cond, link, likely) {name, name##_FAR, name##_SELF, Cond::cond, link, likely}
const JumpGen branch_rows[] = {
    RECOMP_BRANCH_ROW(BEQ, eq, false, false),      RECOMP_BRANCH_ROW(BNE, ne, false, false),
    RECOMP_BRANCH_ROW(BLEZ, lez, false, false),    RECOMP_BRANCH_ROW(BGTZ, gtz, false, false),
    RECOMP_BRANCH_ROW(BEQL, eq, false, true),      RECOMP_BRANCH_ROW(BNEL, ne, false, true),
    RECOMP_BRANCH_ROW(BLEZL, lez, false, true),    RECOMP_BRANCH_ROW(BGTZL, gtz, false, true),
    RECOMP_BRANCH_ROW(BLTZ, ltz, false, false),    RECOMP_BRANCH_ROW(BGEZ, gez, false, false),
    RECOMP_BRANCH_ROW(BLTZL, ltz, false, true),    RECOMP_BRANCH_ROW(BGEZL, gez, false, true),
    RECOMP_BRANCH_ROW(BLTZAL, ltz, true, false),   RECOMP_BRANCH_ROW(BGEZAL, gez, true, false),
    RECOMP_BRANCH_ROW(BLTZALL, ltz, true, true),   RECOMP_BRANCH_ROW(BGEZALL, gez, true, true),
    RECOMP_BRANCH_ROW(BC1F, c1f, false, false),    RECOMP_BRANCH_ROW(BC1T, c1t, false, false),
    RECOMP_BRANCH_ROW(BC1FL, c1f, false, true),    RECOMP_BRANCH_ROW(BC1TL, c1t, false, true),
};
#undef RECOMP_BRANCH_ROW

bool gen_jump_or_branch(CoreBody b) {
  if (b == J_FAR || b == JAL_FAR || b == J_SELF || b == JAL_SELF || b == J || b == JAL) {
    const bool link = b == JAL_FAR || b == JAL_SELF || b == JAL;
    if (b == J_SELF || b == JAL_SELF) {
      gen_jump(link, Form::self, b);
      return true;
    }
    // J and JAL carry the far body; the generator still takes the in-block form for a target of the
    // block whose delay slot is on the same page.
    const uint32_t own = own_address();
    const uint64_t t = r4300_ops::jump_target(own, decode_record->operands.j.inst_index);
    const CoreBlockRecord* blk = decode_block;
    const bool in = t >= blk->start && t < blk->end && decode_record->addr != blk->end - 4;
    // With compiled jumps off the record's own (far) body runs, as under the cached interpreter.
    if (in)
      gen_jump(link, Form::in_block, b);
    else
      gen_jump(link, Form::far, b);
    return true;
  }
  if (b == JR || b == JALR) {
    gen_jr(b == JALR);
    return true;
  }
  for (const JumpGen& row : branch_rows) {
    Form f;
    if (b == row.in_block) f = Form::in_block;
    else if (b == row.far) f = Form::far;
    else if (b == row.self) f = Form::self;
    else continue;
    gen_branch(row.cond, row.link, row.likely, f, b);
    return true;
  }
  return false;
}

void gen_syscall() {
  regcache_free_all();
  regcache_mark_entry();
  emit_mov_m32abs_imm32_near(&core_Cause, CAUSE_SYSCALL);
  set_pc(decode_record);
  call_out(reinterpret_cast<const void*>(exception_general));
}

// Instructions that always run their body.
bool runs_body(CoreBody b) {
  static const CoreBody list[] = {LWL, LWR, LDL, LDR, SWL, SWR, SDL, SDR, LL, SC, DMULT, DDIV, DDIVU,
                                  TEQ, MFC0, MTC0, TLBR, TLBWI, TLBWR, TLBP, NI, RESERVED};
  for (CoreBody x : list)
    if (x == b) return true;
  return false;
}

}  // namespace

void recomp_gen_not_compiled() {
  regcache_free_all();
  regcache_mark_entry();
  set_pc(decode_record);
  call_out(reinterpret_cast<const void*>(core_not_compiled));
}

void recomp_gen_interpret_call(CoreBody body, int jump) {
  regcache_free_all();
  regcache_mark_entry();
  if (jump) emit_mov_m32abs_imm32_near(&recomp_interp_jump, 1);
  set_pc(decode_record);
  call_out(reinterpret_cast<const void*>(body));
  if (jump) {
    emit_mov_m32abs_imm32_near(&recomp_interp_jump, 0);
    call_out(reinterpret_cast<const void*>(recomp_jump_to_native));
  }
}

CoreBody recomp_body_entry_begin() {
  const CoreBody b = PC->body == core_tracelog_hook_cached ? PC->traced_body : PC->body;
  // As recomp_gen_record calls the body: jumps and ERET with the jump flag.
  recomp_interp_jump = (core_is_jump_body(b) || b == ERET) ? 1 : 0;
  return b;
}

void recomp_body_entry_end() {
  recomp_interp_jump = 0;
  recomp_jump_to_native();
}

void recomp_gen_cop1_check() {
  regcache_free_all();
  regcache_mark_entry();
  emit_test_m32abs_imm32(&core_Status, CP0_STATUS_CU1);
  emit_jne_rel8(0);
  const int32_t over = rel8_pos();
  set_pc(decode_record);
  call_out(reinterpret_cast<const void*>(core_check_cop1_unusable));
  rj_patch(over);
}

void recomp_gen_delay_slot() {
  const uint32_t after_slot = own_address() + 8;
  const bool flag = !compiled_jumps_allowed() || !slot_never_calls_out(decode_source[1]);
  if (flag) emit_mov_m32abs_imm32_near(&in_delay_slot, 1);
  recomp_compile_delay_slot();
  // The Count update below uses rax.
  regcache_snapshot(&delay_slot_registers, 1u << RAX);
  regcache_free_all();
  emit_count_to(after_slot);
  // Cleared whatever the slot: an exception taken in an earlier slot may have left it set.
  emit_mov_m32abs_imm32_near(&in_delay_slot, 0);
}

void recomp_gen_interrupt_check() {
  emit_mov_reg32_m32abs(RBX, &next_interrupt);
  emit_cmp_reg32_m32abs(RBX, &core_Count);
  emit_ja_rel8(0);
  const int32_t over = rel8_pos();
  emit_mov_m32abs_eax(&recomp_interrupt_check_record.addr);
  set_pc(&recomp_interrupt_check_record);
  call_out(reinterpret_cast<const void*>(gen_interrupt));
  rj_patch(over);
}

void recomp_gen_block_end() {
  regcache_free_all();
  emit_jmp_address(own_address() + 4);
}

void recomp_gen_page_end() {
  regcache_free_all();
  regcache_mark_entry();
  set_pc(decode_record);
  call_out(reinterpret_cast<const void*>(core_block_end));
}

void recomp_gen_record() {
  const CoreBody b = decode_record->body;
  if (b == NOP) return;
  if (b == core_block_end) {
    recomp_gen_page_end();
    return;
  }
  if (core_is_jump_body(b)) {
    gen_jump_or_branch(b);
    return;
  }
  if (b == pure_SYSCALL) {
    gen_syscall();
    return;
  }
  if (b == ERET) {
    recomp_gen_interpret_call(ERET, 1);
    return;
  }
  if (!runs_body(b)) {
    if (RecompGenFn g = recomp_int_generator(b)) {
      g();
      return;
    }
    if (RecompGenFn g = recomp_fpu_generator(b)) {
      g();
      return;
    }
  }
  // Unimplemented and reserved opcodes run their bodies too, which report and stop the engine, as the
  // cached interpreter does (skipping them would run on with a wrong result).
  recomp_gen_interpret_call(b, 0);
}
