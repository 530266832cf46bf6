// The data folders: the configured folder strings joined to the executable's folder.
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_store.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

// The native text is compared, not just the path, so a dot, a doubled separator or a lost trailing
// separator counts as a difference.
TEST(ConfigFolders, JoinRules) {
#ifdef _WIN32
  const fs::path base = L"C:\\app";
  struct Case {
    const char* folder;
    const wchar_t* expect;
  };
  const Case cases[] = {
      {".\\roms\\", L"C:\\app\\.\\roms\\"},  // relative: appended as written
      {".\\plugin\\", L"C:\\app\\.\\plugin\\"},
      {"D:\\data\\saves", L"D:\\data\\saves"},        // absolute: replaces the base
      {"\\shared\\saves\\", L"C:\\shared\\saves\\"},  // rooted without a drive: keeps the drive only
      {"", L"C:\\app\\"},
      {"Sp\xC3\xA4ter\\", L"C:\\app\\Sp\u00e4ter\\"},  // UTF-8 text
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfigStore::join_folder(base, c.folder).native(), c.expect) << c.folder;
#else
  const fs::path base = "/opt/app";
  struct Case {
    const char* folder;
    const char* expect;
  };
  // Backslashes become slashes here, so default folders such as ".\\roms\\" work on this platform
  // too. The conversion comes before the join: "\\data\\saves" turns into an absolute path and
  // replaces the base. An empty folder gives the base with a trailing separator.
  const Case cases[] = {
      {".\\roms\\", "/opt/app/./roms/"},
      {".\\plugin\\", "/opt/app/./plugin/"},
      {"/data/saves", "/data/saves"},
      {"\\data\\saves", "/data/saves"},
      {"", "/opt/app/"},
      {"Sp\xC3\xA4ter/", "/opt/app/Sp\xC3\xA4ter/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConfigStore::join_folder(base, c.folder).native(), c.expect) << c.folder;
#endif
}

// The getters read g_config at each call, so a changed folder takes effect without a reload. The
// logs folder and the legacy ini path are checked against fixed names under the executable's
// folder.
TEST(ConfigFolders, GettersFollowTheLiveRecord) {
  g_config = Config();
  fs::path exe = ConfigStore::get_exe_directory();
  EXPECT_EQ(exe, platform::exe_dir());
  EXPECT_EQ(ConfigStore::get_plugins_directory(), ConfigStore::join_folder(exe, ".\\plugin\\"));
  EXPECT_EQ(ConfigStore::get_logs_directory(), exe / "logs");
  g_config.screenshots_directory = "shots";
  EXPECT_EQ(ConfigStore::get_screenshots_directory(), exe / "shots");
  g_config.saves_directory = "other";
  EXPECT_EQ(ConfigStore::get_saves_directory(), exe / "other");
  EXPECT_EQ(ConfigStore::get_legacy_ini_path(), exe / "config.ini");
  // There is no fixture to reset the global record, so the test does it for those that follow.
  g_config = Config();
}
