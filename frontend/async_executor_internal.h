#pragma once
// The platform's end of a failed plain job (async_executor_win32.cpp, async_executor_posix.cpp).
namespace AsyncExecutor::detail {

// Windows: raises the structured exception 0xDEADBEEF, not continuable, which nothing catches: the
// crash handler writes its report and minidump, tells the user and ends the process. Natively there is
// no crash handler: abort.
[[noreturn]] void crash_for_failed_job();

}  // namespace AsyncExecutor::detail
