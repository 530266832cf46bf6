#include "tests/support/test_paths.h"

#include <mutex>
#include <random>
#include <vector>

namespace test_paths {
namespace {

// Scratch folders are removed when the test program ends normally; thousands of runs left behind
// filled the temporary folder of the machine that runs the tests.
struct ScratchFolders {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
  ~ScratchFolders() {
    std::error_code ec;
    for (const auto& p : paths) std::filesystem::remove_all(p, ec);
  }
};

ScratchFolders& scratch_folders() {
  static ScratchFolders folders;
  return folders;
}

}  // namespace

std::filesystem::path data_dir() { return std::filesystem::path(QUILLON_TEST_DATA); }

std::filesystem::path source_dir() { return std::filesystem::path(QUILLON_TEST_SOURCE); }

std::filesystem::path scratch_dir(const std::string& name) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("quillon-test-" + name + "-" + std::to_string(rd()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto& folders = scratch_folders();
  std::lock_guard lock(folders.mutex);
  folders.paths.push_back(dir);
  return dir;
}

}  // namespace test_paths
