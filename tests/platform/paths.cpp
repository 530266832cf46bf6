/*
 * Checks that platform::exe_dir names an existing folder holding the running test program, found
 * by its stem platform_paths.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

TEST(PlatformPaths, ExeDirHoldsThisTestProgram) {
  auto dir = platform::exe_dir();
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  bool found = false;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().stem() == "platform_paths") found = true;
  EXPECT_TRUE(found) << dir;
}
