// The text-edit dialog as a real modal dialog under Wine, worked by the view host's timer with
// keystrokes queued to its edit box; one run writes a screenshot (testdata/views_util_edit_text.png in the
// build tree).
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/string_conv.h"
#include "frontend/views/edit_text_dialog.h"
#include "frontend/views/list_view.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

using view_host::Step;

// The dialog being worked and what the steps saw of it.
struct Seen {
  HWND dialog = nullptr;
  std::string title;
  bool readonly_style = false;
  bool focus_in_edit = false;
};
Seen g_seen;

// The handle is looked up on each call, so a step built before the dialog exists still finds the
// edit box once g_seen.dialog has been set.
HWND edit() {
  return GetDlgItem(g_seen.dialog, EditTextDialog::edit_id);
}
std::string edit_text() {
  return get_window_text(edit()).value_or("(none)");
}

// The first step of the scripts below. It returns false while no dialog is owned by the main
// window, which keeps the later steps from running against a null handle. Title, style and focus
// are recorded here because the window is gone when the expectations run.
Step wait_for_dialog() {
  return [] {
    g_seen.dialog = view_host::find_dialog(g_main_ctx.hwnd);
    if (g_seen.dialog == nullptr) return false;
    SetForegroundWindow(g_seen.dialog);
    g_seen.title = get_window_text(g_seen.dialog).value_or("(none)");
    g_seen.readonly_style = (GetWindowLongPtrW(edit(), GWL_STYLE) & ES_READONLY) != 0;
    g_seen.focus_in_edit = GetFocus() == edit();
    return true;
  };
}
Step type(std::wstring text) {
  return [text] {
    view_host::type_text(edit(), text);
    return true;
  };
}
Step key(WORD vk) {
  return [vk] {
    view_host::press_key(edit(), vk);
    return true;
  };
}
// Waits until the keystrokes sent so far have reached the edit box.
Step until_text(std::string expected) {
  return [expected] { return edit_text() == expected; };
}
// Lets queued input settle for a few ticks (for input that must change nothing).
Step settle() {
  // The count sits behind a shared_ptr because a lambda that is not mutable cannot change its own
  // captured copy. Starting from 0, the step answers false three times and true on the fourth
  // call.
  auto ticks = std::make_shared<int>(0);
  return [ticks] { return ++*ticks >= 4; };
}
Step click(int id) {
  return [id] {
    // Posted rather than sent, so the step returns before the button's handler starts to close the
    // dialog.
    PostMessageW(GetDlgItem(g_seen.dialog, id), BM_CLICK, 0, 0);
    return true;
  };
}
Step close_box() {
  return [] {
    PostMessageW(g_seen.dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  };
}
Step screenshot(std::string name) {
  return [name] {
    const auto path = test_paths::data_dir() / name;
    EXPECT_TRUE(view_host::save_screenshot(g_seen.dialog, path)) << path.string();
    return true;
  };
}

std::optional<std::string> run(const EditTextParams& params, std::vector<Step> steps,
                               bool* driven = nullptr) {
  // Clears what an earlier run saw. If no dialog comes up, the handle stays null and the title
  // empty instead of holding old values.
  g_seen = {};
  view_host::Driver driver(std::move(steps));
  // The driver has to be started before show(), which does not return until the modal dialog has
  // closed; the steps run from inside that call.
  driver.start();
  std::optional<std::string> result = EditTextDialog::show(params);
  const bool done = driver.finish();
  if (driven) *driven = done;
  return result;
}

class EditText : public ::testing::Test {
 protected:
  void SetUp() override { main_ = view_host::init(); }
  // Caption and readonly keep the defaults of EditTextParams unless a test sets them.
  EditTextParams params(std::string text = {}) {
    EditTextParams p;
    p.hwnd = main_;
    p.text = std::move(text);
    return p;
  }
  HWND main_ = nullptr;
};

}  // namespace

TEST_F(EditText, OkReturnsTheTypedTextAndEnterStartsANewLine) {
  EditTextParams p = params();
  p.caption = "input: \u00e9t\u00e9";
  bool driven = false;
  // until_text stands before the click so that OK is not pressed while keystrokes are still
  // queued. Enter must come back as the two characters \r\n.
  const auto result =
      run(p,
          {wait_for_dialog(), type(L"first \u00e9"), key(VK_RETURN), type(L"second"),
           until_text("first \xC3\xA9\r\nsecond"), screenshot("views_util_edit_text.png"), click(IDOK)},
          &driven);
  EXPECT_TRUE(driven) << "the box held: " << (g_seen.dialog ? edit_text() : "(no dialog)");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "first \xC3\xA9\r\nsecond");
  EXPECT_EQ(g_seen.title, "input: \xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(g_seen.focus_in_edit);
  EXPECT_FALSE(g_seen.readonly_style);
  EXPECT_FALSE(IsWindow(g_seen.dialog));
}

TEST_F(EditText, OkGivesTheTextAsItIsEvenEmpty) {
  const struct {
    const char* initial;
    std::vector<Step> extra;
    const char* expected;
  } cases[] = {
      {"keep me", {}, "keep me"},
      {"", {}, ""},
      {"to be removed",
       {[] {
          // A range of 0 to -1 selects the whole text, so the single Delete that follows empties
          // the box.
          SendMessageW(edit(), EM_SETSEL, 0, -1);
          return true;
        },
        key(VK_DELETE), until_text("")},
       ""},
  };
  for (const auto& c : cases) {
    std::vector<Step> steps{wait_for_dialog()};
    steps.insert(steps.end(), c.extra.begin(), c.extra.end());
    steps.push_back(click(IDOK));
    const auto result = run(params(c.initial), steps);
    ASSERT_TRUE(result.has_value()) << c.initial;
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(g_seen.title, "Edit Text");  // the default caption
  }
}

// Waiting for "new old" also pins the caret: typed text must go in front of the initial text
// without replacing it. The box has therefore really changed when the dialog is dismissed, and the
// result must still be empty.
TEST_F(EditText, CancelEscapeAndTheCloseBoxGiveNone) {
  const struct {
    const char* how;
    Step end;
  } cases[] = {{"Cancel", click(IDCANCEL)}, {"Escape", key(VK_ESCAPE)}, {"close box", close_box()}};
  for (const auto& c : cases) {
    bool driven = false;
    const auto result =
        run(params("old"), {wait_for_dialog(), type(L"new "), until_text("new old"), c.end}, &driven);
    EXPECT_TRUE(driven) << c.how;
    EXPECT_FALSE(result.has_value()) << c.how << ": " << result.value_or("");
    EXPECT_FALSE(IsWindow(g_seen.dialog)) << c.how;
  }
}

// Refused keystrokes leave no new text to wait for, hence settle() in place of until_text. The
// text is then read while the dialog is still open, and OK must return it unchanged.
TEST_F(EditText, ReadOnlyRefusesTypingAndReturnsTheTextAsItWas) {
  EditTextParams p = params("line one\r\nline two");
  p.readonly = true;
  p.caption = "Changelog";
  std::string during;
  const auto result = run(p, {wait_for_dialog(), type(L"zz"), key(VK_RETURN), settle(),
                              [&] {
                                during = edit_text();
                                return true;
                              },
                              click(IDOK)});
  EXPECT_TRUE(g_seen.readonly_style);
  EXPECT_EQ(during, "line one\r\nline two");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "line one\r\nline two");
  EXPECT_EQ(g_seen.title, "Changelog");
}

// An empty caption is a value of its own: it does not fall back to "Edit Text", the title seen
// when the caption is left alone.
TEST_F(EditText, AnEmptyCaptionGivesAnEmptyTitle) {
  EditTextParams p = params("x");
  p.caption = "";
  const auto result = run(p, {wait_for_dialog(), click(IDOK)});
  EXPECT_EQ(g_seen.title, "");
  EXPECT_EQ(result, std::optional<std::string>("x"));
}

TEST_F(EditText, ADialogThatCannotBeShownGivesNoAnswer) {
  EditTextParams p = params("the initial text");
  // With an owner that is not a window, show() must return without a value. The waiting step then
  // never finds a dialog, which is why driven has to be false.
  p.hwnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7FFF0001));  // no such window
  bool driven = false;
  const auto result = run(p, {wait_for_dialog(), click(IDOK)}, &driven);
  EXPECT_FALSE(driven) << "a dialog appeared for a bad owner";
  EXPECT_FALSE(result.has_value()) << *result;
}

#endif
