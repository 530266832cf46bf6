// quillon.exe driven as a user drives it, on the little game: Cheats from the menu with the keyboard,
// then the dialog's controls with clicks and typed keys: Add, the new row chosen, its code replaced by
// two 16-bit writes to a word the game never touches and its name by another, Apply. The dialog keeps
// the game paused; once it is closed the game runs and the cheat writes the word at every controller
// poll, as the Lua probe reads it back.
#include <gtest/gtest.h>

#include <thread>

#include "frontend/actions/app_action_paths.h"
#include "frontend/string_conv.h"
#include "resources/resource.h"
#include "tests/e2e/support/real_input.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace fs = std::filesystem;
namespace P = AppActionPaths;
using namespace walk;

constexpr uint32_t k_free_word = 0x00380000;  // between the game's picture and its stack
constexpr uint32_t k_cheat_value = 0x12345678;
const std::wstring k_code = L"81380000 1234\r\n81380002 5678";
const std::wstring k_name = L"Walk cheat";

int rows(HWND list) {
  return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
}

// A click on the control, again while `done` does not hold (a click the dialog was not ready for).
bool click_until(HWND control, const std::function<bool()>& done, const std::string& what, POINT at = {-1, -1}) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (at.x < 0) {
      e2e::click_window(control);
    } else {
      POINT p = at;
      ClientToScreen(control, &p);
      e2e::click_at(p);
    }
    if (e2e::wait_until(done, 2s)) return true;
  }
  ADD_FAILURE() << "three clicks and no sign of " << what;
  return false;
}

// The field's text replaced by typing: a click into it, Ctrl+A, the text (Enter between lines).
bool type_into(HWND field, const std::wstring& text) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    e2e::click_window(field);
    chord({VK_CONTROL, 'A'});
    tap(VK_DELETE);
    size_t from = 0;
    while (from <= text.size()) {
      const size_t end = text.find(L"\r\n", from);
      e2e::type_text(text.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from));
      if (end == std::wstring::npos) break;
      tap(VK_RETURN);
      from = end + 2;
    }
    if (e2e::wait_until([&] { return e2e::text_of(field) == text; }, 2s)) return true;
  }
  ADD_FAILURE() << "the field shows \"" << wstring_to_string(e2e::text_of(field)) << "\" after typing";
  return false;
}

TEST(WalkCheats, ACheatAddedInTheDialogWritesTheGamesRam) {
  Walk w;
  w.name = "walk_cheats";
  w.rom = rom("play.z64");
  w.ram_address = k_free_word;
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    const auto before = fresh_state(state);
    ASSERT_TRUE(before);
    ASSERT_NE(before->ram, k_cheat_value);
    const std::vector<HWND> known = other_windows(pid, main);

    ASSERT_TRUE(choose_from_menu(main, P::cheats));
    HWND dialog = wait_for_window(pid, main, "Cheats", 10s, known);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(bring_to_front(dialog));
    HWND list = e2e::find_control(dialog, IDC_CHEATS_LIST);
    HWND code = e2e::find_control(dialog, IDC_CHEATS_CODE);
    HWND name = e2e::find_control(dialog, IDC_CHEATS_NAME);
    ASSERT_TRUE(list && code && name);
    ASSERT_EQ(rows(list), 0) << "a fresh program has no cheats";

    ASSERT_TRUE(click_until(e2e::find_control(dialog, IDC_CHEATS_ADD), [&] { return rows(list) >= 1; }, "Add"));
    ASSERT_EQ(rows(list), 1);
    // The new row, clicked near the list's top: its code and name show in the fields.
    ASSERT_TRUE(click_until(
        list, [&] { return SendMessageW(list, LB_GETCURSEL, 0, 0) == 0 && !e2e::text_of(code).empty(); },
        "the new row chosen", POINT{20, 6}));
    EXPECT_EQ(e2e::text_of(name), L"Unnamed Cheat");
    save_settled_picture(dialog, "walk_cheats_added");

    ASSERT_TRUE(type_into(code, k_code));
    ASSERT_TRUE(type_into(name, k_name));
    // Apply compiles the typed code into the selected row, which takes the typed name.
    HWND apply = e2e::find_control(dialog, IDC_CHEATS_APPLY);
    const auto applied = [&] {
      wchar_t row[64] = {};
      return SendMessageW(list, LB_GETTEXTLEN, 0, 0) == static_cast<LRESULT>(k_name.size()) &&
             SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row)) > 0 && k_name == row;
    };
    ASSERT_TRUE(click_until(apply, applied, "Apply naming the row \"Walk cheat\""));
    EXPECT_EQ(rows(list), 1);
    save_settled_picture(dialog, "walk_cheats");
    // The modal dialog holds the game: the cheat has not run yet.
    const auto held = fresh_state(state);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->paused) << "the game is paused while the dialog is open";

    // Closed with its close box's key; the game runs and the cheat writes the word.
    for (int attempt = 0; attempt < 3 && IsWindow(dialog) && IsWindowVisible(dialog); ++attempt) {
      bring_to_front(dialog);
      chord({VK_MENU, VK_F4});
      e2e::wait_until([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 3s);
    }
    ASSERT_TRUE(wait_for([&] { return other_windows(pid, main, known).empty(); }, 5s, "the Cheats dialog to close"));
    EXPECT_TRUE(frames_advance(state)) << "the game runs after the dialog";
    EXPECT_TRUE(wait_for(
        [&] {
          const auto s = read_state(state);
          return s && s->ram == k_cheat_value;
        },
        5s, "the cheat's word at 0x00380000"));
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

}  // namespace
