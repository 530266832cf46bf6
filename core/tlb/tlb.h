// The TLB as the CPU engines use it (translation itself: virtual_to_physical_address in
// core/machine_hooks.h until the TLB unit owns it).
#pragma once

#include <cstdint>

// Whether the instruction word at a virtual address is 0 (idle-loop detection). Raises no exception.
bool check_nop(uint32_t address);

// The pure interpreter's TLB instructions.
void pure_TLBR();
void pure_TLBWI();
void pure_TLBWR();
void pure_TLBP();

// Clears the 32 entries and both lookup tables (machine start).
void tlb_reset();
