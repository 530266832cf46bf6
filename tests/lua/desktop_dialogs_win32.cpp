// The dialogs that scripts open, for real under Wine: hotkey.prompt's "Bind a Hotkey" dialog and
// iohelper.filediag's open and save dialogs, driven from a timer of the GUI thread inside their modal
// loops. While one is up the real Lua instances window is disabled (and the file dialog pauses
// emulation); afterwards both are as they were, also when the window was disabled before.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/lua/lua_instances.h"
#include "frontend/string_conv.h"
#include "resources/resource.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

namespace fs = std::filesystem;

// Each test writes a script into a scratch folder and starts it on the GUI thread, where a
// dialog's modal loop holds up that call until a step ends the dialog. The steps run from
// view_host::Driver: a step returns false while its dialog is not up yet, and true once it has
// posted its input. What the script saw comes back as its console text, while `calls` and `paused`
// record what the dialog did to emulation. The window, the configuration and the core are shared
// state, so the fixture sets them up and clears them around each test.
std::string text_of(HWND hwnd) {
  char text[256] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  return text;
}

// The visible dialog of this thread with that caption, or null.
HWND dialog_titled(const wchar_t* caption) {
  HWND d = FindWindowW(L"#32770", caption);
  // A dialog can be found by its caption before it is shown. Giving null until then makes the step
  // wait instead of posting input too early.
  return d && IsWindowVisible(d) ? d : nullptr;
}

struct DesktopDialogs : ::testing::Test {
  fs::path dir;
  bool paused = false;
  std::vector<std::string> calls;

  void SetUp() override {
    view_host::init();
    dir = test_paths::scratch_dir("luadialogs");
    // The configuration is global, so scripts, trust entries and remembered folders from an
    // earlier test would otherwise show up here.
    g_config.lua_paths.clear();
    g_config.trusted_lua_paths.clear();
    g_config.persistent_folder_paths.clear();
    CoreCtx& core = view_host::core();
    // The callbacks capture the fixture, so they may be called only while it lives; TearDown
    // replaces the core for that reason.
    core.vr_get_paused = [this] { return paused; };
    core.vr_get_launched = [] { return true; };  // a ROM runs: the pause around a dialog is its own
    core.vr_pause_emu = [this] { calls.push_back("pause"), paused = true; };
    core.vr_resume_emu = [this] { calls.push_back("resume"), paused = false; };
    show_lua_instances();
    // Without a real window, the checks for enabled and disabled would mean nothing.
    ASSERT_TRUE(IsWindow(instances()));
  }
  void TearDown() override {
    // The window goes first, while the instances it shows and the core still exist.
    if (HWND w = instances()) DestroyWindow(w);
    LuaInstances::reset();
    view_host::core() = CoreCtx{};
    view_host::pump();
    std::error_code ec;
    // With an error code, a file that cannot be deleted does not throw out of the teardown.
    fs::remove_all(dir, ec);
  }

  static HWND instances() { return get_lua_instances_hwnd(); }

  // Runs the script (trusted) while `steps` work the dialogs it opens; gives what it printed.
  std::string run(const std::string& code, std::vector<view_host::Step> steps) {
    const fs::path path = dir / "dialogs.lua";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is started.
    std::ofstream(path, std::ios::binary) << code;
    g_config.trusted_lua_paths[path.string()] = "";
    view_host::Driver driver(std::move(steps), 30, 30000);
    // Has to come before the script starts: the next call does not return while a dialog is open,
    // so nothing after it could work that dialog.
    driver.start();
    start_script_by_path(path);
    EXPECT_TRUE(driver.finish()) << "the dialog's steps did not all run";
    view_host::pump();
    const auto& list = LuaInstances::instances();
    // A test runs a single script, so its instance is the first one. An empty list gives an empty
    // string.
    return list.empty() ? std::string() : list[0]->console;
  }
};

TEST_F(DesktopDialogs, CancelledHotkeyPromptGivesNothingAndGivesTheWindowBack) {
  bool disabled_during = false;
  std::string caption;
  // select('#', ...) counts the returned values and so tells no values at all from two nils. The
  // second prompt then shows that both variables end up nil.
  const std::string printed =
      run("print(select('#', hotkey.prompt('Pick a key')))\n"
          "local a, b = hotkey.prompt(7)\n"
          "print(tostring(a) .. ' ' .. tostring(b))\n",
          {
              [&] {
                HWND d = dialog_titled(L"Bind a Hotkey");
                if (!d) return false;
                // Has to be read inside the step, since the window is enabled again by the time
                // run returns.
                disabled_during = !IsWindowEnabled(instances());
                caption = text_of(GetDlgItem(d, IDC_HOTKEY_CAPTION));
                // Posted, not sent, so that the step returns before the dialog starts to close.
                PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
              },
              [&] {
                HWND d = dialog_titled(L"Bind a Hotkey");
                if (!d) return false;
                PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
              },
          });
  // 0 is the number of values that the first cancelled prompt returned.
  EXPECT_EQ(printed, "0\r\nnil nil\r\n");
  EXPECT_EQ(caption, "Pick a key");
  EXPECT_TRUE(disabled_during) << "the instances window was usable while the dialog was up";
  EXPECT_TRUE(IsWindowEnabled(instances()));
  // Unlike the file dialog, which calls pause and then resume.
  EXPECT_TRUE(calls.empty()) << "the hotkey prompt does not pause";
}

TEST_F(DesktopDialogs, HotkeyPromptGivesBothFormsOfTheChosenKey) {
  const std::string printed =
      run("local a, b = hotkey.prompt('Pick a key')\n"
          "print(a.key, a.ctrl, a.shift, a.alt, b.trigger.type, b.trigger.value, b.ctrl)\n",
          {
              [&] {
                HWND d = dialog_titled(L"Bind a Hotkey");
                if (!d) return false;
                HWND capture = GetDlgItem(d, IDC_HOTKEY_CAPTURE);
                // Posted messages keep their order, so the control sees Ctrl go down before K. The
                // K ends the dialog by itself, with no further step to confirm it.
                PostMessageW(capture, WM_KEYDOWN, VK_CONTROL, 1);
                PostMessageW(capture, WM_KEYDOWN, 'K', 1);
                return true;
              },
          });
  // The legacy key is the virtual key 75, the code of 'K', while the trigger holds 107, the code
  // of 'k'.
  EXPECT_EQ(printed, "75\ttrue\tfalse\tfalse\tkeycode\t107\ttrue\r\n");
}

TEST_F(DesktopDialogs, FileDialogChosenGivesTheUtf8PathAndResumes) {
  // Each accented letter takes two bytes in UTF-8, so a path converted in any other way would
  // differ in content or length.
  const fs::path chosen = dir / L"\u00e9t\u00e9.lua";
  // The file has to exist for the open dialog to accept its name.
  std::ofstream(chosen, std::ios::binary) << "\n";
  const std::string utf8 = wstring_to_string(chosen.wstring());
  bool paused_during = false, disabled_during = false;
  // The script compares the path itself, inside a long bracket string where backslashes are not
  // escapes. #got counts bytes, which is why the expected size is that of the UTF-8 string.
  const std::string printed =
      run("local got = iohelper.filediag('*.lua', 0)\n"
          "print(got == [==[" +
              utf8 + "]==], #got)\n",
          {
              [&] {
                HWND d = dialog_titled(L"Open");
                if (!d) return false;
                paused_during = paused;
                disabled_during = !IsWindowEnabled(instances());
                HWND name = GetDlgItem(d, 0x47C);
                // The dialog may have either control, so the second id is tried when the first one
                // finds nothing.
                if (!name) name = GetDlgItem(d, 0x480);
                SetWindowTextW(name, chosen.wstring().c_str());
                // Setting the text above takes effect at once, while this click waits in the
                // queue, so the name is in place when the dialog handles OK.
                PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
                return true;
              },
          });
  EXPECT_EQ(printed, "true\t" + std::to_string(utf8.size()) + "\r\n");
  EXPECT_TRUE(paused_during);
  EXPECT_TRUE(disabled_during);
  EXPECT_FALSE(paused);
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume"}));
  EXPECT_TRUE(IsWindowEnabled(instances()));
  // The open dialogs' memory has the choice; the save dialogs' is apart.
  EXPECT_EQ(g_config.persistent_folder_paths["o_lua_api"], utf8);
  EXPECT_FALSE(g_config.persistent_folder_paths.contains("s_lua_api"));
}

TEST_F(DesktopDialogs, FileDialogCancelledLeavesThePauseAndTheWindowAsTheyWere) {
  // Emulation paused and the window disabled before: both stay so.
  paused = true;
  // Simply enabling the window after the dialog would go unnoticed if it had been enabled before,
  // so it starts out disabled.
  EnableWindow(instances(), FALSE);
  const std::string printed = run("print('[' .. iohelper.filediag('*.txt', 1) .. ']')\n",
                                  {
                                      [&] {
                                        HWND d = dialog_titled(L"Save As");
                                        if (!d) return false;
                                        PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                                     reinterpret_cast<LPARAM>(GetDlgItem(d, IDCANCEL)));
                                        return true;
                                      },
                                  });
  // Cancelling gives an empty string, not nil, and so the script can join it to other text without
  // an error.
  EXPECT_EQ(printed, "[]\r\n");
  EXPECT_TRUE(paused);
  // The second "pause" is the restoring step: emulation was paused before the dialog, so it is
  // paused again rather than resumed.
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "pause"}));
  EXPECT_FALSE(IsWindowEnabled(instances()));
  EXPECT_FALSE(g_config.persistent_folder_paths.contains("s_lua_api"));
}

TEST_F(DesktopDialogs, FileDialogArgumentErrorUnwindsThroughTheGuards) {
  // The error is raised once the dialog's guards are in place; it unwinds through them.
  const std::string printed =
      run("print(pcall(iohelper.filediag, {}, 0))\n"
          "print(pcall(iohelper.filediag, '*.lua', 'x'))\n",
          {});
  EXPECT_NE(printed.find("false"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("true"), std::string::npos) << printed;
  EXPECT_FALSE(paused);
  // One pair for each failed call: the guard had already paused when the argument was refused, and
  // it resumed on the way out.
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume", "pause", "resume"}));
  EXPECT_TRUE(IsWindowEnabled(instances()));
  // A dialog left open would still be found by its caption.
  EXPECT_EQ(dialog_titled(L"Open"), nullptr);
}

}  // namespace
