// Replacing a user file atomically: the old content survives every failure.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  return out;
}

}  // namespace

TEST(PlatformAtomicFile, CreatesAndReplacesWithExactBytes) {
  auto dir = test_paths::scratch_dir("atomic");
  auto p = dir / "file.bin";
  std::string first("a\r\nb\0c", 6);
  std::string err;
  ASSERT_TRUE(platform::write_file_atomic(p, first, &err)) << err;
  EXPECT_EQ(read_bytes(p), first);

  std::vector<std::uint8_t> big(3 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(platform::write_file_atomic(p, big, &err)) << err;
  EXPECT_EQ(read_bytes(p), std::string(big.begin(), big.end()));

  ASSERT_TRUE(platform::write_file_atomic(p, std::string_view(), &err)) << err;
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(entries(dir), std::vector<fs::path>{"file.bin"});  // no temporary file left behind
  fs::remove_all(dir);
}

TEST(PlatformAtomicFile, FailuresAreReportedAndLeaveTheOldFile) {
  auto dir = test_paths::scratch_dir("atomic");
  std::string err;
  EXPECT_FALSE(platform::write_file_atomic(dir / "missing" / "f", "x", &err));
  EXPECT_FALSE(err.empty());

  // The target is a folder with content: the replace must fail and the folder stay as it was.
  fs::create_directory(dir / "target");
  std::ofstream(dir / "target" / "inner") << "keep";
  err.clear();
  EXPECT_FALSE(platform::write_file_atomic(dir / "target", "new", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(read_bytes(dir / "target" / "inner"), "keep");
  EXPECT_EQ(entries(dir), std::vector<fs::path>{"target"});
  EXPECT_FALSE(platform::write_file_atomic(dir / "target", "new"));  // the error text is optional
  fs::remove_all(dir);
}
