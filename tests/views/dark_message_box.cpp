// System message boxes of the GUI thread follow the dark theme (fake entry points make dark mode
// supported under Wine): a box opened from a GUI-thread timer is recognised and painted with the
// palette; the program's own dialogs and boxes of other threads are left alone.
#ifdef _WIN32

#include "frontend/views/dark_mode.h"
#include "frontend/views/dark_mode_internal.h"
#include "tests/views/dark_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

namespace dm = WinDarkMode;
namespace dd = WinDarkMode;
using namespace dark_test;

namespace {

// The create and show events the system raised, seen by a hook of the test's own.
std::set<std::pair<HWND, DWORD>> g_events;

void CALLBACK record_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (object == OBJID_WINDOW && child == CHILDID_SELF) {
    g_events.emplace(window, event);
  }
}

bool raised_for(HWND window) {
  return g_events.contains({window, EVENT_OBJECT_CREATE}) || g_events.contains({window, EVENT_OBJECT_SHOW});
}

void send_event(HWND window, DWORD event = EVENT_OBJECT_SHOW) {
  dd::win_event_proc(nullptr, event, window, OBJID_WINDOW, CHILDID_SELF, GetCurrentThreadId(), 0);
}

class DarkMessageBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    init_common_controls();
    dd::init_with_entry_points({}, fake_entry_points(), 19045);
    SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, record_event, GetCurrentProcessId(),
                    GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
  }
  void SetUp() override {
    g_fake.apps_dark = true;
    dm::set_theme(1);
  }
};

TEST_F(DarkMessageBox, BoxFromAGuiThreadTimerIsThemedAndPainted) {
  ASSERT_TRUE(dd::has_win_event_hook());
  BoxRun run{L"Dark box", [](HWND box) {
               if (!raised_for(box)) {
                 // This Wine raised no event for the box: recognise the one found from the timer.
                 std::printf("no create or show event for the message box; recognising it directly\n");
                 EXPECT_FALSE(dd::is_attached(box));
                 send_event(box);
               }
               EXPECT_TRUE(dd::is_attached(box));
               EXPECT_TRUE(has_subclass(box, dd::message_box_subclass_proc));
               EXPECT_TRUE(has_subclass(box, dd::ctlcolor_subclass_proc));
               EXPECT_EQ(allowed_count(box), 1);

               // A second event leaves it as it is.
               send_event(box, EVENT_OBJECT_CREATE);
               EXPECT_EQ(allowed_count(box), 1);

               // Background and button strip through WM_PRINTCLIENT.
               RECT client{};
               GetClientRect(box, &client);
               Canvas canvas(client.right, client.bottom);
               SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc), PRF_CLIENT);
               EXPECT_EQ(canvas.at(2, 2), 0x383838u);
               EXPECT_EQ(canvas.at(2, client.bottom - 2), 0x505050u);
               HWND ok = GetDlgItem(box, IDOK);
               ASSERT_NE(ok, nullptr);
               RECT button{};
               GetWindowRect(ok, &button);
               MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&button), 2);
               // The strip reaches as far above the buttons as their bottom is above the client's.
               const int strip_top = button.top - (client.bottom - button.bottom);
               EXPECT_EQ(canvas.at(2, strip_top), 0x505050u);
               EXPECT_EQ(canvas.at(2, strip_top - 2), 0x383838u);

               HDC dc = GetDC(box);
               const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
                   box, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ok)));
               EXPECT_EQ(brush, dm::get_palette().highlight_brush);
               EXPECT_EQ(GetBkColor(dc), 0x505050u);
               ReleaseDC(box, dc);
             }};
  run_box(run);
  pump();
  EXPECT_EQ(dd::attached_count(), 0u) << "the closed box left the table";
}

TEST_F(DarkMessageBox, BoxOpenedWhileLightStaysInTheSystemLook) {
  dm::set_theme(0);
  BoxRun run{L"Light box", [](HWND box) {
               send_event(box);
               EXPECT_FALSE(dd::is_attached(box));
               EXPECT_FALSE(has_subclass(box, dd::message_box_subclass_proc));
             }};
  run_box(run);
}

TEST_F(DarkMessageBox, OwnDialogsAndOtherThreadsBoxesAreNotTouched) {
  // The program's own "#32770": its dialog procedure lies outside user32.
  HWND own = create_dialog();
  ShowWindow(own, SW_SHOWNOACTIVATE);
  pump();
  send_event(own);
  EXPECT_FALSE(dd::is_attached(own));
  EXPECT_FALSE(has_subclass(own, dd::message_box_subclass_proc));
  DestroyWindow(own);

  // A box of a worker thread.
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        MessageBoxW(nullptr, L"From a worker.", L"Worker box", MB_OK);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  HWND box = nullptr;
  for (int i = 0; i < 1200 && box == nullptr; ++i) {
    Sleep(50);
    pump();
    box = FindWindowW(L"#32770", L"Worker box");
  }
  ASSERT_NE(box, nullptr);
  pump();
  send_event(box);
  EXPECT_FALSE(dd::is_attached(box));
  EXPECT_FALSE(has_subclass(box, dd::message_box_subclass_proc));
  EXPECT_EQ(allowed_count(box), 0);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(WaitForSingleObject(worker, 120000), WAIT_OBJECT_0);
  CloseHandle(worker);

  // Events that are not about a window itself are ignored.
  HWND other = create_dialog();
  dd::win_event_proc(nullptr, EVENT_OBJECT_SHOW, other, OBJID_CLIENT, CHILDID_SELF, 0, 0);
  dd::win_event_proc(nullptr, EVENT_OBJECT_DESTROY, other, OBJID_WINDOW, CHILDID_SELF, 0, 0);
  dd::win_event_proc(nullptr, EVENT_OBJECT_SHOW, nullptr, OBJID_WINDOW, CHILDID_SELF, 0, 0);
  EXPECT_FALSE(dd::is_attached(other));
  DestroyWindow(other);
}

TEST_F(DarkMessageBox, PaintingWithoutPushButtonsLeavesNoStrip) {
  HWND d = create_dialog();
  // Only visible children count, and a child of a hidden dialog is not visible.
  SetWindowPos(d, nullptr, 0, 0, 300, 160, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  HWND check = child(d, L"Button", BS_AUTOCHECKBOX, 10, 100, 100, 20, 0, L"Not a push button");
  RECT client{};
  GetClientRect(d, &client);
  {
    Canvas canvas(client.right, client.bottom);
    dd::paint_message_box(d, canvas.dc, false);
    EXPECT_EQ(canvas.at(2, 2), 0x383838u);
    EXPECT_EQ(canvas.at(2, client.bottom - 1), 0x383838u);
  }
  // A push button makes the strip; with the children excluded, the button's own area is not painted.
  HWND push = child(d, L"Button", BS_DEFPUSHBUTTON, 200, client.bottom - 34, 80, 24, 0, L"OK");
  {
    Canvas canvas(client.right, client.bottom);
    dd::paint_message_box(d, canvas.dc, true);
    EXPECT_EQ(canvas.at(2, client.bottom - 1), 0x505050u);
    EXPECT_EQ(canvas.at(2, client.bottom - 44), 0x505050u);
    EXPECT_EQ(canvas.at(2, client.bottom - 46), 0x383838u);
    EXPECT_EQ(canvas.at(240, client.bottom - 20), 0xFFFFFFu) << "a child's area was painted";
    EXPECT_EQ(canvas.at(20, 110), 0xFFFFFFu) << "a child's area was painted";
  }
  DestroyWindow(d);
  (void)check;
  (void)push;
}

}  // namespace

#else

#include <gtest/gtest.h>

TEST(DarkMessageBox, WindowsOnly) {
  GTEST_SKIP() << "dark mode exists on Windows only";
}

#endif
