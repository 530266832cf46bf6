#pragma once
// The one-way byte channel that carries a capture's NUT stream to ffmpeg: the named pipe
// "\\.\pipe\quillonnut" on Windows (outbound, overlapped, one instance, a 1 MiB output buffer);
// elsewhere a FIFO "quillonnut" in a fresh private folder, removed with it. ffmpeg opens it by the
// name `input_name` gives, as the input of its command line.
//
// Threads: a channel belongs to one encoder, whose calls the capture manager serialises. Natively
// the process ignores SIGPIPE once a channel exists, so a reader that went away fails a write
// instead of ending the program.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frontend/capture/child_process.h"

namespace NutPipe {

struct Pipe;
// Disconnects and closes the channel (and removes the FIFO); waits for a flush still in progress,
// which ends once the reader is gone.
struct Closer {
  void operator()(Pipe* pipe) const;
};
using Handle = std::unique_ptr<Pipe, Closer>;

// Creates the channel. Empty, with the system's error code in `error`, on failure.
Handle create(uint32_t& error);

// The name the reader opens (UTF-8).
std::string input_name(const Pipe& pipe);

enum class Connect { Connected, ChildEnded, TimedOut, Failed };
// Waits until the reader has opened the channel (a reader that came before the wait counts), the
// child has ended, or `timeout_ms` have passed, whichever is first.
Connect wait_for_reader(Pipe& pipe, ChildProcess::Child& child, uint32_t timeout_ms);

// Writes all `size` bytes and returns once they are in the channel. On failure, or when the reader
// takes nothing for `timeout_ms`, the write is abandoned and the text names the failing call and the
// system's error code ("WriteFile failed: 232").
std::optional<std::string> write(Pipe& pipe, const uint8_t* data, size_t size, uint32_t timeout_ms);

// Waits until the reader has taken every byte written so far, or has gone, at most `timeout_ms`.
// Disconnecting before this discards what the reader has not taken yet.
enum class Flush { Drained, ReaderGone, TimedOut };
Flush flush(Pipe& pipe, uint32_t timeout_ms);

}  // namespace NutPipe
