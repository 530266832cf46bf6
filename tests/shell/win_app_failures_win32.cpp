// Start-up where the system fails, with the failing calls replaced: the mitigation policy (fatal
// outside Wine, a warning under it), core_create (its result message and exit code 1, no window), the
// multimedia timer (its dialog and -1). The runs share this process, so their order matters: the one
// that runs the message loop comes before those that end start-up early.
#include "frontend/app.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "frontend/core_utils.h"
#include "frontend/fatal_error.h"
#include "frontend/main_context.h"
#include "tests/shell/support/app_run.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

bool has_line(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST(WinAppFailures, MitigationPolicyFailureOutsideWineIsFatal) {
  const auto previous = set_message_box_seam(&throwing_fatal_box);
  Main::AppSeams seams;
  seams.detect_wine = [] { return false; };
  seams.set_mitigation_policy = [] { return false; };
  try {
    Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams);
    ADD_FAILURE() << "start-up went on";
  } catch (const FatalThrown& f) {
    EXPECT_EQ(f.text, fatal_error_text("Couldn't set process mitigation policy."));
  }
  set_message_box_seam(previous);
}

// A data folder that cannot be made ends start-up with a report naming it and the reason.
TEST(WinAppFailures, DataFolderThatCannotBeCreatedIsFatal) {
  const fs::path root = test_paths::scratch_dir("shell-win-app-folder");
  std::ofstream(root / "file", std::ios::binary) << "x";
  prepare_config(root, false, [&](Config& c) { c.saves_directory = u8(root / "file" / "save"); });
  const auto previous = set_message_box_seam(&throwing_fatal_box);
  try {
    Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, {});
    ADD_FAILURE() << "start-up went on";
  } catch (const FatalThrown& f) {
    EXPECT_NE(f.text.find("Cannot create the folder \"" + u8(root / "file" / "save")), std::string::npos)
        << f.text;
  }
  set_message_box_seam(previous);
}

TEST(WinAppFailures, MitigationPolicyFailureUnderWineOnlyWarnsAndAFreshConfigGetsTheWinePresenter) {
  const fs::path root = test_paths::scratch_dir("shell-win-app-policy");
  prepare_config(root, true);
  g_config = ConfigStore::get_default();
  Main::AppSeams seams;
  seams.detect_wine = [] { return true; };
  seams.set_mitigation_policy = [] { return false; };
  seams.ready = [] { PostMessageW(g_main_ctx.hwnd, WM_CLOSE, 0, 0); };
  EXPECT_EQ(Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams), 0);
  const std::string log = current_log();
  EXPECT_TRUE(has_line(log, "[View] Couldn't set process mitigation policy (error"));
  EXPECT_TRUE(has_line(log, "[CONFIG] Default config file does not exist."));
  EXPECT_EQ(g_config.presenter_type, 1);
  EXPECT_TRUE(g_main_ctx.is_wine);
}

TEST(WinAppFailures, CoreCreateFailureShowsItsResultAndEndsWithOneBeforeAnyWindow) {
  const fs::path root = test_paths::scratch_dir("shell-win-app-core");
  // The stored keep_default_working_directory is honoured: the folder it was started from stays.
  prepare_config(root, false, [](Config& c) {
    c.silent_mode = 1;
    c.keep_default_working_directory = 1;
  });
  SetCurrentDirectoryW(root.wstring().c_str());
  g_main_ctx.hwnd = nullptr;
  Main::AppSeams seams;
  seams.core_create = [](CoreParams*, CoreCtx**) { return CoreResult::vr_rom_invalid; };
  EXPECT_EQ(Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams), 1);
  EXPECT_EQ(g_main_ctx.hwnd, nullptr);
  // In silent mode the message is only logged.
  const std::string message = CoreUtils::get_result_message(CoreResult::vr_rom_invalid).message;
  ASSERT_FALSE(message.empty());
  const std::string log = current_log();
  EXPECT_TRUE(has_line(log, message));
  EXPECT_TRUE(has_line(log, "cwd: " + u8(root)));
}

TEST(WinAppFailures, TimerFailureShowsItsDialogAndEndsWithMinusOne) {
  const fs::path root = test_paths::scratch_dir("shell-win-app-timer");
  prepare_config(root, false);
  PresenterRecorder rec;
  Main::AppSeams seams;
  seams.time_set_event = [] { return UINT{0}; };
  EXPECT_EQ(Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams), -1);
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "timeSetEvent call failed. Verify that your system supports multimedia timers.");
  EXPECT_EQ(boxes[0].title, std::optional<std::string>("Error"));
  EXPECT_EQ(boxes[0].tone, CoreMessageTone::Error);
  EXPECT_EQ(boxes[0].owner, nullptr);
  // The window existed when the timer failed; it goes with the process.
  EXPECT_TRUE(IsWindow(g_main_ctx.hwnd));
}

}  // namespace
