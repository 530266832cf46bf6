/*
 * Carries a byte stream to a reading child process through a FIFO. create makes the folder and the
 * FIFO but opens nothing; wait_for_reader retries until the reader has it open and stores the
 * write end, which write and flush then use. That descriptor is non-blocking, so waiting happens
 * in poll or short sleeps that can be bounded. Closer undoes whichever of these steps were
 * reached.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "frontend/capture/nut_pipe.h"

namespace NutPipe {

// Each field is set only after its step has succeeded; an empty string or -1 tells Closer to skip
// that step.
struct Pipe {
  std::string folder;
  std::string path;
  int fd = -1;
};

namespace {

using Clock = std::chrono::steady_clock;

// The channel's buffer, like the Windows pipe's output buffer (the system may grant less).
constexpr int k_buffer_size = 0x100000;

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// Milliseconds left until `deadline`, for poll.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

void Closer::operator()(Pipe* pipe) const {
  if (!pipe) return;
  // Closing the write end gives the reader the end of the stream after the bytes still queued. The
  // FIFO must go before the folder, because rmdir removes only an empty one.
  if (pipe->fd >= 0) close(pipe->fd);
  if (!pipe->path.empty()) unlink(pipe->path.c_str());
  if (!pipe->folder.empty()) rmdir(pipe->folder.c_str());
  delete pipe;
}

Handle create(uint32_t& error) {
  ignore_sigpipe();
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  std::string templ = base + "/quillon-capture-XXXXXX";
  if (!mkdtemp(templ.data())) {
    error = static_cast<uint32_t>(errno);
    return {};
  }
  Handle pipe(new Pipe);
  pipe->folder = templ;
  const std::string path = templ + "/quillonnut";
  // On failure the handle's Closer removes the folder; path is still empty, so no unlink is tried.
  if (mkfifo(path.c_str(), 0600) != 0) {
    error = static_cast<uint32_t>(errno);
    return {};
  }
  pipe->path = path;
  return pipe;
}

std::string input_name(const Pipe& pipe) {
  return pipe.path;
}

Connect wait_for_reader(Pipe& pipe, ChildProcess::Child& child, uint32_t timeout_ms) {
  if (pipe.fd >= 0) return Connect::Connected;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A FIFO opens for writing without blocking only once a reader has it open (or waits in open).
    const int fd = open(pipe.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      pipe.fd = fd;
      fcntl(fd, F_SETPIPE_SZ, k_buffer_size);
      return Connect::Connected;
    }
    if (errno != ENXIO && errno != EINTR) return Connect::Failed;
    if (ChildProcess::wait(child, 0)) return Connect::ChildEnded;
    // Checked after the open attempt, so a timeout of 0 still tries once.
    if (Clock::now() >= deadline) return Connect::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<std::string> write(Pipe& pipe, const uint8_t* data, size_t size, uint32_t timeout_ms) {
  if (pipe.fd < 0) return "write failed: not connected";
  while (size > 0) {
    const ssize_t n = ::write(pipe.fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fmt::format("write failed: {}", errno);
    // Full: wait for the reader to take something, at most the bound.
    pollfd p{pipe.fd, POLLOUT, 0};
    // Each wait gets the full timeout again, so it bounds a stall and not the whole write: with
    // 60000, a reader that takes something every 50 seconds never times out. The cap keeps the int
    // positive, since a negative timeout makes poll wait forever.
    const int r = poll(&p, 1, static_cast<int>(std::min<uint32_t>(timeout_ms, 1u << 30)));
    if (r == 0) return fmt::format("write timed out: {}", ETIMEDOUT);
    if (r < 0 && errno != EINTR) return fmt::format("poll failed: {}", errno);
    // A hang-up reported together with POLLOUT is left to the next write call, which returns the
    // actual error.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))
      return fmt::format("write failed: {}", EPIPE);
  }
  return {};
}

Flush flush(Pipe& pipe, uint32_t timeout_ms) {
  if (pipe.fd < 0) return Flush::Drained;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int queued = 0;
    // Tested before the hang-up, so a reader that took everything and then closed counts as
    // Drained.
    if (ioctl(pipe.fd, FIONREAD, &queued) != 0 || queued == 0) return Flush::Drained;
    pollfd p{pipe.fd, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) return Flush::ReaderGone;
    if (remaining_ms(deadline) == 0) return Flush::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace NutPipe
