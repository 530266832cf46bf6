#include "core/r4300/x64/regcache.h"

#include <cstring>
#include <utility>

#include "core/r4300/decoder.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/recomp_runtime.h"

CoreInstrRecord* last_access[8];
CoreInstrRecord* free_since[8];
uint32_t* reg_content[8];
int32_t reg_dirty[8];
int32_t reg_partner[8];
uint8_t regcache_r0_rule;

namespace {

constexpr int kAllocatable[] = {0, 1, 2, 3, 5, 6, 7};

using Rec = CoreInstrRecord;

Rec* cur() { return decode_record; }
Rec* next(Rec* r) { return r + 1; }

uint32_t* word(void* p) { return static_cast<uint32_t*>(p); }
uint32_t* high_of(void* p) { return p ? word(p) + 1 : nullptr; }

// Sets slot `reg` of the records [from, to]; `sign_extended` when the code there takes the register to
// be a word whose sign extension is the emulated register's value (a dirty 32-bit holding).
void fill(int reg, Rec* from, Rec* to, uint32_t* value, bool sign_extended = false) {
  const auto bit = static_cast<uint8_t>(1u << reg);
  for (Rec* r = from; r && r <= to; ++r) {
    r->needed_registers[reg] = value;
    if (value && sign_extended)
      r->sign_extended_registers |= bit;
    else
      r->sign_extended_registers &= static_cast<uint8_t>(~bit);
  }
}

// A dirty 32-bit holding: what it holds is known to be a sign-extended word only on the path that
// computed it. A jump entering past that point reloads the low word from memory, where the whole
// register may hold any 64-bit value.
bool sign_extended(int reg) { return reg_dirty[reg] && reg_partner[reg] < 0; }

// Use (read) of reg at the current record, and of its partner.
void use(int reg) {
  fill(reg, next(last_access[reg]), cur(), reg_content[reg], sign_extended(reg));
  last_access[reg] = cur();
  int j = reg_partner[reg];
  if (j >= 0) {
    fill(j, next(last_access[j]), cur(), reg_content[j]);
    last_access[j] = cur();
  }
}

// The free-range rule: a register free from free_since up to here carries nothing the code needs.
void free_range(int reg) {
  fill(reg, free_since[reg], cur(), nullptr);
  free_since[reg] = next(cur());
}

// Becomes free without a write-back.
void drop(int reg) {
  last_access[reg] = nullptr;
  free_since[reg] = next(cur());
}

int lookup(void* addr) {
  for (int i = 0; i < 8; i++)
    if (last_access[i] && reg_content[i] == addr) return i;
  return -1;
}

void link(int low, int high) {
  reg_partner[low] = high;
  reg_partner[high] = low;
}

// Emits the load of `addr` into reg (nothing for a scratch register, xor for r0 under the rule).
void load(int reg, void* addr) {
  if (!addr) return;
  if (regcache_r0_rule && addr == static_cast<void*>(&gpr[0])) {
    emit_xor_reg32_reg32(reg, reg);
    return;
  }
  // A 32-bit load: only the low half of a cached host register means anything, and a 64-bit load of a
  // word that a pair's two 32-bit stores have just written cannot take the value from those stores,
  // which stalls the load until they reach the cache.
  emit_mov_reg32_m32abs(reg, addr);
}

// Takes a register for a new holding: frees the chosen one (with its pair) or closes its free range.
void take(int reg) {
  if (last_access[reg]) regcache_free_register(reg);
  else free_range(reg);
}

int pick_lru(int except) {
  int best = -1;
  for (int r : kAllocatable) {
    if (r == except) continue;
    if (best < 0 || reinterpret_cast<uintptr_t>(last_access[r]) < reinterpret_cast<uintptr_t>(last_access[best]))
      best = r;
  }
  return best;
}

}  // namespace

void regcache_init(CoreInstrRecord* first) {
  for (int i = 0; i < 8; i++) {
    last_access[i] = nullptr;
    free_since[i] = first;
  }
  regcache_r0_rule = 1;
}

void regcache_free_register(int i) {
  if (!last_access[i]) {
    free_range(i);
    return;
  }
  int j = reg_partner[i];
  if (j >= 0 && reg_content[i] != reg_content[j] - 1) {
    // A pair is always freed from its low half.
    std::swap(i, j);
  }
  Rec* from = next(last_access[i]);
  fill(i, from, cur(), reg_dirty[i] ? reg_content[i] : nullptr, sign_extended(i));
  if (j >= 0) fill(j, from, cur(), reg_dirty[j] ? reg_content[j] : nullptr);
  if (reg_dirty[i]) {
    if (j < 0) {
      emit_movsxd_reg64_reg32(i, i);
      emit_mov_m64abs_reg64(reg_content[i], i);
    } else {
      emit_mov_m32abs_reg32(reg_content[i], i);
      emit_mov_m32abs_reg32(reg_content[j], j);
      reg_dirty[j] = 0;
    }
  }
  reg_dirty[i] = 0;
  drop(i);
  if (j >= 0) drop(j);
}

void regcache_free_all() {
  for (int i = 0; i < 8; i++) {
    if (last_access[i]) regcache_free_register(i);
    else free_range(i);
  }
}

int regcache_lru() { return pick_lru(-1); }
int regcache_lru_except(int reg) { return pick_lru(reg); }

int regcache_alloc(void* addr) {
  int i = lookup(addr);
  if (addr && i >= 0) {
    use(i);
    return i;
  }
  i = regcache_lru();
  take(i);
  last_access[i] = cur();
  reg_content[i] = word(addr);
  reg_dirty[i] = 0;
  reg_partner[i] = -1;
  load(i, addr);
  return i;
}

int regcache_alloc_w(void* addr) {
  int i = lookup(addr);
  if (i >= 0) {
    fill(i, next(last_access[i]), cur(), nullptr);
    last_access[i] = cur();
    reg_dirty[i] = 1;
    int j = reg_partner[i];
    if (j >= 0) {
      fill(j, next(last_access[j]), cur(), nullptr);
      drop(j);
      reg_partner[i] = -1;
    }
    return i;
  }
  i = regcache_lru();
  take(i);
  last_access[i] = cur();
  reg_content[i] = word(addr);
  reg_dirty[i] = 1;
  reg_partner[i] = -1;
  return i;
}

namespace {
// The pair for a 64-bit read; returns {low, high}.
void alloc64(void* addr, int* low, int* high) {
  int a = lookup(addr);
  if (a >= 0 && reg_partner[a] < 0) {
    regcache_alloc(addr);
    bool dirty = reg_dirty[a];
    int h = regcache_alloc(dirty ? nullptr : high_of(addr));
    link(a, h);
    if (dirty) {
      // The high word is the sign extension of the cached low word, which memory doesn't have yet.
      reg_content[h] = high_of(addr);
      reg_dirty[h] = 1;
      emit_mov_reg32_reg32(h, a);
      emit_sar_reg32_imm8(h, 31);
    }
    *low = a;
    *high = h;
    return;
  }
  int l = regcache_alloc(addr);
  int h = regcache_alloc(high_of(addr));
  link(l, h);
  *low = l;
  *high = h;
}

void alloc64_w(void* addr, int* low, int* high) {
  int bb = lookup(addr);
  if (bb >= 0) {
    int h = reg_partner[bb];
    if (h >= 0) {
      last_access[bb] = last_access[h] = cur();
      reg_dirty[bb] = reg_dirty[h] = 1;
      *low = bb;
      *high = h;
      return;
    }
    regcache_alloc_w(addr);
    h = regcache_lru();
    if (last_access[h]) regcache_free_register(h);
    link(bb, h);
    last_access[h] = cur();
    reg_content[h] = high_of(addr);
    reg_dirty[h] = 1;
    emit_mov_reg32_reg32(h, bb);
    emit_sar_reg32_imm8(h, 31);
    *low = bb;
    *high = h;
    return;
  }
  int l = regcache_alloc_w(addr);
  int h = regcache_lru();
  take(h);
  link(l, h);
  last_access[h] = cur();
  reg_content[h] = high_of(addr);
  reg_dirty[h] = 1;
  *low = l;
  *high = h;
}
}  // namespace

int regcache_alloc64_low(void* addr) {
  int l, h;
  alloc64(addr, &l, &h);
  return l;
}
int regcache_alloc64_high(void* addr) {
  int l, h;
  alloc64(addr, &l, &h);
  return h;
}
int regcache_alloc64_low_w(void* addr) {
  int l, h;
  alloc64_w(addr, &l, &h);
  return l;
}
int regcache_alloc64_high_w(void* addr) {
  int l, h;
  alloc64_w(addr, &l, &h);
  return h;
}

int regcache_is64(void* addr) {
  int i = lookup(addr);
  if (i < 0) return -1;
  return reg_partner[i] >= 0 ? 1 : 0;
}

int regcache_holder(void* addr) { return lookup(addr); }

void regcache_set_state(int reg, void* addr, int dirty) {
  last_access[reg] = cur();
  reg_content[reg] = word(addr);
  reg_partner[reg] = -1;
  reg_dirty[reg] = dirty;
}

void regcache_set64_state(int low, int high, void* addr, int dirty) {
  last_access[low] = last_access[high] = cur();
  reg_content[low] = word(addr);
  reg_content[high] = high_of(addr);
  link(low, high);
  reg_dirty[low] = reg_dirty[high] = dirty;
}

void regcache_force32(int i) {
  int j = reg_partner[i];
  if (j < 0) return;
  Rec* from = next(last_access[i]);
  fill(i, from, cur(), reg_dirty[i] ? reg_content[i] : nullptr);
  fill(j, from, cur(), reg_dirty[j] ? reg_content[j] : nullptr);
  if (reg_dirty[i]) {
    emit_movsxd_reg64_reg32(i, i);
    emit_mov_m64abs_reg64(reg_content[i], i);
    reg_dirty[i] = 0;
  }
  drop(j);
  reg_partner[i] = -1;
}

// Moves register a's holding to register i (a becomes free).
static void move_holding(int i, int a) {
  last_access[i] = cur();
  reg_partner[i] = reg_partner[a];
  if (reg_partner[i] >= 0) reg_partner[reg_partner[i]] = i;
  reg_dirty[i] = reg_dirty[a];
  reg_content[i] = reg_content[a];
  drop(a);
}

void regcache_alloc_fixed(int i, void* addr) {
  if (last_access[i] && reg_content[i] == addr) {
    use(i);
    return;
  }
  take(i);
  int a = lookup(addr);
  if (a >= 0) {
    use(a);
    emit_mov_reg32_reg32(i, a);
    move_holding(i, a);
    return;
  }
  last_access[i] = cur();
  reg_content[i] = word(addr);
  reg_dirty[i] = 0;
  reg_partner[i] = -1;
  load(i, addr);
}

void regcache_alloc_fixed_w(int i, void* addr, int load_value) {
  if (last_access[i] && reg_content[i] == addr) {
    fill(i, next(last_access[i]), cur(), word(addr), sign_extended(i));
    last_access[i] = cur();
    int j = reg_partner[i];
    if (j >= 0) {
      fill(j, next(last_access[j]), cur(), reg_content[j]);
      drop(j);
      reg_partner[i] = -1;
    }
    reg_dirty[i] = 1;
    return;
  }
  take(i);
  int a = lookup(addr);
  if (a >= 0) {
    fill(a, next(last_access[a]), cur(), word(addr), sign_extended(a));
    last_access[a] = cur();
    int k = reg_partner[a];
    if (k >= 0) {
      fill(k, next(last_access[k]), cur(), nullptr);
      drop(k);
      reg_partner[a] = -1;
    }
    if (load_value) emit_mov_reg32_reg32(i, a);
    last_access[i] = cur();
    reg_dirty[i] = 1;
    reg_partner[i] = -1;
    reg_content[i] = reg_content[a];
    drop(a);
    return;
  }
  last_access[i] = cur();
  reg_content[i] = word(addr);
  reg_dirty[i] = 1;
  reg_partner[i] = -1;
  if (addr && load_value) load(i, addr);
}

void regcache_store_dirty(unsigned except_mask) {
  for (int i = 0; i < 8; i++) {
    if (!last_access[i] || (except_mask >> i) & 1) continue;
    const int j = reg_partner[i];
    if (j >= 0 && reg_content[i] != reg_content[j] - 1) continue;  // a pair is written from its low half
    if (!reg_dirty[i]) continue;
    if (j < 0) {
      emit_movsxd_reg64_reg32(i, i);
      emit_mov_m64abs_reg64(reg_content[i], i);
    } else {
      emit_mov_m32abs_reg32(reg_content[i], i);
      if (!((except_mask >> j) & 1)) emit_mov_m32abs_reg32(reg_content[j], j);
    }
  }
}

void regcache_snapshot(RecompRegSnapshot* out, unsigned except_mask) {
  out->sign_mask = 0;
  for (int i = 0; i < 8; i++) {
    out->words[i] = nullptr;
    if (!last_access[i] || !reg_content[i] || (except_mask >> i) & 1) continue;
    // General register 0 under the r0 rule is a register set to 0, not its memory word.
    if (regcache_r0_rule && reg_content[i] == reinterpret_cast<uint32_t*>(&gpr[0])) continue;
    out->words[i] = reg_content[i];
    if (sign_extended(i)) out->sign_mask = static_cast<uint8_t>(out->sign_mask | (1u << i));
  }
}

void regcache_reload(unsigned except_mask) {
  for (int i = 0; i < 8; i++) {
    if (!last_access[i] || !reg_content[i] || (except_mask >> i) & 1) continue;
    load(i, reg_content[i]);
  }
}

void regcache_mark_entry() {
  decode_record->native_offset = code_length;
  for (auto& s : decode_record->needed_registers) s = nullptr;
  decode_record->sign_extended_registers = 0;
}

void regcache_build_wrappers(CoreInstrRecord* records, int32_t first, int32_t end, CoreBlockRecord* block) {
  for (int32_t k = first; k < end; k++) {
    CoreInstrRecord& r = records[k];
    r.needs_register_map = 0;
    bool any = false;
    for (auto* s : r.needed_registers) any |= s != nullptr;
    if (!any) continue;
    r.needs_register_map = 1;
    const void* by_body = nullptr;
    if (r.sign_extended_registers) {
      by_body = recomp_body_entry();
      if (!by_body) {
        // Without it the code would run on a wrong assumption: the page is interpreted instead.
        recomp_emit_failed = 1;
        return;
      }
    }
    uint8_t* p = r.jump_wrapper;
    auto imm64 = [&p](const void* v) {
      uint64_t x = reinterpret_cast<uint64_t>(v);
      std::memcpy(p, &x, 8);
      p += 8;
    };
    uint8_t* to_body[8];
    int checks = 0;
    for (int reg = 0; reg < 8; reg++) {
      if (!r.needed_registers[reg]) continue;
      *p++ = 0x49;  // mov r10, imm64
      *p++ = 0xBA;
      imm64(r.needed_registers[reg]);
      *p++ = 0x41;  // mov r32, [r10]
      *p++ = 0x8B;
      *p++ = static_cast<uint8_t>(0x02 + 8 * reg);
      if (r.sign_extended_registers & (1u << reg)) {
        // The code here takes the register's 64-bit value to be this word sign-extended. Memory may
        // hold any value when a jump enters: one that is not such a word runs the record's body.
        *p++ = 0x4D;  // movsxd r11, dword [r10]
        *p++ = 0x63;
        *p++ = 0x1A;
        *p++ = 0x4D;  // cmp r11, [r10]
        *p++ = 0x3B;
        *p++ = 0x1A;
        *p++ = 0x0F;  // jne rel32
        *p++ = 0x85;
        to_body[checks++] = p;
        p += 4;
      }
    }
    *p++ = 0x49;  // mov r10, &block->code
    *p++ = 0xBA;
    imm64(&block->code);
    *p++ = 0x4D;  // mov r11, [r10]
    *p++ = 0x8B;
    *p++ = 0x1A;
    *p++ = 0x49;  // mov r10, &native_offset
    *p++ = 0xBA;
    imm64(&r.native_offset);
    *p++ = 0x4D;  // add r11, [r10]
    *p++ = 0x03;
    *p++ = 0x1A;
    *p++ = 0x49;  // jmp r11
    *p++ = 0xFF;
    *p++ = 0xE3;
    if (!checks) continue;
    for (int c = 0; c < checks; c++) {
      const auto rel = static_cast<int32_t>(p - (to_body[c] + 4));
      std::memcpy(to_body[c], &rel, 4);
    }
    *p++ = 0x49;  // mov r11, &record
    *p++ = 0xBB;
    imm64(&r);
    *p++ = 0x49;  // mov r10, recomp_body_entry
    *p++ = 0xBA;
    imm64(by_body);
    *p++ = 0x41;  // jmp r10
    *p++ = 0xFF;
    *p++ = 0xE2;
  }
}
