// The one place where the two host calling conventions differ for the recompiler: the register that
// carries the entry thunk's first argument, and how recomp_start's register context is captured and
// restored. Windows uses the system's context capture; elsewhere the C library's setjmp/longjmp
// (which restore the stack pointer and the callee-saved registers, all that is needed here).
#pragma once

#include <cstdint>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
// call rcx
inline constexpr std::initializer_list<uint8_t> recomp_thunk_call_first_arg = {0xFF, 0xD1};
extern CONTEXT recomp_saved_context;
#define recomp_context_capture() RtlCaptureContext(&recomp_saved_context)
[[noreturn]] inline void recomp_context_restore() {
  RtlRestoreContext(&recomp_saved_context, nullptr);
  __builtin_unreachable();
}
#else
#include <csetjmp>
// call rdi
inline constexpr std::initializer_list<uint8_t> recomp_thunk_call_first_arg = {0xFF, 0xD7};
extern std::jmp_buf recomp_saved_context;
// A macro, not a function: setjmp must be called in the frame that is resumed.
#define recomp_context_capture() (void)setjmp(recomp_saved_context)
[[noreturn]] inline void recomp_context_restore() { std::longjmp(recomp_saved_context, 1); }
#endif
