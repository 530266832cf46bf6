#include <windows.h>

#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "frontend/capture/nut_pipe.h"

namespace NutPipe {

namespace {

constexpr wchar_t k_pipe_name[] = L"\\\\.\\pipe\\quillonnut";
constexpr char k_pipe_name_utf8[] = "\\\\.\\pipe\\quillonnut";
constexpr DWORD k_output_buffer = 0x100000;

// Waits for an overlapped operation started on `handle`; abandons it (cancel, then wait for the
// cancellation so `ov` is no longer used) when `event` is not signalled within `timeout_ms`.
// Returns the wait's result (WAIT_OBJECT_0 when it completed).
DWORD wait_or_cancel(HANDLE handle, OVERLAPPED& ov, DWORD timeout_ms) {
  const DWORD r = WaitForSingleObject(ov.hEvent, timeout_ms);
  if (r != WAIT_OBJECT_0) {
    CancelIoEx(handle, &ov);
    DWORD ignored = 0;
    GetOverlappedResult(handle, &ov, &ignored, TRUE);
  }
  return r;
}

}  // namespace

struct Pipe {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE write_event = nullptr;
  bool connected = false;
  // FlushFileBuffers blocks until the reader has taken everything; it runs here so that its wait can
  // be bounded. It ends when the reader is gone.
  std::thread flusher;
  std::future<BOOL> flushed;
};

void Closer::operator()(Pipe* pipe) const {
  if (!pipe) return;
  if (pipe->flusher.joinable()) pipe->flusher.join();
  // Closing without DisconnectNamedPipe: the reader then meets the end of the stream (a broken
  // pipe, which the C runtime reads as the end of the file) instead of a read error, and nothing
  // it has not taken is discarded.
  if (pipe->pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe->pipe);
  if (pipe->write_event) CloseHandle(pipe->write_event);
  delete pipe;
}

Handle create(uint32_t& error) {
  Handle pipe(new Pipe);
  pipe->pipe = CreateNamedPipeW(k_pipe_name, PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, k_output_buffer, 0, 0, nullptr);
  if (pipe->pipe == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return {};
  }
  pipe->write_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!pipe->write_event) {
    error = GetLastError();
    return {};
  }
  return pipe;
}

std::string input_name(const Pipe&) {
  return k_pipe_name_utf8;
}

Connect wait_for_reader(Pipe& pipe, ChildProcess::Child& child, uint32_t timeout_ms) {
  if (pipe.connected) return Connect::Connected;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return Connect::Failed;
  Connect result = Connect::Failed;
  if (ConnectNamedPipe(pipe.pipe, &ov)) {
    result = Connect::Connected;
  } else {
    const DWORD err = GetLastError();
    if (err == ERROR_PIPE_CONNECTED) {
      // The reader opened the pipe before the connect began.
      result = Connect::Connected;
    } else if (err == ERROR_IO_PENDING) {
      HANDLE objects[2] = {ov.hEvent, static_cast<HANDLE>(ChildProcess::wait_object(child))};
      const DWORD r = WaitForMultipleObjects(2, objects, FALSE, timeout_ms);
      DWORD ignored = 0;
      if (r == WAIT_OBJECT_0) {
        result = GetOverlappedResult(pipe.pipe, &ov, &ignored, FALSE) ? Connect::Connected : Connect::Failed;
      } else {
        CancelIoEx(pipe.pipe, &ov);
        // The connect may have completed in the meantime: then it counts.
        const BOOL done = GetOverlappedResult(pipe.pipe, &ov, &ignored, TRUE);
        if (done)
          result = Connect::Connected;
        else if (r == WAIT_OBJECT_0 + 1)
          result = Connect::ChildEnded;
        else if (r == WAIT_TIMEOUT)
          result = Connect::TimedOut;
      }
    }
  }
  CloseHandle(ov.hEvent);
  pipe.connected = result == Connect::Connected;
  return result;
}

std::optional<std::string> write(Pipe& pipe, const uint8_t* data, size_t size, uint32_t timeout_ms) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
    ResetEvent(pipe.write_event);
    OVERLAPPED ov{};
    ov.hEvent = pipe.write_event;
    if (!WriteFile(pipe.pipe, data, chunk, nullptr, &ov)) {
      const DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING) return fmt::format("WriteFile failed: {}", err);
    }
    if (wait_or_cancel(pipe.pipe, ov, timeout_ms) != WAIT_OBJECT_0)
      return fmt::format("WriteFile timed out: {}", static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD written = 0;
    if (!GetOverlappedResult(pipe.pipe, &ov, &written, FALSE))
      return fmt::format("GetOverlappedResult failed: {}", GetLastError());
    if (written == 0) return fmt::format("WriteFile failed: {}", static_cast<DWORD>(ERROR_NO_DATA));
    data += written;
    size -= written;
  }
  return {};
}

Flush flush(Pipe& pipe, uint32_t timeout_ms) {
  if (!pipe.connected) return Flush::Drained;
  if (!pipe.flusher.joinable()) {
    std::promise<BOOL> promise;
    pipe.flushed = promise.get_future();
    pipe.flusher =
        std::thread([h = pipe.pipe, p = std::move(promise)]() mutable { p.set_value(FlushFileBuffers(h)); });
  }
  if (pipe.flushed.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready)
    return Flush::TimedOut;
  pipe.flusher.join();
  return pipe.flushed.get() ? Flush::Drained : Flush::ReaderGone;
}

}  // namespace NutPipe
