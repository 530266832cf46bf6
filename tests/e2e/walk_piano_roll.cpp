// quillon.exe driven as a user drives it, on the little game: the piano roll opened from the menu and
// put beside the main window, moved three times by its title bar, another ROM loaded by Ctrl+O and the
// file dialog while it stays open, then a script beside the game adds a menu item of its own, which
// builds every menu bar again. After each step the screen shows the piano roll as a fresh paint of it
// does: one "Edit" line, the stick and the History list where they are, no stale copy of them. The
// pictures after the moves and the ROM load go to the gallery.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "frontend/string_conv.h"

#include "config/config.h"
#include "frontend/actions/app_action_paths.h"
#include "tests/e2e/support/movie_fixture.h"
#include "tests/e2e/support/real_input.h"
#include "tests/e2e/support/screen_pixels.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace fs = std::filesystem;
namespace P = AppActionPaths;
using namespace walk;

// Drags the window by its title bar with the mouse, as a user moves it.
void drag_by_title(HWND window, int dx, int dy) {
  RECT r{};
  GetWindowRect(window, &r);
  const POINT from{r.left + 60, r.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2};
  const auto move_to = [](POINT p, DWORD extra) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>(p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = static_cast<LONG>(p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | extra;
    SendInput(1, &in, sizeof in);
    std::this_thread::sleep_for(40ms);
  };
  move_to(from, 0);
  move_to(from, MOUSEEVENTF_LEFTDOWN);
  for (int i = 1; i <= 5; ++i) move_to({from.x + dx * i / 5, from.y + dy * i / 5}, 0);
  move_to({from.x + dx, from.y + dy}, MOUSEEVENTF_LEFTUP);
}

// The screen's pixels of the window once they hold still.
e2e::ScreenShot settled(HWND window) {
  e2e::ScreenShot last = e2e::shoot_window(window);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(150ms);
    e2e::ScreenShot now = e2e::shoot_window(window);
    if (now.bgra == last.bgra) break;
    last = std::move(now);
  }
  return last;
}

// How many pixels of what the screen shows of the window a fresh paint of the whole window changes.
size_t stale_pixels(HWND window) {
  const e2e::ScreenShot shown = settled(window);
  RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  const e2e::ScreenShot fresh = settled(window);
  if (fresh.width != shown.width || fresh.height != shown.height) return fresh.bgra.size() / 4;
  size_t differing = 0;
  for (size_t i = 0; i + 3 < shown.bgra.size(); i += 4)
    differing += shown.bgra[i] != fresh.bgra[i] || shown.bgra[i + 1] != fresh.bgra[i + 1] ||
                 shown.bgra[i + 2] != fresh.bgra[i + 2];
  return differing;
}

// The client area's top below the window's top: the title bar and one menu line.
int client_top(HWND window) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT r{};
  GetWindowRect(window, &r);
  return origin.y - r.top;
}

// The status text below the History list (the window's static text at (17, 370)).
std::string status_text(HWND roll) {
  struct Search {
    HWND roll;
    HWND found;
  } s{roll, nullptr};
  EnumChildWindows(
      roll,
      [](HWND child, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        if (class_of(child) != "Static") return TRUE;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(HWND_DESKTOP, s->roll, reinterpret_cast<POINT*>(&r), 2);
        if (r.left == 17 && r.top == 370) s->found = child;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found ? wstring_to_string(e2e::text_of(s.found)) : "(no status text)";
}

// The piano roll opened from the menu, beside the main window.
HWND open_piano_roll(DWORD pid, HWND main) {
  const std::vector<HWND> known = other_windows(pid, main);
  if (!choose_from_menu(main, P::piano_roll)) return nullptr;
  HWND roll = wait_for_window(pid, main, "Piano Roll", 10s, known);
  if (!roll) return nullptr;
  RECT main_rect{}, roll_rect{};
  GetWindowRect(main, &main_rect);
  GetWindowRect(roll, &roll_rect);
  // Narrower, so that both fit on the screen side by side; as tall as it opens.
  SetWindowPos(roll, nullptr, main_rect.right + 4, 0, 600, roll_rect.bottom - roll_rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return roll;
}

// A script beside the probe: each time the file holds a higher number, it adds a menu item.
std::string adding_script(const fs::path& trigger) {
  return "local trigger = [==[" + e2e::u8(trigger) + "]==]\n" +
         "local added = 0\n"
         "emu.atinterval(function()\n"
         "  local f = io.open(trigger, 'r')\n"
         "  if not f then return end\n"
         "  local wanted = tonumber(f:read('a')) or 0\n"
         "  f:close()\n"
         "  while added < wanted do\n"
         "    added = added + 1\n"
         "    action.add({path = 'Quillon > Lua Script > Walk Item ' .. added, on_press = function() end})\n"
         "  end\n"
         "end)\n";
}

TEST(WalkPianoRoll, MovesARomLoadAndAMenuRebuildLeaveItDrawnAsAFreshPaint) {
  Walk w;
  w.name = "walk_piano_roll";
  w.rom = rom("play.z64");
  const fs::path trigger = e2e::prepare({.name = w.name}) / "add_item.txt";
  w.script = adding_script(trigger);
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    HWND roll = open_piano_roll(pid, main);
    ASSERT_NE(roll, nullptr);
    const int top = client_top(roll);
    EXPECT_EQ(stale_pixels(roll), 0u) << "opened";

    for (int i = 0; i < 3; ++i) drag_by_title(roll, 10, 30);
    EXPECT_TRUE(wait_for(
        [&] {
          RECT r{};
          GetWindowRect(roll, &r);
          return r.top >= 60;
        },
        5s, "the piano roll to follow the drags"));
    EXPECT_EQ(client_top(roll), top);
    save_settled_picture(roll, "walk_piano_roll_moved");
    EXPECT_EQ(stale_pixels(roll), 0u) << "after three moves";

    // Another ROM, by Ctrl+O and the file dialog.
    const std::vector<HWND> with_roll = other_windows(pid, main);
    // Pressed again while no dialog shows: Wine drops a key now and then.
    HWND picker = nullptr;
    for (int attempt = 0; attempt < 3 && !picker; ++attempt) {
      bring_to_front(main);
      chord({VK_CONTROL, 'O'});
      wait_for_quietly(
          [&] {
            const auto opened = other_windows(pid, main, with_roll);
            picker = opened.empty() ? nullptr : opened.front();
            return picker != nullptr;
          },
          5s);
    }
    ASSERT_NE(picker, nullptr) << "three Ctrl+O and no file dialog";
    std::this_thread::sleep_for(1s);
    e2e::type_text(rom("demo.z64").make_preferred().wstring());
    tap(VK_RETURN);
    ASSERT_TRUE(wait_for([&] { return title_of(main).find("DEMO") != std::string::npos; }, 20s,
                         "the demo's name in the main window's title"));
    ASSERT_TRUE(frames_advance(state)) << "the demo runs";
    EXPECT_EQ(client_top(roll), top);
    save_settled_picture(roll, "walk_piano_roll_loaded");
    EXPECT_EQ(stale_pixels(roll), 0u) << "after the ROM load";

    // The script adds three menu items one by one: each builds the menu bars again.
    for (int n = 1; n <= 3; ++n) {
      std::ofstream(trigger) << n;
      std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(client_top(roll), top);
    save_settled_picture(roll, "walk_piano_roll_rebuilt");
    EXPECT_EQ(stale_pixels(roll), 0u) << "after the script's menu items";
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

// Without a movie, the title says so and the status says everything editing needs; a pause takes its
// line away at once.
TEST(WalkPianoRoll, WithoutAMovieItSaysWhatEditingNeeds) {
  Walk w;
  w.name = "walk_piano_roll_hint";
  w.rom = rom("play.z64");
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    HWND roll = open_piano_roll(pid, main);
    ASSERT_NE(roll, nullptr);
    const std::string needs =
        "Piano Roll read-only.\nStart a movie recording to edit.\n"
        "Seek savestates must be enabled (Settings, with no ROM open).";
    EXPECT_TRUE(wait_for([&] { return title_of(roll) == "Piano Roll - No movie"; }, 5s,
                         "the title \"Piano Roll - No movie\"; it reads \"" + title_of(roll) + "\""));
    EXPECT_TRUE(
        wait_for([&] { return status_text(roll) == needs + "\nPause to edit."; }, 5s,
                 "the status of a running game without a movie; it reads \"" + status_text(roll) + "\""));
    save_settled_picture(roll, "walk_piano_roll_no_movie");
    ASSERT_TRUE(press_until(
        main, VK_PAUSE, [](const State& s) { return s.paused; }, state, "the Pause key's pause"));
    EXPECT_TRUE(
        wait_for([&] { return status_text(roll) == needs; }, 5s,
                 "the status of a paused game without a movie; it reads \"" + status_text(roll) + "\""));
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

// A read-write playback with seek savestates: nothing in the list can be edited, and the status says
// how to get there instead of leaving the clicks to do nothing.
TEST(WalkPianoRoll, AReadWritePlaybackSaysHowToEdit) {
  Walk w;
  w.name = "walk_piano_roll_playback";
  const fs::path root = e2e::prepare({.name = w.name});
  w.rom = root / "demo.z64";
  fs::copy_file(rom("demo.z64"), w.rom, fs::copy_options::overwrite_existing);
  const fs::path movie = root / "take.qmv";
  e2e::record_demo_movie(w.rom, movie);
  w.extra_args = {"--movie", e2e::u8(movie)};
  w.edit = [](Config& cfg) {
    cfg.core.vcr_readonly = 0;
    cfg.core.seek_savestate_interval = 60;
  };
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(wait_for(
        [&] {
          auto s = read_state(state);
          return s && s->movie;
        },
        20s, "the movie to play"));
    HWND roll = open_piano_roll(pid, main);
    ASSERT_NE(roll, nullptr);
    EXPECT_TRUE(wait_for(
        [&] {
          return status_text(roll).starts_with(
              "Piano Roll read-only.\nThe movie plays back: Continue Movie Recording to edit.");
        },
        5s, "the status of a read-write playback; it reads \"" + status_text(roll) + "\""));
    save_settled_picture(roll, "walk_piano_roll_playback");
    // Stopped with its hotkey, so that the program closes without asking.
    ASSERT_TRUE(chord_until(
        main, {VK_CONTROL, VK_SHIFT, 'C'}, [](const State& s) { return !s.movie; }, state,
        "the movie's stop"));
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

}  // namespace
