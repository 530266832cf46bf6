// The title bar and the main window's subscribers, on the real core: the title while a ROM runs and a
// movie plays, the movie task transitions (status notices, recent movies), the recent ROM at launch,
// the speed notice of a PAL ROM, the lag warning once per launch, the Wine rules of the configuration.
#include "frontend/main_subscribers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "core/core_api.h"
#include "frontend/frontend_service.h"
#include "frontend/main_context.h"
#include "frontend/views/rom_browser.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;
using shell_test::PresenterRecorder;

namespace {

using namespace rom_fixture::mips;
constexpr int r0 = 0, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t5 = 13;

uint32_t bne_back(int rs, int rt, int16_t off) {
  return 0x14000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint16_t(off);
}

// Forever: a read-buttons command through the SI, then a delay loop; every pass is a controller poll.
std::vector<uint32_t> poll_program() {
  std::vector<uint32_t> p = {
      lui(t0, 0xA000), lui(t1, 0xFF01),    ori(t1, t1, 0x0401), sw(t1, 0x1000, t0), sw(r0, 0x1004, t0),
      lui(t1, 0xFE00), sw(t1, 0x1008, t0), ori(t1, r0, 1),      sw(t1, 0x103C, t0), lui(t2, 0xA480),
  };
  const size_t loop = p.size();
  p.insert(p.end(), {ori(t1, r0, 0x1000), sw(t1, 0x00, t2), lui(t3, 0x1FC0), ori(t3, t3, 0x07C0),
                     sw(t3, 0x10, t2), ori(t1, r0, 0x2000), sw(t1, 0x00, t2), sw(t3, 0x04, t2),
                     lui(t5, 0x0002), addiu(t5, t5, -1), bne_back(t5, r0, -2), nop});
  p.push_back(j_self(loop));
  p.push_back(nop);
  return p;
}

std::string u8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

TEST(Title, FollowsTheRomAndMovieAndTheTransitionsNoteTheMovie) {
  headless::init();
  g_main_ctx.core = &headless::ctx();
  g_config = ConfigStore::get_default();
  Main::reset_subscriber_state();
  PresenterRecorder rec;
  EXPECT_EQ(Main::get_window_title(), "Quillon 1.5.0-8");

  const fs::path dir = test_paths::scratch_dir("shell-title");
  const fs::path rom = rom_fixture::write(
      dir / "pal.z64", rom_fixture::make({.name = "TITLE TEST", .country = 'P', .boot = poll_program()}));
  const fs::path movie = dir / "m.qmv";
  headless::RunOptions rec_opts;
  rec_opts.rom = rom;
  rec_opts.record_movie = movie;
  rec_opts.movie_samples = 40;
  rec_opts.input = {0x0080, 0x0010};
  rec_opts.timeout_ms = 60'000;
  ASSERT_EQ(headless::run(rec_opts).reason, headless::StopReason::reached);

  std::string playing_title, speed_text;
  std::vector<std::string> after_entry, after_repeat, after_resume, recent_roms, notices;
  headless::RunOptions play;
  play.rom = rom;
  play.play_movie = movie;
  play.vis = 20;
  play.timeout_ms = 60'000;
  const auto r = headless::run(play, [&] {
    playing_title = Main::get_window_title();
    // The launch notes the ROM; its task work is the first the memory sees, so no change.
    Main::on_emu_launched_changed(true);
    recent_roms = g_config.recent_rom_paths;
    rec.clear();
    Main::on_task_changed(CoreVCRTask::task_idle);
    // Idle to playback notes the movie once.
    g_config.recent_movie_paths.clear();
    Main::on_task_changed(CoreVCRTask::task_start_playback_from_reset);
    after_entry = g_config.recent_movie_paths;
    g_config.recent_movie_paths.clear();
    Main::on_task_changed(CoreVCRTask::task_playback);
    after_repeat = g_config.recent_movie_paths;
    // Resume recording: the playback has stopped, and the movie is noted again.
    Main::on_task_changed(CoreVCRTask::task_recording);
    after_resume = g_config.recent_movie_paths;
    Main::on_speed_modifier_changed(150);
    notices = rec.statusbar();
  });
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_EQ(playing_title, "Quillon 1.5.0-8 - TITLE TEST - m.qmv");
  EXPECT_EQ(after_entry, std::vector<std::string>{u8(movie)});
  EXPECT_TRUE(after_repeat.empty());
  EXPECT_EQ(after_resume, std::vector<std::string>{u8(movie)});
  ASSERT_FALSE(recent_roms.empty());
  EXPECT_EQ(recent_roms.front(), u8(rom));
  EXPECT_EQ(notices,
            (std::vector<std::string>{"Playback stopped", "Playback stopped", "Speed limit: 150% (75 VI/s)"}));

  // Closed again: the title is the program's name alone, and the memory sees recording end.
  EXPECT_EQ(Main::get_window_title(), "Quillon 1.5.0-8");
  rec.clear();
  Main::on_task_changed(CoreVCRTask::task_idle);
  EXPECT_EQ(rec.statusbar(), std::vector<std::string>{"Recording stopped"});
  Main::on_emu_starting_changed(true);
  EXPECT_EQ(Main::get_window_title(), "Quillon 1.5.0-8 - Starting...");
  Main::on_emu_starting_changed(false);
  g_main_ctx.core = nullptr;
  // Noting the ROM rebuilt the ROM list on a thread of its own, which reads the settings: it ends
  // before the next test replaces them.
  for (int i = 0; i < 6000 && RomBrowser::detail::active_builds() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(RomBrowser::detail::active_builds(), 0) << "the ROM list's rebuild did not end within 30 s";
}

TEST(Title, LagWarningOncePerLaunchAndSilentModeCloses) {
  CoreCtx core;
  core.vr_get_launched = [] { return true; };
  core.vr_get_rom_header = [] { return static_cast<CoreROMHeader*>(nullptr); };
  core.vr_get_rom_path = [] { return fs::path(); };
  core.vcr_get_task = [] { return CoreVCRTask::task_idle; };
  std::atomic<int> closes{0};
  core.vr_close_rom = [&](bool stop_vcr) {
    EXPECT_TRUE(stop_vcr);
    ++closes;
    return CoreResult::res_ok;
  };
  g_main_ctx.core = &core;
  g_config = ConfigStore::get_default();
  Main::reset_subscriber_state();
  PresenterRecorder rec;
  rec.answer(1);  // "No"
  Main::on_vis_since_input_poll_exceeded();
  Main::on_vis_since_input_poll_exceeded();
  ASSERT_EQ(rec.questions().size(), 1u);
  EXPECT_EQ(rec.questions()[0].id, "VIEW_DLG_LAG_EXCEEDED");
  EXPECT_EQ(rec.questions()[0].title, "Warning");
  EXPECT_EQ(rec.questions()[0].text,
            "An unusual execution pattern was detected. Continuing might leave the emulator in an unusable "
            "state.\r\nWould you like to terminate emulation?");

  // A new launch clears it; in silent mode the answer is yes without a question.
  Main::on_emu_launched_changed(true);
  g_config.silent_mode = 1;
  Main::on_vis_since_input_poll_exceeded();
  Main::on_vis_since_input_poll_exceeded();
  for (int i = 0; i < 500 && closes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(rec.questions().size(), 1u);
  g_main_ctx.core = nullptr;
  Main::reset_subscriber_state();
}

TEST(Title, WineRulesOfTheConfiguration) {
  for (const bool wine : {false, true}) {
    SCOPED_TRACE(wine);
    g_main_ctx.is_wine = wine;
    Config c = ConfigStore::get_default();
    c.presenter_type = 0;
    Main::on_config_sanitize(c);
    EXPECT_EQ(c.presenter_type, wine ? 1 : 0);
    const std::pair<int32_t, int32_t> themes[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
    for (const auto& [configured, shown] : themes) EXPECT_EQ(Main::theme_for(configured, wine), wine ? 0 : shown);
  }
  g_main_ctx.is_wine = false;
}

}  // namespace
