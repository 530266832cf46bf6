// With `theme_message_boxes` false no WinEvent hook exists, and the system's message boxes keep
// their own look even while dark applies.
#ifdef _WIN32

#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "tests/views/dark_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace dm = WinDarkMode;
namespace dd = WinDarkMode;
using namespace dark_test;

namespace {}  // namespace

TEST(DarkNoBoxHook, MessageBoxesKeepTheSystemLook) {
  init_common_controls();
  dd::init_with_entry_points({.theme_message_boxes = false}, fake_entry_points(), 19045);
  EXPECT_TRUE(dd::is_supported());
  EXPECT_FALSE(dd::has_win_event_hook());
  dm::set_theme(1);
  ASSERT_TRUE(dm::is_dark_mode_enabled());
  BoxRun run{L"Plain box", [](HWND box) {
               // Even handed the event directly, the box is left alone.
               dd::win_event_proc(nullptr, EVENT_OBJECT_SHOW, box, OBJID_WINDOW, CHILDID_SELF,
                                  GetCurrentThreadId(), 0);
               EXPECT_FALSE(dd::is_attached(box));
               EXPECT_FALSE(has_subclass(box, dd::message_box_subclass_proc));
               EXPECT_EQ(allowed_count(box), 0);
             }};
  run_box(run);
  // Windows the program attaches itself are still themed.
  HWND own = create_dialog();
  dm::attach(own, {});
  EXPECT_TRUE(dd::is_attached(own));
  DestroyWindow(own);
}

#else

#include <gtest/gtest.h>

TEST(DarkNoBoxHook, WindowsOnly) {
  GTEST_SKIP() << "dark mode exists on Windows only";
}

#endif
