#include "core/r4300/x64/recomp_runtime.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "core/core_state.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/gen.h"
#include "core/r4300/x64/recomp_context.h"
#include "platform/exec_memory.h"

// Generated code addresses the CPU state relative to its start: the register file and the engine
// globals all live in the one unit that defines gpr, within reach of it.
uint64_t recomp_globals_base = reinterpret_cast<uint64_t>(&gpr[0]);
void** recomp_return_slot;

namespace {

void* recomp_entry_thunk;
volatile uint8_t recomp_stopping;

constexpr uint64_t kArenaSize = 0x10000;
constexpr uint64_t kStubSize = 64;
uint8_t* recomp_stub_arena;
uint64_t recomp_stub_used;

std::mutex exec_mem_mutex;
std::vector<void*>* exec_mem_deferred;

bool alloc_failure_reported;

void report_alloc_failure(const char* what) {
  if (alloc_failure_reported) return;
  alloc_failure_reported = true;
  core_log_error("[Dynarec] executable memory for the {} could not be allocated", what);
}

void put(uint8_t*& p, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) *p++ = v;
}
void put64(uint8_t*& p, uint64_t v) {
  std::memcpy(p, &v, 8);
  p += 8;
}

}  // namespace

void* exec_mem_alloc(size_t size) { return platform::exec_alloc(size); }

void exec_mem_free(void* block) { platform::exec_free(block); }

void* exec_mem_realloc(void* old_block, size_t old_size, size_t new_size) {
  void* block = exec_mem_alloc(new_size);
  if (block && old_block) std::memcpy(block, old_block, old_size < new_size ? old_size : new_size);
  std::lock_guard lock(exec_mem_mutex);
  if (!exec_mem_deferred) exec_mem_deferred = new std::vector<void*>;
  exec_mem_deferred->push_back(old_block);
  return block;
}

void exec_mem_free_deferred() {
  std::lock_guard lock(exec_mem_mutex);
  if (!exec_mem_deferred) return;
  for (void* b : *exec_mem_deferred) exec_mem_free(b);
  delete exec_mem_deferred;
  exec_mem_deferred = nullptr;
}

size_t exec_mem_deferred_count() {
  std::lock_guard lock(exec_mem_mutex);
  return exec_mem_deferred ? exec_mem_deferred->size() : 0;
}

bool recomp_start(const void* entry) {
  if (!recomp_entry_thunk) {
    uint8_t* t = static_cast<uint8_t*>(exec_mem_alloc(32));
    if (!t) {
      report_alloc_failure("entry thunk");
      return false;
    }
    uint8_t* p = t;
    put(p, {0x41, 0x57});  // push r15
    put(p, {0x49, 0xBF});  // mov r15, imm64
    put64(p, recomp_globals_base);
    put(p, recomp_thunk_call_first_arg);  // call the first argument's register
    put(p, {0x41, 0x5F});                 // pop r15
    put(p, {0xC3});                       // ret
    recomp_entry_thunk = t;
  }
  core_executing = true;
  g_core->callbacks.core_executing_changed(true);
  recomp_stopping = 0;
  recomp_context_capture();
  // Reached twice: after the capture, and again when recomp_stop restores the context.
  if (!recomp_stopping) {
    reinterpret_cast<void (*)(const void*)>(recomp_entry_thunk)(entry);
  }
  return true;
}

// Everything between generated code and this point is abandoned without unwinding: the path from
// generated code to here (the interrupt service, gen_interrupt, the C bodies) must hold no lock and
// no live object with a destructor at the moment it calls recomp_stop.
void recomp_stop() {
  recomp_stopping = 1;
  recomp_context_restore();
}

void recomp_jump_to_native() {
  CoreInstrRecord* r = PC;
  CoreBlockRecord* b = current_block;
  uint32_t a = static_cast<uint32_t>(r->addr);
  if (CoreBlockRecord* page = block_table[a >> 12]; page && page->records) {
    r = page->records + (a - static_cast<uint32_t>(page->start)) / 4;
    b = page;
  }
  int32_t m = r->needs_register_map;
  if (!r->native_stub || r->native_stub_map != m) {
    if (!recomp_stub_arena || recomp_stub_used > kArenaSize - kStubSize) {
      // A full arena stays: its stubs remain valid for the rest of the process.
      uint8_t* arena = static_cast<uint8_t*>(exec_mem_alloc(kArenaSize));
      if (!arena) {
        report_alloc_failure("native stubs");
        r4300_critical_stop("out of executable memory for the recompiler");
        recomp_stop();
      }
      recomp_stub_arena = arena;
      recomp_stub_used = 0;
    }
    uint8_t* stub = recomp_stub_arena + recomp_stub_used;
    recomp_stub_used += kStubSize;
    uint8_t* p = stub;
    put(p, {0x48, 0x83, 0xC4, 0x08});  // add rsp, 8: drop the r11 the call sequence pushed
    if (m) {
      put(p, {0x49, 0xBB});  // mov r11, &jump_wrapper
      put64(p, reinterpret_cast<uint64_t>(&r->jump_wrapper[0]));
    } else {
      put(p, {0x49, 0xBA});  // mov r10, &block->code
      put64(p, reinterpret_cast<uint64_t>(&b->code));
      put(p, {0x4D, 0x8B, 0x1A});  // mov r11, [r10]
      put(p, {0x49, 0xBA});        // mov r10, &native_offset
      put64(p, reinterpret_cast<uint64_t>(&r->native_offset));
      put(p, {0x4D, 0x03, 0x1A});  // add r11, [r10]
    }
    put(p, {0x49, 0xFF, 0xE3});  // jmp r11
    r->native_stub = stub;
    r->native_stub_map = m;
  }
  *recomp_return_slot = r->native_stub;
}

const void* recomp_body_entry() {
  static uint8_t* code;
  if (code) return code;
  uint8_t* t = static_cast<uint8_t*>(exec_mem_alloc(128));
  if (!t) {
    report_alloc_failure("body entry");
    return nullptr;
  }
  uint8_t* p = t;
  // The call-out sequence of generated code (emit_call_out) for the function in rax.
  auto call = [&p](const void* fn) {
    put(p, {0x48, 0xB8});  // mov rax, fn
    put64(p, reinterpret_cast<uint64_t>(fn));
    put(p, {0x41, 0x53, 0x48, 0x8D, 0x4C, 0x24, 0xF8});  // push r11; lea rcx, [rsp - 8]
    put(p, {0x49, 0xBB});                                // mov r11, &recomp_return_slot
    put64(p, reinterpret_cast<uint64_t>(&recomp_return_slot));
    put(p, {0x49, 0x89, 0x0B, 0xFF, 0xD0, 0x41, 0x5B});  // mov [r11], rcx; call rax; pop r11
  };
  put(p, {0x49, 0xBA});  // mov r10, &PC
  put64(p, reinterpret_cast<uint64_t>(&PC));
  put(p, {0x4D, 0x89, 0x1A});  // mov [r10], r11
  call(reinterpret_cast<const void*>(recomp_body_entry_begin));
  // call rax: the body recomp_body_entry_begin returned
  put(p, {0x41, 0x53, 0x48, 0x8D, 0x4C, 0x24, 0xF8, 0x49, 0xBB});
  put64(p, reinterpret_cast<uint64_t>(&recomp_return_slot));
  put(p, {0x49, 0x89, 0x0B, 0xFF, 0xD0, 0x41, 0x5B});
  call(reinterpret_cast<const void*>(recomp_body_entry_end));
  put(p, {0x0F, 0x0B});  // ud2: recomp_body_entry_end has redirected the return
  code = t;
  return code;
}

uint8_t* recomp_stub_arena_base() { return recomp_stub_arena; }
uint64_t recomp_stub_arena_used() { return recomp_stub_used; }

#ifdef _WIN32
alignas(16) CONTEXT recomp_saved_context;
#else
std::jmp_buf recomp_saved_context;
#endif
