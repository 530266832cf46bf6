// The option pages on the real settings sheet under Wine: rows under their groups, stepping an enum by
// keyboard activation, the in-place number editor (Enter, Escape, a second editor, leaving the page),
// and the context menu picked from the real popup menu (reset, reset all refused and done, clear,
// "Show in Explorer" on a file).
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/frontend_service.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/option_page.h"
#include "frontend/views/list_view.h"
#include "tests/settings/support/sheet_steps.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

using namespace sheet_steps;

// Zero-based page positions in the sheet. show() writes one to g_config.settings_tab to pick the
// page that opens first, and select_page() takes one to switch later, so moving a page in the
// sheet means changing its number here.
constexpr int k_visual = 2, k_emulation = 3, k_folders = 1, k_hotkeys = 6;
// Row names and the keys of g_config.hotkeys spell the path without spaces around '>', while SetUp
// adds the action with them. Both spellings have to name the same action.
const std::string k_action = "Quillon>File>Load ROM";

// Looked up afresh on each call, so the helpers below follow the sheet from page to page. The
// result is null when the current page carries no such property, which list() and editor() pass on
// as a null window.
TabContext* context() {
  return static_cast<TabContext*>(GetPropW(current_page(), L"tab_context"));
}
HWND list() {
  TabContext* c = context();
  return c ? c->list_hwnd : nullptr;
}
// Searches the page's row-to-item map for an option with this name and returns its row, or -1 if
// there is none. The current page must have a context. Callers should pass a name the page really
// shows, since a list view takes -1 to mean all rows.
int row_of(const std::string& name) {
  TabContext* c = context();
  for (const auto& [key, index] : c->item_index_by_key)
    if (ConfigDialog::g_option_items[index].name == name) return static_cast<int>(key);
  return -1;
}
// Reads one cell as text: column 0 is the option's name, column 1 its value. The row travels in
// wParam, so item.iItem stays unset. The zeroed buffer makes a failed read come back as an empty
// string, and text is cut at 255 characters.
std::string cell(int row, int column) {
  char buffer[256] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  SendMessageA(list(), LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  return buffer;
}
// Unlike the text message above, LVM_GETITEMW takes the row from the structure, and it fills
// iImage only because the mask asks for it.
int image(int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(list(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}
// The group a row was put in (Wine's list view does not report a row's group id back).
size_t group(int row) {
  // at() throws for a row that has no option item, so a wrong row ends in an error and not in
  // another row's group.
  return ConfigDialog::g_option_items[context()->item_index_by_key.at(static_cast<size_t>(row))].group_id;
}
void select_row(int row) {
  // Index -1 addresses all rows: the old selection and focus are cleared first, so that afterwards
  // `row` is the only one holding them.
  ListView_SetItemState(list(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(list(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}
// Activates a row as the keyboard does: Space on the selected row.
Step activate(std::string name) {
  // The name is captured by value and turned into a row only when the step runs, because the list
  // does not exist yet while a test is still building its steps.
  return run([name] {
    select_row(row_of(name));
    SetFocus(list());
    view_host::press_key(list(), VK_SPACE);
  });
}
// A double-click as the list reports it, without moving the focus.
Step double_click(std::string name) {
  // Hands the page the notification directly. An editor that is open keeps the focus until the
  // page itself deals with it, whereas the SetFocus in activate() would make it lose the focus
  // beforehand.
  return run([name] {
    select_row(row_of(name));
    NMITEMACTIVATE n{};
    n.hdr.hwndFrom = list();
    n.hdr.idFrom = slv::list_control_id;
    n.hdr.code = NM_DBLCLK;
    n.iItem = row_of(name);
    SendMessageW(current_page(), WM_NOTIFY, slv::list_control_id, reinterpret_cast<LPARAM>(&n));
  });
}
// Null both when the page has no context and when no number is being edited, so waiting for null
// is how the tests see an editor close.
HWND editor() {
  TabContext* c = context();
  return c ? c->edit_hwnd : nullptr;
}
// A window alone is not enough: losing the focus can commit an editor, so the next step starts
// only once the editor really has it.
Step wait_for_editor() {
  return until([] { return editor() != nullptr && GetFocus() == editor(); });
}
HWND popup_menu() {
  // #32768 is the system's window class for menus. A menu window that exists but is hidden counts
  // as no menu.
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}
// Right-click on the selected row, then the menu's item `index` (separators skipped) by keys.
std::vector<Step> pick_from_menu(std::string name, int index) {
  // The steps are: open the menu, wait until it is visible, send the keys, wait until it is gone,
  // settle. Index 0 resets the row, but the meaning of index 2 depends on the row: it resets
  // everything on Theme, clears a hotkey and shows a folder in Explorer.
  return {run([name] {
            select_row(row_of(name));
            // Posted and not sent, because a popup menu runs its own message loop and a sent
            // message would not return to the driver until the menu had closed.
            PostMessageW(current_page(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list()), MAKELPARAM(200, 200));
          }),
          until([] { return popup_menu() != nullptr; }), run([index] {
            HWND menu = popup_menu();
            // No item is highlighted at first, so the first Down lands on item 0 and index + 1
            // presses are needed. For index 2 the loop runs with i = 0, 1 and 2, and the third
            // press reaches the third item.
            for (int i = 0; i <= index; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
          }),
          until([] { return popup_menu() == nullptr; }), settle()};
}

// Joins step lists, so that the several steps of pick_from_menu() can stand between single steps
// in one show() call. The order of the operands is the order of execution.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One recorded message box. The texts are owned copies, because the presenter receives views that
// need not outlive the call.
struct Shown {
  std::string text, title;
  CoreMessageTone tone;
};

// Gives each test a default configuration in a scratch folder and replaces the user-facing ends
// (questions, message boxes, the folder opener) with recorders. Nothing waits for a person, and
// the tests check afterwards what was asked, shown and opened.
class SettingsPages : public ::testing::Test {
 protected:
  void SetUp() override {
    view_host::init();
    dir_ = test_paths::scratch_dir("settings-pages");
    // Redirected before the sheet can run, so that whatever the store writes lands in the scratch
    // folder.
    ConfigStore::override_paths(dir_ / "config.json", dir_ / "config.ini");
    g_config = Config();
    ActionManager::ActionAddParams p;
    p.path = "Quillon > File > Load ROM";
    // Added after g_config was replaced; the other way round, the new Config would wipe out
    // anything the action had put there. The reset-all test reads inital_hotkeys.at(k_action),
    // which throws if there is no entry.
    ASSERT_TRUE(ActionManager::add(p));
    FrontendService::Presenter presenter;
    presenter.ask = [this](const FrontendService::Question& q) {
      asked_.push_back(std::string(q.id));
      FrontendService::Answer a;
      a.index = 0;  // Yes
      return a;
    };
    presenter.message_box = [this](std::string_view text, std::optional<std::string_view> title,
                                   CoreMessageTone tone, HWND__*) {
      shown_.push_back({std::string(text), std::string(title.value_or("")), tone});
    };
    // set_presenter() returns the presenter it replaces, and TearDown puts that one back.
    previous_ = FrontendService::set_presenter(presenter);
    OptionPage::set_folder_opener([this](HWND__*, const std::filesystem::path& f) { opened_.push_back(f); });
  }
  void TearDown() override {
    // The opener and the presenter both capture `this`, so they must be gone before the fixture is
    // destroyed.
    OptionPage::set_folder_opener({});
    FrontendService::set_presenter(previous_);
    // Also covers a test that stopped before clearing its own probes; a leftover one would make
    // options read-only in later tests.
    set_readonly_probes({});
    ActionManager::remove("*");
    ConfigStore::override_paths({}, {});
    g_config = Config();
    std::error_code ec;
    // The error_code overload keeps a file that cannot be deleted from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  // Runs the real sheet on `page` while a driver works through the steps, and returns the driver's
  // verdict. The driver starts before ConfigDialog::show(), since its steps have to run while the
  // sheet is up. Each list ends by pressing OK or Cancel to close it.
  bool show(int page, std::vector<Step> steps) {
    g_config.settings_tab = page;
    // The sheet's activation reaches it late from the X server and moves the focus back to the sheet;
    // an editor opened before that would lose it and commit.
    auto ticks = std::make_shared<int>(0);
    // These go in front of the test's own steps. The foreground wait gives up on its 41st poll,
    // when the counter goes from 40 to 41, so a sheet that never comes to the front does not hang
    // the test. The counter is shared, so copies of the step count together.
    steps.insert(steps.begin(),
                 {wait_for_sheet(), until([ticks] { return GetForegroundWindow() == g_sheet || ++*ticks > 40; }),
                  settle(6)});
    view_host::Driver driver(std::move(steps));
    driver.start();
    ConfigDialog::show();
    return driver.finish();
  }

  std::filesystem::path dir_;
  std::vector<std::string> asked_;
  std::vector<Shown> shown_;
  std::vector<std::filesystem::path> opened_;
  FrontendService::Presenter previous_;
};

// Theme starts at its default, shows "Light" after one activation and is back at "System" after
// three, so stepping wraps round. The changed image goes away again with the default value.
TEST_F(SettingsPages, VisualRowsUnderTheirGroupsAndThemeSteps) {
  std::vector<std::string> names, groups_of_rows;
  std::vector<std::string> theme_texts;
  std::vector<int> theme_images;
  const auto look_at_theme = [&] {
    theme_texts.push_back(cell(row_of("Theme"), 1));
    theme_images.push_back(image(row_of("Theme")));
  };
  ASSERT_TRUE(show(k_visual, {run([&] {
                                ASSERT_NE(list(), nullptr);
                                for (int r = 0; r < ListView_GetItemCount(list()); ++r) {
                                  names.push_back(cell(r, 0));
                                  groups_of_rows.push_back(ConfigDialog::g_option_groups.at(group(r)).name);
                                }
                                EXPECT_TRUE(view_host::save_screenshot(
                                    g_sheet, test_paths::data_dir() / "settings_pages_visual.png"));
                              }),
                              run(look_at_theme), activate("Theme"), settle(), run(look_at_theme),
                              activate("Theme"), settle(), activate("Theme"), settle(), run(look_at_theme),
                              press(PSBTN_CANCEL)}));

  // An ASSERT inside a step leaves only that lambda, not the test. Should the list have been
  // missing, the empty names stop the test here, before front() is used.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Theme");
  // Every row sits in one of the page's three groups, and they come in the page's order.
  std::vector<std::string> order;
  // Folds neighbouring rows of one group into a single entry: Interface, Interface, Statusbar
  // becomes Interface, Statusbar. A row out of place would make its group's name turn up twice and
  // fail the comparison.
  for (const std::string& g : groups_of_rows)
    if (order.empty() || order.back() != g) order.push_back(g);
  EXPECT_EQ(order, (std::vector<std::string>{"Interface", "Statusbar", "Piano Roll"}));
  EXPECT_EQ(theme_texts, (std::vector<std::string>{"System", "Light", "System"}));
  EXPECT_EQ(theme_images, (std::vector<int>{OptionPage::image_none, OptionPage::image_changed,
                                            OptionPage::image_none}));
}

TEST_F(SettingsPages, NumberEditorCommitsOnEnterAndKeepsOnEscape) {
  g_config.piano_roll_undo_stack_size = 50;
  int after_enter = -1, after_escape = -1;
  bool escape_closed = false, sheet_open = false;
  ASSERT_TRUE(show(k_visual, {activate("History size"), wait_for_editor(), run([] {
                                // Emptied first, so that the result comes from the typed text
                                // alone. Of "12abc" only 12 may reach the setting.
                                SetWindowTextW(editor(), L"");
                                view_host::type_text(editor(), L"12abc");
                                view_host::press_key(editor(), VK_RETURN);
                              }),
                              until([] { return editor() == nullptr; }), settle(),
                              run([&] {
                                // Read while the sheet is still open: the value must be there
                                // through Enter alone, before the closing Cancel plays any part.
                                after_enter = g_config.piano_roll_undo_stack_size;
                                EXPECT_EQ(cell(row_of("History size"), 1), "12");
                              }),
                              activate("History size"), wait_for_editor(), run([] {
                                view_host::type_text(editor(), L"77");
                                view_host::press_key(editor(), VK_ESCAPE);
                              }),
                              until([] { return editor() == nullptr; }), settle(), run([&] {
                                after_escape = g_config.piano_roll_undo_stack_size;
                                // Reached only after the step before has seen the editor
                                // disappear.
                                escape_closed = true;
                                sheet_open = IsWindowVisible(g_sheet);
                              }),
                              press(PSBTN_CANCEL)}));
  EXPECT_EQ(after_enter, 12);
  EXPECT_TRUE(escape_closed);
  EXPECT_EQ(after_escape, 12);
  EXPECT_TRUE(sheet_open);  // neither Enter nor Escape reached the sheet's buttons
}

TEST_F(SettingsPages, OneEditorAtATimeAndLeavingThePageRemovesIt) {
  // The editor has to open with "1". The 9 typed later is never confirmed, so a setting that is
  // still 1 proves the text was dropped.
  g_config.core.cpu_cf = 1;
  std::string shown_text;
  HWND first = nullptr, second = nullptr;
  bool first_gone = false, second_gone = false;
  double cf_after_replace = -1;
  ASSERT_TRUE(show(k_emulation, {activate("CPU Counter Factor"), wait_for_editor(), run([&] {
                                   first = editor();
                                   shown_text = get_window_text(first).value_or("?");
                                   view_host::type_text(first, L"9");
                                 }),
                                 settle(), double_click("RCP Lag Factor"), wait_for_editor(), run([&] {
                                   second = editor();
                                   // The old window must really be destroyed, not just replaced in
                                   // the context.
                                   first_gone = !IsWindow(first);
                                   cf_after_replace = g_config.core.cpu_cf;
                                 }),
                                 select_page(k_visual), settle(), run([&] { second_gone = !IsWindow(second); }),
                                 press(PSBTN_CANCEL)}));
  EXPECT_EQ(shown_text, "1");
  EXPECT_TRUE(first_gone);
  EXPECT_NE(first, second);
  EXPECT_TRUE(second_gone);
  // The page closed the focused first editor itself: the kill-focus that sends stores nothing.
  EXPECT_EQ(cf_after_replace, 1.0);
}

TEST_F(SettingsPages, MenuResetClearAndShowInExplorer) {
  // Not the default, which is 2, so the reset has something to change.
  g_config.theme = 1;
  int theme_after_reset = -1;
  std::string hotkey_text;
  int hotkey_image = -1;
  const std::filesystem::path exe_folder = ConfigStore::get_exe_directory();
  ASSERT_TRUE(show(k_visual, pick_from_menu("Theme", 0) +
                                 std::vector<Step>{run([&] { theme_after_reset = g_config.theme; }),
                                                   select_page(k_hotkeys), settle()} +
                                 pick_from_menu(k_action, 2) +
                                 std::vector<Step>{run([&] {
                                                     // Read before the next page is selected, because
                                                     // row_of() and cell() work on whichever page is
                                                     // current.
                                                     hotkey_text = cell(row_of(k_action), 1);
                                                     hotkey_image = image(row_of(k_action));
                                                   }),
                                                   select_page(k_folders), settle(), run([] {
                                                     // A value naming a file (the test program itself).
                                                     g_config.plugins_directory = "settings_pages.exe";
                                                   })} +
                                 pick_from_menu("Plugins", 2) +
                                 std::vector<Step>{run([this] { g_config.plugins_directory = dir_.string(); })} +
                                 pick_from_menu("Plugins", 2) + std::vector<Step>{press(PSBTN_CANCEL)}));
  EXPECT_EQ(theme_after_reset, 2);
  EXPECT_EQ(hotkey_text, "(nothing)");
  EXPECT_EQ(hotkey_image, OptionPage::image_changed);
  ASSERT_EQ(opened_.size(), 1u);  // the file was not opened, the folder was
  // Compares the directories themselves, so a different spelling of the same path still passes.
  EXPECT_TRUE(std::filesystem::equivalent(opened_[0], dir_));
}

TEST_F(SettingsPages, ResetAllIsRefusedWhileReadOnlyElseResetsEveryPage) {
  // Theme, the counter factor and the hotkey belong to three different pages, and all of them are
  // moved off their defaults, so a reset limited to the visible page would be noticed.
  g_config.theme = 0;
  g_config.core.cpu_cf = 7;
  g_config.hotkeys[k_action] = Hotkey{HotkeyTrigger::keycode('K'), true, false, false};
  const Hotkey initial = g_config.inital_hotkeys.at(k_action);
  int theme_refused = -1, theme_done = -1;
  double cf_done = -1;
  Hotkey hotkey_done{};
  ASSERT_TRUE(show(k_visual, std::vector<Step>{run([] {
                                 OptionReadonlyProbes probes;
                                 // Pretends that emulation is running, which makes some options
                                 // read-only. One of those is enough to refuse the whole reset:
                                 // Theme must keep its 0 as well.
                                 probes.is_core_executing = [] { return true; };
                                 set_readonly_probes(probes);
                               })} + pick_from_menu("Theme", 2) +
                                 std::vector<Step>{run([&] {
                                   theme_refused = g_config.theme;
                                   // Without the probe the same menu item goes through on the
                                   // second try.
                                   set_readonly_probes({});
                                 })} +
                                 pick_from_menu("Theme", 2) + std::vector<Step>{run([&] {
                                   theme_done = g_config.theme;
                                   cf_done = g_config.core.cpu_cf;
                                   hotkey_done = g_config.hotkeys.at(k_action);
                                 }),
                                                                                press(PSBTN_OK)}));
  ASSERT_GE(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].title, "Reset all to default");
  EXPECT_EQ(shown_[0].tone, CoreMessageTone::Warning);
  EXPECT_EQ(shown_[0].text,
            "Some settings can't be reset, as they are currently read-only. Try again with emulation "
            "stopped.\nNo changes have been made to the settings.");
  EXPECT_EQ(theme_refused, 0);
  // Exactly one question: the refused attempt showed its message without asking, and only the
  // second one asked for confirmation.
  EXPECT_EQ(asked_, (std::vector<std::string>{"VIEW_DLG_RESET_SETTINGS"}));
  EXPECT_EQ(theme_done, 2);
  EXPECT_EQ(cf_done, 1.0);
  EXPECT_EQ(hotkey_done, initial);
}

}  // namespace

#endif
