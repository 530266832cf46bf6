#pragma once
// The crash handler (Windows): an unhandled structured exception on any thread, or an invalid parameter
// the C runtime detects, writes the crash lines to the log and, for exceptions, the minidump
// "logs/quillon.dmp" next to the executable; then a task dialog tells the user (not in silent mode).
//
// Threads: init once on the GUI thread during start-up; the handlers run on the crashing thread.
#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <string>

namespace CrashHandler {

void init();

// EXCEPTION_EXECUTE_HANDLER (the process ends) or EXCEPTION_CONTINUE_EXECUTION (Retry).
LONG WINAPI exception_filter(EXCEPTION_POINTERS* info);
// The runtime's signature; every text may be null.
void __cdecl invalid_parameter_handler(const wchar_t* expression, const wchar_t* function,
                                       const wchar_t* file, unsigned line, uintptr_t reserved);

void log_crash(const std::string& description);
void write_minidump(EXCEPTION_POINTERS* info);

}  // namespace CrashHandler
#endif
