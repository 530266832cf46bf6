// COP0 semantics shared by the CPU engines: MFC0, MTC0 with each register's mask and side effects,
// the pure interpreter's ERET, and SYSCALL's exception entry.
#pragma once

#include <cstdint>

namespace r4300_ops {

// The address of the instruction being executed, whatever the engine.
uint32_t current_address();

// MFC0: the register sign-extended into *rt (Random cannot be read: critical stop, rt unchanged).
void mfc0(int64_t* rt, uint8_t reg);

// MTC0 of the low 32 bits of `value` (the whole 64 bits decide the Cause test). `advance` moves the
// engine past the MTC0; it is called exactly once, except when servicing the event that was due before a
// Count write took an exception: then the MTC0 is left to run again after the handler.
void mtc0(uint8_t reg, int64_t value, void (*advance)());

// The FR bit of a Status write: re-points the FPU views when it changes.
void status_fr_change(uint32_t new_status);

// ERET as the pure interpreter runs it: continues at EPC through `pure_address`.
void eret_pure();

// SYSCALL: Cause = exception code 8 and the general exception, EPC at the SYSCALL itself.
void syscall_exception();

}  // namespace r4300_ops
