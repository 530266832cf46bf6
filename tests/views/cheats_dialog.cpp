// The cheats dialog: row texts and code line breaks natively; under Wine the real dialog on the core's
// own cheat list and compiler, worked by the view host's timer.
#include <gtest/gtest.h>

#include "core/core_api.h"
#include "frontend/views/cheats_dialog.h"

// Checks the cheats dialog in two layers: its text helpers on any platform, and on Windows the
// dialog itself working on the headless core's cheat list. The dialog's show call blocks, so each
// window test hands a list of steps to a driver that works through them while the dialog is open;
// a step that returns false is run again. Steps act on the controls through the shared g_dialog
// handle, and checks compare what the controls show with what the core's list holds. The fixture
// empties the core's cheats before each test and records message boxes instead of showing them.
TEST(CheatsText, RowsAndCodeLines) {
  // The active flag is left at its default, which has to be true for the plain row text expected
  // below.
  CoreCheat on;
  on.name = "Speed";
  CoreCheat off = on;
  off.active = false;
  EXPECT_EQ(CheatsDialog::row_text(on), "Speed");
  EXPECT_EQ(CheatsDialog::row_text(off), "Speed (Disabled)");

  // The edit control needs CR LF to break a line. A bare LF gains a CR, and one that already has
  // it must not get a second.
  const struct {
    const char* core;
    const char* edit;
  } cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\n", "a\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\nb"},  // already broken for the edit: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(CheatsDialog::code_for_edit(c.core), c.edit) << c.core;
  // The way back drops only a CR that stands directly before an LF.
  EXPECT_EQ(CheatsDialog::code_from_edit("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(CheatsDialog::code_from_edit("a\rb\n"), "a\rb\n");  // a lone CR is the user's
  // Text with plain LF line ends must survive the trip there and back; otherwise just showing a
  // cheat would count as an edit.
  EXPECT_EQ(CheatsDialog::code_from_edit(CheatsDialog::code_for_edit(CheatsDialog::sample_code)),
            CheatsDialog::sample_code);
}

TEST(CheatsText, AnEditIsPendingWhenTheFieldsDifferFromTheCheat) {
  CoreCheat c;
  c.name = "Speed";
  c.code = "8133B1BC 4220";
  // The code is passed before the name. A difference in either one makes the edit pending, and an
  // emptied code field counts as a difference too.
  EXPECT_FALSE(CheatsDialog::cheat_edit_pending(c, "8133B1BC 4220", "Speed"));
  EXPECT_TRUE(CheatsDialog::cheat_edit_pending(c, "8133B1BC 4221", "Speed"));
  EXPECT_TRUE(CheatsDialog::cheat_edit_pending(c, "8133B1BC 4220", "Speed2"));
  EXPECT_TRUE(CheatsDialog::cheat_edit_pending(c, "", "Speed"));
}

#ifdef _WIN32

#include <windows.h>

#include "core/vcr/cheats.h"
#include "frontend/frontend_service.h"
#include "frontend/string_conv.h"
#include "frontend/views/list_view.h"
#include "tests/views/support/view_host.h"
#include "tools/headless/headless_host.h"

namespace {

using view_host::Step;

// Set by the first step of each run and used by all the helpers. It keeps its value after the
// dialog ends, so a test can then ask whether the window is gone.
HWND g_dialog = nullptr;

HWND item(int id) {
  return GetDlgItem(g_dialog, id);
}
// The fallback keeps a failed read apart from a control that really is empty, which gives "".
std::string text_of(int id) {
  return get_window_text(item(id)).value_or("(none)");
}
std::vector<std::string> rows() {
  std::vector<std::string> out;
  const auto n = SendMessageW(item(CheatsDialog::list_id), LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    // LB_GETTEXT is not told the size of the buffer, so rows used in these tests must stay below
    // 256 characters, the suffix included.
    wchar_t buffer[256] = {};
    SendMessageW(item(CheatsDialog::list_id), LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer));
    out.push_back(wstring_to_string(buffer));
  }
  return out;
}
// The list box answers LB_ERR, which is -1, when no row is selected.
int selected() {
  return static_cast<int>(SendMessageW(item(CheatsDialog::list_id), LB_GETCURSEL, 0, 0));
}
// Asks the core anew on each call, so a check sees what the dialog really stored and not just what
// it displays. While a layer is pushed, this is the layer's list.
std::vector<CoreCheat> core_list() {
  std::vector<CoreCheat> list;
  headless::ctx().cht_get_list(list);
  return list;
}

Step wait_for_dialog() {
  return [] {
    // Finds nothing until the dialog has been created, so the step returns false and is tried
    // again.
    g_dialog = view_host::find_dialog(g_main_ctx.hwnd);
    return g_dialog != nullptr;
  };
}
// Sends a command as the control would (synchronously, so the next step sees its effect).
Step click(int id) {
  return [id] {
    SendMessageW(item(id), BM_CLICK, 0, 0);
    return true;
  };
}
Step select(int row) {
  return [row] {
    SendMessageW(item(CheatsDialog::list_id), LB_SETCURSEL, row, 0);
    // LB_SETCURSEL does not notify the parent, so the selection change a user's click would cause
    // is sent by hand. Without it the name and code fields would not follow the row.
    SendMessageW(g_dialog, WM_COMMAND, MAKEWPARAM(CheatsDialog::list_id, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(CheatsDialog::list_id)));
    return true;
  };
}
Step set_text(int id, std::wstring text) {
  // The text is captured by value, because the step runs long after this function has returned.
  return [id, text] {
    SetWindowTextW(item(id), text.c_str());
    return true;
  };
}
// Always counts as done, so a failed expectation does not hold up the steps that close the dialog.
// An ASSERT in the body leaves only that body; the later steps still run.
Step check(std::function<void()> f) {
  return [f] {
    f();
    return true;
  };
}
Step close_box() {
  return [] {
    // Posted, not sent, so that the step returns before the dialog begins to close. The system
    // command takes the same path as the close box.
    PostMessageW(g_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  };
}

CoreCheat compiled(const std::string& name, const std::string& code, bool active) {
  CoreCheat c;
  EXPECT_TRUE(headless::ctx().cht_compile(code, c)) << code;
  // Name and state are set after compiling, so nothing the compiler writes into the cheat can
  // replace them.
  c.name = name;
  c.active = active;
  return c;
}

class CheatsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    view_host::init();
    headless::init();
    g_main_ctx.core = &headless::ctx();
    // Layers left by an earlier test would hide the base list, so they are popped until none
    // remains. The stack is read again on every round, since each pop changes it.
    while (true) {
      std::stack<std::vector<CoreCheat>> stack;
      cht_get_stack(stack);
      if (stack.empty()) break;
      cht_layer_pop();
    }
    headless::ctx().cht_set_list({});
    // A real message box would wait for a user and stall the steps, so each one is stored as
    // text|title|tone. The lambda refers to this fixture, so the previous presenter has to be put
    // back before the fixture is destroyed.
    saved_ = FrontendService::set_presenter(
        {.message_box = [this](std::string_view text, std::optional<std::string_view> title,
                               CoreMessageTone tone, HWND__*) {
          boxes_.push_back(std::string(text) + "|" + std::string(title.value_or("")) + "|" +
                           std::to_string(int(tone)));
        }});
  }
  void TearDown() override {
    FrontendService::set_presenter(saved_);
    headless::ctx().cht_set_list({});
  }
  // Runs the dialog with the steps; true when it ran them all and the close box ended it with 2.
  bool run(std::vector<Step> steps) {
    // Clears the handle of an earlier dialog, so no step can act on a window that has gone.
    g_dialog = nullptr;
    steps.insert(steps.begin(), wait_for_dialog());
    steps.push_back(close_box());
    view_host::Driver driver(std::move(steps));
    // Has to come before show, which does not return until the last step has closed the dialog.
    driver.start();
    const intptr_t ended = CheatsDialog::show();
    const bool done = driver.finish();
    EXPECT_EQ(ended, IDCANCEL);
    return done;
  }

  FrontendService::Presenter saved_;
  // Collects over the whole test, so a check sees all boxes so far, not only the latest.
  std::vector<std::string> boxes_;
};

TEST_F(CheatsWindow, EmptyListThenAddAndEscape) {
  // Shared through a pointer because steps are copied into std::function objects; the copies must
  // all count on the same number.
  auto settle = std::make_shared<int>(0);
  EXPECT_TRUE(run({
      check([] {
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(text_of(CheatsDialog::notice_id), "");
      }),
      // Nothing is selected: these change nothing.
      click(CheatsDialog::enabled_id),
      click(CheatsDialog::apply_id),
      click(CheatsDialog::remove_id),
      check([] { EXPECT_TRUE(core_list().empty()); }),
      click(CheatsDialog::add_id),
      check([] {
        // The sample is a template: it stays off until the user switches it on.
        EXPECT_EQ(rows(), std::vector<std::string>{"Unnamed Cheat (Disabled)"});
        // Adding does not select the new row, so the user has to pick it before editing.
        EXPECT_EQ(selected(), -1);
        const auto list = core_list();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].code, CheatsDialog::sample_code);
        EXPECT_FALSE(list[0].active);
        // Adding compiles the sample, although the cheat stays off.
        EXPECT_FALSE(list[0].instructions.empty());
        // Escape and Return would normally end a dialog through its default commands. The step
        // after this returns false five times, which gives the keys time to be handled before the
        // check that the window is still there.
        view_host::press_key(item(CheatsDialog::list_id), VK_ESCAPE);
        view_host::press_key(item(CheatsDialog::list_id), VK_RETURN);
      }),
      [settle] { return ++*settle >= 6; },
      check([] { EXPECT_TRUE(IsWindowVisible(g_dialog)); }),
  }));
  // Only the close box at the end of run takes the window away.
  EXPECT_FALSE(IsWindow(g_dialog));
}

TEST_F(CheatsWindow, EnableApplyAndRemove) {
  const std::string code = "8133B1BC 4220\n8133B17C 0300";
  // One cheat is off and one on, so that both forms of the row text appear.
  headless::ctx().cht_set_list({compiled("Speed", code, false), compiled("Jump", "8133B17E 0880", true)});
  EXPECT_TRUE(run({
      check([] {
        EXPECT_EQ(rows(), (std::vector<std::string>{"Speed (Disabled)", "Jump"}));
      }),
      select(0),
      check([] {
        EXPECT_EQ(text_of(CheatsDialog::name_id), "Speed");
        // The core's LF is shown as CR LF.
        EXPECT_EQ(text_of(CheatsDialog::code_id), "8133B1BC 4220\r\n8133B17C 0300");
        EXPECT_EQ(IsDlgButtonChecked(g_dialog, CheatsDialog::enabled_id), BST_UNCHECKED);
      }),
      click(CheatsDialog::enabled_id),
      check([] {
        EXPECT_EQ(rows(), (std::vector<std::string>{"Speed", "Jump"}));
        EXPECT_EQ(selected(), 0);
        // Ticking the box reaches the core at once, without Apply, and the row text changes while
        // the selection stays.
        EXPECT_TRUE(core_list()[0].active);
      }),
      click(CheatsDialog::enabled_id),  // off again, for Apply to keep
      // A code that does not compile: the error box, and nothing changes.
      set_text(CheatsDialog::code_id, L"ZZZZZZZZ 0000"),
      set_text(CheatsDialog::name_id, L"Broken"),
      click(CheatsDialog::apply_id),
      check([this, code] {
        // One box with its title and tone number. The name was typed along with the bad code, and
        // it is not taken either: a failed compile leaves the whole cheat as it was.
        EXPECT_EQ(boxes_,
                  std::vector<std::string>{
                      "Cheat code could not be compiled.\r\nVerify that the syntax is correct|Cheats|0"});
        const auto list = core_list();
        EXPECT_EQ(list[0].name, "Speed");
        EXPECT_EQ(list[0].code, code);
        // The typed text stays in the field, so the user can correct it.
        EXPECT_EQ(text_of(CheatsDialog::code_id), "ZZZZZZZZ 0000");
      }),
      // An empty code compiles; the name is taken and the cheat stays off.
      set_text(CheatsDialog::code_id, L""),
      set_text(CheatsDialog::name_id, L"Renamed \u00e9"),
      click(CheatsDialog::apply_id),
      check([] {
        const auto list = core_list();
        ASSERT_EQ(list.size(), 2u);
        // The é typed as UTF-16 reaches the core as the two UTF-8 bytes C3 A9.
        EXPECT_EQ(list[0].name, "Renamed \xC3\xA9");
        EXPECT_EQ(list[0].code, "");
        EXPECT_FALSE(list[0].active);
        EXPECT_EQ(rows(), (std::vector<std::string>{"Renamed \xC3\xA9 (Disabled)", "Jump"}));
        EXPECT_EQ(selected(), 0);
      }),
      // A multi-line code typed in the edit reaches the core with LF line ends.
      set_text(CheatsDialog::code_id, L"8133B1BC 4220\r\n8133B17C 0300"),
      click(CheatsDialog::apply_id),
      check([code] { EXPECT_EQ(core_list()[0].code, code); }),
      // Removing the first row selects the next; removing the last leaves no selection and the texts.
      click(CheatsDialog::remove_id),
      check([] {
        EXPECT_EQ(rows(), std::vector<std::string>{"Jump"});
        // The index stays 0, but the row there is now the one that followed, and its name is
        // loaded into the field.
        EXPECT_EQ(selected(), 0);
        EXPECT_EQ(text_of(CheatsDialog::name_id), "Jump");
      }),
      click(CheatsDialog::remove_id),
      check([] {
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(selected(), -1);
        EXPECT_TRUE(core_list().empty());
        // With no row left to load, the fields keep the texts of the removed cheat.
        EXPECT_EQ(text_of(CheatsDialog::name_id), "Jump");
        EXPECT_EQ(text_of(CheatsDialog::code_id), "8133B17E 0880");
      }),
  }));
}

// Enabled ticked after typing, before Apply: the typed code and name are what is switched on. A code
// that does not compile changes nothing, the box and the typing included.
TEST_F(CheatsWindow, EnabledTickedBeforeApplyAppliesWhatWasTyped) {
  EXPECT_TRUE(run({
      click(CheatsDialog::add_id),
      select(0),
      set_text(CheatsDialog::code_id, L"ZZZZZZZZ 0000"),
      set_text(CheatsDialog::name_id, L"Broken"),
      click(CheatsDialog::enabled_id),
      check([this] {
        EXPECT_EQ(boxes_.size(), 1u);
        // The click ticked the box, but the compile failed, so the dialog unticks it again to
        // match the cheat, which is still off.
        EXPECT_EQ(IsDlgButtonChecked(g_dialog, CheatsDialog::enabled_id), BST_UNCHECKED);
        EXPECT_EQ(text_of(CheatsDialog::code_id), "ZZZZZZZZ 0000");
        EXPECT_EQ(text_of(CheatsDialog::name_id), "Broken");
        const auto list = core_list();
        ASSERT_EQ(list.size(), 1u);
        // The core still holds the sample: the typed code was compiled before anything was stored.
        EXPECT_EQ(list[0].code, CheatsDialog::sample_code);
        EXPECT_FALSE(list[0].active);
      }),
      set_text(CheatsDialog::code_id, L"81380000 1234\r\n81380002 5678"),
      set_text(CheatsDialog::name_id, L"Typed"),
      click(CheatsDialog::enabled_id),
      check([] {
        // A single click stores the code, the name and the active state together, and the row text
        // follows.
        EXPECT_EQ(rows(), std::vector<std::string>{"Typed"});
        EXPECT_EQ(selected(), 0);
        EXPECT_EQ(text_of(CheatsDialog::code_id), "81380000 1234\r\n81380002 5678");
        const auto list = core_list();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "Typed");
        EXPECT_EQ(list[0].code, "81380000 1234\n81380002 5678");
        EXPECT_TRUE(list[0].active);
        EXPECT_FALSE(list[0].instructions.empty());
      }),
      // Off again with nothing typed since: only the switch changes.
      click(CheatsDialog::enabled_id),
      check([] {
        EXPECT_EQ(rows(), std::vector<std::string>{"Typed (Disabled)"});
        // Switching off keeps the code stored by the click before, still with LF line ends.
        EXPECT_EQ(core_list()[0].code, "81380000 1234\n81380002 5678");
      }),
  }));
}

TEST_F(CheatsWindow, ALayerMakesItReadOnly) {
  headless::ctx().cht_set_list({compiled("Base", "8133B17E 0880", true)});
  // Pushed on top of the base list, which it hides until it is popped; the dialog then shows only
  // the layer's cheat.
  cht_layer_push({compiled("Movie", "8133B1BC 4220", true)});
  EXPECT_TRUE(run({
      check([] {
        EXPECT_EQ(text_of(CheatsDialog::notice_id), "Read-only: Cheats are overriden by the core.");
        EXPECT_EQ(rows(), std::vector<std::string>{"Movie"});
      }),
      click(CheatsDialog::add_id),
      select(0),
      click(CheatsDialog::enabled_id),
      click(CheatsDialog::remove_id),
      check([] {
        // None of the four clicks above had an effect: no row was added or removed, and the cheat
        // is still on.
        EXPECT_EQ(rows(), std::vector<std::string>{"Movie"});
        const auto list = core_list();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "Movie");
        EXPECT_TRUE(list[0].active);
      }),
  }));
  // Popping brings the base list back, which shows that the clicks did not reach the hidden list
  // either.
  cht_layer_pop();
  const auto base = core_list();
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].name, "Base");
}

}  // namespace

#endif
