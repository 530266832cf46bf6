// The plugins page on the real settings sheet under Wine, over a folder of the plugin host's fixture
// libraries and two files named .dll that fail to load: the status line and "More...", the lists and
// their selection, a running ROM, OK and Cancel, rediscovery after the plugins folder changed, a
// missing folder, a failing discovery, and closing during a slow discovery that waits for the GUI
// thread.
#ifdef _WIN32

#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/dispatcher.h"
#include "frontend/frontend_service.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/settings/plugins_page.h"
#include "frontend/string_conv.h"
#include "frontend/views/list_view.h"
#include "platform/dynamic_library.h"
#include "plugins/plugin_util.h"
#include "tests/settings/support/sheet_steps.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

using namespace sheet_steps;
namespace fs = std::filesystem;

// Control ids of the page's dialog: the four combo boxes, their Config and About buttons, the
// status line and "More...". They must match the dialog resource. A message to an id that does not
// exist returns 0, so a stale list id would look like an empty list.
constexpr int k_video = 10007, k_audio = 10031, k_input = 10011, k_rsp = 10038;
constexpr int k_video_config = 10008, k_rsp_config = 10039, k_audio_about = 10034;
constexpr int k_audio_config = 10032, k_rsp_about = 10042;
constexpr int k_status = 10136, k_more = 10137;

// Always the page at index 0, whichever one is showing, and null until the sheet has created it.
HWND plugins_page() {
  return PropSheet_IndexToHwnd(g_sheet, 0);
}
int count(int list) {
  return static_cast<int>(SendDlgItemMessageW(plugins_page(), list, CB_GETCOUNT, 0, 0));
}
// CB_GETLBTEXT is given no buffer size, so the row's text has to fit in 255 characters plus the
// terminator.
std::string row_text(int list, int row) {
  wchar_t buffer[256] = {};
  SendDlgItemMessageW(plugins_page(), list, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(buffer));
  return wstring_to_string(buffer);
}
std::vector<std::string> rows(int list) {
  std::vector<std::string> out;
  for (int r = 0; r < count(list); ++r) out.push_back(row_text(list, r));
  return out;
}
// Returns -1 when nothing is selected. The tests start their variables at -2, which tells a step
// that never ran from a list without a selection.
int selection(int list) {
  return static_cast<int>(SendDlgItemMessageW(plugins_page(), list, CB_GETCURSEL, 0, 0));
}
bool enabled(int id) {
  return IsWindowEnabled(GetDlgItem(plugins_page(), id));
}
// The "?" stands for a status line that could not be read, since an empty text is a valid status
// meaning there is nothing to report.
std::string status() {
  return get_window_text(GetDlgItem(plugins_page(), k_status)).value_or("?");
}
// Discovery has filled the lists (the built-in plugins are always there).
Step filled() {
  // The status is checked as well as the row count, because while a second discovery runs the
  // lists may still hold the rows of the first.
  return until([] { return plugins_page() && count(k_audio) > 0 && status() != "Discovering plugins..."; });
}
// Returns the first row with exactly this text, or -1. Callers check for -1 before selecting,
// because CB_SETCURSEL with -1 clears the selection.
int row_named(int list, const std::string& name) {
  const auto all = rows(list);
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == name) return static_cast<int>(i);
  return -1;
}

// Builds a fresh plugin folder for each test, with two libraries that load and two that cannot,
// and points a default configuration at it. Discovery reports through globals shared by the whole
// process, so TearDown has to empty them again.
class SettingsPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    view_host::init();
    dir_ = test_paths::scratch_dir("settings-plugins");
    folder_ = dir_ / "plugin";
    fs::create_directories(folder_);
    const fs::path fixtures = test_paths::data_dir() / "plugins";
    // Copied under other names into the scratch folder, so that tests can delete or move the files
    // without touching the fixtures.
    fs::copy_file(fixtures / "qn_fixture_classic_full.dll", folder_ / "classic.dll");
    fs::copy_file(fixtures / "qn_fixture_vireo_full.dll", folder_ / "vireo.dll");
    std::ofstream(folder_ / "broken1.dll") << "not a library";
    std::ofstream(folder_ / "broken2.dll") << "nor this";
    ConfigStore::override_paths(dir_ / "config.json", dir_ / "config.ini");
    g_config = Config();
    g_config.plugins_directory = folder_.string();
    // The core context is shared by all tests. Resetting it drops callbacks such as the
    // vr_get_launched that one test installs.
    view_host::core() = CoreCtx();
    // A flag left set by an earlier test would cause an extra discovery and upset the test that
    // counts the runs.
    g_plugins_directory_changed = false;
    // Cancel after a change asks whether to discard it: yes.
    FrontendService::Presenter presenter;
    presenter.ask = [](const FrontendService::Question&) {
      FrontendService::Answer a;
      a.index = 0;
      return a;
    };
    previous_ = FrontendService::set_presenter(presenter);
  }
  void TearDown() override {
    FrontendService::set_presenter(previous_);
    // The functions installed by the tests capture local variables by reference, and those no
    // longer exist once the test body has returned.
    ConfigDialog::set_discovery({});
    {
      // The results are shared with the discovery thread and touched only under this mutex here.
      // Clearing them keeps one test's plugins out of the next test's lists.
      std::lock_guard lock(ConfigDialog::g_discovery_mutex);
      ConfigDialog::g_discovered_plugins.clear();
      ConfigDialog::g_plugin_load_results.clear();
    }
    view_host::core() = CoreCtx();
    ConfigStore::override_paths({}, {});
    g_config = Config();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Opens the sheet on `page` and runs the steps against it. No wait for the foreground is needed,
  // since these tests drive the controls by messages and not through the keyboard focus. As the
  // last step, each list presses OK or Cancel.
  bool show(int page, std::vector<Step> steps) {
    g_config.settings_tab = page;
    steps.insert(steps.begin(), wait_for_sheet());
    view_host::Driver driver(std::move(steps));
    driver.start();
    ConfigDialog::show();
    return driver.finish();
  }
  // The settings hold plugin paths as UTF-8 text.
  std::string narrow(const fs::path& p) const { return PluginUtil::setting_from_path(p); }

  fs::path dir_, folder_;
  FrontendService::Presenter previous_;
};

TEST_F(SettingsPlugins, FailuresAreCountedAndListedBehindMore) {
  std::string status_text;
  bool more_visible = false;
  std::vector<std::string> result_rows;
  HWND results = nullptr;
  ASSERT_TRUE(show(0, {filled(), settle(), run([&] {
                         status_text = status();
                         more_visible = IsWindowVisible(GetDlgItem(plugins_page(), k_more));
                         EXPECT_TRUE(view_host::save_screenshot(g_sheet, test_paths::data_dir() /
                                                                             "settings_plugins_page.png"));
                         // Posted, so that this step returns and the next one can look for the
                         // results window even if that window runs its own message loop.
                         PostMessageW(plugins_page(), WM_COMMAND, k_more, 0);
                       }),
                       until([&] { return (results = FindWindowW(L"#32770", L"Plugin Discovery Results")) != nullptr; }),
                       run([&] {
                         HWND list = FindWindowExW(results, nullptr, WC_LISTVIEWW, nullptr);
                         ASSERT_NE(list, nullptr);
                         for (int r = 0; r < ListView_GetItemCount(list); ++r) {
                           wchar_t path[512] = {}, error[512] = {};
                           ListView_GetItemText(list, r, 0, path, 512);
                           ListView_GetItemText(list, r, 1, error, 512);
                           // Keeps the file name and only the first character of the error, whose
                           // wording depends on the system. An error beginning with "B" gives
                           // "broken1.dll|B", and a missing one gives "broken1.dll|", which the
                           // check on the last character catches.
                           result_rows.push_back(fs::path(path).filename().string() + "|" +
                                                 wstring_to_string(error).substr(0, 1));
                         }
                         EXPECT_EQ(get_window_text(results).value_or(""), "Plugin Discovery Results");
                         PostMessageW(results, WM_CLOSE, 0, 0);
                       }),
                       until([&] { return !IsWindow(results); }), press(PSBTN_CANCEL)}));
  EXPECT_EQ(status_text, "Not all discovered plugins shown. 2 plugin(s) failed to load.");
  EXPECT_TRUE(more_visible);
  ASSERT_EQ(result_rows.size(), 2u);
  // The order in which files are discovered is not part of the test.
  std::sort(result_rows.begin(), result_rows.end());
  EXPECT_TRUE(result_rows[0].starts_with("broken1.dll|")) << result_rows[0];
  EXPECT_TRUE(result_rows[1].starts_with("broken2.dll|")) << result_rows[1];
  EXPECT_NE(result_rows[0].back(), '|');  // an error text is there
}

TEST_F(SettingsPlugins, BuiltInsFirstConfiguredSelectedAndRunningRomDisablesLists) {
  // With the two broken files gone nothing fails to load, so the status line must be empty and
  // "More..." hidden.
  fs::remove(folder_ / "broken1.dll");
  fs::remove(folder_ / "broken2.dll");
  g_config.selected_video_plugin = narrow(folder_ / "classic.dll");
  // A marker path discovery never loads and no RSP plugin has: no selection, and no failure either.
  g_config.selected_rsp_plugin = "<builtin>/NoVideo";
  // Makes the page believe a ROM is running, which must lock the plugin choice.
  view_host::core().vr_get_launched = [] { return true; };
  std::vector<std::string> video, audio;
  int video_sel = -2, audio_sel = -2, rsp_sel = -2;
  // Each flag starts as the opposite of what is expected, so a step that never ran cannot pass for
  // success.
  bool more_visible = true, lists_enabled = true, video_buttons = false, rsp_buttons = true, audio_buttons = false;
  std::string status_text = "?";
  ASSERT_TRUE(show(0, {filled(), settle(), run([&] {
                         video = rows(k_video);
                         audio = rows(k_audio);
                         video_sel = selection(k_video);
                         audio_sel = selection(k_audio);
                         rsp_sel = selection(k_rsp);
                         status_text = status();
                         more_visible = IsWindowVisible(GetDlgItem(plugins_page(), k_more));
                         // Joined with "or", so a single list left enabled is enough to fail the
                         // test.
                         lists_enabled = enabled(k_video) || enabled(k_audio) || enabled(k_input) || enabled(k_rsp);
                         video_buttons = enabled(k_video_config);
                         audio_buttons = enabled(k_audio_about);
                         rsp_buttons = enabled(k_rsp_config);
                       }),
                       press(PSBTN_CANCEL)}));
  EXPECT_EQ(status_text, "");
  EXPECT_FALSE(more_visible);
  ASSERT_FALSE(audio.empty());
  EXPECT_TRUE(audio[0].starts_with("Orvo ")) << audio[0];  // built-ins first
  EXPECT_EQ(audio_sel, 0);                                 // the empty path: the first built-in
  // Guards the index on the next line against a selection of -1.
  ASSERT_GE(video_sel, 0);
  EXPECT_EQ(video[video_sel], "Fixture Classic");
  EXPECT_EQ(rsp_sel, -1);  // a configured path nobody has: no selection
  EXPECT_FALSE(lists_enabled);
  // A running ROM locks only the choice. The buttons still follow the selection: video and audio
  // have a plugin selected, RSP has none.
  EXPECT_TRUE(video_buttons);
  EXPECT_TRUE(audio_buttons);
  EXPECT_FALSE(rsp_buttons);
}

// Config is there only for a plugin that has a configuration: the built-in RSP has none, and its
// button would only answer with an error box.
TEST_F(SettingsPlugins, ConfigIsEnabledOnlyForAPluginWithAConfiguration) {
  g_config.selected_video_plugin = narrow(folder_ / "classic.dll");
  // An empty path selects the first built-in plugin, so audio and RSP both test built-ins here.
  g_config.selected_audio_plugin = "";
  g_config.selected_rsp_plugin = "";
  bool video_config = false, audio_config = false, rsp_config = true, rsp_about = false;
  std::string rsp_name;
  ASSERT_TRUE(show(0, {filled(), settle(), run([&] {
                         video_config = enabled(k_video_config);
                         audio_config = enabled(k_audio_config);
                         rsp_config = enabled(k_rsp_config);
                         rsp_about = enabled(k_rsp_about);
                         // With no selection the name stays empty, and the ASSERT below reports
                         // that instead of a row -1 being read.
                         if (selection(k_rsp) >= 0) rsp_name = row_text(k_rsp, selection(k_rsp));
                       }),
                       press(PSBTN_CANCEL)}));
  ASSERT_TRUE(rsp_name.starts_with("Orvo ")) << rsp_name;
  EXPECT_TRUE(video_config) << "the classic fixture has DllConfig";
  EXPECT_TRUE(audio_config) << "the built-in audio plugin has its settings dialog";
  EXPECT_FALSE(rsp_config) << rsp_name << " has no configuration";
  EXPECT_TRUE(rsp_about);
}

TEST_F(SettingsPlugins, OkWritesTheNewSelectionCancelAndUnvisitedPageWriteNothing) {
  g_config.selected_video_plugin = narrow(folder_ / "classic.dll");
  // Shared by both runs, so that Cancel and OK are compared after exactly the same change.
  const auto choose_vireo = run([] {
    const int row = row_named(k_video, "Fixture Vireo");
    ASSERT_GE(row, 0);
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would cause is
    // sent by hand. Without it the page would not hear of the new selection.
    SendDlgItemMessageW(plugins_page(), k_video, CB_SETCURSEL, row, 0);
    SendMessageW(plugins_page(), WM_COMMAND, MAKEWPARAM(k_video, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(plugins_page(), k_video)));
  });
  ASSERT_TRUE(show(0, {filled(), choose_vireo, press(PSBTN_CANCEL)}));
  // The change was made and then discarded. The presenter's answer of 0 agrees to any question
  // about that.
  EXPECT_EQ(g_config.selected_video_plugin, narrow(folder_ / "classic.dll"));
  ASSERT_TRUE(show(0, {filled(), choose_vireo, press(PSBTN_OK)}));
  // Compares the files, not the text, as the stored path may be spelled differently.
  EXPECT_TRUE(
      fs::equivalent(PluginUtil::path_from_setting(g_config.selected_video_plugin), folder_ / "vireo.dll"))
      << g_config.selected_video_plugin;

  // Never shown, the page never hears of OK: paths nobody discovered stay as they are.
  g_config.selected_audio_plugin = "somewhere\\else.dll";
  // Opens on page 1 and never visits the plugins page.
  ASSERT_TRUE(show(1, {settle(), press(PSBTN_OK)}));
  EXPECT_EQ(g_config.selected_audio_plugin, "somewhere\\else.dll");
}

TEST_F(SettingsPlugins, APluginInAFolderOutsideTheAnsiCodePageIsStoredAsUtf8AndSelectedAgain) {
  // The u8 literal builds the path from UTF-8, whatever the system's code page is.
  const fs::path distant = dir_ / fs::path(u8"\u30d7\u30e9\u30b0\u30a4\u30f3");
  fs::create_directories(distant);
  // Moves the library, so that the only vireo.dll left is the one in the new folder and a match
  // must have come from there.
  fs::copy_file(folder_ / "vireo.dll", distant / "vireo.dll");
  fs::remove(folder_ / "vireo.dll");
  g_config.plugins_directory = narrow(distant);
  // Set by hand, because the folder is assigned straight to g_config and not through its option.
  g_plugins_directory_changed = true;
  const auto choose_vireo = run([] {
    const int row = row_named(k_video, "Fixture Vireo");
    ASSERT_GE(row, 0);
    SendDlgItemMessageW(plugins_page(), k_video, CB_SETCURSEL, row, 0);
    SendMessageW(plugins_page(), WM_COMMAND, MAKEWPARAM(k_video, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(plugins_page(), k_video)));
  });
  ASSERT_TRUE(show(0, {filled(), choose_vireo, press(PSBTN_OK)}));
  const std::u8string u8 = (distant / "vireo.dll").u8string();
  // Compared byte for byte, since the encoding of the stored text is the point here. u8string()
  // yields char8_t, so the bytes are copied into a plain string first.
  EXPECT_EQ(g_config.selected_video_plugin, std::string(u8.begin(), u8.end()));
  // Shown again, the page finds the stored plugin in its list.
  int selected = -2;
  std::string name;
  ASSERT_TRUE(show(0, {filled(), run([&] {
                         selected = selection(k_video);
                         if (selected >= 0) name = row_text(k_video, selected);
                       }),
                       press(PSBTN_CANCEL)}));
  // The name is filled in only when a row is selected, so an empty one means the stored path was
  // not recognised; the row is printed to tell the cases apart.
  EXPECT_EQ(name, "Fixture Vireo") << selected;
}

TEST_F(SettingsPlugins, OnlyAChangedPluginsFolderRediscoversAndAMissingOneListsTheBuiltIns) {
  // Atomic, because discovery counts on its own thread while the steps read the value from
  // outside.
  std::atomic<int> runs{0};
  ConfigDialog::set_discovery([&](const fs::path& folder, const std::vector<std::string>& configured) {
    ++runs;
    // Passes on to the real discovery, so the lists fill as usual and only the number of runs is
    // added.
    return PluginUtil::get_available_plugins(folder, configured);
  });
  int runs_after_return = -1;
  std::string status_text = "?";
  int audio_rows = 0;
  // Leaving the page and coming back must keep the count at 1. After the folder option changes,
  // the return must raise it to 2. The wait for the second run comes before filled(), which could
  // otherwise be satisfied by the first run's lists.
  ASSERT_TRUE(show(0, {filled(), select_page(1), settle(), select_page(0), settle(),
                       run([&] { runs_after_return = runs; }), select_page(1), run([] {
                         // Goes through the option's own setter, as an edit on the folders page
                         // would, and so marks the folder as changed. Writing to g_config directly
                         // would skip that.
                         for (const OptionItem& item : ConfigDialog::g_option_items)
                           if (item.name == "Plugins") item.set(OptionValue(std::string("no such folder here")));
                       }),
                       select_page(0), until([&] { return runs == 2; }), filled(), run([&] {
                         status_text = status();
                         audio_rows = count(k_audio);
                       }),
                       press(PSBTN_CANCEL)}));
  EXPECT_EQ(runs_after_return, 1);
  EXPECT_EQ(runs, 2);
  // A missing folder does not count as a load failure: the status stays empty and the built-in
  // plugins are still listed.
  EXPECT_EQ(status_text, "");
  EXPECT_GT(audio_rows, 0);
}

TEST_F(SettingsPlugins, AFailingDiscoveryShowsItsTextAndLeavesTheSheetUsable) {
  // The return type is spelled out because the body only throws, and it would otherwise be deduced
  // as void.
  ConfigDialog::set_discovery([](const fs::path&, const std::vector<std::string>&) -> PluginDiscoveryResult {
    throw std::runtime_error("cannot list the folder");
  });
  std::string status_text;
  // Waits on the status text and not with filled(), which needs audio rows that a failed discovery
  // may not supply. Changing the page and pressing Cancel afterwards show that the sheet still
  // responds.
  ASSERT_TRUE(show(0, {until([] { return plugins_page() && status() != "Discovering plugins..." && !status().empty(); }),
                       run([&] { status_text = status(); }), select_page(2), settle(), press(PSBTN_CANCEL)}));
  EXPECT_NE(status_text.find("cannot list the folder"), std::string::npos) << status_text;
}

TEST_F(SettingsPlugins, ClosingDuringASlowDiscoveryWaitsForIt) {
  std::atomic<bool> finished{false};
  std::vector<std::string> seen_configured;
  g_config.selected_input_plugin = "input-copy.dll";
  ConfigDialog::set_discovery([&](const fs::path& folder, const std::vector<std::string>& configured) {
    seen_configured = configured;
    // Much longer than the short settle before Cancel, so the sheet is asked to close while
    // discovery is still under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Work the GUI thread must do for the discovery meanwhile (as a plugin's start-up may).
    g_main_ctx.dispatcher->invoke([] {});
    auto result = PluginUtil::get_available_plugins(folder, {});
    finished = true;
    return result;
  });
  ASSERT_TRUE(show(0, {settle(1), press(PSBTN_CANCEL)}));
  // Set as the last thing before the result is returned, so seeing it true after show() proves
  // that closing waited. The wait also keeps the locals captured by reference alive for as long as
  // discovery uses them.
  EXPECT_TRUE(finished);
  // Four entries, one for each kind of plugin, with the input plugin third. Unset paths are passed
  // as empty strings and not left out, so the positions stay fixed.
  EXPECT_EQ(seen_configured, (std::vector<std::string>{"", "", "input-copy.dll", ""}));
}

}  // namespace

#endif
