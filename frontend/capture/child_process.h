#pragma once
// The ffmpeg child process of a capture: CreateProcess on Windows; elsewhere posix_spawn with the
// command line split by the Windows rules (FFmpegCommand::split), its standard input from /dev/null.
//
// Threads: a child belongs to one encoder, whose calls the capture manager serialises.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ChildProcess {

struct Child;
// Releasing a child that still runs terminates it first (and reaps it), so no path leaks one.
struct Closer {
  void operator()(Child* child) const;
};
using Handle = std::unique_ptr<Child, Closer>;

// Starts `program` (UTF-8 path) with `command_line` (UTF-8, the program's quoted name first) as its
// whole command line. Handles are not inherited. Empty, with the system's error code in `error`, when
// it could not be started (a missing program fails here, at once).
Handle spawn(const std::string& program, const std::string& command_line, uint32_t& error);

// Waits at most `timeout_ms` for the child to end; true when it has ended. 0 only polls.
bool wait(Child& child, uint32_t timeout_ms);

// Ends the child (exit code 1 on Windows, SIGKILL elsewhere) and waits for it to be gone.
void terminate(Child& child);

// The exit code once the child has ended.
std::optional<int> exit_code(const Child& child);

// What the byte channel waits on beside its own connection: the process handle on Windows, null
// elsewhere (the channel polls `wait` there).
void* wait_object(const Child& child);

}  // namespace ChildProcess
