#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace platform {
namespace {

std::atomic<unsigned> g_temp_counter{0};

bool fail(std::string* error, const char* what, const std::filesystem::path& p, int err) {
  if (error) *error = fmt::format("{} '{}': {}", what, p.string(), std::generic_category().message(err));
  return false;
}

// Opens a fresh temporary file beside `path`; O_EXCL guarantees we never reuse someone else's file.
int open_temp(const std::filesystem::path& path, std::filesystem::path& tmp, int& err) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path;
    tmp += fmt::format(".tmp{}-{}", static_cast<long>(getpid()), g_temp_counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    err = errno;
    if (err != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       std::string* error) {
  std::filesystem::path tmp;
  int err = 0;
  int fd = open_temp(path, tmp, err);
  if (fd < 0) return fail(error, "cannot create temporary file for", path, err);

  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(error, "cannot write", tmp, err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(error, "cannot flush", tmp, err);
  }
  if (::close(fd) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fail(error, "cannot close", tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fail(error, "cannot replace", path, err);
  }
  // Make the rename itself durable; a failure here no longer endangers either version of the file.
  auto dir = path.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace platform
