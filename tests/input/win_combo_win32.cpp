// The combo panel as a real dialog under Wine: recording what the core receives from a second thread,
// play without a selection, the rename box (commit, remove, cancel), Export and Import failures, and
// combos recorded after an Export surviving Less and More.
#ifdef _WIN32

#include "tests/input/input_window_fixture.h"

#include <thread>

#include "plugins/input/combo_panel.h"
#include "plugins/input/combo_panel_win32.h"
#include "plugins/input/controller_dialog.h"
#include "resources/input_resource.h"

namespace {

using namespace input_win;
namespace fs = std::filesystem;

// Works the combo panel of controller 0 by sending clicks and messages to its controls, then
// compares the status line, the list box, the window's stored combos and the exported file. The
// suite shares one host and one controller window, so SetUp deletes old files, reopens the panel
// if needed and clears the combos before each test. The file dialogs are replaced by functions
// that answer at once, with g_asked carrying the answer in and the arguments out. Keys are read
// through the plugin's exported call, as the core would read them.
uint32_t keys_of(int controller) {
  CoreButtons k{};
  VireoBuiltinOrvoInputGetKeys(controller, &k);
  uint32_t word;
  std::memcpy(&word, &k, 4);
  return word;
}

// An empty path is what the panel takes as a cancelled dialog.
std::wstring cancelled_dialog(HWND, const std::string&, const std::wstring&) {
  return L"";
}

// What the last file dialog was given, and what it answers.
struct Asked {
  HWND owner = nullptr;
  std::string patterns;
  std::wstring folder;
  // Set by the test beforehand; left empty, it cancels the export or import.
  std::wstring answer;
};
Asked g_asked;
std::wstring answering_dialog(HWND owner, const std::string& patterns, const std::wstring& folder) {
  g_asked.owner = owner;
  g_asked.patterns = patterns;
  g_asked.folder = folder;
  return g_asked.answer;
}

class ComboPanelWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_host("input_win_combo");
    static fs::path cwd = test_paths::scratch_dir("input_win_combo_cwd");
    // The relative "combos.cmb" in these tests then means a file in a scratch folder.
    fs::current_path(cwd);
    // Stays in place for the whole suite, so no export opens a modal dialog that would block the
    // test.
    input_set_combo_save_dialog(answering_dialog);
    input_config() = InputConfig{};
    // Lets input through even when no window of the test is in front.
    input_config().input_when_emu_unfocused = 1;
    input_config_save();
    rom_open();
  }
  void SetUp() override {
    ASSERT_TRUE(IsWindow(controller(0)));
    fs::remove_all("combos.cmb");
    // remove_all, since the failure test puts a directory at this path.
    fs::remove_all(input_combos_default_path());
    g_asked = {};
    g_asked.answer = input_combos_default_path().wstring();
    // The More button toggles the panel, so it is clicked only when an earlier test left the panel
    // closed.
    if (!panel()) SendMessageW(GetDlgItem(controller(0), IDC_INPUT_MORE), BM_CLICK, 0, 0);
    ASSERT_NE(panel(), nullptr);
    click(IDC_COMBO_CLEAR);
  }
  // Looked up on each call, because Less and More destroy the panel and create another; a stored
  // handle would go stale.
  HWND panel() { return static_cast<HWND>(input_window(0).combo_panel); }
  HWND item(int id) { return GetDlgItem(panel(), id); }
  void click(int id) { SendMessageW(item(id), BM_CLICK, 0, 0); }
  // Pumps messages while it waits, as the text may change only once the window has handled them.
  // Gives false if the text never matches.
  bool status_is(const std::string& text) {
    return pump_until([&] { return text_of(item(IDC_COMBO_STATUS)) == text; });
  }
  std::vector<std::string> list_items() {
    std::vector<std::string> out;
    HWND list = item(IDC_COMBO_LIST);
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is given no buffer size, so names in these tests must stay shorter than this.
      char buffer[300] = {};
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer));
      out.push_back(buffer);
    }
    return out;
  }
  // The first click starts and the second stops. Nothing asks for keys in between, so the combo
  // has no samples.
  void record_one() {
    click(IDC_COMBO_RECORD);
    click(IDC_COMBO_RECORD);
  }
  // Starts a rename of item `index` and returns the edit box.
  HWND begin_rename(int index) {
    // Rename acts on the selected item; without a selection it only reports "No combo selected".
    SendMessageW(item(IDC_COMBO_LIST), LB_SETCURSEL, index, 0);
    click(IDC_COMBO_RENAME);
    HWND edit = static_cast<HWND>(input_window(0).rename_edit);
    EXPECT_TRUE(IsWindow(edit));
    return edit;
  }
};

TEST_F(ComboPanelWindow, RecordHoldsExactlyWhatTheCoreReceived) {
  EXPECT_EQ(text_of(item(IDC_COMBO_STATUS)), "Idle");
  click(IDC_COMBO_RECORD);
  EXPECT_EQ(list_items(), (std::vector<std::string>{"Unnamed Combo"}));
  // Starting a recording also selects the new combo.
  EXPECT_EQ(SendMessageW(item(IDC_COMBO_LIST), LB_GETCURSEL, 0, 0), 0);
  std::vector<uint32_t> received;
  std::thread emulation([&] {
    for (uint32_t keys : {0x10u, 0x80u, 0x00050000u, 0u}) {
      VireoBuiltinOrvoInputSetKeys(0, *reinterpret_cast<CoreButtons*>(&keys));
      received.push_back(keys_of(0));
    }
  });
  // join blocks this thread without pumping messages, so setting or reading keys must not wait for
  // the window, or both threads would hang.
  emulation.join();
  click(IDC_COMBO_RECORD);
  EXPECT_TRUE(status_is("Recording stopped"));
  // Copied under the window's lock, then compared without holding it.
  auto combos = input_locked(input_window(0), [](ControllerWindow& r) { return r.combos; });
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(combos[0].name, "Unnamed Combo");
  EXPECT_EQ(combos[0].samples, received);
}

TEST_F(ComboPanelWindow, PlayWithoutSelectionSaysSo) {
  record_one();
  // Recording left its combo selected; an index of -1 clears the selection.
  SendMessageW(item(IDC_COMBO_LIST), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  click(IDC_COMBO_PLAY);
  EXPECT_TRUE(status_is("No combo selected"));
  EXPECT_EQ(input_window(0).combo_mode, 0);
  click(IDC_COMBO_RENAME);
  EXPECT_TRUE(status_is("No combo selected"));
  EXPECT_EQ(input_window(0).rename_edit, nullptr);
}

TEST_F(ComboPanelWindow, RenameCommitsOnceRemovesOrCancels) {
  record_one();
  record_one();
  HWND edit = begin_rename(1);
  EXPECT_EQ(text_of(edit), "Unnamed Combo");
  SetWindowTextA(edit, "x");
  // A dialog asks its focused control about a key with this message. Sending it directly stands
  // for pressing Return, and the edit box commits and is gone when the call returns.
  SendMessageW(edit, WM_GETDLGCODE, VK_RETURN, 0);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(list_items(), (std::vector<std::string>{"Unnamed Combo", "x"}));
  EXPECT_EQ(input_window(0).combos[1].name, "x");

  // Escape leaves the name as it was.
  edit = begin_rename(1);
  SetWindowTextA(edit, "ignored");
  SendMessageW(edit, WM_GETDLGCODE, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(list_items(), (std::vector<std::string>{"Unnamed Combo", "x"}));

  // An empty name removes the combo; the focus lost on destruction commits nothing more.
  edit = begin_rename(0);
  SetWindowTextA(edit, "");
  SendMessageW(edit, WM_GETDLGCODE, VK_RETURN, 0);
  // The condition is never true, so this pumps for the full time given and lets late focus
  // messages arrive. "x" has moved to index 0 by now, and a second commit of the empty name would
  // remove it too.
  pump_until([] { return false; }, 100);
  EXPECT_EQ(list_items(), (std::vector<std::string>{"x"}));
  ASSERT_EQ(input_window(0).combos.size(), 1u);
  EXPECT_EQ(input_window(0).combos[0].name, "x");
}

TEST_F(ComboPanelWindow, ExportAndImportFailuresAreShown) {
  record_one();
  // A directory at the target path makes writing the file fail.
  fs::create_directory(input_combos_default_path());
  click(IDC_COMBO_EXPORT);
  EXPECT_TRUE(status_is("Failed to save combos.cmb"));
  fs::remove_all(input_combos_default_path());
  g_asked.answer.clear();
  click(IDC_COMBO_EXPORT);
  EXPECT_TRUE(status_is("Export cancelled"));
  InputComboOpenDialog old = input_set_combo_open_dialog(cancelled_dialog);
  click(IDC_COMBO_IMPORT);
  EXPECT_TRUE(status_is("Import cancelled"));
  // The replaced dialog is put back for the tests that follow.
  input_set_combo_open_dialog(old);
  EXPECT_EQ(list_items().size(), 1u);
}

TEST_F(ComboPanelWindow, CombosAfterAnExportSurviveLessAndMore) {
  record_one();
  click(IDC_COMBO_EXPORT);
  EXPECT_TRUE(status_is("Saved to combos.cmb"));
  EXPECT_EQ(fs::file_size(input_combos_default_path()), 18u);
  // This combo exists only in memory, so a panel that refilled its list from the exported file
  // would show one entry instead of two.
  record_one();
  HWND more = GetDlgItem(controller(0), IDC_INPUT_MORE);
  SendMessageW(more, BM_CLICK, 0, 0);
  EXPECT_EQ(panel(), nullptr);
  SendMessageW(more, BM_CLICK, 0, 0);
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(list_items(), (std::vector<std::string>{"Unnamed Combo", "Unnamed Combo"}));
  EXPECT_EQ(text_of(item(IDC_COMBO_STATUS)), "Idle");
}

TEST_F(ComboPanelWindow, ExportAsksForTheFileFromTheWindowInTheDataFolder) {
  record_one();
  // The accented letter and the space check the path's way through: wide characters from the
  // dialog, UTF-8 in the status line.
  const fs::path chosen = test_paths::scratch_dir("input_win_combo_chosen") / L"jou\u00e9ur 1.cmb";
  g_asked.answer = chosen.wstring();
  click(IDC_COMBO_EXPORT);
  EXPECT_TRUE(status_is("Saved to jou\xC3\xA9ur 1.cmb"));
  EXPECT_EQ(g_asked.owner, controller(0));
  EXPECT_EQ(g_asked.patterns, "*.cmb");
  EXPECT_EQ(fs::path(g_asked.folder), input_combos_default_path().parent_path());
  EXPECT_EQ(fs::file_size(chosen), 18u);
  // Nothing lands in the working directory, where every window used to write one shared file.
  EXPECT_FALSE(fs::exists("combos.cmb"));
  // Import starts in the same place.
  InputComboOpenDialog old = input_set_combo_open_dialog(answering_dialog);
  // Forgets what the export was asked, so the checks below see the import's own arguments. The
  // empty answer also cancels that import.
  g_asked = {};
  click(IDC_COMBO_IMPORT);
  EXPECT_EQ(fs::path(g_asked.folder), input_combos_default_path().parent_path());
  EXPECT_EQ(g_asked.owner, controller(0));
  input_set_combo_open_dialog(old);
}

TEST_F(ComboPanelWindow, ThePauseBoxShowsThePauseAfterLessAndMore) {
  record_one();
  SendMessageW(item(IDC_COMBO_LIST), LB_SETCURSEL, 0, 0);
  click(IDC_COMBO_PLAY);
  click(IDC_COMBO_PAUSE);
  ASSERT_TRUE(input_window(0).combo_paused);
  HWND more = GetDlgItem(controller(0), IDC_INPUT_MORE);
  // Each round closes and reopens the panel. The first expects the box checked and then unchecks
  // it; the second expects the new panel to show it unchecked.
  for (const bool paused : {true, false}) {
    SendMessageW(more, BM_CLICK, 0, 0);
    SendMessageW(more, BM_CLICK, 0, 0);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(IsDlgButtonChecked(panel(), IDC_COMBO_PAUSE) == BST_CHECKED, paused);
    EXPECT_EQ(input_window(0).combo_paused, paused);
    if (paused) click(IDC_COMBO_PAUSE);  // unpaused now: the next panel shows that too
  }
  // Ends the playback, which would otherwise go on into the next test.
  click(IDC_COMBO_STOP);
}

}  // namespace

#endif
