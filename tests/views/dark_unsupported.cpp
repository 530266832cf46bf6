// Dark mode on a system without the entry points, as users under Wine get it: every operation keeps
// its thread checks and otherwise leaves the program light and untouched.
#ifdef _WIN32

#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "tests/views/dark_test_support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace dm = WinDarkMode;
using namespace dark_test;

// The tests of this program run in order: the first one sees the module before init().

TEST(DarkUnsupported, EveryOperationThrowsBeforeInit) {
  // A valid window of this thread, so the error from attach() can come from nothing but the
  // missing init().
  HWND dialog = create_dialog();
  EXPECT_EQ(logic_error_of([] { dm::set_theme(1); }), text_init_first);
  EXPECT_EQ(logic_error_of([&] { dm::attach(dialog); }), text_init_first);
  EXPECT_EQ(logic_error_of([] { dm::is_dark_mode_enabled(); }), text_init_first);
  EXPECT_EQ(logic_error_of([] { dm::get_palette(); }), text_init_first);
  DestroyWindow(dialog);
}

// Calls the real init() instead of handing in a table, so the null entries depend on what the
// system's uxtheme exports. The tests below rely on the initialised state this one leaves behind.
TEST(DarkUnsupported, InitFindsNoEntryPoints) {
  init_common_controls();
  dm::init({});
  EXPECT_EQ(dm::init_thread(), GetCurrentThreadId());
  EXPECT_FALSE(dm::is_supported());
  const dm::EntryPoints& ux = dm::entry_points();
  EXPECT_EQ(ux.apps_use_dark_mode, nullptr);
  EXPECT_EQ(ux.allow_dark_for_window, nullptr);
  EXPECT_EQ(ux.allow_dark_for_app, nullptr);
  EXPECT_EQ(ux.set_preferred_app_mode, nullptr);
  EXPECT_EQ(ux.flush_menu_themes, nullptr);
  EXPECT_EQ(ux.ordinal_137, nullptr);
  EXPECT_FALSE(dm::has_win_event_hook());
  // A second init from the same thread returns quietly.
  EXPECT_EQ(logic_error_of([] { dm::init({}); }), "(nothing thrown)");
}

TEST(DarkUnsupported, LightPaletteAndNoDarkAtAnyTheme) {
  const dm::Palette& p = dm::get_palette();
  EXPECT_EQ(p.background_color, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(p.text_color, 0x000000u);
  EXPECT_EQ(p.control_color, 0xFFFFFFu);
  EXPECT_EQ(p.highlight_color, 0xF3F3F3u);
  EXPECT_EQ(p.size_grip_color, 0xB4B4B4u);
  for (HBRUSH b : {p.background_brush, p.text_brush, p.inverted_text_brush, p.control_brush, p.edit_brush,
                   p.highlight_brush, p.hot_brush, p.disabled_text_brush}) {
    EXPECT_NE(b, nullptr);
  }
  // Copied by value because `p` is a reference: a palette rebuilt in the loop would change what
  // `p` shows, but not this handle.
  const HBRUSH background = p.background_brush;
  // Theme 1 is the telling case. The rule dark_applies() answers true for it even without support,
  // so staying light has to come from the module itself. The sequence ends on 1, so the next test
  // attaches after a request for dark.
  for (int theme : {1, 2, 0, 1}) {
    dm::set_theme(theme);
    EXPECT_FALSE(dm::is_dark_mode_enabled()) << theme;
  }
  // Nothing was stored or rebuilt.
  EXPECT_EQ(p.background_brush, background);
  EXPECT_EQ(p.background_color, GetSysColor(COLOR_BTNFACE));
}

TEST(DarkUnsupported, AttachOfARealDialogChangesNothing) {
  HWND dialog = create_dialog();
  HWND list = child(dialog, L"ListBox", WS_BORDER | LBS_NOTIFY);
  HWND tabs = child(dialog, WC_TABCONTROLW, 0, 10, 120, 200, 60);
  // Read back from the control instead of taken from the creation flags, since a window class may
  // adjust its style while it is created.
  const LONG_PTR list_style = GetWindowLongPtrW(list, GWL_STYLE);
  const LONG_PTR tab_style = GetWindowLongPtrW(tabs, GWL_STYLE);

  dm::attach(dialog, {});
  // Asks for the ctlcolor variant as well, so the checks below cover the subclass procedures of
  // both kinds of attach.
  dm::attach(dialog, {.ctlcolor = true});
  EXPECT_FALSE(dm::is_attached(dialog));
  EXPECT_EQ(dm::attached_count(), 0u);
  EXPECT_FALSE(has_subclass(dialog, dm::window_subclass_proc));
  EXPECT_FALSE(has_subclass(dialog, dm::ctlcolor_subclass_proc));
  EXPECT_FALSE(has_subclass(list, dm::list_box_subclass_proc));
  EXPECT_EQ(GetPropW(dialog, L"UseImmersiveDarkModeColors"), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE), list_style);
  EXPECT_EQ(GetWindowLongPtrW(tabs, GWL_STYLE), tab_style);
  EXPECT_EQ(dm::live_cells(), 0u);
  DestroyWindow(dialog);
}

// Covers two separate refusals: a call from the wrong thread, and a call from the right thread
// with a window it does not own. The texts differ, so each case shows which check answered.
TEST(DarkUnsupported, OtherThreadsAndForeignWindowsAreRefused) {
  HWND dialog = create_dialog();
  on_worker([&] {
    EXPECT_EQ(logic_error_of([] { dm::init({}); }), text_wrong_thread);
    EXPECT_EQ(logic_error_of([] { dm::set_theme(0); }), text_wrong_thread);
    EXPECT_EQ(logic_error_of([&] { dm::attach(dialog); }), text_wrong_thread);
    EXPECT_EQ(logic_error_of([] { dm::is_dark_mode_enabled(); }), text_wrong_thread);
    EXPECT_EQ(logic_error_of([] { dm::get_palette(); }), text_wrong_thread);
  });
  // The worker's call to init did not take the module over.
  EXPECT_EQ(dm::init_thread(), GetCurrentThreadId());

  // A window of another thread of this process.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // `ready` tells this thread that `foreign` is filled in. `done` holds the worker back until
  // attach() has been tried, because a window is destroyed when its thread ends.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND foreign = nullptr;
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        // A lambda with captures does not convert to a thread procedure, so the arguments travel
        // in a heap tuple that the worker owns and deletes.
        auto* args = static_cast<std::tuple<HWND*, HANDLE, HANDLE>*>(p);
        *std::get<0>(*args) = create_dialog();
        SetEvent(std::get<1>(*args));
        WaitForSingleObject(std::get<2>(*args), INFINITE);
        // Has to happen on the worker: DestroyWindow fails for a window that another thread
        // created.
        DestroyWindow(*std::get<0>(*args));
        delete args;
        return 0;
      },
      new std::tuple<HWND*, HANDLE, HANDLE>(&foreign, ready, done), 0, nullptr);
  ASSERT_NE(worker, nullptr);
  // The write to `foreign` comes before SetEvent, so the handle may be read once this wait
  // succeeds. The time limit turns a stuck worker into a test failure instead of a hang.
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  // The caller is the right thread and the window exists; its owner thread alone makes it
  // unacceptable.
  EXPECT_EQ(logic_error_of([&] { dm::attach(foreign); }), text_bad_window);
  SetEvent(done);
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  CloseHandle(ready);
  CloseHandle(done);

  // Handles that are no window.
  EXPECT_EQ(logic_error_of([] { dm::attach(nullptr); }), text_bad_window);
  // Destroyed first so that the last call passes a handle that is not null but no longer names a
  // window, a case a plain null check would miss.
  DestroyWindow(dialog);
  EXPECT_EQ(logic_error_of([&] { dm::attach(dialog); }), text_bad_window);
}

#else

#include <gtest/gtest.h>

// Gives the program one test to report on other platforms, so the run shows a skip instead of no
// tests.
TEST(DarkUnsupported, WindowsOnly) {
  GTEST_SKIP() << "dark mode exists on Windows only";
}

#endif
