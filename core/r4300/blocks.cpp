// Block preparation, build and invalidation. The records of a page are built lazily from each entry
// point; a store into a decoded word flags the page, and the next jump into it prepares it again.
#include "core/r4300/blocks.h"

#include <cstring>

#include "core/core_state.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/r4300/bodies.h"
#include "core/r4300/decoder.h"
#include "core/r4300/r4300_requests.h"
#include "core/r4300/tracelog.h"
#include "core/rom.h"
#include "core/tlb/tlb.h"
#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "core/r4300/x64/regcache.h"

int32_t stub_prefix_length = 0;

namespace {

constexpr uint32_t N = CORE_BLOCK_WORDS;
// The last record a run may decode (rule a), and the last index a second block-end record may take.
constexpr uint32_t LAST_RUN_RECORD = N + N / 4 - 2;
constexpr uint32_t SP_PAGE = 0xA4000000;
constexpr uint32_t KSEG1_PAGE_DISTANCE = 0x20000;  // pages between a KSEG0 page and its KSEG1 alias

bool tlb_mapped(const CoreBlockRecord* b) { return b->start >= 0xC0000000 || b->end < 0x80000000; }
bool tlb_mapped_address(uint32_t a) { return a < 0x80000000 || a >= 0xC0000000; }

// A fresh records array: every record, the spare ones included, knows its address and is not compiled,
// so no record can ever be run with a null body.
CoreInstrRecord* new_records(uint64_t start) {
  CoreInstrRecord* r;
  if (recompiler_on) {
    // The records' jump wrappers are code: executable memory, zero-filled.
    r = static_cast<CoreInstrRecord*>(exec_mem_alloc(sizeof(CoreInstrRecord) * CORE_BLOCK_RECORDS));
    if (r == nullptr) return nullptr;
  } else {
    r = new CoreInstrRecord[CORE_BLOCK_RECORDS]();
  }
  for (uint32_t k = 0; k < CORE_BLOCK_RECORDS; k++) {
    r[k].addr = static_cast<uint32_t>(start + 4 * k);
    r[k].body = core_not_compiled;
  }
  return r;
}

void prepare_alias(uint32_t page_address) {
  CoreBlockRecord* alias = blocks_get(page_address);
  recomp_prepare_block(alias);
}

// Words available in the memory that holds `source`, counted from it; 0 outside the three code memories.
// Marks the words of the page that a branch or J/JAL among the words [first, available) jumps to.
void mark_jump_targets(const uint32_t* source, const CoreBlockRecord* b, uint32_t first, uint32_t available,
                       uint8_t* targets) {
  const auto start = static_cast<uint32_t>(b->start);
  const uint32_t end = available < LAST_RUN_RECORD + 1 ? available : LAST_RUN_RECORD + 1;
  for (uint32_t k = first; k < end; k++) {
    const uint32_t w = source[k];
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const uint32_t a = start + 4 * k;
    uint32_t t;
    if ((op >= 4 && op <= 7) || (op >= 20 && op <= 23) || (op == 1 && (rt & 0x0C) == 0) || (op == 17 && rs == 8))
      t = a + 4 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)) * 4);
    else if (op == 2 || op == 3)
      t = ((a + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2);
    else
      continue;
    if (t - start < 4 * N) targets[(t - start) / 4] = 1;
  }
}

uint32_t words_from(const uint32_t* source) {
  const auto p = reinterpret_cast<uintptr_t>(source);
  const auto in = [p](const void* base, uint64_t bytes) {
    const auto b = reinterpret_cast<uintptr_t>(base);
    return p >= b && p < b + bytes ? static_cast<uint32_t>((b + bytes - p) / 4) : 0u;
  };
  if (uint32_t n = in(rdram, RDRAM_SIZE)) return n;
  if (uint32_t n = in(SP_DMEM, SP_MEM_SIZE)) return n;  // DMEM only: a run never strays into IMEM
  if (rom != nullptr)
    if (uint32_t n = in(rom, std::min<uint64_t>(rom_buffer_size, rom_size) & ~uint64_t{3})) return n;
  return 0;
}

// Pages whose generated code failed (the emitter could not grow its buffer or reach a jump): their
// records run their bodies from the not-compiled stubs until the page is prepared again.
uint8_t interpreted_pages[CORE_PAGE_COUNT];
constexpr int32_t CODE_BUFFER_BYTES = 81920;

void recomp_prepare_block_native(CoreBlockRecord* b) {
  interpreted_pages[static_cast<uint32_t>(b->start) >> 12] = 0;
  const bool fresh = b->records == nullptr;
  if (fresh) {
    b->records = new_records(b->start);
    b->code = static_cast<uint8_t*>(exec_mem_alloc(CODE_BUFFER_BYTES));
    b->max_code_length = b->code ? CODE_BUFFER_BYTES : 0;
    if (b->records == nullptr || b->code == nullptr) {
      // Nothing of the page is kept; a running recompiler stops here (recomp_run falls back to the
      // cached interpreter when this happens to the boot page).
      exec_mem_free(b->records);
      exec_mem_free(b->code);
      b->records = nullptr;
      b->code = nullptr;
      if (recomp_running) r4300_critical_stop("out of executable memory for the recompiler");
      return;
    }
  }
  emit_begin(&b->code, 0, b->max_code_length);
  // The register cache's record pointers may still point into a block freed since (an earlier run):
  // the stubs' write-back ranges must start in this block.
  regcache_init(&b->records[0]);
  decode_record = &b->records[0];
  if (!fresh) {
    code_length = stub_prefix_length;
    for (uint32_t j = 0; j < N; j++) {
      CoreInstrRecord& r = b->records[j];
      r.needs_register_map = 0;
      r.native_offset = j * (stub_prefix_length / static_cast<int32_t>(N));
      r.body = core_not_compiled;
    }
  } else {
    for (uint32_t j = 0; j < N; j++) {
      CoreInstrRecord& r = b->records[j];
      r.addr = static_cast<uint32_t>(b->start + 4 * j);
      r.needs_register_map = 0;
      r.native_offset = code_length;
      r.body = core_not_compiled;
      decode_record = &r;
      recomp_gen_not_compiled();
    }
    stub_prefix_length = code_length;
  }
  regcache_free_all();
  b->code_length = code_length;
  b->max_code_length = max_code_length;
  std::free(b->jump_table);
  recomp_jump_table_init(nullptr, 0);
  RecompJumpEntry* table;
  int32_t count;
  recomp_jump_table_get(&table, &count);
  b->jump_table = table;
  b->jump_count = count;
  if (recomp_emit_failed) interpreted_pages[static_cast<uint32_t>(b->start) >> 12] = 1;
}

// Records of a page without native code enter through their not-compiled stubs (which run the bodies).
void point_at_stubs(CoreBlockRecord* b, uint32_t first, uint32_t end) {
  const int32_t stub = stub_prefix_length / static_cast<int32_t>(N);
  for (uint32_t k = first; k < end && k < N; k++) {
    b->records[k].needs_register_map = 0;
    b->records[k].native_offset = static_cast<int64_t>(k) * stub;
  }
}

void finish_native_pass(CoreBlockRecord* b, uint32_t first, uint32_t end) {
  const int32_t pass_start = b->code_length;
  regcache_free_all();
  recomp_jump_table_resolve(b->records, static_cast<int32_t>(first), static_cast<int32_t>(end), b);
  RecompJumpEntry* table;
  int32_t count;
  recomp_jump_table_get(&table, &count);
  b->jump_table = table;
  if (recomp_emit_failed) {
    // The pass's code is incomplete: drop it (and its pending jumps, by keeping the old count) and let
    // these records run their bodies instead.
    interpreted_pages[static_cast<uint32_t>(b->start) >> 12] = 1;
    b->code_length = pass_start;
    b->max_code_length = max_code_length;
    point_at_stubs(b, first, end);
    return;
  }
  b->code_length = code_length;
  b->max_code_length = max_code_length;
  b->jump_count = count;
}

}  // namespace

void blocks_free_all() {
  for (size_t page = 0; page < CORE_PAGE_COUNT; page++) {
    CoreBlockRecord* b = block_table[page];
    if (b == nullptr) continue;
    if (recompiler_on)
      exec_mem_free(b->records);
    else
      delete[] b->records;
    exec_mem_free(b->code);
    std::free(b->jump_table);
    delete b;
    block_table[page] = nullptr;
  }
  std::memset(rdram_code_pages, 0, sizeof rdram_code_pages);
}

bool recomp_page_interpreted(uint32_t address) { return interpreted_pages[address >> 12] != 0; }

CoreBlockRecord* blocks_get(uint32_t address) {
  const uint32_t page = address >> 12;
  CoreBlockRecord*& b = block_table[page];
  if (b == nullptr) {
    b = new CoreBlockRecord{};
    if ((address & 0xDF800000) == 0x80000000) rdram_code_pages[page & 0x7FF] = 1;
    b->start = address & 0xFFFFF000;
    b->end = static_cast<uint32_t>(b->start + 0x1000);
  }
  return b;
}

void blocks_reset_tables() {
  // Blocks a previous run left (machine start frees them after each run; this keeps a second start
  // without that release from leaking them).
  for (CoreBlockRecord*& b : block_table) {
    if (b == nullptr) continue;
    delete[] b->records;
    delete b;
    b = nullptr;
  }
  std::memset(invalid_pages, 1, sizeof invalid_pages);
  std::memset(rdram_code_pages, 0, sizeof rdram_code_pages);
}

namespace {
// The pages that the TLB maps onto the unmapped page at `start` (KSEG0 or KSEG1) are flagged: their
// blocks decoded what the page held before it was written. Flagging the page itself reached them only
// at their next entry (core_sync_invalid_pages), which would find the flag already cleared once the
// page had been prepared again by running its code through KSEG0 or KSEG1 first.
void flag_mapped_views(uint32_t start) {
  const uint32_t kseg0_page = (start & 0x1FFFFFFF) >> 12 | 0x80000;
  for (const TlbEntry& e : tlb_e) {
    const uint32_t halves[2][2] = {{e.v_even ? e.start_even : 1, e.end_even}, {e.v_odd ? e.start_odd : 1, e.end_odd}};
    for (const auto& h : halves) {
      if (h[0] > h[1]) continue;
      for (uint64_t p = h[0] >> 12; p <= h[1] >> 12; p++)
        if (tlb_lookup_read[p] != 0 && tlb_lookup_read[p] >> 12 == kseg0_page) invalid_pages[p] = 1;
    }
  }
}
}  // namespace

void recomp_prepare_block(CoreBlockRecord* b) {
  const uint32_t start = static_cast<uint32_t>(b->start);
  // Only a page that held records (so could have been decoded) and was flagged since.
  if (invalid_pages[start >> 12] && b->records != nullptr && !tlb_mapped(b) && b->start >= 0x80000000 &&
      b->end < 0xC0000000)
    flag_mapped_views(start);
  if (recompiler_on) {
    recomp_prepare_block_native(b);
  } else if (b->records == nullptr) {
    b->records = new_records(b->start);
    // No native stubs without the recompiler: every record's code offset is the buffer's start.
    stub_prefix_length = 0;
  } else {
    for (uint32_t j = 0; j < N; j++) {
      CoreInstrRecord& r = b->records[j];
      r.needs_register_map = 0;
      r.native_offset = j * (stub_prefix_length / static_cast<int32_t>(N));
      r.body = core_not_compiled;
    }
  }
  invalid_pages[start >> 12] = 0;

  if (tlb_mapped(b)) {
    // The physical page behind the mapping is prepared with it, so that its records can mark the words
    // this page decodes (core_not_compiled_mapped). No translation, no block to prepare.
    const uint32_t e = tlb_lookup_read[start >> 12];
    if (e == 0) return;
    const uint32_t phys = e & 0xFFFFF000;
    invalid_pages[phys >> 12] = 0;
    prepare_alias(phys);
  } else if (b->start >= 0x80000000 && b->end < 0xA0000000) {
    if (invalid_pages[(start >> 12) + KSEG1_PAGE_DISTANCE]) prepare_alias(start + 0x20000000);
  } else if (b->start >= 0xA0000000 && b->end < 0xC0000000) {
    if (invalid_pages[(start >> 12) - KSEG1_PAGE_DISTANCE]) prepare_alias(start - 0x20000000);
  }
}

void recomp_compile_block(const uint32_t* source, CoreBlockRecord* b, uint32_t address) {
  const uint32_t available = words_from(source);
  uint32_t i = (address >> 2) & 0x3FF;
  if (i >= available) return;
  decode_block = b;
  decode_source_end = source + available;
  b->content_hash = 0;
  const uint32_t first = i;
  const bool native = recompiler_on && !interpreted_pages[static_cast<uint32_t>(b->start) >> 12];
  const uint32_t saved_recompiler_on = recompiler_on;
  if (recompiler_on && !native) recompiler_on = 0;  // a page whose code failed: bodies only
  if (native) {
    emit_begin(&b->code, b->code_length, b->max_code_length);
    recomp_jump_table_init(static_cast<RecompJumpEntry*>(b->jump_table), b->jump_count);
    regcache_init(&b->records[i]);
  }
  const bool mapped = tlb_mapped(b);
  const bool page_end_stops = b->start == SP_PAGE || mapped;
  uint8_t targets[N] = {};
  if (native) mark_jump_targets(source, b, first, available, targets);

  int f = 0;
  for (;;) {
    const uint32_t a = static_cast<uint32_t>(b->start + 4 * i);
    if (mapped) {
      // The physical word this mapped word decodes counts as decoded code: a store into it flags the
      // physical page, and entering the mapped page then sees the flag (core_sync_invalid_pages).
      const uint32_t e = tlb_lookup_read[a >> 12];
      if (e != 0) {
        const uint32_t pa = (e & 0xFFFFF000) | (a & 0xFFF);
        CoreBlockRecord* pb = block_table[pa >> 12];
        if (pb != nullptr && pb->records != nullptr) {
          CoreInstrRecord& pr = pb->records[(pa >> 2) & 0x3FF];
          if (pr.body == core_not_compiled) pr.body = core_not_compiled_mapped;
        }
      }
    }
    CoreInstrRecord& r = b->records[i];
    // A jump of the page lands here: the cache is written back on the way in, so the jump enters the
    // native code itself instead of a wrapper that loads what the code before it had cached.
    if (native && i > first && i < N && targets[i]) regcache_free_all();
    decode_source = const_cast<uint32_t*>(source + i);
    decode_opcode = source[i];
    next_word_is_nop = i + 1 < available && source[i + 1] == 0;
    decode_record = &r;
    r.addr = a;
    r.needs_register_map = 0;
    // Native code of the record starts where the pass has got to (the code buffer's own length is
    // only brought up to date when the pass ends).
    r.native_offset = native ? code_length : b->code_length;
    // The word itself, for the unimplemented-instruction report and the trace log.
    r.opcode = decode_opcode;
    decode_main_table[decode_opcode >> 26]();
    if (native) recomp_gen_record();
    const CoreBody decoded = r.body;
    if (tracelog_active) {
      r.traced_body = decoded;
      r.body = core_tracelog_hook_cached;
    }
    decode_record = &r;
    if (delay_slot_compiled) {
      delay_slot_compiled--;
      if (native) regcache_free_all();
    }

    if (i >= LAST_RUN_RECORD) f = 2;
    if (i >= N - 1 && page_end_stops) f = 2;
    if (f == 1 || decoded == ERET) f = 2;
    if ((decoded == JR || decoded == J || decoded == J_FAR) && !(i >= N - 1 && mapped)) f = 1;
    // The memory ends here: what lies behind it is no code (entering it stops the engine cleanly).
    if (i + 1 >= available) f = 2;
    i++;
    if (f == 2) break;
  }

  if (i < N) {
    if (native) recomp_gen_block_end();
  } else {
    auto block_end = [b, native](uint32_t k) {
      CoreInstrRecord& r = b->records[k];
      r.addr = static_cast<uint32_t>(b->start + 4 * k);
      r.needs_register_map = 0;
      r.native_offset = native ? code_length : b->code_length;
      r.body = core_block_end;
      if (native) {
        decode_record = &r;
        recomp_gen_page_end();
      }
    };
    block_end(i);
    if (i + 1 < N - 1 + N / 4) {
      block_end(i + 1);
      i++;
    }
  }
  recompiler_on = saved_recompiler_on;
  if (native) finish_native_pass(b, first, i + 1);
  else if (recompiler_on) point_at_stubs(b, first, i + 1);
}

bool core_is_jump_body(CoreBody body) {
#define CORE_JUMP_TEST(name) body == name ||
  return CORE_BRANCH_BODIES(CORE_JUMP_TEST, J) CORE_BRANCH_BODIES(CORE_JUMP_TEST, JAL) body == JR ||
         body == JALR || CORE_BRANCH_BODIES(CORE_JUMP_TEST, BEQ) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BNE)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BLEZ) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BGTZ)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BEQL) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BNEL)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BLEZL) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BGTZL)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BLTZ) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BGEZ)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BLTZL) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BGEZL)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BLTZAL) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BGEZAL)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BLTZALL) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BGEZALL)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BC1F) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BC1T)
         CORE_BRANCH_BODIES(CORE_JUMP_TEST, BC1FL) CORE_BRANCH_BODIES(CORE_JUMP_TEST, BC1TL) false;
#undef CORE_JUMP_TEST
}

bool core_is_jump_instruction() {
  const uint32_t saved = recompiler_on;
  recompiler_on = 0;
  decode_main_table[decode_opcode >> 26]();
  recompiler_on = saved;
  return core_is_jump_body(decode_record->body);
}

void recomp_compile_delay_slot() {
  const bool native = recompiler_on != 0;
  decode_source++;
  // The generators do not compile a delay slot from behind the memory (they call the branch's body,
  // which stops where the cached interpreter stops); should one ask, nothing is read there.
  decode_opcode = decode_source < decode_source_end ? *decode_source : 0;
  CoreInstrRecord* previous = decode_record;
  decode_record++;
  decode_record->addr = previous->addr + 4;
  decode_record->needs_register_map = 0;
  // A jump or branch in a delay slot is compiled as nothing (the empty generator).
  if (core_is_jump_instruction())
    decode_record->body = NOP;
  else {
    decode_main_table[decode_opcode >> 26]();
    if (native) recomp_gen_record();
  }
  delay_slot_compiled = 2;
}

uint32_t core_sync_invalid_pages(uint32_t address) {
  const uint32_t page = address >> 12;
  const int32_t s = static_cast<int32_t>(address);
  if (s >= static_cast<int32_t>(0x80000000) && s <= static_cast<int32_t>(0x9FFFFFFF)) {
    uint8_t& alias = invalid_pages[page + KSEG1_PAGE_DISTANCE];
    if (invalid_pages[page]) alias = 1;
    else if (alias) invalid_pages[page] = 1;
    return address;
  }
  if (s >= static_cast<int32_t>(0xA0000000) && s <= static_cast<int32_t>(0xBFFFFFFF)) {
    uint8_t& alias = invalid_pages[page - KSEG1_PAGE_DISTANCE];
    if (invalid_pages[page]) alias = 1;
    if (alias) invalid_pages[page] = 1;
    return address;
  }
  const uint32_t translated = virtual_to_physical_address(address, 2);
  if (translated == 0) return 0;
  core_sync_invalid_pages(translated);
  const uint32_t p = (translated - (address & 0xFFF)) >> 12;
  if (invalid_pages[p]) invalid_pages[page] = 1;
  if (invalid_pages[page]) invalid_pages[p] = 1;
  return translated;
}

bool blocks_source(uint32_t address, uint32_t physical, const uint32_t** words, uint32_t* count) {
  if ((address & 0xFFFF0000) == SP_PAGE) {
    // SP memory runs as code only in its first page (DMEM).
    if ((address >> 12) != (SP_PAGE >> 12)) return false;
    *words = SP_DMEM;
    *count = SP_MEM_SIZE / 4;
    return true;
  }
  // The physical address of the page's first word: word-aligned, not always page-aligned (the fixed ROM
  // window of three cartridges maps 0x7F000000 onto an unaligned ROM offset).
  const uint32_t page = (physical - (address & 0xFFF)) & 0x1FFFFFFC;
  if (page & 0x10000000) {
    const uint64_t off = page - 0x10000000;
    const uint64_t limit = std::min<uint64_t>(rom_buffer_size, rom_size) & ~uint64_t{3};
    if (rom == nullptr || off + 4 > limit) return false;
    *words = reinterpret_cast<const uint32_t*>(rom + off);
    *count = static_cast<uint32_t>((limit - off) / 4);
    return true;
  }
  if (page >= RDRAM_SIZE) return false;
  *words = rdram + page / 4;
  *count = (RDRAM_SIZE - page) / 4;
  return true;
}

void blocks_recompile(uint32_t address) {
  if (address == 0xFFFFFFFF) {
    core_log_info("core_vr_recompile all blocks");
    std::memset(invalid_pages, 1, sizeof invalid_pages);
    return;
  }
  if (r4300_requests_mid_instruction()) {
    // The page may hold the code that is running now (native code a rebuild could move or free, records
    // the interpreter stands on): it is rebuilt when next entered instead.
    invalid_pages[address >> 12] = 1;
    return;
  }
  CoreBlockRecord* b = block_table[address >> 12];
  if (b == nullptr || b->records == nullptr) return;
  uint32_t physical = address;
  if ((address & 0xFFFF0000) != SP_PAGE && tlb_mapped_address(address)) {
    // Looked up without raising an exception: this runs between instructions, not as a fetch.
    const uint32_t e = tlb_lookup_read[address >> 12];
    if (e == 0) return;
    physical = (e & 0xFFFFF000) | (address & 0xFFF);
  }
  const uint32_t* words;
  uint32_t count;
  if (!blocks_source(address, physical, &words, &count)) return;
  recomp_compile_block(words, b, address);
}

void core_vr_recompile(uint32_t address) {
  r4300_request([address] { blocks_recompile(address); });
}
