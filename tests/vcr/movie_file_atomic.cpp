// The atomic user-file writer under every movie, savestate and cheat file: a failed write must leave
// the previous file exactly as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "core/vcr/file_buffer.h"
#include "platform/atomic_file.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/vcr_test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

using vcr_test::folder_entries;
using vcr_test::read_bytes;
using vcr_test::write_bytes;

namespace {

// Bytes step by 13 and wrap at 256, so pattern(n, 1) starts 1, 14, 27. Different seeds make the
// old and new contents differ from the first byte.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
  return v;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = test_paths::scratch_dir("atomic_file");
  void TearDown() override {
    // The limit is global and ShortWriteKeepsTheOldFile leaves it set, so it is reset here, even
    // after a failed assertion, before another test writes.
    platform::atomic_file_testing::set_write_limit(SIZE_MAX);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The sizes go 5000, 10, 0, so a replacement that only overwrote the start would leave an old
// tail. Writing no bytes gives an empty file and does not delete it.
TEST_F(AtomicFileTest, CreatesAndReplaces) {
  auto p = dir / "movie.qmv";
  std::string error;
  auto first = pattern(5000, 1);
  ASSERT_TRUE(platform::write_file_atomic(p, first, &error)) << error;
  EXPECT_EQ(read_bytes(p), first);
  auto second = pattern(10, 9);
  ASSERT_TRUE(write_file_buffer(p, second, &error)) << error;
  EXPECT_EQ(read_bytes(p), second);
  ASSERT_TRUE(write_file_buffer(p, {}, &error)) << error;
  EXPECT_TRUE(std::filesystem::exists(p));
  EXPECT_EQ(std::filesystem::file_size(p), 0u);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"movie.qmv"});
  EXPECT_TRUE(read_file_buffer(p).empty());
}

TEST_F(AtomicFileTest, ShortWriteKeepsTheOldFile) {
  auto p = dir / "slot1.st";
  auto old = pattern(3000, 7);
  write_bytes(p, old);
  // Fails after no byte, in the middle, and one byte short of the end.
  for (size_t limit : {size_t(0), size_t(1500), size_t(4999)}) {
    SCOPED_TRACE(limit);
    platform::atomic_file_testing::set_write_limit(limit);
    std::string error;
    EXPECT_FALSE(platform::write_file_atomic(p, pattern(5000, 3), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_bytes(p), old);
    // A leftover temporary file would show up here as a second entry.
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"slot1.st"});
  }
}

// Three targets that can't be written: a missing parent folder, a name taken by a folder, and an
// empty path. The last call also passes a null error pointer, so the message must be optional.
TEST_F(AtomicFileTest, UnwritablePlacesAreReported) {
  std::string error;
  EXPECT_FALSE(platform::write_file_atomic(dir / "no such folder" / "x.cht", pattern(4, 0), &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::create_directory(dir / "a folder");
  // Emptied so that the next check sees the second call's message and not the first one's.
  error.clear();
  EXPECT_FALSE(platform::write_file_atomic(dir / "a folder", pattern(4, 0), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a folder"));
  EXPECT_FALSE(platform::write_file_atomic(std::filesystem::path(), pattern(4, 0), nullptr));
}

TEST_F(AtomicFileTest, NonAsciiNames) {
  // The u8 literal makes the path read the name as UTF-8, whatever narrow encoding the system
  // uses.
  auto p = dir / std::filesystem::path(u8"f\u00fcr \u65e5\u672c.qmv");
  auto data = pattern(64, 5);
  std::string error;
  ASSERT_TRUE(platform::write_file_atomic(p, data, &error)) << error;
  EXPECT_EQ(read_file_buffer(p), data);
}

#ifdef _WIN32
// A file that another program holds open without letting it be replaced: the write fails, and the
// old file and its folder are as they were.
TEST_F(AtomicFileTest, TargetHeldOpenKeepsTheOldFile) {
  auto p = dir / "held.qmv";
  auto old = pattern(100, 4);
  write_bytes(p, old);
  // Sharing only reads means that Windows refuses to replace or delete the file while this handle
  // is open.
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string error;
  bool ok = platform::write_file_atomic(p, pattern(200, 5), &error);
  // Closed before the checks, as TearDown could not delete the file while it is held.
  CloseHandle(h);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(read_bytes(p), old);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"held.qmv"});
}
#else
// A real short write: the file-size limit stops the temporary file part way, as a full disk would.
TEST_F(AtomicFileTest, FileSizeLimitKeepsTheOldFile) {
  auto p = dir / "big.qmv";
  auto old = pattern(2000, 11);
  write_bytes(p, old);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. When it is ignored, the write that crosses the limit
  // returns an error, which is the path tested here.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again without special rights. 4096
  // bytes lie well inside the 100000 to be written.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool ok = platform::write_file_atomic(p, pattern(100000, 2), &error);
  // Restored before any check, because the limit holds for every file the process writes. The
  // signal handler comes back second, so the default action never meets the small limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("write failed"), std::string::npos) << error;
  EXPECT_EQ(read_bytes(p), old);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"big.qmv"});
}

TEST_F(AtomicFileTest, ReplacementKeepsThePermissions) {
  auto p = dir / "shared.qmv";
  write_bytes(p, pattern(10, 1));
  // The new contents arrive in a different file that takes over the name, so the mode must be
  // carried across or it would fall back to the default for new files.
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(platform::write_file_atomic(p, pattern(20, 2), nullptr));
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permission bits to compare.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

}  // namespace
