// The integer instruction semantics, shared by every CPU engine.
//
// Each function performs one instruction's architectural effect on its decoded operands and nothing
// else: it does not move the program counter, does not count cycles and does not handle delay slots;
// the engine's body does those around the call (loads and stores are called after the engine advanced
// its current address, so that a TLB miss raised by the access derives EPC from it).
//
// Writes to r0 are not filtered here: the cached engines never call an r0-destined operation (the
// decoder installs NOP), and the pure interpreter clears r0 after every instruction.
#pragma once

#include <cstdint>

#include "core/memory/memory.h"
#include "core/r4300/r4300.h"

namespace r4300_ops {

inline int64_t sx32(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t lo32(const int64_t* r) { return static_cast<uint32_t>(*r); }

// ---- Memory access through the handler tables --------------------------------------------------------
// A translating handler that raised the TLB exception leaves access_address at 0: the access was
// abandoned and the instruction must have no further effect.
inline bool load(MemHandler* table, uint32_t address, uint64_t* dst) {
  access_address = address;
  access_result = dst;
  table[address >> 16]();
  return access_address != 0;
}
inline bool load8(uint32_t a, uint64_t* d) { return load(read_handlers_8, a, d); }
inline bool load16(uint32_t a, uint64_t* d) { return load(read_handlers_16, a, d); }
inline bool load32(uint32_t a, uint64_t* d) { return load(read_handlers_32, a, d); }
inline bool load64(uint32_t a, uint64_t* d) { return load(read_handlers_64, a, d); }
inline void store8(uint32_t a, uint8_t v) {
  access_address = a;
  access_byte = v;
  write_handlers_8[a >> 16]();
}
inline void store16(uint32_t a, uint16_t v) {
  access_address = a;
  access_hword = v;
  write_handlers_16[a >> 16]();
}
inline void store32(uint32_t a, uint32_t v) {
  access_address = a;
  access_word = v;
  write_handlers_32[a >> 16]();
}
inline void store64(uint32_t a, uint64_t v) {
  access_address = a;
  access_dword = v;
  write_handlers_64[a >> 16]();
}

// Effective address: the low 32 bits of rs plus the sign-extended offset, modulo 2^32.
inline uint32_t ea(const CoreOperandsI& o) {
  return lo32(o.rs) + static_cast<uint32_t>(static_cast<int32_t>(o.immediate));
}

// ---- ALU with immediate ----------------------------------------------------------------------------------
// No integer instruction raises the overflow exception on this machine's engines: ADDI is ADDIU.
inline void addiu(const CoreOperandsI& o) {
  *o.rt = sx32(lo32(o.rs) + static_cast<uint32_t>(static_cast<int32_t>(o.immediate)));
}
inline void daddiu(const CoreOperandsI& o) {
  *o.rt = static_cast<int64_t>(static_cast<uint64_t>(*o.rs) + static_cast<uint64_t>(int64_t{o.immediate}));
}
inline void slti(const CoreOperandsI& o) { *o.rt = *o.rs < int64_t{o.immediate} ? 1 : 0; }
inline void sltiu(const CoreOperandsI& o) {
  *o.rt = static_cast<uint64_t>(*o.rs) < static_cast<uint64_t>(int64_t{o.immediate}) ? 1 : 0;
}
inline void andi(const CoreOperandsI& o) { *o.rt = *o.rs & static_cast<uint16_t>(o.immediate); }
inline void ori(const CoreOperandsI& o) { *o.rt = *o.rs | static_cast<uint16_t>(o.immediate); }
inline void xori(const CoreOperandsI& o) { *o.rt = *o.rs ^ static_cast<uint16_t>(o.immediate); }
inline void lui(const CoreOperandsI& o) {
  *o.rt = sx32(static_cast<uint32_t>(static_cast<uint16_t>(o.immediate)) << 16);
}

// ---- ALU with registers -------------------------------------------------------------------------------
inline void addu(const CoreOperandsR& o) { *o.rd = sx32(lo32(o.rs) + lo32(o.rt)); }
inline void subu(const CoreOperandsR& o) { *o.rd = sx32(lo32(o.rs) - lo32(o.rt)); }
inline void and_(const CoreOperandsR& o) { *o.rd = *o.rs & *o.rt; }
inline void or_(const CoreOperandsR& o) { *o.rd = *o.rs | *o.rt; }
inline void xor_(const CoreOperandsR& o) { *o.rd = *o.rs ^ *o.rt; }
inline void nor(const CoreOperandsR& o) { *o.rd = ~(*o.rs | *o.rt); }
inline void slt(const CoreOperandsR& o) { *o.rd = *o.rs < *o.rt ? 1 : 0; }
inline void sltu(const CoreOperandsR& o) {
  *o.rd = static_cast<uint64_t>(*o.rs) < static_cast<uint64_t>(*o.rt) ? 1 : 0;
}
inline void daddu(const CoreOperandsR& o) {
  *o.rd = static_cast<int64_t>(static_cast<uint64_t>(*o.rs) + static_cast<uint64_t>(*o.rt));
}
inline void dsubu(const CoreOperandsR& o) {
  *o.rd = static_cast<int64_t>(static_cast<uint64_t>(*o.rs) - static_cast<uint64_t>(*o.rt));
}

// ---- Shifts -------------------------------------------------------------------------------------------
inline void sll(const CoreOperandsR& o) { *o.rd = sx32(lo32(o.rt) << (o.sa & 31)); }
inline void srl(const CoreOperandsR& o) { *o.rd = sx32(lo32(o.rt) >> (o.sa & 31)); }
inline void sra(const CoreOperandsR& o) { *o.rd = static_cast<int32_t>(lo32(o.rt)) >> (o.sa & 31); }
inline void sllv(const CoreOperandsR& o) { *o.rd = sx32(lo32(o.rt) << (*o.rs & 31)); }
inline void srlv(const CoreOperandsR& o) { *o.rd = sx32(lo32(o.rt) >> (*o.rs & 31)); }
inline void srav(const CoreOperandsR& o) { *o.rd = static_cast<int32_t>(lo32(o.rt)) >> (*o.rs & 31); }
inline void dsll_by(const CoreOperandsR& o, unsigned s) {
  *o.rd = static_cast<int64_t>(static_cast<uint64_t>(*o.rt) << (s & 63));
}
inline void dsrl_by(const CoreOperandsR& o, unsigned s) {
  *o.rd = static_cast<int64_t>(static_cast<uint64_t>(*o.rt) >> (s & 63));
}
inline void dsra_by(const CoreOperandsR& o, unsigned s) { *o.rd = *o.rt >> (s & 63); }
inline void dsll(const CoreOperandsR& o) { dsll_by(o, o.sa); }
inline void dsrl(const CoreOperandsR& o) { dsrl_by(o, o.sa); }
inline void dsra(const CoreOperandsR& o) { dsra_by(o, o.sa); }
inline void dsll32(const CoreOperandsR& o) { dsll_by(o, o.sa + 32u); }
inline void dsrl32(const CoreOperandsR& o) { dsrl_by(o, o.sa + 32u); }
inline void dsra32(const CoreOperandsR& o) { dsra_by(o, o.sa + 32u); }
inline void dsllv(const CoreOperandsR& o) { dsll_by(o, static_cast<unsigned>(*o.rs)); }
inline void dsrlv(const CoreOperandsR& o) { dsrl_by(o, static_cast<unsigned>(*o.rs)); }
inline void dsrav(const CoreOperandsR& o) { dsra_by(o, static_cast<unsigned>(*o.rs)); }

// ---- Multiply and divide ---------------------------------------------------------------------------------
inline void mfhi(const CoreOperandsR& o) { *o.rd = hi; }
inline void mflo(const CoreOperandsR& o) { *o.rd = lo; }
inline void mthi(const CoreOperandsR& o) { hi = *o.rs; }
inline void mtlo(const CoreOperandsR& o) { lo = *o.rs; }

// MULT multiplies the whole 64-bit register values and keeps the low 64 bits of the product: for the
// architectural sign-extended operands this is the exact 32 x 32 product.
inline void mult(const CoreOperandsR& o) {
  const int64_t p = static_cast<int64_t>(static_cast<uint64_t>(*o.rs) * static_cast<uint64_t>(*o.rt));
  lo = sx32(static_cast<uint32_t>(p));
  hi = p >> 32;
}
inline void multu(const CoreOperandsR& o) {
  const uint64_t p = uint64_t{lo32(o.rs)} * lo32(o.rt);
  lo = sx32(static_cast<uint32_t>(p));
  hi = sx32(static_cast<uint32_t>(p >> 32));
}
inline void dmult(const CoreOperandsR& o) {
  const __int128 p = static_cast<__int128>(*o.rs) * static_cast<__int128>(*o.rt);
  lo = static_cast<int64_t>(static_cast<uint64_t>(p));
  hi = static_cast<int64_t>(static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64));
}
inline void dmultu(const CoreOperandsR& o) {
  const unsigned __int128 p =
      static_cast<unsigned __int128>(static_cast<uint64_t>(*o.rs)) * static_cast<uint64_t>(*o.rt);
  lo = static_cast<int64_t>(static_cast<uint64_t>(p));
  hi = static_cast<int64_t>(static_cast<uint64_t>(p >> 64));
}

// The divisions return false for a zero divisor (nothing written; the engine logs). The most negative
// dividend divided by -1 overflows the host's division: the console gives the dividend as the quotient
// and 0 as the remainder, and so do these.
inline bool div(const CoreOperandsR& o) {
  const int32_t a = static_cast<int32_t>(lo32(o.rs)), b = static_cast<int32_t>(lo32(o.rt));
  if (b == 0) return false;
  if (a == INT32_MIN && b == -1) {
    lo = a;
    hi = 0;
    return true;
  }
  lo = a / b;
  hi = a % b;
  return true;
}
inline bool divu(const CoreOperandsR& o) {
  const uint32_t a = lo32(o.rs), b = lo32(o.rt);
  if (b == 0) return false;
  lo = sx32(a / b);
  hi = sx32(a % b);
  return true;
}
inline bool ddiv(const CoreOperandsR& o) {
  const int64_t a = *o.rs, b = *o.rt;
  if (b == 0) return false;
  if (a == INT64_MIN && b == -1) {
    lo = a;
    hi = 0;
    return true;
  }
  lo = a / b;
  hi = a % b;
  return true;
}
inline bool ddivu(const CoreOperandsR& o) {
  const uint64_t a = static_cast<uint64_t>(*o.rs), b = static_cast<uint64_t>(*o.rt);
  if (b == 0) return false;
  lo = static_cast<int64_t>(a / b);
  hi = static_cast<int64_t>(a % b);
  return true;
}

// ---- Jumps and branches: architectural effects (the engines own the delay slot) --------------------------
inline uint32_t jump_target(uint32_t own_address, uint32_t inst_index) {
  return (own_address & 0xF0000000) | (inst_index << 2);
}
inline uint32_t branch_target(uint32_t own_address, int16_t offset) {
  return own_address + 4 + static_cast<uint32_t>(static_cast<int32_t>(offset) * 4);
}
// The link of JAL and JALR: sign-extended.
inline int64_t jump_link(uint32_t own_address) { return sx32(own_address + 8); }
// The REGIMM linking branches link as JAL does: the console sign-extends the 32-bit address.
inline int64_t branch_link(uint32_t own_address) { return sx32(own_address + 8); }

// ---- Loads ----------------------------------------------------------------------------------------------
inline void lb(const CoreOperandsI& o) {
  uint64_t v;
  if (load8(ea(o), &v)) *o.rt = static_cast<int8_t>(v);
}
inline void lbu(const CoreOperandsI& o) {
  uint64_t v;
  if (load8(ea(o), &v)) *o.rt = static_cast<uint8_t>(v);
}
inline void lh(const CoreOperandsI& o) {
  uint64_t v;
  if (load16(ea(o), &v)) *o.rt = static_cast<int16_t>(v);
}
inline void lhu(const CoreOperandsI& o) {
  uint64_t v;
  if (load16(ea(o), &v)) *o.rt = static_cast<uint16_t>(v);
}
inline void lw(const CoreOperandsI& o) {
  uint64_t v;
  if (load32(ea(o), &v)) *o.rt = sx32(static_cast<uint32_t>(v));
}
inline void lwu(const CoreOperandsI& o) {
  uint64_t v;
  if (load32(ea(o), &v)) *o.rt = static_cast<uint32_t>(v);
}
inline void ld(const CoreOperandsI& o) {
  uint64_t v;
  if (load64(ea(o), &v)) *o.rt = static_cast<int64_t>(v);
}
inline void ll(const CoreOperandsI& o) {
  uint64_t v;
  if (!load32(ea(o), &v)) return;
  *o.rt = sx32(static_cast<uint32_t>(v));
  ll_bit = 1;
}

inline void lwl(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 3;
  uint64_t v;
  if (!load32(a & ~3u, &v)) return;
  const uint32_t w = static_cast<uint32_t>(v);
  if (k == 0) {
    *o.rt = sx32(w);
    return;
  }
  const uint32_t keep = (1u << (8 * k)) - 1;
  *o.rt = sx32((w << (8 * k)) | (lo32(o.rt) & keep));
}
inline void lwr(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 3;
  uint64_t v;
  if (!load32(a & ~3u, &v)) return;
  const uint32_t w = static_cast<uint32_t>(v);
  if (k == 3) {
    *o.rt = sx32(w);
    return;
  }
  const uint64_t mask = (uint64_t{1} << (8 * (k + 1))) - 1;
  *o.rt = static_cast<int64_t>((static_cast<uint64_t>(*o.rt) & ~mask) | ((w >> (8 * (3 - k))) & mask));
}
inline void ldl(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 7;
  uint64_t d;
  if (!load64(a & ~7u, &d)) return;
  if (k == 0) {
    *o.rt = static_cast<int64_t>(d);
    return;
  }
  const uint64_t keep = (uint64_t{1} << (8 * k)) - 1;
  *o.rt = static_cast<int64_t>((d << (8 * k)) | (static_cast<uint64_t>(*o.rt) & keep));
}
inline void ldr(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 7;
  uint64_t d;
  if (!load64(a & ~7u, &d)) return;
  if (k == 7) {
    *o.rt = static_cast<int64_t>(d);
    return;
  }
  const uint64_t mask = (uint64_t{1} << (8 * (k + 1))) - 1;
  *o.rt = static_cast<int64_t>((static_cast<uint64_t>(*o.rt) & ~mask) | ((d >> (8 * (7 - k))) & mask));
}

// ---- Stores --------------------------------------------------------------------------------------------
inline void sb(const CoreOperandsI& o) { store8(ea(o), static_cast<uint8_t>(*o.rt)); }
inline void sh(const CoreOperandsI& o) { store16(ea(o), static_cast<uint16_t>(*o.rt)); }
inline void sw(const CoreOperandsI& o) { store32(ea(o), lo32(o.rt)); }
inline void sd(const CoreOperandsI& o) { store64(ea(o), static_cast<uint64_t>(*o.rt)); }

// SC stores only while the load-linked flag is set; rt tells whether it did. A TLB miss raised by the
// store does not change that answer.
inline void sc(const CoreOperandsI& o) {
  if (ll_bit) {
    store32(ea(o), lo32(o.rt));
    ll_bit = 0;
    *o.rt = 1;
  } else {
    *o.rt = 0;
  }
}

// Partial stores read the containing word through the read handlers (device read side effects
// included), merge, and write it back; a read that raised the TLB exception writes nothing.
inline void swl(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 3, r = lo32(o.rt);
  if (k == 0) {
    store32(a, r);
    return;
  }
  if (k == 3) {
    store8(a, static_cast<uint8_t>(r >> 24));
    return;
  }
  uint64_t old;
  if (!load32(a & ~3u, &old)) return;
  const uint32_t low = 0xFFFFFFFFu >> (8 * k);
  store32(a & ~3u, (static_cast<uint32_t>(old) & ~low) | (r >> (8 * k)));
}
inline void swr(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 3, r = lo32(o.rt);
  if (k == 3) {
    store32(a & ~3u, r);
    return;
  }
  uint64_t old;
  if (!load32(a & ~3u, &old)) return;
  const uint32_t keep = (1u << (8 * (3 - k))) - 1;
  store32(a & ~3u, (r << (8 * (3 - k))) | (static_cast<uint32_t>(old) & keep));
}
inline void sdl(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 7;
  const uint64_t r = static_cast<uint64_t>(*o.rt);
  if (k == 0) {
    store64(a & ~7u, r);
    return;
  }
  uint64_t old;
  if (!load64(a & ~7u, &old)) return;
  const uint64_t low = ~uint64_t{0} >> (8 * k);
  store64(a & ~7u, (old & ~low) | (r >> (8 * k)));
}
inline void sdr(const CoreOperandsI& o) {
  const uint32_t a = ea(o), k = a & 7;
  const uint64_t r = static_cast<uint64_t>(*o.rt);
  if (k == 7) {
    store64(a & ~7u, r);
    return;
  }
  uint64_t old;
  if (!load64(a & ~7u, &old)) return;
  const uint64_t keep = (uint64_t{1} << (8 * (7 - k))) - 1;
  store64(a & ~7u, (r << (8 * (7 - k))) | (old & keep));
}

// ---- System -------------------------------------------------------------------------------------------
inline bool teq_traps(const CoreOperandsR& o) { return *o.rs == *o.rt; }

}  // namespace r4300_ops
