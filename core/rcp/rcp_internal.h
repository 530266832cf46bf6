// Shared plumbing of the register-block units: each block's pointer table and the width wrappers that
// turn a load or store of any width into a word-level operation on the block.
#pragma once

#include <cstdint>

#include "core/memory/memory.h"
#include "core/rcp/rcp.h"

// One pointer per offset of a block's 64 KiB segment: a register's word, or register_scratch.
using RegTable = uint32_t* [0x10000];
extern RegTable rdramreg_table, rsp_reg_table, rsp_table, dp_table, dps_table, mi_table, vi_table, ai_table,
    pi_table, ri_table, si_table;

// Access widths as the block functions see them. A 64-bit access is two word operations: W64 for the
// high word (at the access's offset), W64L for the low word (offset + 4).
enum RegWidth : int { W8, W16, W32, W64, W64L };

inline uint32_t reg_offset() { return access_address & 0xFFFF; }
inline uint32_t lane_shift8(uint32_t off) { return (~off & 3) * 8; }
inline uint32_t lane_shift16(uint32_t off) { return (~off & 2) * 8; }
inline uint32_t merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }

// A block is served by two functions: load(word offset, width) returning the word, and
// store(word offset, value in its lanes, lane mask, width). These wrappers do the lane arithmetic.
template <uint32_t (*Load)(uint32_t, RegWidth)>
inline void reg_read32() { *access_result = Load(reg_offset(), W32); }
template <uint32_t (*Load)(uint32_t, RegWidth)>
inline void reg_read8() {
  uint32_t off = reg_offset();
  *access_result = (Load(off & ~3u, W8) >> lane_shift8(off)) & 0xFF;
}
template <uint32_t (*Load)(uint32_t, RegWidth)>
inline void reg_read16() {
  uint32_t off = reg_offset();
  *access_result = (Load(off & ~3u, W16) >> lane_shift16(off)) & 0xFFFF;
}
template <uint32_t (*Load)(uint32_t, RegWidth)>
inline void reg_read64() {
  uint32_t off = reg_offset();
  uint64_t hi = Load(off, W64);
  *access_result = hi << 32 | Load((off + 4) & 0xFFFF, W64L);
}
template <void (*Store)(uint32_t, uint32_t, uint32_t, RegWidth)>
inline void reg_write32() { Store(reg_offset(), access_word, 0xFFFFFFFF, W32); }
template <void (*Store)(uint32_t, uint32_t, uint32_t, RegWidth)>
inline void reg_write8() {
  uint32_t off = reg_offset(), sh = lane_shift8(off);
  Store(off & ~3u, uint32_t(access_byte) << sh, 0xFFu << sh, W8);
}
template <void (*Store)(uint32_t, uint32_t, uint32_t, RegWidth)>
inline void reg_write16() {
  uint32_t off = reg_offset(), sh = lane_shift16(off);
  Store(off & ~3u, uint32_t(access_hword) << sh, 0xFFFFu << sh, W16);
}
template <void (*Store)(uint32_t, uint32_t, uint32_t, RegWidth)>
inline void reg_write64() {
  uint32_t off = reg_offset();
  Store(off, uint32_t(access_dword >> 32), 0xFFFFFFFF, W64);
  Store((off + 4) & 0xFFFF, uint32_t(access_dword), 0xFFFFFFFF, W64L);
}

// Defines the eight handlers of family `name` over the block functions `load` and `store`.
#define QN_RCP_HANDLERS(name, load, store)                                                              \
  void read_##name() { reg_read32<load>(); }                                                            \
  void read_##name##b() { reg_read8<load>(); }                                                          \
  void read_##name##h() { reg_read16<load>(); }                                                         \
  void read_##name##d() { reg_read64<load>(); }                                                         \
  void write_##name() { reg_write32<store>(); }                                                         \
  void write_##name##b() { reg_write8<store>(); }                                                       \
  void write_##name##h() { reg_write16<store>(); }                                                      \
  void write_##name##d() { reg_write64<store>(); }

// Plain storage through a block's table.
inline uint32_t plain_load(RegTable& t, uint32_t off) { return *t[off]; }
inline void plain_store(RegTable& t, uint32_t off, uint32_t value, uint32_t mask) {
  *t[off] = merge(*t[off], value, mask);
}

// Fills a block's table: every offset to register_scratch, then one entry per register word.
void rcp_fill_table(RegTable& t, uint32_t* first_word, int word_count);
void rcp_map_word(RegTable& t, uint32_t offset, uint32_t* word);
