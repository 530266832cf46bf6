// The real task dialog and message box of the dialog service, answered by a second thread.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "frontend/frontend_service.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/win_windows.h"

namespace {

using shell_test::child_texts;
using shell_test::has_text;
using shell_test::wait_for_window;

class WinDialogs : public ::testing::Test {
 protected:
  void SetUp() override { g_config.silent_mode = 0; }
  shell_test::LogCapture log;
};

TEST_F(WinDialogs, ATickedSecondButtonIsReturnedAndRemembered) {
  std::vector<std::wstring> texts;
  std::thread clicker([&] {
    HWND d = wait_for_window(L"Pick one");
    ASSERT_NE(d, nullptr);
    texts = child_texts(d);
    SendMessageW(d, TDM_CLICK_VERIFICATION, TRUE, FALSE);
    SendMessageW(d, TDM_CLICK_BUTTON, 1, 0);
  });
  const std::vector<std::string> choices = {"One", "Two", "Three"};
  const int64_t a = FrontendService::show_multiple_choice_dialog(
      "VIEW_DLG_LAG_EXCEEDED", choices, "Choose a number", "Pick one", CoreMessageTone::Warning);
  clicker.join();
  EXPECT_EQ(a, 1);
  for (const wchar_t* t : {L"One", L"Two", L"Three", L"Don't show again", L"Choose a number"})
    EXPECT_TRUE(has_text(texts, t)) << std::string(t, t + wcslen(t));
  EXPECT_TRUE(log.sink().contains(spdlog::level::trace,
                                  "[FrontendService] show_multiple_choice_dialog: 'Choose a number', manual "
                                  "answer: Two, dont show again: true"));

  // Remembered: no window this time. A watcher answers a window that should not come.
  std::atomic<bool> stop{false}, appeared{false};
  std::thread watcher([&] {
    while (!stop) {
      if (HWND d = wait_for_window(L"Pick one", std::chrono::milliseconds(100))) {
        appeared = true;
        SendMessageW(d, TDM_CLICK_BUTTON, 0, 0);
      }
    }
  });
  EXPECT_EQ(FrontendService::show_multiple_choice_dialog("VIEW_DLG_LAG_EXCEEDED", choices, "Choose a number",
                                                         "Pick one"),
            1);
  stop = true;
  watcher.join();
  EXPECT_FALSE(appeared);
}

TEST_F(WinDialogs, InformationQuestionsHaveNoCheckboxAndADefaultTitle) {
  std::vector<std::wstring> texts;
  std::thread clicker([&] {
    HWND d = wait_for_window(L"Information");
    ASSERT_NE(d, nullptr);
    texts = child_texts(d);
    SendMessageW(d, TDM_CLICK_BUTTON, 0, 0);
  });
  const int64_t a = FrontendService::show_multiple_choice_dialog(
      "VIEW_DLG_ABOUT", {"OK", "Website"}, "About text", std::nullopt, CoreMessageTone::Info);
  clicker.join();
  EXPECT_EQ(a, 0);
  EXPECT_TRUE(has_text(texts, L"Website"));
  EXPECT_FALSE(has_text(texts, L"Don't show again"));
}

// Escape and the close box both reach the window as IDCANCEL. The About box and the RAM start's
// question close with it, answering their last choice ("OK", "Close"); a question that waits for a
// choice ignores it and is still there to be answered.
TEST_F(WinDialogs, OnlyTheInformationWindowsCloseWithEscapeAndGiveTheirLastChoice) {
  struct Case {
    const char* id;
    std::vector<std::string> choices;
    int64_t answer;  // after IDCANCEL, then a click on the first choice when the window is still there
  };
  const Case cases[] = {
      {"VIEW_DLG_ABOUT", {"Website", "OK"}, 1},
      {"VIEW_DLG_RAMSTART", {"Copy STROOP config line", "Close"}, 1},
      {"VIEW_DLG_CLOSE_ROM_WARNING", {"Yes", "No"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::thread closer([] {
      HWND d = wait_for_window(L"Escapable");
      ASSERT_NE(d, nullptr) << "waited for the question's window";
      SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
      // A window that took the cancel goes within moments; one that waits for a choice gets its click
      // after two seconds (a click before the window has gone would replace the cancel's answer).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (IsWindow(d) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (IsWindow(d)) SendMessageW(d, TDM_CLICK_BUTTON, 0, 0);
    });
    const int64_t a =
        FrontendService::show_multiple_choice_dialog(c.id, c.choices, "Text", "Escapable", CoreMessageTone::Info);
    closer.join();
    EXPECT_EQ(a, c.answer);
  }
}

TEST_F(WinDialogs, AskDialogsAndDetails) {
  std::vector<std::wstring> texts;
  std::thread clicker([&] {
    HWND d = wait_for_window(L"With details");
    ASSERT_NE(d, nullptr);
    texts = child_texts(d);
    SendMessageW(d, TDM_CLICK_BUTTON, 0, 0);
  });
  EXPECT_TRUE(FrontendService::show_ask_dialog("VIEW_DLG_HOTKEY_CONFLICT", "Replace?", "With details", true));
  clicker.join();
  EXPECT_TRUE(has_text(texts, L"Yes"));
  EXPECT_TRUE(has_text(texts, L"No"));
  EXPECT_TRUE(has_text(texts, L"Don't show again"));

  texts.clear();
  std::thread clicker2([&] {
    HWND d = wait_for_window(L"Details");
    ASSERT_NE(d, nullptr);
    texts = child_texts(d);
    SendMessageW(d, TDM_CLICK_BUTTON, 0, 0);
  });
  FrontendService::show_multiple_choice_dialog("VIEW_DLG_UPDATE_DIALOG", {"Later"}, "An update", "Details",
                                               CoreMessageTone::Info, nullptr, "What changed");
  clicker2.join();
  EXPECT_TRUE(has_text(texts, L"Show details"));
}

TEST_F(WinDialogs, AMessageBoxShowsTheTextAndTitle) {
  std::vector<std::wstring> texts;
  std::thread clicker([&] {
    HWND d = wait_for_window(L"Box title");
    ASSERT_NE(d, nullptr);
    texts = child_texts(d);
    PostMessageW(d, WM_COMMAND, IDOK, 0);
  });
  FrontendService::show_dialog("Hello box", "Box title", CoreMessageTone::Error);
  clicker.join();
  EXPECT_TRUE(has_text(texts, L"Hello box"));
  EXPECT_TRUE(log.sink().contains(spdlog::level::err, "[FrontendService] Hello box"));
}

}  // namespace
