#pragma once
// Run-later jobs on the process-wide pool of four workers. The caller cannot wait for a job or learn
// its outcome. A non-zero key makes a job unique: while a job with that key is queued or running,
// another job with it is dropped (logged at trace level on "VIW").
//
// A job that throws is logged at critical level ("[ThreadPool] Unknown exception in task: ..."). What
// follows depends on what the job was doing:
// - a plain job (invoke_async) starts, closes or resets the ROM, plays movies, or holds the emulation
//   thread while it works; thrown out half way it leaves the core and the views in a state nobody can
//   vouch for. The process takes the crash path: the crash handler's report, minidump and dialog on
//   Windows (the structured exception 0xDEADBEEF, not continuable), an abort natively.
// - a recoverable job (invoke_async_recoverable) only hands a request to the core or reads and
//   reports; when it fails, nothing was changed. The user is told in a dialog which job failed, its
//   key is released, and the program goes on.
// Either kind that stops because the main window is gone (DispatcherGone: the program is ending, by
// its close or by the fatal error of a start-up whose window could not be made) is logged at warning
// level, "[AsyncExecutor] A job stopped: the main window is gone (...)", and nothing else happens.
#include <cstddef>
#include <functional>
#include <string>

namespace AsyncExecutor {

// Keys in use: 0 none, 1 close ROM, 3 reset ROM.
void invoke_async(const std::function<void()>& job, size_t key = 0);
// As invoke_async, for a job whose failure leaves nothing half done; `name` says what it was to the
// user ("the script's savestate request").
void invoke_async_recoverable(std::string name, const std::function<void()>& job, size_t key = 0);

// Start-up calls this before it returns, while the loggers and the main window still exist: runs every
// job still queued (and what those submit), then stops the workers. Later jobs are dropped with a
// warning. Called from a job it would wait for itself: it logs an error and does nothing.
void drain_and_stop();

}  // namespace AsyncExecutor
