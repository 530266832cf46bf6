// The recompiler's runtime: executable memory with deferred release, the entry into generated code
// (recomp_start), the exit from it (recomp_stop), and the redirection of a call out of generated code
// to another record's native code (recomp_jump_to_native). All of it runs on the emulation thread.
//
// Host registers in generated code: r15 holds recomp_globals_base for the whole run; r11 and r10 are
// scratch; rax, rcx, rdx, rbx, rbp, rsi, rdi are the register cache's. Generated code keeps nothing on
// the stack between instructions and is entered 8 below a 16-byte boundary, as after a call.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Executable memory ----
void* exec_mem_alloc(size_t size);
void exec_mem_free(void* block);
// A new block of new_size holding the old one's first min(old, new) bytes; the old block is queued for
// release at the end of the run (code may be running in it), also when the allocation failed.
void* exec_mem_realloc(void* old_block, size_t old_size, size_t new_size);
// Releases every queued block; called when a run of the recompiler ends.
void exec_mem_free_deferred();
// For tests and diagnostics: the blocks queued for release.
size_t exec_mem_deferred_count();

// ---- Entry and exit ----
// Generated code reaches everything relative to this base (r15) within a signed 32-bit displacement.
extern uint64_t recomp_globals_base;
// Where the return address of the current call out of generated code lies (set by emit_call_out).
extern void** recomp_return_slot;

// Runs generated code from `entry` until recomp_stop. Returns false, having run nothing, when the
// executable memory for the entry could not be had (the caller then runs the cached interpreter).
bool recomp_start(const void* entry);
// Resumes recomp_start, which returns; does not return. Only valid on the emulation thread while
// generated code runs. It abandons every frame between here and recomp_start without unwinding.
[[noreturn]] void recomp_stop();
// Makes the pending return of the outermost call out of generated code go to PC's native code.
void recomp_jump_to_native();
// Native code that enters the record in r11 by running its body out of generated code, as the
// interpreter-call sequence does, then continues at PC's native code. Jump wrappers go there when
// memory does not hold what the record's native code takes for granted. Null when the executable
// memory for it could not be had.
const void* recomp_body_entry();

// For tests and diagnostics: the stub arena in use and its fill.
uint8_t* recomp_stub_arena_base();
uint64_t recomp_stub_arena_used();
