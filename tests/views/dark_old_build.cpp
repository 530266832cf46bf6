// Before build 18362 ordinal 135 allows dark for the whole application instead of setting the
// preferred mode, and attached windows carry the "UseImmersiveDarkModeColors" property (up to build
// 18361 inclusive).
#ifdef _WIN32

#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "tests/views/dark_test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace dm = WinDarkMode;
using namespace dark_test;

namespace {

// The property's value, or nothing when the window has no such property (GetProp cannot tell a
// stored 0 from a missing one).
std::optional<INT_PTR> colour_property(HWND hwnd) {
  struct Search {
    bool found = false;
    HANDLE value = nullptr;
  } search;
  EnumPropsExW(
      hwnd,
      [](HWND, LPWSTR name, HANDLE data, ULONG_PTR param) -> BOOL {
        if ((reinterpret_cast<ULONG_PTR>(name) >> 16) != 0 &&
            lstrcmpW(name, L"UseImmersiveDarkModeColors") == 0) {
          auto* s = reinterpret_cast<Search*>(param);
          s->found = true;
          s->value = data;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) {
    return std::nullopt;
  }
  return reinterpret_cast<INT_PTR>(search.value);
}

}  // namespace

TEST(DarkOldBuild, AppWideAllowAndTheColourProperty) {
  init_common_controls();
  dm::init_with_entry_points({}, fake_entry_points(18361), 18361);
  ASSERT_TRUE(dm::is_supported());
  ASSERT_FALSE(g_fake.app_allowed.empty());
  EXPECT_TRUE(g_fake.app_allowed.back()) << "theme 2 with the system dark";
  EXPECT_TRUE(g_fake.preferred_modes.empty());

  dm::set_theme(1);
  EXPECT_TRUE(g_fake.app_allowed.back());
  HWND d = create_dialog();
  EXPECT_EQ(colour_property(d), std::nullopt);
  dm::attach(d, {});
  EXPECT_EQ(colour_property(d), 1);
  dm::set_theme(0);
  EXPECT_FALSE(g_fake.app_allowed.back());
  EXPECT_EQ(colour_property(d), 0);
  EXPECT_TRUE(g_fake.preferred_modes.empty());
  DestroyWindow(d);
}

#else

#include <gtest/gtest.h>

TEST(DarkOldBuild, WindowsOnly) {
  GTEST_SKIP() << "dark mode exists on Windows only";
}

#endif
