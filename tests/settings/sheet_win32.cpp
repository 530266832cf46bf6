// The settings sheet as a real modal property sheet under Wine, worked from the view host's GUI-thread
// timer with the configuration file redirected to a scratch folder: the start page, the pages' contexts,
// Cancel with and without changes (the discard question answered through the presenter seam: it is
// shown in silent mode too), the counters the core keeps meanwhile, and OK.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/frontend_service.h"
#include "frontend/messenger.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/views/list_view.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

using view_host::Step;

// One question as the presenter received it. The texts are copied into strings and the parent
// window is looked up during the call, because the tests compare them only after the sheet and its
// pages are gone.
struct Asked {
  std::string id, text, title;
  CoreMessageTone tone;
  HWND owner_parent;  // read while the owner exists
};

// What the steps and the presenter saw.
struct Seen {
  // Set by wait_for_sheet and used by the later steps to reach the window. After the sheet has
  // closed the value serves for comparison only.
  HWND sheet = nullptr;
  std::string caption;
  // Page indexes count from 0, so -1 means that no page has been read yet.
  int start_page = -1;
  std::vector<std::string> tabs;
  std::vector<Asked> asked;
  std::deque<int64_t> answers;  // the presenter's answers, in order (0 Yes, 1 No)
  bool open_after_no = false;
};
// Global because the presenter and most steps are lambdas without captures. SetUp assigns a fresh
// value, so nothing carries over from one test to the next.
Seen g_seen;

// Reads one tab's caption from the control. Each wide character is cut down to a char, which is
// right for ASCII captions only.
std::string tab_text(HWND tabs, int i) {
  wchar_t buffer[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  // One less than the buffer, whose last element therefore stays zero and ends the loop below even
  // when a caption fills the rest.
  item.cchTextMax = 63;
  SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
  std::string out;
  for (const wchar_t* p = buffer; *p; ++p) out += static_cast<char>(*p);
  return out;
}

// Must be the first step of a list, since the others work on the handle it stores. It returns
// false while there is no sheet, which makes the driver try again at a later tick. Nothing is
// recorded before the handle is found, so the tabs are collected once.
Step wait_for_sheet() {
  return [] {
    g_seen.sheet = view_host::find_dialog(g_main_ctx.hwnd);
    if (!g_seen.sheet) return false;
    g_seen.caption = get_window_text(g_seen.sheet).value_or("(none)");
    HWND tabs = PropSheet_GetTabControl(g_seen.sheet);
    g_seen.start_page = TabCtrl_GetCurSel(tabs);
    for (int i = 0; i < TabCtrl_GetItemCount(tabs); ++i) g_seen.tabs.push_back(tab_text(tabs, i));
    return true;
  };
}
// The macro sends its message, so the page has been switched by the time the step returns and the
// next step can look at it.
Step select_page(int index) {
  return [index] {
    PropSheet_SetCurSel(g_seen.sheet, nullptr, index);
    return true;
  };
}
// Posted, not sent: the step returns first, and the question or the closing of the sheet then
// happens in the message loop instead of inside the step. A step that checks the result needs
// settle() before it.
Step press(int button) {
  return [button] {
    PostMessageW(g_seen.sheet, PSM_PRESSBUTTON, button, 0);
    return true;
  };
}
Step run(std::function<void()> fn) {
  return [fn] {
    fn();
    return true;
  };
}
// Returns false three times and true at the fourth call. The counter is shared through the
// pointer, so copies of the step go on counting together.
Step settle() {
  auto ticks = std::make_shared<int>(0);
  return [ticks] { return ++*ticks >= 4; };
}

// Names are compared exactly. A hotkey item goes by its path without the spaces around ">", for
// example "Quillon>File>Load ROM". A wrong name throws instead of giving some other item.
const OptionItem& item_named(std::string_view name) {
  for (const OptionItem& item : ConfigDialog::g_option_items)
    if (item.name == name) return item;
  throw std::runtime_error("no item");
}

// The page window carries its context as a window property. The result is null when the property
// is absent, and the call makes sense only while the sheet is open.
TabContext* current_context() {
  HWND page = PropSheet_GetCurrentPageHwnd(g_seen.sheet);
  return static_cast<TabContext*>(GetPropW(page, L"tab_context"));
}

class SettingsSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    view_host::init();
    dir_ = test_paths::scratch_dir("settings-sheet");
    // Comes before any sheet is opened, because closing one writes the configuration, even after
    // Cancel.
    ConfigStore::override_paths(dir_ / "config.json", dir_ / "config.ini");
    g_config = Config();
    g_seen = {};
    ActionManager::ActionAddParams p;
    p.path = "Quillon > File > Load ROM";
    // This one action is what gives the Hotkeys page its single group and single item.
    ASSERT_TRUE(ActionManager::add(p));
    unsubscribe_ = Messenger::subscribe(Messenger::Message::config_changed, [this] { ++config_changed_; });
    FrontendService::Presenter presenter;
    presenter.ask = [](const FrontendService::Question& q) {
      g_seen.asked.push_back({std::string(q.id), std::string(q.text), std::string(q.title.value_or("")),
                              q.tone, GetParent(q.owner)});
      FrontendService::Answer a;
      // With no answer queued the default Answer is returned, so a test that expects a question
      // queues its answers first.
      if (!g_seen.answers.empty()) {
        a.index = g_seen.answers.front();
        g_seen.answers.pop_front();
      }
      return a;
    };
    previous_ = FrontendService::set_presenter(presenter);
  }
  // Undoes SetUp. The subscription must end here because its lambda holds this fixture, and the
  // real paths are put back before the scratch folder goes. The error code keeps a failed removal
  // from throwing.
  void TearDown() override {
    FrontendService::set_presenter(previous_);
    unsubscribe_();
    ActionManager::remove("*");
    ConfigStore::override_paths({}, {});
    g_config = Config();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Opens the sheet and works it with the steps; true when every step ran.
  bool show(std::vector<Step> steps) {
    view_host::Driver driver(std::move(steps));
    // Started before the dialog, since show() returns only when the modal sheet has closed. The
    // steps run from its message loop, so the last of them has to close it.
    driver.start();
    ConfigDialog::show();
    return driver.finish();
  }
  nlohmann::json written() const {
    std::ifstream f(dir_ / "config.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Without exceptions, a missing or broken file gives a discarded value, which a test can check
    // with is_discarded().
    return nlohmann::json::parse(text, nullptr, false);
  }

  std::filesystem::path dir_;
  int config_changed_ = 0;
  std::function<void()> unsubscribe_;
  FrontendService::Presenter previous_;
};

}  // namespace

TEST_F(SettingsSheet, OpensOnTheStoredPageAndCancelWithoutChangesAsksNothing) {
  g_config.settings_tab = 4;
  g_config.core.total_rerecords = 3;
  ConfigStore::sanitize();  // what the write after the sheet adds is no change of the sheet's
  const Config before = g_config;
  ASSERT_TRUE(show({wait_for_sheet(), press(PSBTN_CANCEL)}));

  EXPECT_EQ(g_seen.caption, "Settings");
  EXPECT_EQ(g_seen.start_page, 4);
  EXPECT_EQ(g_seen.tabs, (std::vector<std::string>{"Plugins", "Folders", "Visual", "Emulation", "Capture",
                                                   "Lua", "Hotkeys"}));
  EXPECT_TRUE(g_seen.asked.empty());
  EXPECT_EQ(g_config, before);
  // The change is announced once and the file written even though Cancel was pressed and nothing
  // differs.
  EXPECT_EQ(config_changed_, 1);
  const auto file = written();
  ASSERT_FALSE(file.is_discarded());
  EXPECT_EQ(file["frontend"]["settings_tab"], 4);
  EXPECT_EQ(file["core"]["total_rerecords"], 3);
}

TEST_F(SettingsSheet, PagesKeepTheirIndexAndTheirGroups) {
  g_config.settings_tab = 0;
  std::vector<std::vector<std::string>> groups_seen;
  std::vector<size_t> indexes_seen;
  int tab_after_switch = -1;
  const auto look = [&] {
    TabContext* ctx = current_context();
    ASSERT_NE(ctx, nullptr);
    indexes_seen.push_back(ctx->page_index);
    groups_seen.push_back(ctx->group_names);
    EXPECT_EQ(ctx->page_hwnd, PropSheet_GetCurrentPageHwnd(g_seen.sheet));
  };
  // The stored page follows each switch while the sheet is open: it is 2 after the last
  // select_page, and Cancel takes it back to 0.
  ASSERT_TRUE(show({wait_for_sheet(), select_page(3), run(look), select_page(6), run(look), select_page(2),
                    run([&] { tab_after_switch = g_config.settings_tab; }), press(PSBTN_CANCEL)}));

  EXPECT_EQ(g_seen.start_page, 0);
  EXPECT_EQ(indexes_seen, (std::vector<size_t>{3, 6}));
  ASSERT_EQ(groups_seen.size(), 2u);
  EXPECT_EQ(groups_seen[0], (std::vector<std::string>{"Core", "VCR", "Seek", "Debug"}));
  EXPECT_EQ(groups_seen[1], (std::vector<std::string>{"Quillon > File"}));
  EXPECT_EQ(tab_after_switch, 2);
  // Switching pages is no change: no question, and the page goes back to the one at opening.
  EXPECT_TRUE(g_seen.asked.empty());
  EXPECT_EQ(g_config.settings_tab, 0);
  EXPECT_EQ(config_changed_, 1);

  // The list of the sheet: the built-in items, then the one hotkey item.
  ASSERT_EQ(ConfigDialog::g_option_groups.size(), 11u);
  // Fifty built-in items and one hotkey; likewise ten built-in groups and one for the action's
  // menu.
  ASSERT_EQ(ConfigDialog::g_option_items.size(), 51u);
  EXPECT_EQ(ConfigDialog::g_option_items.back().name, "Quillon>File>Load ROM");
}

// The theme goes from 2 to 0. The first Cancel is answered No, so the sheet stays with the theme
// still at 0; the second is answered Yes and brings back 2.
TEST_F(SettingsSheet, CancelAfterAChangeAsksAndNoKeepsTheSheetOpen) {
  g_config.theme = 2;
  g_config.core.total_rerecords = 10;
  g_config.core.total_frames = 100;
  g_seen.answers = {1, 0};  // No, then Yes
  ASSERT_TRUE(show({wait_for_sheet(), run([] {
                      item_named("Theme").set(0);
                      // The core counts on while the sheet is open.
                      g_config.core.total_rerecords = 11;
                      g_config.core.total_frames = 250;
                    }),
                    press(PSBTN_CANCEL), settle(), run([] {
                      g_seen.open_after_no = IsWindow(g_seen.sheet) && IsWindowVisible(g_seen.sheet);
                      EXPECT_EQ(g_config.theme, 0);
                    }),
                    press(PSBTN_CANCEL)}));

  EXPECT_TRUE(g_seen.open_after_no);
  ASSERT_EQ(g_seen.asked.size(), 2u);
  for (const Asked& a : g_seen.asked) {
    EXPECT_EQ(a.id, "VIEW_DLG_CONFIRM_SETTINGS_DISCARD");
    EXPECT_EQ(a.text, "You have unsaved changes. Are you sure you want to discard the changes?");
    EXPECT_EQ(a.title, "Settings");
    EXPECT_EQ(a.tone, CoreMessageTone::Warning);
    EXPECT_EQ(a.owner_parent, g_seen.sheet);  // owned by the page
  }
  // Discarding restores the options but not the core's counters: they stay at 11 and 250 and do
  // not fall back to the 10 and 100 they had at opening.
  EXPECT_EQ(g_config.theme, 2);
  EXPECT_EQ(g_config.core.total_rerecords, 11u);
  EXPECT_EQ(g_config.core.total_frames, 250u);
  EXPECT_EQ(config_changed_, 1);
  const auto file = written();
  EXPECT_EQ(file["frontend"]["theme"], 2);
  EXPECT_EQ(file["core"]["total_rerecords"], 11);
}

TEST_F(SettingsSheet, TheCloseBoxAsksLikeCancel) {
  g_seen.answers = {0};
  // The close command is posted for the same reason as in press(). Yes discards the change, so
  // Silent Mode is 0 again.
  ASSERT_TRUE(show({wait_for_sheet(), run([] { item_named("Silent Mode").set(1); }),
                    run([] { PostMessageW(g_seen.sheet, WM_SYSCOMMAND, SC_CLOSE, 0); })}));
  EXPECT_EQ(g_seen.asked.size(), 1u);
  EXPECT_EQ(g_config.silent_mode, 0);
}

// OK takes the edits without a question, and both the number option and the hotkey have to reach
// the live configuration and the file.
TEST_F(SettingsSheet, OkKeepsAndWritesTheChange) {
  const std::string path = "Quillon>File>Load ROM";
  const Hotkey hk{HotkeyTrigger::keycode('o'), true, false, false};
  ASSERT_TRUE(show({wait_for_sheet(), run([&] {
                      item_named("Theme").set(1);
                      item_named(path).set(hk);
                    }),
                    press(PSBTN_OK)}));
  EXPECT_TRUE(g_seen.asked.empty());
  EXPECT_EQ(g_config.theme, 1);
  EXPECT_EQ(g_config.hotkeys.at(path), hk);
  EXPECT_EQ(config_changed_, 1);
  const auto file = written();
  EXPECT_EQ(file["frontend"]["theme"], 1);
  EXPECT_NE(file.dump().find("Quillon>File>Load ROM"), std::string::npos);
}

#endif
