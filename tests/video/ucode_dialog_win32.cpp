// Dialog 12501 opened for real under Wine: owned by the host's main window (on a thread of its own, as
// the GUI thread is) and in front, its texts and list, the close and Escape paths refused, and the
// chosen family returned by OK, directly and through the microcode detection.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "plugins/video/gbi.h"
#include "plugins/video/ucode_dialog.h"
#include "resources/video_resource.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/video_fixture.h"
#include "tests/views/support/view_host.h"

namespace {

using namespace video_test;
using view_host::Step;
namespace db = dlist_builder;

HWND g_dialog = nullptr;

BOOL CALLBACK find_chooser(HWND hwnd, LPARAM) {
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  if (IsWindowVisible(hwnd) && std::wstring(title) == L"Video Unknown Microcode") {
    g_dialog = hwnd;
    return FALSE;
  }
  return TRUE;
}

std::string narrow(const wchar_t* p) {
  std::string out;
  for (; *p; ++p) out += char(*p);
  return out;
}
std::string text_of(int id) {
  wchar_t buffer[512] = {};
  GetDlgItemTextW(g_dialog, id, buffer, 512);
  return narrow(buffer);
}
std::string item(int index) {
  wchar_t buffer[64] = {};
  SendDlgItemMessageW(g_dialog, IDC_VIDEO_UCODE_LIST, CB_GETLBTEXT, WPARAM(index), LPARAM(buffer));
  return narrow(buffer);
}

Step wait_for_dialog() {
  return [] {
    g_dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_chooser, 0);
    return g_dialog != nullptr;
  };
}
Step check(std::function<void()> body) {
  return [body] {
    body();
    return true;
  };
}
Step choose_and_ok(int index) {
  return [index] {
    SendDlgItemMessageW(g_dialog, IDC_VIDEO_UCODE_LIST, CB_SETCURSEL, WPARAM(index), 0);
    PostMessageW(GetDlgItem(g_dialog, IDOK), BM_CLICK, 0, 0);
    return true;
  };
}

// A visible top-level window on a thread of its own that keeps its messages flowing, as the main
// window on the GUI thread.
class OwnerWindow {
 public:
  OwnerWindow() {
    thread_ = std::thread([this] {
      HWND w = CreateWindowExW(0, L"STATIC", L"Main of the tests", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                               400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      thread_id_ = GetCurrentThreadId();
      window_ = w;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(w);
    });
    while (!window_) std::this_thread::yield();
  }
  ~OwnerWindow() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }

 private:
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> thread_id_{0};
};

class UcodeDialog : public VideoTest {
 protected:
  void SetUp() override {
    view_host::init();
    VideoTest::SetUp();
    gbi_init();
  }
  void TearDown() override {
    gbi_init();
    VideoTest::TearDown();
  }
  template <class F>
  bool drive(std::vector<Step> steps, F call) {
    view_host::Driver driver(std::move(steps));
    driver.start();
    call();
    return driver.finish();
  }
};

TEST_F(UcodeDialog, ShowsTheMicrocodeAndReturnsTheChoice) {
  ucode_crc = 0x0BADF00D;
  std::snprintf(ucode_text, sizeof ucode_text, "RSP Gfx of the tests");
  OwnerWindow main;
  SetForegroundWindow(main.window());
  fvh::services()->main_window = reinterpret_cast<uintptr_t>(main.window());
  HWND owner = main.window();
  int result = -2;
  bool in_front = false;
  // The foreground is the whole desktop's: another program's window may hold it for a moment. After
  // ten seconds the steps go on (the test fails), so that OK still ends the dialog.
  const ULONGLONG give_up = GetTickCount64() + 10'000;
  const Step wait_in_front = [&in_front, give_up] {
    in_front = GetForegroundWindow() == g_dialog;
    return in_front || GetTickCount64() > give_up;
  };
  const bool driven =
      drive({wait_for_dialog(), wait_in_front, check([owner] {
               EXPECT_EQ(GetWindow(g_dialog, GW_OWNER), owner);
               EXPECT_EQ(GetDlgCtrlID(GetDlgItem(g_dialog, IDC_VIDEO_UCODE_INFO)), IDC_VIDEO_UCODE_INFO);
               EXPECT_EQ(text_of(IDC_VIDEO_UCODE_INFO),
                         "Microcode CRC:\t\t0x0badf00d\r\nMicrocode Data CRC:\t0x00000000\r\nMicrocode "
                         "Text:\t\tRSP Gfx of "
                         "the tests");
               EXPECT_EQ(SendDlgItemMessageW(g_dialog, IDC_VIDEO_UCODE_LIST, CB_GETCOUNT, 0, 0), 11);
               EXPECT_EQ(item(0), "Fast3D");
               EXPECT_EQ(item(8), "Perfect Dark");
               EXPECT_EQ(item(10), "Waverace US");
               EXPECT_EQ(SendDlgItemMessageW(g_dialog, IDC_VIDEO_UCODE_LIST, CB_GETCURSEL, 0, 0), 0);
               EXPECT_EQ(text_of(IDOK), "OK");
               EXPECT_TRUE(GetMenuState(GetSystemMenu(g_dialog, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
               // Neither closing nor Escape ends it.
               SendMessageW(g_dialog, WM_CLOSE, 0, 0);
               SendMessageW(g_dialog, WM_COMMAND, IDCANCEL, 0);
               EXPECT_TRUE(IsWindow(g_dialog));
             }),
             choose_and_ok(7)},
            [&] { result = ucode_dialog_run(); });
  fvh::services()->main_window = 0;
  EXPECT_TRUE(driven);
  EXPECT_TRUE(in_front) << "waited for the dialog to be the foreground window";
  EXPECT_EQ(result, 7);
}

TEST_F(UcodeDialog, DetectionAsksTheDialog) {
  db::write_microcode("RSP Gfx ucode X3DEX of the tests", 21);
  const MicrocodeRecord* record = nullptr;
  const bool driven = drive(
      {wait_for_dialog(), check([] {
         EXPECT_NE(text_of(IDC_VIDEO_UCODE_INFO).find("RSP Gfx ucode X3DEX of the tests"), std::string::npos);
       }),
       choose_and_ok(UCODE_DKR)},
      [&] { record = gbi_detect_microcode(db::kText, db::kData, 0x800); });
  EXPECT_TRUE(driven);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->type, uint32_t(UCODE_DKR));
}

}  // namespace
