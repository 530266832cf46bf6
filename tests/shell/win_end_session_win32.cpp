// The end of the Windows session while a movie records: Windows ends the process after WM_ENDSESSION
// without a WM_CLOSE, so the main window writes the recording out there. The program runs in this
// process on the real core with the demo ROM.
#include <gtest/gtest.h>

#include <atomic>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/app.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "tests/shell/support/app_run.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using namespace shell_test;

namespace {

TEST(WinEndSession, TheEndOfTheSessionWritesTheRecordingOut) {
  const fs::path root = test_paths::scratch_dir("shell-win-end-session");
  prepare_config(root, false, [](Config& c) { c.presenter_type = 0; });
  const fs::path movie = root / "session.qmv";
  std::thread driver;
  std::atomic<uint32_t> samples_before{0};
  std::atomic<bool> queried{false};
  CoreVCRMovieHeader written{};

  Main::AppSeams seams;
  seams.ready = [&] {
    HWND hwnd = g_main_ctx.hwnd;
    driver = std::thread([&, hwnd] {
      CoreCtx& core = *g_main_ctx.core;
      [&] {
        ASSERT_EQ(core.vr_start_rom(test_paths::data_dir() / "roms" / "demo.z64"), CoreResult::res_ok);
        ASSERT_EQ(core.vcr_start_record(movie, 2, "me", "session"), CoreResult::res_ok);
        ASSERT_TRUE(wait_until([&] {
          return core.vcr_get_task() == CoreVCRTask::task_recording &&
                 core.vcr_get_seek_info().current_sample > 30;
        }));
        // Nothing has written the movie yet: no savestate was taken.
        EXPECT_FALSE(fs::exists(movie));
        queried = SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0) != 0;
        // The end may still be cancelled: the recording goes on.
        EXPECT_EQ(core.vcr_get_task(), CoreVCRTask::task_recording);
        samples_before = uint32_t(core.vcr_get_seek_info().current_sample);
        SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
        // Looked at before anything else could write it: Windows may end the process from here on.
        ASSERT_EQ(core.vcr_parse_header(movie, &written), CoreResult::res_ok);
        EXPECT_EQ(core.vcr_get_task(), CoreVCRTask::task_idle);
      }();
      // A recording still running would make the close ask; the run must end whatever failed above.
      if (g_main_ctx.core->vcr_get_task() != CoreVCRTask::task_idle) g_main_ctx.core->vcr_stop_all();
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
  };

  const int rc = Main::run(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams);
  driver.join();
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(queried.load());
  EXPECT_GE(written.length_samples, samples_before.load());
  EXPECT_GT(written.length_samples, 30u);
  EXPECT_NE(current_log().find("[View] The session ends: writing the movie out"), std::string::npos);
}

}  // namespace
