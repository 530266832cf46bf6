// quillon.exe driven as a user drives it, on the demo ROM (its square follows the stick, which the
// built-in input plugin takes from W, A, S and D): a movie recorded through Movie > Start Movie
// Recording and its dialog while keys are held, stopped with its hotkey, played back read-only through
// Movie > Start Movie Playback; the playback ends where the recording did. The Seeker, opened from
// the menu during the playback, leaves the game running and seeks to the frame typed into it. The
// recorded movie then replays with --parity-check to the parity hash of its headless playback.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "config/config.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/string_conv.h"
#include "resources/resource.h"
#include "tests/e2e/support/movie_fixture.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace fs = std::filesystem;
namespace P = AppActionPaths;
using namespace walk;

constexpr uint32_t k_square_x = 0x00100008;  // the demo's result 2
constexpr int64_t k_recorded_frames = 600;     // ten seconds of the game

// Types text with the keyboard as characters (KEYEVENTF_UNICODE), into the focused control.
void type_text(const std::string& text) {
  for (char ch : text) {
    INPUT in[2] = {};
    for (int i = 0; i < 2; ++i) {
      in[i].type = INPUT_KEYBOARD;
      in[i].ki.wScan = static_cast<WORD>(static_cast<unsigned char>(ch));
      in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, in, sizeof(INPUT));
    std::this_thread::sleep_for(20ms);
  }
}

// `key` on the window, again while it stays open (a key the window was not ready for is lost).
bool close_with(HWND window, WORD key, const char* key_name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    bring_to_front(window);
    tap(key);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!IsWindowVisible(window)) return true;
      std::this_thread::sleep_for(20ms);
    }
  }
  ADD_FAILURE() << key_name << " did not close " << title_of(window);
  return false;
}

bool confirm(HWND dialog) {
  return close_with(dialog, VK_RETURN, "Enter");
}

std::wstring text_of(HWND control) {
  wchar_t text[64] = {};
  SendMessageW(control, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
  return text;
}

// Types `text` into the field (focused in front), typed again until the field holds it: a character
// the window was not ready for is lost.
bool type_into(HWND window, HWND field, const std::string& text) {
  const std::wstring wanted(text.begin(), text.end());
  for (int attempt = 0; attempt < 3; ++attempt) {
    bring_to_front(window);
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    type_text(text);
    if (wait_for_quietly([&] { return text_of(field) == wanted; }, 1s)) return true;
  }
  ADD_FAILURE() << "the field holds \"" << wstring_to_string(text_of(field)) << "\", not \"" << text << "\"";
  return false;
}

// A movie from power-on starts the ROM again: the movie is on and the game's own frame counter has
// started again below where it stood (the movie's name alone shows before the restart), and runs.
bool started_from_power_on(const fs::path& state, int64_t frame_before, const std::string& what) {
  return wait_for(
             [&] {
               const auto s = read_state(state);
               return s && s->movie && s->frame < frame_before;
             },
             10s, what + " from power-on") &&
         frames_advance(state);
}

void hold(WORD vk, std::chrono::milliseconds how_long) {
  key_down(vk);
  std::this_thread::sleep_for(how_long);
  key_up(vk);
}

TEST(WalkMovie, RecordedThroughTheDialogItPlaysBackToTheSameEndAndSeeks) {
  Walk w;
  w.name = "walk_movie";
  w.rom = rom("demo.z64");
  w.ram_address = k_square_x;
  w.timeout_ms = 150'000;  // ten seconds recorded and played back, under a loaded machine
  w.edit = [](Config& cfg) {
    cfg.last_movie_type = 2;  // from power-on
    cfg.core.vcr_readonly = 1;
  };
  const fs::path movie = e2e::prepare({.name = w.name}) / "walk.qmv";
  uint32_t recorded_x = 0;
  int64_t recorded_frames = 0;
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    const std::vector<HWND> known = other_windows(pid, main);

    // Record: the dialog from the menu, the movie's path in its field, Enter for OK.
    ASSERT_TRUE(choose_from_menu(main, P::start_movie_recording));
    HWND dialog = wait_for_window(pid, main, "Record Movie", 10s, known);
    ASSERT_NE(dialog, nullptr);
    SendMessageW(GetDlgItem(dialog, IDC_MOVIE_PATH), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(movie.wstring().c_str()));
    save_picture(dialog, "walk_movie_record");
    int64_t frame_before = fresh_state(state)->frame;
    ASSERT_TRUE(confirm(dialog));
    ASSERT_TRUE(started_from_power_on(state, frame_before, "the recording"));
    ASSERT_TRUE(bring_to_front(main));
    const auto start = fresh_state(state);
    ASSERT_TRUE(start);
    // A few seconds of held keys: the stick right, then left with A, then right again.
    hold('D', 900ms);
    key_down(VK_SPACE);
    hold('A', 500ms);
    key_up(VK_SPACE);
    hold('D', 700ms);
    for (WORD k : {WORD('D'), WORD('A'), WORD(VK_SPACE)}) key_up(k);
    std::this_thread::sleep_for(300ms);
    const auto moved = fresh_state(state);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->ram, start->ram) << "the held stick moved the square";
    // Long enough that the playback is still on when the Seeker has opened and been typed into (its
    // start from power-on and the menus take seconds under load).
    ASSERT_TRUE(wait_for(
        [&] {
          const auto s = read_state(state);
          return s && s->movie_frame >= k_recorded_frames;
        },
        30s, "the recording to reach frame " + std::to_string(k_recorded_frames)));
    recorded_frames = fresh_state(state)->movie_frame;
    // Stop with its hotkey (Ctrl+Shift+C), as a player stops without leaving the game.
    ASSERT_TRUE(chord_until(main, {VK_CONTROL, VK_SHIFT, 'C'}, [](const State& s) { return !s.movie; }, state,
                            "the recording's stop"));
    const auto stopped = fresh_state(state);
    ASSERT_TRUE(stopped);
    recorded_x = stopped->ram;
    ASSERT_TRUE(fs::exists(movie)) << movie;

    // Read-only from the menu where it is not, then play back: the path of the movie just recorded.
    // Chosen again, as a player would, when the menu closed and the mode did not change: once in a
    // stress run, under Wine, the menu closed on Enter and no command came.
    const auto read_only = [&] {
      const auto s = read_state(state);
      return s && s->readonly;
    };
    for (int attempt = 0; attempt < 2 && !fresh_state(state)->readonly; ++attempt) {
      ASSERT_TRUE(choose_from_menu(main, P::readonly));
      if (!wait_for_quietly(read_only, 5s))
        std::printf("[walk] read-only did not show after the menu closed (try %d); %s\n", attempt + 1,
                    focus_report(main).c_str());
    }
    ASSERT_TRUE(wait_for(read_only, 5s, "read-only"));
    ASSERT_TRUE(choose_from_menu(main, P::start_movie_playback));
    dialog = wait_for_window(pid, main, "Play Movie", 10s, known);
    ASSERT_NE(dialog, nullptr);
    SendMessageW(GetDlgItem(dialog, IDC_MOVIE_PATH), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(movie.wstring().c_str()));
    save_picture(dialog, "walk_movie_play");
    frame_before = fresh_state(state)->frame;
    ASSERT_TRUE(confirm(dialog));
    ASSERT_TRUE(started_from_power_on(state, frame_before, "the playback"));

    // The Seeker from the menu: the game keeps running while it is open; a frame typed into it and
    // Enter seek there.
    ASSERT_TRUE(choose_from_menu(main, P::seek));
    HWND seeker = wait_for_window(pid, main, "Seeker", 10s, known);
    ASSERT_NE(seeker, nullptr);
    std::this_thread::sleep_for(200ms);  // past the menu's resume
    EXPECT_TRUE(frames_advance(state)) << "the game runs while the Seeker is open";
    EXPECT_FALSE(fresh_state(state)->paused);
    save_picture(seeker, "walk_movie_seeker");
    ASSERT_TRUE(type_into(seeker, GetDlgItem(seeker, IDC_SEEKER_VALUE), "30"));
    const auto at_30 = [&] {
      const auto s = read_state(state);
      return s && s->movie && s->movie_frame >= 30 && s->movie_frame <= 34 && s->paused;
    };
    // Enter again while the Seeker still says it is idle (a lost key).
    HWND status = GetDlgItem(seeker, IDC_SEEKER_STATUS);
    for (int attempt = 0; attempt < 3; ++attempt) {
      bring_to_front(seeker);
      tap(VK_RETURN);
      if (wait_for_quietly([&] { return text_of(status) != L"Idle" || at_30(); }, 3s)) break;
    }
    EXPECT_TRUE(wait_for(at_30, 20s, "the seek to frame 30 (paused there)"))
        << "the Seeker says \"" << wstring_to_string(text_of(status)) << "\"";
    ASSERT_TRUE(close_with(seeker, VK_ESCAPE, "Escape"));
    ASSERT_TRUE(wait_for([&] { return other_windows(pid, main, known).empty(); }, 5s, "the Seeker to close"));
    // Resumed, the playback runs to its end, where the recording ended.
    if (fresh_state(state)->paused) {
      ASSERT_TRUE(press_until(main, VK_PAUSE, [](const State& s) { return !s.paused; }, state, "the resume"));
    }
    // The end: no movie for a whole second (a seek's restart drops the movie's name for a moment).
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for(
        [&] {
          const auto s = read_state(state);
          if (!s || s->movie) since = std::chrono::steady_clock::now();
          return std::chrono::steady_clock::now() - since > 1s;
        },
        60s, "the playback's end"));
    const auto ended = fresh_state(state);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->ram, recorded_x) << "the square's x where the playback ended";
  };
  const e2e::Outcome out = run(w);
  ASSERT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
  EXPECT_GE(recorded_frames, k_recorded_frames) << "ten seconds were recorded";
  if (HasFatalFailure() || !fs::exists(movie)) return;

  // The movie replays in the program with the parity hash of its headless playback.
  const e2e::Reference ref = e2e::headless_parity(w.rom, movie);
  ASSERT_FALSE(ref.final_hash.empty());
  e2e::Case c;
  c.name = "walk_movie_parity";
  c.args = {"--rom", e2e::u8(w.rom), "--movie", e2e::u8(movie), "--parity-check"};
  const e2e::Outcome parity = e2e::run(c);
  EXPECT_EQ(parity.exit_code, 0u);
  const auto finals = e2e::lines_from(parity.log, "[ParityChecker] Final hash");
  ASSERT_EQ(finals.size(), 1u) << parity.log;
  EXPECT_EQ(finals[0], ref.final_hash);
}

}  // namespace
