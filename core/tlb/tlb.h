// The R4300's 32-entry TLB and the two flat lookup tables that translate a virtual 4 KiB page of the
// TLB-mapped segments (0x00000000-0x7FFFFFFF, 0xC0000000-0xFFFFFFFF) in one load. Owned by core/tlb/;
// emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// One entry, in the layout savestates store raw (offsets are part of that format).
struct TlbEntry {
  uint16_t mask;  // (PageMask >> 13) & 0xFFF
  uint16_t pad0;
  uint32_t vpn2;  // EntryHi >> 13
  uint8_t g;
  uint8_t asid;
  uint16_t pad1;
  uint32_t pfn_even;
  uint8_t c_even, d_even, v_even, pad2;
  uint32_t pfn_odd;
  uint8_t c_odd, d_odd, v_odd, pad3;
  uint32_t start_even, end_even, phys_even;
  uint32_t start_odd, end_odd, phys_odd;
};
static_assert(sizeof(TlbEntry) == 52);
static_assert(offsetof(TlbEntry, start_even) == 28);

inline constexpr int TLB_ENTRIES = 32;
inline constexpr size_t TLB_LOOKUP_SIZE = 0x100000;
extern TlbEntry tlb_e[TLB_ENTRIES];
// 0 (no mapping) or a KSEG0 address inside the mapped physical page (bits 12-31 used).
extern uint32_t tlb_lookup_read[TLB_LOOKUP_SIZE];
extern uint32_t tlb_lookup_write[TLB_LOOKUP_SIZE];

// Clears the 32 entries and both lookup tables (machine start).
void tlb_reset();

// Whether the instruction word at a virtual address is 0 (idle-loop detection). Raises no exception.
bool check_nop(uint32_t address);

// The TLB instructions' shared parts: TLBR of entry Index & 0x1F, TLBP, writing entry i from
// EntryLo0/1, EntryHi and PageMask, and the entry TLBWR chooses.
void tlb_read_entry();
void tlb_probe();
void tlb_write_entry(int index);
int tlb_random_index();

// The pure interpreter's TLB instructions.
void pure_TLBR();
void pure_TLBWI();
void pure_TLBWR();
void pure_TLBP();
