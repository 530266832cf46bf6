#include "tests/support/test_paths.h"

#include <cstdlib>
#include <random>

namespace test_paths {

std::filesystem::path data_dir() { return std::filesystem::path(QUILLON_TEST_DATA); }

std::filesystem::path source_dir() { return std::filesystem::path(QUILLON_TEST_SOURCE); }

std::filesystem::path scratch_dir(const std::string& name) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("quillon-test-" + name + "-" + std::to_string(rd()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace test_paths
