// quillon.exe driven as a user drives it, on the demo ROM (its square follows the stick, which the
// built-in input plugin takes from W, A, S and D), with the machine's own audio output (none opens
// on a machine without a sound device): Reset ROM from its hotkey restarts the game, three times, and
// the time from the key to the first frame of the new run is printed; a movie recorded from
// power-on through Movie > Start Movie Recording, with D pressed as its dialog closes and held
// through the restart, holds the stick to the right from its first samples on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "config/config.h"
#include "frontend/actions/app_action_paths.h"
#include "resources/resource.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace fs = std::filesystem;
namespace P = AppActionPaths;
using namespace walk;

constexpr uint32_t k_square_x = 0x00100008;  // the demo's result 2
constexpr size_t k_movie_header = 1024;

// The stick's x of each sample of controller 1 in a movie of one controller.
std::vector<int8_t> stick_x(const fs::path& movie) {
  const std::string bytes = e2e::read_file(movie);
  std::vector<int8_t> xs;
  for (size_t at = k_movie_header; at + 4 <= bytes.size(); at += 4) xs.push_back(static_cast<int8_t>(bytes[at + 2]));
  return xs;
}

TEST(WalkRestart, AResetAndAMovieFromPowerOnRestartTheGameAndAKeyHeldThroughTheRestartIsRecorded) {
  Walk w;
  w.name = "walk_restart";
  w.rom = rom("demo.z64");
  w.ram_address = k_square_x;
  w.audio_driver = "";
  w.edit = [](Config& cfg) {
    cfg.last_movie_type = 2;  // from power-on
    cfg.core.vcr_readonly = 0;
  };
  const fs::path movie = e2e::prepare({.name = w.name}) / "held.qmv";
  std::error_code ec;
  fs::remove(movie, ec);
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(1s);
      const auto before = fresh_state(state);
      ASSERT_TRUE(before);
      const auto pressed = std::chrono::steady_clock::now();
      const auto restarted = [&](const State& s) { return s.frame < before->frame; };
      ASSERT_TRUE(chord_until(main, {VK_CONTROL, 'R'}, restarted, state, "the reset"));
      ASSERT_TRUE(wait_for(
          [&] {
            const auto s = read_state(state);
            return s && restarted(*s) && s->frame > 0;
          },
          10s, "a frame of the new run"));
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
      std::printf("[walk] Reset ROM %d: %lld ms from the key to the first frame of the new run\n", i + 1,
                  static_cast<long long>(ms.count()));
    }

    // The recording from power-on: D goes down as its dialog closes, before the game starts again.
    std::this_thread::sleep_for(2s);
    const std::vector<HWND> known = other_windows(pid, main);
    ASSERT_TRUE(choose_from_menu(main, P::start_movie_recording));
    HWND dialog = wait_for_window(pid, main, "Record Movie", 10s, known);
    ASSERT_NE(dialog, nullptr);
    SendMessageW(GetDlgItem(dialog, IDC_MOVIE_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(movie.wstring().c_str()));
    // Enter again while the dialog stays open: a key the window was not ready for is lost.
    for (int attempt = 0; attempt < 3 && IsWindowVisible(dialog); ++attempt) {
      bring_to_front(dialog);
      tap(VK_RETURN);
      wait_for_quietly([&] { return !IsWindowVisible(dialog); }, 2s);
    }
    ASSERT_FALSE(IsWindowVisible(dialog)) << "three times Enter and the dialog stays open";
    bring_to_front(main);
    key_down('D');
    const bool started = wait_for(
        [&] {
          const auto s = read_state(state);
          // The game counts its frames from power-on as the movie does.
          return s && s->movie && s->movie_frame > 60 && s->frame <= s->movie_frame + 10;
        },
        15s, "the recording from power-on to pass its first second");
    key_up('D');
    if (const auto s = read_state(state))
      std::printf("[walk] after the recording's start: paused %d, the game's frame %lld, movie %d at %lld\n",
                  s->paused, static_cast<long long>(s->frame), s->movie, static_cast<long long>(s->movie_frame));
    ASSERT_TRUE(started);
    ASSERT_TRUE(chord_until(main, {VK_CONTROL, VK_SHIFT, 'C'}, [](const State& s) { return !s.movie; }, state,
                            "the recording's stop"));
  };
  const e2e::Outcome o = run(w);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  ASSERT_TRUE(fs::exists(movie)) << o.log;
  const std::vector<int8_t> xs = stick_x(movie);
  ASSERT_GT(xs.size(), 60u);
  // D was down before the game's first poll of the new run: every sample of the held second has it.
  for (size_t i = 0; i < 30; ++i) EXPECT_GT(xs[i], 0) << "sample " << i << " of the recording";
}

}  // namespace
