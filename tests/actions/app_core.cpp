// The program's actions on the real core through the headless host: a ROM loaded by
// "# Load ROM...", a savestate saved to slot 3 and loaded back (the slot file of the ROM), and a movie
// recorded, stopped and played back by the movie actions. Jobs run on a thread of their own each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions.h"
#include "frontend/frontend_service.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/savestate_slots.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

namespace fs = std::filesystem;
namespace P = AppActionPaths;
using namespace rom_fixture::mips;

template <typename F>
bool wait_for(F condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

class AppActionsOnTheCore : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    Main::set_gui_thread();
    g_config = Config();
    g_main_ctx.core = &headless::ctx();
    headless::params().st_pre_callback = &Main::on_savestate_done;
    root = test_paths::scratch_dir("actions-app-core");
    fs::create_directories(root / "saves");
    const std::u8string saves = (root / "saves").u8string();
    g_config.saves_directory = std::string(saves.begin(), saves.end());
    g_config.silent_mode = 1;
    headless::set_saves_folder(root / "saves");
    // Each job on a thread of its own, waited for: the test thread plays the GUI thread.
    services.submit = [](const std::function<void()>& job, size_t) { std::thread(job).join(); };
    services.post_to_gui = [](const std::function<void()>&) {};
    services.check_for_updates = [](bool) {};
    AppActions::set_services(services);
    ActionManager::remove("*");
    AppActions::add();
    headless::ctx().vr_set_speed_mode(CoreSpeedMode::UltraFastForward);
  }
  void TearDown() override {
    // A reset of the movie engine may be restarting the ROM: the emulation must be over before exit.
    for (int i = 0; i < 20; ++i) {
      if (headless::ctx().vr_get_launched()) std::thread([] { headless::ctx().vr_close_rom(true); }).join();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    AppActions::set_services(AppActions::default_services());
    ActionManager::remove("*");
    g_main_ctx.core = nullptr;
  }
  fs::path root;
  shell_test::PresenterRecorder rec;
  AppActions::Services services;
};

TEST_F(AppActionsOnTheCore, LoadRomSlotsAndAMovieThroughTheActions) {
  const fs::path rom = rom_fixture::write(root / "ACTIONS.Z64",
                                          rom_fixture::make({.name = "ACTION TEST", .country = 'E', .boot = poll_program()}));
  const std::u8string rom_text = rom.u8string();
  ActionManager::invoke(P::load_rom_direct, false, true, {{"path", std::string(rom_text.begin(), rom_text.end())}});
  ASSERT_TRUE(headless::ctx().vr_get_launched());

  // Save Slot 3, then Load Slot 3: the ROM's slot file, reported in the status bar.
  ActionManager::invoke("Quillon > Emulation > Save State > Save Slot 3");
  EXPECT_EQ(g_config.st_slot, 2);
  ASSERT_TRUE(wait_for([&] { return contains(rec.statusbar(), "Saved slot 3"); }));
  const fs::path slot_file = Main::get_st_slot_path(2);
  EXPECT_EQ(slot_file, root / "saves" / "ACTION TEST USA.st2");
  EXPECT_TRUE(fs::is_regular_file(slot_file));
  ActionManager::invoke("Quillon > Emulation > Load State > Load Slot 3");
  ASSERT_TRUE(wait_for([&] { return contains(rec.statusbar(), "Loaded slot 3"); }));

  // A movie recorded from power-on, stopped, and played back.
  const fs::path movie = root / "take.qmv";
  const std::u8string movie_text = movie.u8string();
  const std::string movie_arg(movie_text.begin(), movie_text.end());
  ActionManager::invoke(P::start_movie_recording_direct, false, true,
                        {{"path", movie_arg}, {"start_flag", "2"}, {"author", "tester"}, {"description", "d"}});
  ASSERT_TRUE(wait_for([] { return headless::ctx().vcr_get_task() == CoreVCRTask::task_recording; }));
  EXPECT_EQ(g_config.last_movie_author, "tester");
  ASSERT_TRUE(wait_for([] { return headless::ctx().vcr_get_length_samples() >= 300; }));
  ActionManager::invoke(P::stop_movie);
  ASSERT_TRUE(wait_for([] { return headless::ctx().vcr_get_task() == CoreVCRTask::task_idle; }));
  EXPECT_TRUE(fs::is_regular_file(movie));

  ActionManager::invoke(P::start_movie_playback_direct, false, true,
                        {{"path", movie_arg}, {"author", ""}, {"description", ""}});
  // The playback starts from a reset of its own; it is under way once it reads its samples.
  ASSERT_TRUE(wait_for([] { return headless::ctx().vcr_get_task() == CoreVCRTask::task_playback; }));
  CoreVCRMovieHeader header{};
  ASSERT_EQ(headless::ctx().vcr_parse_header(movie, &header), CoreResult::res_ok);
  EXPECT_GE(header.length_samples, 300u);
  EXPECT_TRUE(rec.boxes().empty());

  // Stop Movie ends the playback; Close ROM then stops the emulation for good.
  ActionManager::invoke(P::stop_movie);
  ASSERT_TRUE(wait_for([] { return headless::ctx().vcr_get_task() == CoreVCRTask::task_idle; }));
  ASSERT_TRUE(wait_for([] { return headless::ctx().vr_get_launched(); }));
  ActionManager::invoke(P::close_rom);
  EXPECT_FALSE(headless::ctx().vr_get_launched());
}

}  // namespace

// Savestate jobs the executor drops (here every one, as a stopped pool does) must not leave the
// emulation parked: after two quick Save Slot presses, a Load Slot and an Undo Load State that never
// ran, the game goes on polling its controller, and a slot saved afterwards is written.
TEST_F(AppActionsOnTheCore, DroppedSavestateJobsLetTheEmulationGoOn) {
  static std::atomic<uint64_t> polls{0};
  const auto headless_input = headless::params().callbacks.input;
  headless::params().callbacks.input = [headless_input](CoreButtons* sample, int32_t channel) {
    ++polls;
    headless_input(sample, channel);
  };
  const fs::path rom = rom_fixture::write(
      root / "DROPPED.Z64", rom_fixture::make({.name = "DROP TEST", .country = 'E', .boot = poll_program()}));
  const std::u8string rom_text = rom.u8string();
  ActionManager::invoke(P::load_rom_direct, false, true,
                        {{"path", std::string(rom_text.begin(), rom_text.end())}});
  ASSERT_TRUE(headless::ctx().vr_get_launched());
  ASSERT_TRUE(wait_for([] { return polls.load() > 0; }));

  AppActions::Services dropping = services;
  dropping.submit = [](const std::function<void()>&, size_t) {};
  AppActions::set_services(dropping);
  ActionManager::invoke("Quillon > Emulation > Save State > Save Slot 3");
  ActionManager::invoke("Quillon > Emulation > Save State > Save Slot 3");
  ActionManager::invoke("Quillon > Emulation > Load State > Load Slot 3");
  ActionManager::invoke(P::undo_load_state);
  AppActions::set_services(services);

  const uint64_t before = polls.load();
  EXPECT_TRUE(wait_for([&] { return polls.load() > before + 20; })) << "the emulation stayed parked";
  ActionManager::invoke("Quillon > Emulation > Save State > Save Slot 3");
  EXPECT_TRUE(wait_for([&] { return contains(rec.statusbar(), "Saved slot 3"); }));
  EXPECT_TRUE(fs::is_regular_file(Main::get_st_slot_path(2)));

  std::thread([] { headless::ctx().vr_close_rom(true); }).join();
  headless::params().callbacks.input = headless_input;
}

// Multi-Frame Advance on a paused recording: a count of 0 leaves the emulation where it is and says so
// in the status bar (no seek, whose target 0 the engine refuses, no resume that lets the recording take
// input nobody gave); a negative count seeks that many samples back and pauses there.
TEST_F(AppActionsOnTheCore, MultiFrameAdvanceByZeroKeepsAPausedRecordingStillAndNegativeSeeksBack) {
  CoreCfg& core_cfg = headless::config().core;
  core_cfg.seek_savestate_interval = 5;
  core_cfg.vcr_backups = 0;
  core_cfg.vcr_readonly = 0;
  CoreCtx& c = headless::ctx();
  std::vector<std::string> status;
  AppActions::Services with_status = services;
  with_status.post_status = [&](const std::string& text) { status.push_back(text); };
  AppActions::set_services(with_status);
  const fs::path rom = rom_fixture::write(
      root / "MFA.Z64", rom_fixture::make({.name = "MFA TEST", .country = 'E', .boot = poll_program()}));
  const std::u8string rom_text = rom.u8string();
  ActionManager::invoke(P::load_rom_direct, false, true, {{"path", std::string(rom_text.begin(), rom_text.end())}});
  ASSERT_TRUE(c.vr_get_launched());
  const std::u8string movie_text = (root / "mfa.qmv").u8string();
  ActionManager::invoke(P::start_movie_recording_direct, false, true,
                        {{"path", std::string(movie_text.begin(), movie_text.end())},
                         {"start_flag", "2"},
                         {"author", ""},
                         {"description", ""}});
  ASSERT_TRUE(wait_for([&] { return c.vcr_get_task() == CoreVCRTask::task_recording; }));
  ASSERT_TRUE(wait_for([&] { return c.vcr_get_length_samples() >= 40; }));
  c.vr_pause_emu();
  ASSERT_TRUE(wait_for([&] { return c.vr_get_pause_reached(); }));
  const int64_t paused_at = c.vcr_get_seek_info().current_sample;

  ActionManager::invoke(P::multi_frame_advance_direct, false, true, {{"count", "0"}});
  EXPECT_TRUE(c.vr_get_paused()) << "a count of 0 resumed the emulation";
  EXPECT_TRUE(rec.boxes().empty()) << (rec.boxes().empty() ? "" : rec.boxes().front().text);
  EXPECT_TRUE(contains(status, "Multi-Frame Advance: the count is 0, nothing moves"));
  EXPECT_TRUE(wait_for([&] { return c.vr_get_pause_reached(); }));
  EXPECT_EQ(c.vcr_get_seek_info().current_sample, paused_at);
  EXPECT_EQ(c.vcr_get_task(), CoreVCRTask::task_recording);

  ActionManager::invoke(P::multi_frame_advance_direct, false, true, {{"count", "-3"}});
  ASSERT_TRUE(wait_for([&] {
    return !c.vcr_is_seeking() && c.vr_get_paused() && c.vr_get_pause_reached() &&
           c.vcr_get_seek_info().current_sample == paused_at - 3;
  })) << "at " << c.vcr_get_seek_info().current_sample << ", paused at " << paused_at;
  EXPECT_TRUE(rec.boxes().empty()) << (rec.boxes().empty() ? "" : rec.boxes().front().text);
  c.vr_resume_emu();
}
