// The recompiler's code generators: each translates the record being decoded (`decode_record`) into
// x86-64 code appended to the block's code buffer, or emits the call of its cached-interpreter body.
// Generation time and generated code: emulation thread only.
#pragma once

#include <cstdint>

#include "core/r4300/r4300.h"

// The branch condition as tested before the delay slot (1 taken, 0 not).
extern uint32_t recomp_branch_taken;
// 1 while a jump or branch runs through its cached-interpreter body from native code.
extern uint32_t recomp_interp_jump;
// A record of no block: the interrupt check points PC at it with the jump's destination as address.
extern CoreInstrRecord recomp_interrupt_check_record;
// 1 between recomp_start and its return (a critical stop then leaves the generated code at once).
extern uint32_t recomp_running;

// Called by block build after the decoder has filled decode_record: emits the record's code.
void recomp_gen_record();

void recomp_gen_not_compiled();
void recomp_gen_interpret_call(CoreBody body, int jump);
void recomp_gen_cop1_check();
void recomp_gen_delay_slot();
void recomp_gen_interrupt_check();
void recomp_gen_block_end();
void recomp_gen_page_end();

// The two calls of recomp_body_entry's code, PC on the record entered: the body to run (with
// recomp_interp_jump set for a jump's body, as the interpreter-call sequence sets it), and the
// continuation at PC's native code once it has run.
CoreBody recomp_body_entry_begin();
void recomp_body_entry_end();

// Integer and FPU generators (gen_int.cpp, gen_fpu.cpp), looked up by the record's body. Null when the
// instruction runs through its body.
using RecompGenFn = void (*)();
RecompGenFn recomp_int_generator(CoreBody body);
RecompGenFn recomp_fpu_generator(CoreBody body);

// The recompiler engine (core type 1). False, having run nothing, when the entry into generated code
// could not be set up; the caller then runs the cached interpreter.
bool recomp_run();
// Diagnostics (benchmarks, tests): called when a recompiler run has ended, before its blocks and their
// code are released. Null by default.
extern void (*recomp_run_end_hook)();
