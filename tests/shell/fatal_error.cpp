#include "frontend/fatal_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "frontend/loggers.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace {

struct Shown {
  std::string title, text;
};
Shown g_last;
int g_boxes = 0;

struct BoxShown {};

// Records the box and leaves fatal_error by an exception instead of the abort.
void recording_box(const char* title, const char* text) {
  g_last = {title, text};
  ++g_boxes;
  throw BoxShown{};
}

struct FatalErrorTest : ::testing::Test {
  MessageBoxSeam saved = nullptr;
  void SetUp() override {
    saved = set_message_box_seam(&recording_box);
    g_boxes = 0;
    g_last = {};
  }
  void TearDown() override { set_message_box_seam(saved); }
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST_F(FatalErrorTest, FailedChecksShowTheirTextTitledAssertionFailed) {
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  const Case cases[] = {
      {[] { check_hresult(0x80070057, "D3D11CreateDevice"); },
       "An error has occured:\n\nD3D11CreateDevice (HRESULT 0x80070057)\n\nThe application will now exit."},
      {[] { check_hresult(-1, "x"); },
       "An error has occured:\n\nx (HRESULT 0xFFFFFFFF)\n\nThe application will now exit."},
      {[] { fatal_error(""); },
       "An error has occured:\n\nNo further information.\n\nThe application will now exit."},
      {[] { runtime_assert(false, "Couldn't set process mitigation policy."); },
       "An error has occured:\n\nCouldn't set process mitigation policy.\n\nThe application will now exit."},
      {[] { runtime_assert(0, ""); },
       "An error has occured:\n\nNo further information.\n\nThe application will now exit."},
  };
  for (const auto& c : cases) {
    g_boxes = 0;
    EXPECT_THROW(c.call(), BoxShown);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_last.title, "Assertion failed");
    EXPECT_EQ(g_last.text, c.text);
  }
}

TEST_F(FatalErrorTest, PassingChecksShowNothing) {
  runtime_assert(true, "never");
  runtime_assert(1, "never");
  runtime_assert(-5, "a non-zero BOOL is true");
  check_hresult(0, "S_OK");
  check_hresult(1, "S_FALSE");
  check_hresult(0x7FFFFFFF, "any success code");
  EXPECT_EQ(g_boxes, 0);
}

TEST_F(FatalErrorTest, TheMessageIsLoggedAtCriticalLevelBeforeTheBox) {
  shell_test::LogCapture log;
  EXPECT_THROW(runtime_assert(false, "Failed to initialize COM."), BoxShown);
  EXPECT_THROW(fatal_error(""), BoxShown);
  EXPECT_TRUE(log.sink().contains(spdlog::level::critical, "[FatalError] Failed to initialize COM."));
  EXPECT_TRUE(log.sink().contains(spdlog::level::critical, "[FatalError] No further information."));
}

// The real ending: the box (here one that returns at once) and then abort; the line is in the log file.
TEST(FatalErrorDeathTest, AbortsAndTheLogFileHoldsTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process runs this test again from the top: it finds the folder in its environment.
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const char* inherited = std::getenv("QUILLON_FATAL_LOG_DIR");
  const auto dir =
      child && inherited ? std::filesystem::path(inherited) : test_paths::scratch_dir("fatal-death");
#ifdef _WIN32
  _putenv_s("QUILLON_FATAL_LOG_DIR", dir.string().c_str());
#else
  setenv("QUILLON_FATAL_LOG_DIR", dir.string().c_str(), 1);
#endif
  EXPECT_DEATH(
      {
        Loggers::init(std::getenv("QUILLON_FATAL_LOG_DIR"), std::chrono::system_clock::now());
        Loggers::view->info("[Test] before the failure");
        set_message_box_seam([](const char*, const char*) {});
        runtime_assert(false, "the invariant broke");
      },
      "");
  size_t logs = 0;
  std::string text;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    ++logs;
    text = read_file(e.path());
  }
  ASSERT_EQ(logs, 1u);
  EXPECT_NE(text.find("[info] [Test] before the failure"), std::string::npos) << text;
  EXPECT_NE(text.find("[critical] [FatalError] the invariant broke"), std::string::npos) << text;
}

// In silent mode nobody answers a box: the text goes to standard error and the run ends with its own
// code, without showing anything (a box shown here would end the child with another code).
TEST(FatalErrorDeathTest, InSilentModeExitsWithTheTextOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_config.silent_mode = 1;
        set_message_box_seam([](const char*, const char*) { std::_Exit(42); });
        fatal_error("the plugin table broke");
      },
      ::testing::ExitedWithCode(k_fatal_exit_code),
      "An error has occured:\n\nthe plugin table broke\n\nThe application will now exit.");
}
