#pragma once
// A thread that nobody joins: it runs `job` and ends on its own.
//
// std::thread(...).detach() is not safe with the Windows target's thread library: when the thread has
// already returned from its function but not yet exited, the detach hands the thread's record back
// for reuse while the exiting thread still refers to it, and its exit then runs the thread-exit
// cleanup of whichever thread got the record next (heap corruption, crashes in unrelated threads,
// locks that report EINVAL). A thread made detached from the start frees its record itself, on its
// own exit, and never meets that race.
#include <functional>

namespace platform {
// Starts the thread; throws std::system_error (as std::thread does) when none can be made. An
// exception that leaves `job` ends the program, as it would on a std::thread.
void start_detached_thread(std::function<void()> job);
}  // namespace platform
