// The per-user data folder: found through LOCALAPPDATA, kept, and recreated when it goes missing.
#include "platform/app_data.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_paths.h"

TEST(PlatformAppData, FolderBelowLocalAppDataIsCreatedOnEveryCall) {
  // A non-ASCII parent: the path must survive the round trip through the environment.
  auto parent = test_paths::scratch_dir("appdata") / std::filesystem::path(u8"Benutzer \u00e4");
  std::filesystem::create_directories(parent);
#ifdef _WIN32
  ASSERT_EQ(_wputenv_s(L"LOCALAPPDATA", parent.c_str()), 0);
#else
  ASSERT_EQ(setenv("LOCALAPPDATA", parent.c_str(), 1), 0);
#endif
  auto dir = platform::get_app_data_directory();
  EXPECT_EQ(dir, parent / "quillondesk");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove(dir);
  EXPECT_EQ(platform::get_app_data_directory(), dir);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove_all(parent.parent_path());
}
