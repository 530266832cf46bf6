// Blocks of pre-decoded records: one CoreBlockRecord per 4 KiB page that execution enters, with one
// CoreInstrRecord per word. Preparation (every record back to not compiled), building from an entry point
// until a stop rule ends the straight-line run, the delay-slot decode the recompiler's branch generators
// use, the page-invalidation protocol, and recompile requests. Emulation thread only (the requests of
// other threads are served at a safe point, core/r4300/r4300_requests.h).
#pragma once

#include <cstdint>

#include "core/r4300/r4300.h"

// Code bytes that one block's not-compiled stubs take at the start of its code buffer (recompiler).
extern int32_t stub_prefix_length;

// Sets every record of the block to not compiled and clears the page's invalid flag; also prepares the
// alias blocks (the physical page of a TLB-mapped page; the flagged KSEG0/KSEG1 twin).
void recomp_prepare_block(CoreBlockRecord* block);

// Decodes the block's words from `address`'s word onward until a stop rule. `source` is the page's first
// word in host memory (RDRAM, SP DMEM or the ROM image): the run never reads past the end of that memory
// and ends early when it would.
void recomp_compile_block(const uint32_t* source, CoreBlockRecord* block, uint32_t address);

// Decodes decode_opcode into decode_record with generation off; true for the 68 jump and branch bodies.
bool core_is_jump_instruction();
// The recompiler's branch generators: decodes the delay slot inline (a jump there becomes NOP).
void recomp_compile_delay_slot();

// The page flags of an address and of its aliases made to agree before it is entered. Returns the
// address (translated for a TLB-mapped one), or 0 after a failed translation raised the TLB exception.
uint32_t core_sync_invalid_pages(uint32_t address);

// The block of a page (creating an empty one when the page has none): start, end set, nothing allocated.
CoreBlockRecord* blocks_get(uint32_t address);

// Machine start of the engines with blocks: every page invalid, no block.
void blocks_reset_tables();
// The end of a run: every block with its records, code and jump table released, none left in the table.
void blocks_free_all();
// Recompiler: whether the page's native code failed to generate, so its records run their bodies.
bool recomp_page_interpreted(uint32_t address);

// Whether a body is one of the 68 jump and branch bodies.
bool core_is_jump_body(CoreBody body);

// The host words behind the page that holds virtual address `address`, whose physical address is
// `physical` (KSEG0/KSEG1 form, the TLB translation for a mapped one): the page's first word and how many
// words the memory holds from there (fewer than the page's 1024 at the end of a memory). False for code outside RDRAM, the ROM image and the first page of SP
// memory.
bool blocks_source(uint32_t address, uint32_t physical, const uint32_t** words, uint32_t* count);

// core_vr_recompile on the emulation thread: 0xFFFFFFFF flags every page; another address rebuilds its
// block from that word when the page has one.
void blocks_recompile(uint32_t address);

// The core-context operation: runs blocks_recompile on the emulation thread at its next safe point.
void core_vr_recompile(uint32_t address);

// The store check on access_address, as the store bodies run it inline (for generated store code).
void core_store_check();
// The same for a doubleword store: either of its two words may hold decoded code.
void core_store_check64();
