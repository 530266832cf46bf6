/*
 * Holds one descriptor that is opened and exclusively locked in a single step, and moves bytes at
 * explicit offsets without using a file position. Reads and writes loop until the whole request is
 * done, since one system call may move only part of it. A descriptor of -1 means closed, and each
 * operation checks for it first.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/save_file.h"

namespace platform {

SaveFile::~SaveFile() { close(); }

bool SaveFile::open(const std::filesystem::path& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Another instance holding the lock is a second writer: refuse rather than interleave writes.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The members are set only once the lock is held, so a failed open leaves the object closed with
  // an empty path.
  fd_ = fd;
  path_ = path;
  return true;
}

bool SaveFile::is_open() const { return fd_ >= 0; }

size_t SaveFile::read_at(uint64_t offset, void* data, size_t size) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and an error both stop here, and the bytes already read are still counted.
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

namespace {
std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }
}  // namespace

bool SaveFile::write_at(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0) {
    error_ = "the file is not open";
    return false;
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A failed write leaves the bytes of earlier rounds in the file; only the reason is kept,
      // not how far it got.
      error_ = n < 0 ? errno_text(errno) : "nothing could be written";
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool SaveFile::flush() {
  if (fd_ < 0) {
    error_ = "the file is not open";
    return false;
  }
  if (::fsync(fd_) == 0) return true;
  error_ = errno_text(errno);
  return false;
}

void SaveFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also releases the lock
    fd_ = -1;
  }
  path_.clear();
}

}  // namespace platform
