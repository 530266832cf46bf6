// The recompiler's register cache: which host register holds which emulated 32-bit word while a block
// is compiled, the loads and write-backs that keep it so, and for every instruction record the host
// registers its native code expects when entered by a jump (from which its jump wrapper is built).
//
// Host registers 0-3 and 5-7 (rax, rcx, rdx, rbx, rbp, rsi, rdi) are handed out; rsp never. An
// emulated 64-bit register is held either as its low word alone (the value is that word sign-extended)
// or as a pair (low word at its address, high word at address + 4). Everything acts on the record being
// compiled, `decode_record`, and emits at the end of the code buffer. Generation time only.
#pragma once

#include <cstdint>

struct CoreInstrRecord;
struct CoreBlockRecord;

extern CoreInstrRecord* last_access[8];
extern CoreInstrRecord* free_since[8];
extern uint32_t* reg_content[8];
extern int32_t reg_dirty[8];
extern int32_t reg_partner[8];
extern uint8_t regcache_r0_rule;

void regcache_init(CoreInstrRecord* first);
void regcache_free_all();
void regcache_free_register(int reg);
int regcache_lru();
int regcache_lru_except(int reg);
int regcache_alloc(void* addr);
int regcache_alloc_w(void* addr);
int regcache_alloc64_low(void* addr);
int regcache_alloc64_high(void* addr);
int regcache_alloc64_low_w(void* addr);
int regcache_alloc64_high_w(void* addr);
int regcache_is64(void* addr);
// The host register holding the word at `addr` (for a pair, its low register), or -1; no code, no use.
int regcache_holder(void* addr);
void regcache_set_state(int reg, void* addr, int dirty);
void regcache_set64_state(int low, int high, void* addr, int dirty);
void regcache_force32(int reg);
void regcache_alloc_fixed(int reg, void* addr);
void regcache_alloc_fixed_w(int reg, void* addr, int load);
void regcache_mark_entry();
// Around a call out of generated code on a path that keeps the cache (a memory access's handler path):
// the dirty registers' values written to memory without changing the cache's state, and afterwards
// every cached register loaded again (the call may change any caller-saved host register). Registers
// in `except_mask` (bit k for host register k) are left out of both.
void regcache_store_dirty(unsigned except_mask);
// What the cached registers hold (for the jumps after a regcache_free_all that follows, as long as no
// register is used in between): the word of each register in use, and which are dirty 32-bit
// holdings (written back sign-extended). Registers in `except_mask` are left out.
struct RecompRegSnapshot;
void regcache_snapshot(RecompRegSnapshot* out, unsigned except_mask);
void regcache_reload(unsigned except_mask);
void regcache_build_wrappers(CoreInstrRecord* records, int32_t first, int32_t end, CoreBlockRecord* block);
