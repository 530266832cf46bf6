// quillon.exe driven as a user drives it, on the little game: the actions whose handlers open a file
// dialog, chosen from the menu with the keyboard, show it and leave the game running once it is
// cancelled with Escape (Load ROM also by its hotkey); then, paused with the Pause key, the emulation
// stays paused through a few dialogs from the menu (the dialog's resume must not undo the pause that
// was there before the menu).
#include <gtest/gtest.h>

#include "frontend/actions/app_action_paths.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace P = AppActionPaths;
using namespace walk;

TEST(WalkPickers, FileDialogsCancelToARunningGameAndDialogsKeepAPausedOnePaused) {
  const std::vector<Dialog> pickers = {
      {&P::load_rom, "", "load_rom"},
      {&P::save_state_as, "", "save_state_as"},
      {&P::load_state_as, "", "load_state_as"},
      {&P::start_capture, "", "start_capture"},
      {&P::start_capture_from_preset, "", "start_capture_from_preset"},
  };
  const std::vector<Dialog> while_paused = {
      {&P::about, "About", "about"},
      {&P::settings, "Settings", "settings"},
      {&P::cheats, "Cheats", "cheats", k_alt_f4},
      {&P::start_movie_playback, "Play Movie", "movie_play"},
  };
  Walk w;
  w.name = "walk_pickers";
  w.rom = rom("play.z64");
  w.body = [&](DWORD pid, HWND main, const std::filesystem::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    for (const Dialog& d : pickers) open_and_close(pid, main, state, d, false);
    // Load ROM by its hotkey (no menu loop pauses first): the dialog cancelled, the game runs on.
    {
      SCOPED_TRACE("Load ROM by Ctrl+O");
      const std::vector<HWND> known = other_windows(pid, main);
      bring_to_front(main);
      chord({VK_CONTROL, 'O'});
      HWND picker = wait_for_window(pid, main, "", 10s, known);
      ASSERT_NE(picker, nullptr);
      const auto during = fresh_state(state);
      ASSERT_TRUE(during);
      EXPECT_TRUE(during->paused) << "paused while the dialog is open";
      ASSERT_TRUE(close_windows(pid, main, known, {VK_ESCAPE}, "Load ROM by Ctrl+O"));
      const auto after = fresh_state(state);
      ASSERT_TRUE(after);
      EXPECT_FALSE(after->paused);
      EXPECT_TRUE(frames_advance(state)) << "the game runs again after the cancelled Load ROM";
    }
    // Pressed again while the pause does not show: Wine drops a key now and then after a file dialog.
    ASSERT_TRUE(press_until(
        main, VK_PAUSE, [](const State& s) { return s.paused; }, state, "the Pause key's pause"));
    for (const Dialog& d : while_paused) open_and_close(pid, main, state, d, true);
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

}  // namespace
