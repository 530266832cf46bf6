// Questions and message boxes through the presentation seam: silent mode, remembered answers, the
// fatal report of a missing answer, and many threads asking at once.
#include "frontend/frontend_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/fatal_error.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/presenter_recorder.h"

namespace {

using shell_test::PresenterRecorder;
using spdlog::level::trace;

// Every test starts outside silent mode with the stored answers a sanitised configuration holds.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_config.silent_mode = 0;
    g_config.silent_mode_dialog_choices.clear();
    for (const auto& [id, answer] : ConfigStore::get_default_dialog_choices())
      g_config.silent_mode_dialog_choices[id] = std::to_string(answer);
  }
  void TearDown() override { g_config.silent_mode = 0; }
  shell_test::LogCapture log;
  PresenterRecorder rec;
};

TEST_F(Dialogs, SilentModeAnswersFromTheConfigurationWithoutAWindow) {
  g_config.silent_mode = 1;
  rec.answer(1);
  EXPECT_TRUE(
      FrontendService::show_ask_dialog("VIEW_DLG_CLOSE_ROM_WARNING", "Stop the movie?", "Close ROM", true));
  EXPECT_TRUE(rec.questions().empty());
  EXPECT_TRUE(log.sink().contains(
      trace, "[FrontendService] show_multiple_choice_dialog: 'Stop the movie?', silent mode answer: 0"));

  // The stored answer is read at every call, as an index.
  g_config.silent_mode_dialog_choices["VIEW_DLG_CLOSE_ROM_WARNING"] = "1";
  EXPECT_FALSE(FrontendService::show_ask_dialog("VIEW_DLG_CLOSE_ROM_WARNING", "Stop the movie?"));
  g_config.silent_mode_dialog_choices["VIEW_DLG_UPDATE_DIALOG"] = "2";
  EXPECT_EQ(FrontendService::show_multiple_choice_dialog("VIEW_DLG_UPDATE_DIALOG", {"a", "b", "c", "d"},
                                                         "New version"),
            2);
  EXPECT_TRUE(rec.questions().empty());
}

TEST_F(Dialogs, ExemptQuestionsAreAskedInSilentModeToo) {
  g_config.silent_mode = 1;
  rec.answer(0);
  struct Case {
    const char* id;
    bool offers_checkbox;
  };
  for (const Case c : {Case{"VIEW_DLG_ABOUT", false}, Case{"VIEW_DLG_RAMSTART", false},
                       Case{"VIEW_DLG_CONFIRM_SETTINGS_DISCARD", true}}) {
    SCOPED_TRACE(c.id);
    rec.clear();
    EXPECT_EQ(FrontendService::show_multiple_choice_dialog(c.id, {"OK", "More"}, "text"), 0);
    ASSERT_EQ(rec.questions().size(), 1u);
    EXPECT_EQ(rec.questions()[0].offer_dont_show_again, c.offers_checkbox);
  }
}

TEST_F(Dialogs, DontShowAgainAnswersForTheRestOfTheRun) {
  rec.answer(1, true);
  const std::vector<std::string> choices = {"Keep", "Discard"};
  EXPECT_EQ(FrontendService::show_multiple_choice_dialog("VIEW_DLG_CONFIRM_SETTINGS_DISCARD", choices,
                                                         "Unsaved", "Settings", CoreMessageTone::Warning),
            1);
  EXPECT_TRUE(log.sink().contains(trace,
                                  "[FrontendService] show_multiple_choice_dialog: 'Unsaved', manual answer: "
                                  "Discard, dont show again: true"));
  rec.answer(0, false);
  EXPECT_EQ(
      FrontendService::show_multiple_choice_dialog("VIEW_DLG_CONFIRM_SETTINGS_DISCARD", choices, "Unsaved"),
      1);
  EXPECT_EQ(rec.questions().size(), 1u);
  EXPECT_TRUE(log.sink().contains(
      trace, "[FrontendService] show_multiple_choice_dialog: 'Unsaved', dont show again answer: 1"));
  // The answer lives in memory only.
  EXPECT_EQ(g_config.silent_mode_dialog_choices.count("VIEW_DLG_CONFIRM_SETTINGS_DISCARD"), 0u);
}

TEST_F(Dialogs, QuestionsWithoutCheckboxAreNeverRemembered) {
  rec.answer(0, true);  // a presenter that reports a tick anyway
  FrontendService::show_multiple_choice_dialog("VIEW_DLG_ABOUT", {"OK", "Site"}, "About");
  FrontendService::show_multiple_choice_dialog("VIEW_DLG_ABOUT", {"OK", "Site"}, "About");
  EXPECT_EQ(rec.questions().size(), 2u);
  // The first choice is logged by its text.
  EXPECT_TRUE(log.sink().contains(
      trace,
      "[FrontendService] show_multiple_choice_dialog: 'About', manual answer: OK, dont show again: true"));
}

TEST_F(Dialogs, AFailedDialogIsMinusOneAndAnAskDialogSaysNo) {
  rec.answer(-1, true);
  EXPECT_EQ(
      FrontendService::show_multiple_choice_dialog("VIEW_DLG_HOTKEY_CONFLICT", {"Yes", "No"}, "Conflict"),
      -1);
  EXPECT_FALSE(FrontendService::show_ask_dialog("VIEW_DLG_HOTKEY_CONFLICT", "Conflict"));
  EXPECT_EQ(rec.questions().size(), 2u);  // nothing remembered without a choice
  EXPECT_TRUE(log.sink().contains(
      trace,
      "[FrontendService] show_multiple_choice_dialog: 'Conflict', manual answer: ?, dont show again: true"));
}

TEST_F(Dialogs, AskDialogOffersYesAndNoWithTheToneOfItsFlag) {
  rec.answer(0);
  EXPECT_TRUE(FrontendService::show_ask_dialog("VIEW_DLG_RESET_SETTINGS", "Reset?", "Settings", true));
  EXPECT_TRUE(FrontendService::show_ask_dialog("VIEW_DLG_RESET_SETTINGS", "Reset?"));
  const auto q = rec.questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].choices, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(q[0].tone, CoreMessageTone::Warning);
  EXPECT_EQ(q[0].title, "Settings");
  EXPECT_EQ(q[1].tone, CoreMessageTone::Info);
  EXPECT_FALSE(q[1].title.has_value());
  EXPECT_FALSE(q[1].details.has_value());
}

// Fatal, and in silent mode without a box: the run ends with the fatal error's code and its text on
// standard error.
TEST_F(Dialogs, AMissingSilentAnswerIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_config.silent_mode = 1;
        set_message_box_seam([](const char*, const char*) { std::_Exit(42); });
        FrontendService::show_ask_dialog("VIEW_DLG_NO_SUCH_QUESTION", "text");
      },
      ::testing::ExitedWithCode(k_fatal_exit_code),
      "Expected silent mode dialog choice for 'VIEW_DLG_NO_SUCH_QUESTION'");
  EXPECT_TRUE(rec.questions().empty());
}

TEST_F(Dialogs, AStoredAnswerThatIsNoNumberFallsBackToTheDefault) {
  g_config.silent_mode = 1;
  for (const char* bad : {"abc", "", "1x", " 1"}) {
    SCOPED_TRACE(bad);
    log.sink().clear();
    g_config.silent_mode_dialog_choices["VIEW_DLG_UPDATE_DIALOG"] = bad;
    EXPECT_EQ(
        FrontendService::show_multiple_choice_dialog("VIEW_DLG_UPDATE_DIALOG", {"a", "b", "c", "d"}, "New"),
        3);
    bool warned = false;
    for (const auto& l : log.sink().lines())
      warned |= l.level == spdlog::level::warn && l.text.find("VIEW_DLG_UPDATE_DIALOG") != std::string::npos;
    EXPECT_TRUE(warned);
  }
  // Without a default answer to fall back to it is as fatal as a missing answer (in silent mode: the
  // fatal error's code, no box).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_config.silent_mode = 1;
        g_config.silent_mode_dialog_choices["VIEW_DLG_CUSTOM"] = "abc";
        set_message_box_seam([](const char*, const char*) { std::_Exit(42); });
        FrontendService::show_multiple_choice_dialog("VIEW_DLG_CUSTOM", {"a"}, "t");
      },
      ::testing::ExitedWithCode(k_fatal_exit_code), "VIEW_DLG_CUSTOM");
  EXPECT_TRUE(rec.questions().empty());
}

TEST_F(Dialogs, MessageBoxesAreLoggedByToneAndHiddenInSilentMode) {
  struct Case {
    CoreMessageTone tone;
    spdlog::level::level_enum level;
  };
  for (const Case c :
       {Case{CoreMessageTone::Info, spdlog::level::info}, Case{CoreMessageTone::Warning, spdlog::level::warn},
        Case{CoreMessageTone::Error, spdlog::level::err}}) {
    log.sink().clear();
    FrontendService::show_dialog("Something happened", "Title", c.tone);
    EXPECT_TRUE(log.sink().contains(c.level, "[FrontendService] Something happened"));
  }
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].title, "Title");
  EXPECT_EQ(boxes[2].tone, CoreMessageTone::Error);

  g_config.silent_mode = 1;
  log.sink().clear();
  FrontendService::show_dialog("Quiet", std::nullopt, CoreMessageTone::Warning);
  EXPECT_TRUE(log.sink().contains(spdlog::level::warn, "[FrontendService] Quiet"));
  EXPECT_EQ(rec.boxes().size(), 3u);
}

TEST_F(Dialogs, EightThreadsShareOneRememberedAnswer) {
  std::atomic<int> wrong{0};
  rec.answer(1, true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (FrontendService::show_multiple_choice_dialog("VIEW_DLG_LAG_EXCEEDED", {"Yes", "No"}, "Lag") != 1)
          ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Only the threads that asked before the first answer was remembered saw a window.
  EXPECT_GE(rec.questions().size(), 1u);
  EXPECT_LE(rec.questions().size(), 8u);
}

// "Don't show again" lasts for the run: a new process of this program asks again.
TEST_F(Dialogs, ANewProcessAsksAgain) {
  // The threadsafe style starts this program afresh for the child instead of forking this process;
  // the child runs this test again from its start, so only the parent asks first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!::testing::internal::InDeathTestChild()) {
    rec.answer(1, true);
    FrontendService::show_multiple_choice_dialog("VIEW_DLG_MOVIE_OVERWRITE_WARNING", {"Yes", "No"},
                                                 "Overwrite?");
    FrontendService::show_multiple_choice_dialog("VIEW_DLG_MOVIE_OVERWRITE_WARNING", {"Yes", "No"},
                                                 "Overwrite?");
    ASSERT_EQ(rec.questions().size(), 1u);
  }
  EXPECT_EXIT(
      {
        PresenterRecorder child;
        child.answer(0);
        const int64_t a = FrontendService::show_multiple_choice_dialog("VIEW_DLG_MOVIE_OVERWRITE_WARNING",
                                                                       {"Yes", "No"}, "Overwrite?");
        std::exit(a == 0 && child.questions().size() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
