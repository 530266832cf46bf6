#pragma once
// A thread that nobody joins: it runs `job` and ends on its own.
//
// std::thread(...).detach() is not safe with the Windows target's thread library: when the thread has
// returned from its function but not exited yet, the detach hands the thread's record back for reuse
// while the exiting thread still refers to it; its exit then runs on the record of whichever thread
// got it next (two threads on one record: a thread function run twice, exit cleanup run on another
// thread's data, locks failing with EINVAL, heap corruption). A thread made detached from the start
// gives its record back itself, at its own exit, and never meets that race.
#include <functional>

namespace platform {
// Starts the thread; throws std::system_error (as std::thread does) when none can be made. An
// exception that leaves `job` ends the program, as it would on a std::thread.
void start_detached_thread(std::function<void()> job);
}  // namespace platform
