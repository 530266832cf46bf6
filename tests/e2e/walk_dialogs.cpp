// quillon.exe driven as a user drives it, on the little game with the built-in plugins: every action
// of the action table whose handler opens a dialog is chosen from the main window's menu with the
// keyboard (the bar, the arrows, Enter), its window shows, is saved to the gallery and closed with
// the keyboard, and the emulation is left running as it was (the menu's own pause must not outlive
// the dialog). The settings sheet closed without an edit asks nothing. walk_pickers has the file
// dialogs and the same windows over a paused emulation.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include "frontend/actions/app_action_paths.h"
#include "frontend/string_conv.h"
#include "resources/input_resource.h"
#include "tests/e2e/support/real_input.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace P = AppActionPaths;
using namespace walk;

// The actions whose handlers open a dialog, with the window each opens. Elsewhere: Seek (it needs a
// movie: walk_movie), the file dialogs (walk_pickers). Left out: Start Trace Logger (the dynamic
// recompiler's only), Check for Updates (it asks the network) and RSP Settings (the built-in RSP
// plugin has no configuration).
const std::vector<Dialog>& dialogs() {
  static const std::vector<Dialog> list = {
      {&P::about, "About", "about"},
      {&P::usage_statistics, "Statistics", "usage_statistics"},
      {&P::core_information, "Core Information", "core_information"},
      {&P::settings, "Settings", "settings"},
      {&P::cheats, "Cheats", "cheats", k_alt_f4},
      {&P::start_movie_recording, "Record Movie", "movie_record"},
      {&P::start_movie_playback, "Play Movie", "movie_play"},
      {&P::video_settings, "Video Configuration", "video_settings"},
      {&P::audio_settings, "Orvo Audio Settings", "audio_settings"},
      {&P::input_settings, "Configure Controller", "input_settings"},
      {&P::piano_roll, "Piano Roll", "piano_roll", k_alt_f4},
      {&P::show_instances, "Lua Instances", "lua_instances", k_alt_f4},
  };
  return list;
}

TEST(WalkDialogs, EveryDialogOfTheMenusOpensClosesAndLeavesTheGameRunning) {
  Walk w;
  w.name = "walk_dialogs";
  w.rom = rom("play.z64");
  w.body = [&](DWORD pid, HWND main, const std::filesystem::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    for (const Dialog& d : dialogs()) open_and_close(pid, main, state, d, false);
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
  EXPECT_TRUE(e2e::lines_from(out.log, "You have unsaved changes").empty());
}

// A window manager moves the main window on its own (under Wine, also while the settings sheet is
// open; here the test moves it): Cancel asks nothing, and the window stays where it went.
TEST(WalkDialogs, SettingsCancelledAfterTheMainWindowMovedAsksNothing) {
  Walk w;
  w.name = "walk_settings_moved";
  w.rom = rom("play.z64");
  w.body = [&](DWORD pid, HWND main, const std::filesystem::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    const std::vector<HWND> known = other_windows(pid, main);
    ASSERT_TRUE(choose_from_menu(main, P::settings));
    HWND sheet = wait_for_window(pid, main, "Settings", 10s, known);
    ASSERT_NE(sheet, nullptr);
    RECT before{};
    GetWindowRect(main, &before);
    const POINT moved{before.left + 40, before.top + 30};
    SetWindowPos(main, nullptr, moved.x, moved.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(wait_for(
        [&] {
          RECT r{};
          GetWindowRect(main, &r);
          return r.left == moved.x && r.top == moved.y;
        },
        5s, "the main window to move"));
    // Escape again only while the sheet stays open alone (a lost key); a question beside it ends the
    // waiting.
    const auto others = [&] { return other_windows(pid, main, known); };
    for (int attempt = 0; attempt < 3 && others().size() == 1 && IsWindowVisible(sheet); ++attempt) {
      bring_to_front(sheet);
      tap(VK_ESCAPE);
      wait_for_quietly([&] { return !IsWindowVisible(sheet) || others().size() > 1; }, 3s);
    }
    for (HWND h : others()) {
      ADD_FAILURE() << "open after Cancel: \"" << title_of(h) << "\"";
      save_picture(h, "walk_settings_moved_question");
    }
    // Not a user's way: only so that the walk ends.
    for (int i = 0; i < 2 && !others().empty(); ++i) {
      for (HWND h : others()) PostMessageW(h, WM_CLOSE, 0, 0);
      wait_for_quietly([&] { return others().empty(); }, 3s);
    }
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
  EXPECT_TRUE(e2e::lines_from(out.log, "You have unsaved changes").empty());
}

// Core Information's first button has the longest label of the program's questions: its text shows
// whole (the picture goes to the gallery).
TEST(WalkDialogs, CoreInformationsButtonShowsItsWholeLabel) {
  Walk w;
  w.name = "walk_core_information";
  w.rom = rom("play.z64");
  w.body = [&](DWORD pid, HWND main, const std::filesystem::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    const std::vector<HWND> known = other_windows(pid, main);
    ASSERT_TRUE(choose_from_menu(main, P::core_information));
    HWND dialog = wait_for_window(pid, main, "Core Information", 10s, known);
    ASSERT_NE(dialog, nullptr);
    HWND copy = nullptr;
    ASSERT_TRUE(wait_for(
        [&] {
          for (HWND c = GetWindow(dialog, GW_CHILD); c && !copy; c = GetWindow(c, GW_HWNDNEXT))
            if (class_of(c) == "Button" &&
                e2e::text_of(c).find(L"Copy STROOP config line") != std::wstring::npos)
              copy = c;
          return copy != nullptr;
        },
        5s, "the button \"Copy STROOP config line\""));
    save_settled_picture(dialog, "walk_core_information_button");
    // Under Wine a push button cut the label's end: the choices are command links, which show it.
    const auto type = static_cast<DWORD>(GetWindowLongPtrW(copy, GWL_STYLE)) & BS_TYPEMASK;
    EXPECT_TRUE(type == BS_COMMANDLINK || type == BS_DEFCOMMANDLINK) << "button type " << type;
    ASSERT_TRUE(close_windows(pid, main, known, {VK_ESCAPE}, "Core Information"));
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

// The controller window's nudge buttons show arrows: the symbol font's glyphs where the system has it,
// else triangles of its ordinary fonts (a Wine prefix lacks the font; its glyphs read "3 4 5 6").
TEST(WalkDialogs, TheControllerWindowsNudgeButtonsShowArrows) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(wanted.lfFaceName, L"Marlett");
  bool marlett = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&marlett), 0);
  ReleaseDC(nullptr, dc);
  Walk w;
  w.name = "walk_controller_window";
  w.rom = rom("play.z64");
  w.body = [&](DWORD pid, HWND main, const std::filesystem::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    HWND controller = e2e::find_titled_window(pid, L"OrvoInput - Controller 1");
    ASSERT_NE(controller, nullptr);
    const std::pair<int, std::wstring> nudges[] = {
        {IDC_INPUT_NUDGE_LEFT, marlett ? L"3" : L"\u25C0"},
        {IDC_INPUT_NUDGE_RIGHT, marlett ? L"4" : L"\u25B6"},
        {IDC_INPUT_NUDGE_DOWN, marlett ? L"6" : L"\u25BC"},
        {IDC_INPUT_NUDGE_UP, marlett ? L"5" : L"\u25B2"},
    };
    for (const auto& [id, text] : nudges) {
      HWND button = e2e::find_control(controller, id);
      ASSERT_NE(button, nullptr) << id;
      EXPECT_EQ(wstring_to_string(e2e::text_of(button)), wstring_to_string(text)) << id;
    }
    RECT main_rect{};
    GetWindowRect(main, &main_rect);
    SetWindowPos(controller, HWND_TOP, main_rect.right + 4, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    save_settled_picture(controller, "walk_controller_window");
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

}  // namespace
