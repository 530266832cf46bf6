// quillon.exe driven as a user drives it, on the little game: Cheats from the menu with the keyboard,
// then the dialog's controls with clicks and typed keys: Add (the sample comes in switched off), the
// new row chosen, its code replaced by two 16-bit writes to a word the game never touches and its name
// by another, then Apply and Enabled, or Enabled alone (which keeps and applies what was typed). The
// dialog keeps the game paused; once it is closed the game runs and the cheat writes the word at every
// controller poll, as the Lua probe reads it back.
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

// The dialog's static text that reads `text` (its labels), null when there is none.
HWND label(HWND dialog, const std::wstring& text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (class_of(child) == "Static" && e2e::text_of(child) == text) return child;
  return nullptr;
}

// The row's text is `text`.
std::function<bool()> row_reads(HWND list, const std::wstring& text) {
  return [list, text] {
    wchar_t row[64] = {};
    return SendMessageW(list, LB_GETTEXTLEN, 0, 0) == static_cast<LRESULT>(text.size()) &&
           SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row)) > 0 && text == row;
  };
}

// Closed with its close box's key; the game runs again.
void close_dialog(DWORD pid, HWND main, HWND dialog, const std::vector<HWND>& known, const fs::path& state) {
  for (int attempt = 0; attempt < 3 && IsWindow(dialog) && IsWindowVisible(dialog); ++attempt) {
    bring_to_front(dialog);
    chord({VK_MENU, VK_F4});
    e2e::wait_until([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 3s);
  }
  ASSERT_TRUE(
      wait_for([&] { return other_windows(pid, main, known).empty(); }, 5s, "the Cheats dialog to close"));
  EXPECT_TRUE(frames_advance(state)) << "the game runs after the dialog";
}

// Cheats from the menu, Add, the new row chosen: the dialog with its fields, the new cheat off.
struct Opened {
  HWND dialog = nullptr, list = nullptr, code = nullptr, name = nullptr;
  std::vector<HWND> known;
};
void open_and_add(DWORD pid, HWND main, const fs::path& state, Opened& o) {
  ASSERT_TRUE(frames_advance(state)) << "the game runs";
  const auto before = fresh_state(state);
  ASSERT_TRUE(before);
  ASSERT_NE(before->ram, k_cheat_value);
  o.known = other_windows(pid, main);

  ASSERT_TRUE(choose_from_menu(main, P::cheats));
  o.dialog = wait_for_window(pid, main, "Cheats", 10s, o.known);
  ASSERT_NE(o.dialog, nullptr);
  ASSERT_TRUE(bring_to_front(o.dialog));
  o.list = e2e::find_control(o.dialog, IDC_CHEATS_LIST);
  o.code = e2e::find_control(o.dialog, IDC_CHEATS_CODE);
  o.name = e2e::find_control(o.dialog, IDC_CHEATS_NAME);
  ASSERT_TRUE(o.list && o.code && o.name);
  EXPECT_NE(label(o.dialog, L"Code:"), nullptr) << "the code field's label";
  EXPECT_NE(label(o.dialog, L"Name:"), nullptr) << "the name field's label";
  ASSERT_EQ(rows(o.list), 0) << "a fresh program has no cheats";

  ASSERT_TRUE(click_until(
      e2e::find_control(o.dialog, IDC_CHEATS_ADD), [&] { return rows(o.list) >= 1; }, "Add"));
  ASSERT_EQ(rows(o.list), 1);
  // The sample is added switched off: a template, not a code for this game.
  EXPECT_TRUE(row_reads(o.list, L"Unnamed Cheat (Disabled)")());
  // The new row, clicked near the list's top: its code and name show in the fields.
  ASSERT_TRUE(click_until(
      o.list, [&] { return SendMessageW(o.list, LB_GETCURSEL, 0, 0) == 0 && !e2e::text_of(o.code).empty(); },
      "the new row chosen", POINT{20, 6}));
  EXPECT_EQ(e2e::text_of(o.name), L"Unnamed Cheat");
  EXPECT_EQ(SendMessageW(e2e::find_control(o.dialog, IDC_CHEATS_ENABLED), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  save_settled_picture(o.dialog, "walk_cheats_added");
}

void expect_cheat_word(const fs::path& state) {
  EXPECT_TRUE(wait_for(
      [&] {
        const auto s = read_state(state);
        return s && s->ram == k_cheat_value;
      },
      5s, "the cheat's word at 0x00380000"));
}

TEST(WalkCheats, ACheatAddedInTheDialogWritesTheGamesRam) {
  Walk w;
  w.name = "walk_cheats";
  w.rom = rom("play.z64");
  w.ram_address = k_free_word;
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    Opened o;
    open_and_add(pid, main, state, o);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(type_into(o.code, k_code));
    ASSERT_TRUE(type_into(o.name, k_name));
    // Apply compiles the typed code into the selected row, which takes the typed name and stays off;
    // Enabled then switches it on.
    HWND apply = e2e::find_control(o.dialog, IDC_CHEATS_APPLY);
    ASSERT_TRUE(click_until(apply, row_reads(o.list, k_name + L" (Disabled)"),
                            "Apply naming the row \"Walk cheat (Disabled)\""));
    HWND enabled = e2e::find_control(o.dialog, IDC_CHEATS_ENABLED);
    ASSERT_TRUE(click_until(enabled, row_reads(o.list, k_name), "Enabled switching \"Walk cheat\" on"));
    EXPECT_EQ(rows(o.list), 1);
    save_settled_picture(o.dialog, "walk_cheats");
    // The modal dialog holds the game: the cheat has not run yet.
    const auto held = fresh_state(state);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->paused) << "the game is paused while the dialog is open";
    close_dialog(pid, main, o.dialog, o.known, state);
    expect_cheat_word(state);
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

// The code and name typed, then Enabled ticked without Apply: what was typed is what runs.
TEST(WalkCheats, EnabledTickedBeforeApplyRunsTheTypedCode) {
  Walk w;
  w.name = "walk_cheats_enabled";
  w.rom = rom("play.z64");
  w.ram_address = k_free_word;
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    Opened o;
    open_and_add(pid, main, state, o);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(type_into(o.code, k_code));
    ASSERT_TRUE(type_into(o.name, k_name));
    HWND enabled = e2e::find_control(o.dialog, IDC_CHEATS_ENABLED);
    EXPECT_TRUE(click_until(enabled, row_reads(o.list, k_name), "Enabled naming the row \"Walk cheat\""));
    EXPECT_EQ(e2e::text_of(o.code), k_code) << "the typed code stays in its field";
    save_settled_picture(o.dialog, "walk_cheats_enabled");
    close_dialog(pid, main, o.dialog, o.known, state);
    expect_cheat_word(state);
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

}  // namespace
