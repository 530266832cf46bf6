#pragma once
// Run-later jobs on the process-wide pool of four workers. The caller cannot wait for a job or learn
// its outcome. A non-zero key makes a job unique: while a job with that key is queued or running,
// another job with it is dropped (logged at trace level on "VIW"). A job that throws is logged at
// critical level and its key released; the worker goes on.
#include <cstddef>
#include <functional>

namespace AsyncExecutor {

// Keys in use: 0 none, 1 close ROM, 3 reset ROM.
void invoke_async(const std::function<void()>& job, size_t key = 0);

// Start-up calls this before it returns, while the loggers and the main window still exist: runs every
// job still queued (and what those submit), then stops the workers. Later jobs are dropped with a
// warning. Called from a job it would wait for itself: it logs an error and does nothing.
void drain_and_stop();

}  // namespace AsyncExecutor
