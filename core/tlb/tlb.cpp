#include "core/tlb/tlb.h"

#include <cstring>

#include <xxhash.h>

#include "core/interrupt/interrupt.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"

TlbEntry tlb_e[TLB_ENTRIES];
uint32_t tlb_lookup_read[TLB_LOOKUP_SIZE];
uint32_t tlb_lookup_write[TLB_LOOKUP_SIZE];

namespace {

constexpr uint32_t INDEX_PROBE_FAILED = 0x80000000;
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t PHYS_LIMIT = 0x20000000;

// Three cartridges reach their ROM through 0x7F000000 without a TLB entry.
struct RomWindow {
  uint32_t crc1, base;
};
constexpr RomWindow ROM_WINDOWS[] = {{0x61CA1404, 0xB00329F0}, {0xF14C4FA2, 0xB0034B70}, {0xD150BCDC, 0xB0034B30}};

// Read like every other field of the header copy (and like the CRC a movie stores): the host-order
// number of its four bytes.
uint32_t header_crc1() { return rom_header()->crc1; }

uint64_t page_hash(uint32_t lookup) {
  return XXH64(reinterpret_cast<const uint8_t*>(rdram) + (lookup & 0x7FF000), PAGE, 0);
}

// A page leaves the TLB: remember the hash of the code it held while that code was valid, and mark
// the page for rebuilding. Only engines with blocks keep any.
void unmap_compiled(uint32_t p) {
  if (pure_interpreter_on) return;
  CoreBlockRecord* b = block_table[p];
  if (invalid_pages[p]) {
    if (b) b->content_hash = 0;
    return;
  }
  const uint32_t q = tlb_lookup_read[p] >> 12;
  if (invalid_pages[q] || invalid_pages[(q + 0x20000) & 0xFFFFF]) {
    invalid_pages[p] = 1;
    if (b) b->content_hash = 0;
    return;
  }
  if (b) b->content_hash = page_hash(tlb_lookup_read[p]);
  invalid_pages[p] = 1;
}

// The 4 KiB pages of a half, in 32-bit page numbers. A half whose end wrapped past 0xFFFFFFFF (an
// EntryHi near the top with large pages) ends below its start: it has no pages, as its 32-bit range
// holds no address, and nothing may index the page tables past their end for it.
template <typename F>
void for_pages(uint32_t start, uint32_t end, F&& f) {
  if (end < start) return;
  for (uint32_t p = start >> 12;; p++) {
    f(p);
    if (p == end >> 12) break;
  }
}

// A page comes back with the same code: its blocks are valid again.
void remap_compiled(uint32_t start, uint32_t end) {
  if (pure_interpreter_on) return;
  for_pages(start, end, [](uint32_t p) {
    CoreBlockRecord* b = block_table[p];
    if (b && b->content_hash != 0 && page_hash(tlb_lookup_read[p]) == b->content_hash) invalid_pages[p] = 0;
  });
}

void unmap_half(uint32_t start, uint32_t end, bool dirty) {
  for_pages(start, end, [dirty](uint32_t p) {
    unmap_compiled(p);
    tlb_lookup_read[p] = 0;
    if (dirty) tlb_lookup_write[p] = 0;
  });
}

void map_half(uint32_t start, uint32_t end, uint32_t phys, bool valid, bool dirty) {
  if (!valid || start >= end || phys >= PHYS_LIMIT) return;
  if (start >= 0x80000000 && end < 0xC0000000) return;  // the unmapped segments keep no entries
  for_pages(start, end, [=](uint32_t p) {
    const uint32_t e = (0x80000000 + phys + ((p << 12) - start)) & 0xFFFFF000;
    tlb_lookup_read[p] = e;
    if (dirty) tlb_lookup_write[p] = e;
  });
}

}  // namespace

void tlb_reset() {
  std::memset(tlb_e, 0, sizeof tlb_e);
  std::memset(tlb_lookup_read, 0, sizeof tlb_lookup_read);
  std::memset(tlb_lookup_write, 0, sizeof tlb_lookup_write);
}

uint32_t virtual_to_physical_address(uint32_t a, int access) {
  if (a >= 0x7F000000 && a <= 0x7FFFFFFF) {
    const uint32_t crc = header_crc1();
    for (const RomWindow& w : ROM_WINDOWS)
      if (w.crc1 == crc) return (a & 0xFFFFFF) + w.base;
  }
  const uint32_t e = access == 1 ? tlb_lookup_write[a >> 12] : tlb_lookup_read[a >> 12];
  if (e != 0) return (e & 0xFFFFF000) | (a & 0xFFF);
  tlb_exception(a, access);
  return 0;
}

// A cleared entry (never written since the reset) has both ranges at the single address 0, so a miss
// there is a TLB invalid like any other covered address. A half that wraps past 0xFFFFFFFF (its end
// below its start) covers nothing.
bool tlb_entry_covers(uint32_t a) {
  for (const TlbEntry& e : tlb_e) {
    if (a >= e.start_even && a <= e.end_even) return true;
    if (a >= e.start_odd && a <= e.end_odd) return true;
  }
  return false;
}

bool check_nop(uint32_t a) {
  if (a < 0x80000000 || a > 0xC0000000) {
    const uint32_t e = tlb_lookup_read[a >> 12];
    if (e == 0) return false;
    a = (e & 0xFFFFF000) | (a & 0xFFF);
  }
  if (a >= 0xA4000000 && a <= 0xA4000FFF) return SP_DMEM[(a >> 2) & 0x3FF] == 0;
  if (a >= 0x80000000 && a <= 0x807FFFFF) return rdram[(a >> 2) & 0x1FFFFF] == 0;
  return false;
}

void tlb_read_entry() {
  const TlbEntry& e = tlb_e[cop0[CP0_INDEX] & 0x1F];
  cop0[CP0_PAGEMASK] = uint32_t{e.mask} << 13;
  cop0[CP0_ENTRYHI] = (e.vpn2 << 13) | e.asid;
  cop0[CP0_ENTRYLO0] = (e.pfn_even << 6) | (e.c_even << 3) | (e.d_even << 2) | (e.v_even << 1) | e.g;
  cop0[CP0_ENTRYLO1] = (e.pfn_odd << 6) | (e.c_odd << 3) | (e.d_odd << 2) | (e.v_odd << 1) | e.g;
}

void tlb_probe() {
  const uint32_t hi = cop0[CP0_ENTRYHI];
  cop0[CP0_INDEX] |= INDEX_PROBE_FAILED;
  for (int i = 0; i < TLB_ENTRIES; i++) {
    const TlbEntry& e = tlb_e[i];
    const uint32_t compare = ~static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(e.mask)));
    if (((e.vpn2 ^ (hi >> 13)) & compare) == 0 && (e.g || e.asid == (hi & 0xFF))) {
      cop0[CP0_INDEX] = static_cast<uint32_t>(i);
      return;
    }
  }
}

// Random = Wired + (Count / 2) mod (32 - Wired). A Wired of 32 or more leaves no entry to choose from:
// the last entry is taken rather than dividing by zero or reaching past the TLB.
int tlb_random_index() {
  const uint32_t wired = cop0[CP0_WIRED];
  if (wired >= TLB_ENTRIES) return TLB_ENTRIES - 1;
  return static_cast<int>(wired + (core_Count / 2) % (TLB_ENTRIES - wired));
}

void tlb_write_entry(int index) {
  TlbEntry& e = tlb_e[index & 0x1F];
  if (e.v_even) unmap_half(e.start_even, e.end_even, e.d_even);
  if (e.v_odd) unmap_half(e.start_odd, e.end_odd, e.d_odd);

  const uint32_t lo0 = cop0[CP0_ENTRYLO0], lo1 = cop0[CP0_ENTRYLO1], hi = cop0[CP0_ENTRYHI];
  const uint32_t pagemask = cop0[CP0_PAGEMASK];
  e.mask = static_cast<uint16_t>((pagemask >> 13) & 0xFFF);
  e.vpn2 = hi >> 13;
  e.g = static_cast<uint8_t>(lo0 & lo1 & 1);
  e.asid = static_cast<uint8_t>(hi & 0xFF);
  e.pfn_even = (lo0 >> 6) & 0xFFFFFF;
  e.c_even = (lo0 >> 3) & 7;
  e.d_even = (lo0 >> 2) & 1;
  e.v_even = (lo0 >> 1) & 1;
  e.pfn_odd = (lo1 >> 6) & 0xFFFFFF;
  e.c_odd = (lo1 >> 3) & 7;
  e.d_odd = (lo1 >> 2) & 1;
  e.v_odd = (lo1 >> 1) & 1;
  const uint32_t size = ((pagemask >> 1) & 0xFFF000) + PAGE;
  e.start_even = hi & 0xFFFFE000;
  e.end_even = e.start_even + size - 1;
  e.phys_even = (lo0 >> 6) << 12;
  e.start_odd = e.end_even + 1;
  e.end_odd = e.start_odd + size - 1;
  e.phys_odd = (lo1 >> 6) << 12;

  map_half(e.start_even, e.end_even, e.phys_even, e.v_even, e.d_even);
  if (e.v_even) remap_compiled(e.start_even, e.end_even);
  map_half(e.start_odd, e.end_odd, e.phys_odd, e.v_odd, e.d_odd);
  if (e.v_odd) remap_compiled(e.start_odd, e.end_odd);
}

void pure_TLBR() {
  tlb_read_entry();
  pure_address += 4;
}
void pure_TLBWI() {
  // Index can hold 32-63 after the "too high" report: the entry number is masked to the TLB's 32.
  tlb_write_entry(static_cast<int>(cop0[CP0_INDEX] & 0x1F));
  pure_address += 4;
}
void pure_TLBWR() {
  core_update_count();
  cop0[CP0_RANDOM] = static_cast<uint32_t>(tlb_random_index());
  tlb_write_entry(static_cast<int>(cop0[CP0_RANDOM]));
  pure_address += 4;
}
void pure_TLBP() {
  tlb_probe();
  pure_address += 4;
}
