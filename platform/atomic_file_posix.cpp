#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/atomic_file_common.h"

namespace platform {

namespace {

void set_error(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

bool write_all(int fd, std::span<const std::uint8_t> data, std::string* error) {
  const std::size_t limit = atomic_file_detail::write_limit();
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min<std::size_t>(data.size() - done, 1 << 20);
    if (done >= limit) {
      set_error(error, "write failed", ENOSPC);
      return false;
    }
    chunk = std::min(chunk, limit - done);
    ssize_t n = ::write(fd, data.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      set_error(error, "write failed", errno);
      return false;
    }
    if (n == 0) {
      set_error(error, "write failed", EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The rename is only durable once the folder's entry is on disk too. Some file systems refuse fsync
// on a folder; the file itself is already safe then, so that is not a failure.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                       std::string* error) {
  if (path.empty() || !path.has_filename()) {
    if (error) *error = "no file name given";
    return false;
  }
  const auto tmp = atomic_file_detail::temp_path_for(path, static_cast<unsigned long>(::getpid()));

  // The replacement keeps the permissions of the file it replaces.
  mode_t mode = 0666;
  struct stat old_stat {};
  bool had_old = ::stat(path.c_str(), &old_stat) == 0;
  if (had_old) {
    if (S_ISDIR(old_stat.st_mode)) {
      if (error) *error = "the target is a folder";
      return false;
    }
    mode = old_stat.st_mode & 07777;
  }

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, had_old ? 0600 : mode);
  if (fd < 0) {
    set_error(error, "cannot create " + atomic_file_detail::display(tmp), errno);
    return false;
  }
  bool ok = write_all(fd, data, error);
  if (ok && had_old && ::fchmod(fd, mode) != 0) {
    // Not a failure: the data matters more than the mode bits.
  }
  if (ok && ::fsync(fd) != 0) {
    set_error(error, "flush to disk failed", errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    set_error(error, "close failed", errno);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    set_error(error, "cannot replace " + atomic_file_detail::display(path), errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  sync_folder(path.parent_path());
  return true;
}

}  // namespace platform
