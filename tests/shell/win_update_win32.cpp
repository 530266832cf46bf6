// The update check on Windows: the real request without a network fails cleanly, a manual check then
// reports the error, and the changelog opens in the program's text dialog on the GUI thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "config/config.h"
#include "frontend/dispatcher.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/update_checker.h"
#include "frontend/views/dark_mode.h"
#include "frontend/views/edit_text_dialog.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/shell/support/watchdog.h"
#include "tests/shell/support/win_windows.h"

namespace {

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_dispatcher_message) {
    if (g_main_ctx.dispatcher) g_main_ctx.dispatcher->execute(lparam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs `fn` on a worker, as the executor does, while this (the GUI) thread handles messages.
void on_worker(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  while (!done) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.join();
}

class WinUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Main::set_gui_thread();
    WinDarkMode::init();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &main_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonUpdateTestMain";
    RegisterClassW(&wc);
    g_main_ctx.hwnd = CreateWindowExW(0, wc.lpszClassName, L"Update test", WS_OVERLAPPEDWINDOW, 80, 80, 640,
                                      480, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(g_main_ctx.hwnd, SW_SHOW);
    g_main_ctx.dispatcher = std::make_shared<Dispatcher>(g_main_ctx.hwnd);
  }
  static void TearDownTestSuite() {
    g_main_ctx.dispatcher.reset();
    DestroyWindow(g_main_ctx.hwnd);
    g_main_ctx.hwnd = nullptr;
  }
  void SetUp() override { g_config.toast_mode = 1; }
  void TearDown() override { g_config.toast_mode = 0; }

  shell_test::Watchdog dog{"update check"};
  shell_test::LogCapture log;
  shell_test::PresenterRecorder rec;
};

// Offline is not a fault of the program: the request says there is no connection, as information,
// and only the user's own check shows it, saying so.
TEST_F(WinUpdate, TheRealRequestWithoutANetworkSaysThereIsNoConnection) {
  UpdateChecker::Reply reply{"unset"};
  on_worker([&] { reply = UpdateChecker::fetch_latest_release(); });
  EXPECT_EQ(reply.body, "");
  EXPECT_TRUE(reply.no_connection);
  std::vector<std::string> errors, infos;
  for (const auto& l : log.sink().lines()) {
    if (l.level >= spdlog::level::warn) errors.push_back(l.text);
    if (l.level == spdlog::level::info && l.text.rfind("[UpdateChecker] No connection to api.github.com", 0) == 0)
      infos.push_back(l.text);
  }
  EXPECT_EQ(errors, std::vector<std::string>{}) << "warning or error lines of an offline check";
  EXPECT_EQ(infos.size(), 1u);

  log.sink().clear();
  on_worker([] { UpdateChecker::check(true); });
  EXPECT_TRUE(log.sink().contains(spdlog::level::info,
                                  "Toast: title=No Connection; content=There is no connection to the update server. "
                                  "Check the network connection and try again.; subtitle=; tone=1; ttl=5000"));
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"There is no connection to the update server. Check the "
                                                       "network connection and try again."}));
  on_worker([] { UpdateChecker::check(false); });  // automatic: the information line only
  EXPECT_EQ(rec.statusbar().size(), 1u);
}

TEST_F(WinUpdate, TheChangelogOpensReadOnlyOnTheGuiThread) {
  UpdateChecker::Actions a;
  a.fetch = [] { return UpdateChecker::Reply(R"({"tag_name": "9.9.9", "body": "Faster frames. Fewer bugs."})"); };
  const UpdateChecker::Actions previous = UpdateChecker::set_actions(a);
  std::atomic<int> asked{0};
  rec.script([&](const shell_test::AskedQuestion&) {
    return FrontendService::Answer{++asked == 1 ? 1 : 3, false};
  });

  // The dialog's modal loop runs inside this thread's pumping; another thread reads and closes it.
  std::wstring shown_text;
  bool readonly = false;
  std::thread closer([&] {
    HWND dialog = shell_test::wait_for_window(L"Changelog");
    if (!dialog) return;
    HWND edit = GetDlgItem(dialog, EditTextDialog::edit_id);
    wchar_t text[256] = {};
    GetWindowTextW(edit, text, 256);
    shown_text = text;
    readonly = (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) != 0;
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), g_main_ctx.hwnd);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  on_worker([] { UpdateChecker::check(true); });
  closer.join();
  UpdateChecker::set_actions(previous);
  EXPECT_EQ(shown_text, L"Faster frames. Fewer bugs.");
  EXPECT_TRUE(readonly);
  EXPECT_EQ(asked.load(), 2);
}

}  // namespace
