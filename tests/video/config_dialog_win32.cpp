// Dialog 12500 opened for real under Wine: its controls read back as the settings fill them, the
// reactions to typed sizes and a filter change, and OK and Cancel pressed by message.
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "plugins/video/video_config_dialog.h"
#include "plugins/video/video_context.h"
#include "resources/video_resource.h"
#include "tests/support/test_paths.h"
#include "tests/video/video_fixture.h"
#include "tests/views/support/view_host.h"

namespace {

using namespace video_test;
using view_host::Step;

// Drives the real configuration dialog from inside a test and checks what it leaves behind. Each
// test hands the fixture a list of steps: the first finds the dialog window and stores it in a
// shared handle, the middle ones read or change controls through that handle, and the last presses
// a button. The handle has to be set before any other helper runs, since they all address controls
// through it. Once the dialog call is over, the test compares the stored settings, the JSON file
// and the executed commands.
HWND g_dialog = nullptr;

std::string text_of(int id) {
  wchar_t buffer[128] = {};
  GetDlgItemTextW(g_dialog, id, buffer, 128);
  std::string out;
  for (const wchar_t* p = buffer; *p; ++p) out += char(*p);
  return out;
}
// CB_GETCURSEL gives CB_ERR, which is -1, when no entry is selected; the tests use that as "no
// preset matches".
int selection(int id) {
  return int(SendDlgItemMessageW(g_dialog, id, CB_GETCURSEL, 0, 0));
}
int items(int id) {
  return int(SendDlgItemMessageW(g_dialog, id, CB_GETCOUNT, 0, 0));
}
// The message carries no buffer length, so entries must stay below 128 characters. An index past
// the end leaves the buffer zeroed and yields an empty string.
std::string item(int id, int index) {
  wchar_t buffer[128] = {};
  SendDlgItemMessageW(g_dialog, id, CB_GETLBTEXT, WPARAM(index), LPARAM(buffer));
  std::string out;
  for (const wchar_t* p = buffer; *p; ++p) out += char(*p);
  return out;
}
bool checked(int id) {
  return IsDlgButtonChecked(g_dialog, id) == BST_CHECKED;
}
void set_text(int id, const char* text) {
  std::wstring w;
  for (const char* p = text; *p; ++p) w += wchar_t(*p);
  SetDlgItemTextW(g_dialog, id, w.c_str());
}
// A user's choice in a drop-down list: the selection, then the notification the list sends.
void choose(int id, int index) {
  // CB_SETCURSEL does not notify the parent, so without the WM_COMMAND below the dialog would
  // never react to the new selection.
  SendDlgItemMessageW(g_dialog, id, CB_SETCURSEL, WPARAM(index), 0);
  SendMessageW(g_dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(GetDlgItem(g_dialog, id)));
}

Step wait_for_dialog() {
  return [] {
    g_dialog = view_host::find_dialog(g_main_ctx.hwnd);
    return g_dialog != nullptr;
  };
}
// A failed EXPECT only records the failure, so the step still reports done and the press that
// closes the dialog still follows.
Step check(std::function<void()> body) {
  return [body] {
    body();
    return true;
  };
}
Step press(int id) {
  return [id] {
    // Posted rather than sent, so the step returns before the click is handled and the dialog
    // starts to close.
    PostMessageW(GetDlgItem(g_dialog, id), BM_CLICK, 0, 0);
    return true;
  };
}

class ConfigDialog : public VideoTest {
 protected:
  void SetUp() override {
    main_ = view_host::init();
    VideoTest::SetUp();
    send(VireoSpec::event_rom_open);
    // Drops the commands recorded while the ROM opened, so a test sees just those its dialog
    // caused.
    video_testing::take_executed_commands();
  }
  bool run(std::vector<Step> steps) {
    // Clears the handle of an earlier dialog, and the driver starts before the show call because
    // its steps must act while the dialog is open.
    g_dialog = nullptr;
    view_host::Driver driver(std::move(steps));
    driver.start();
    VireoConfigParams params{};
    params.parent = reinterpret_cast<uint64_t>(main_);
    VireoBuiltinOrvoVideoShowConfig(params);
    return driver.finish();
  }
  HWND main_ = nullptr;
};

TEST_F(ConfigDialog, ControlsFollowTheSettingsAndOkAppliesThem) {
  const bool driven = run({
      wait_for_dialog(),
      check([] {
        wchar_t title[64] = {};
        GetWindowTextW(g_dialog, title, 64);
        EXPECT_EQ(std::wstring(title), L"Video Configuration");
        EXPECT_EQ(items(IDC_VIDEO_RESOLUTION), 16);
        EXPECT_EQ(item(IDC_VIDEO_RESOLUTION, 15), "3840 x 2160 (16:9)");
        EXPECT_EQ(selection(IDC_VIDEO_RESOLUTION), 3);
        EXPECT_EQ(text_of(IDC_VIDEO_WIDTH), "640");
        EXPECT_EQ(text_of(IDC_VIDEO_HEIGHT), "480");
        EXPECT_EQ(selection(IDC_VIDEO_ASPECT), 2);
        EXPECT_EQ(item(IDC_VIDEO_ASPECT, 0), "Pillarbox");
        EXPECT_EQ(items(IDC_VIDEO_FILTER), 4);
        EXPECT_EQ(selection(IDC_VIDEO_FILTER), 0);
        EXPECT_EQ(item(IDC_VIDEO_SMOOTHING, 2), "Always Pixelated");
        EXPECT_EQ(text_of(IDC_VIDEO_CACHE_SIZE), "32");
        EXPECT_TRUE(checked(IDC_VIDEO_FOG));
        EXPECT_TRUE(checked(IDC_VIDEO_CLEAR));
        EXPECT_FALSE(checked(IDC_VIDEO_MSAA));
        EXPECT_FALSE(checked(IDC_VIDEO_NO_BORDER));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(g_dialog, IDC_VIDEO_FILTER_SCALE)));
      }),
      check([] {
        // Typed sizes select their preset, or none.
        set_text(IDC_VIDEO_WIDTH, "1920");
        // Setting an edit control's text sends its change notification before the call returns, so
        // the selection can be checked at once.
        set_text(IDC_VIDEO_HEIGHT, "1080");
        EXPECT_EQ(selection(IDC_VIDEO_RESOLUTION), 13);
        set_text(IDC_VIDEO_WIDTH, "1921");
        EXPECT_EQ(selection(IDC_VIDEO_RESOLUTION), -1);
        // A preset chosen writes its size.
        choose(IDC_VIDEO_RESOLUTION, 8);
        EXPECT_EQ(text_of(IDC_VIDEO_WIDTH), "1280");
        EXPECT_EQ(text_of(IDC_VIDEO_HEIGHT), "720");
        // xBRZ: the trackbar ranges 2..6 and is enabled.
        choose(IDC_VIDEO_FILTER, FILTER_XBRZ);
        HWND trackbar = GetDlgItem(g_dialog, IDC_VIDEO_FILTER_SCALE);
        EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0), 2);
        EXPECT_EQ(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0), 6);
        EXPECT_TRUE(IsWindowEnabled(trackbar));
        // Setting the position sends no scroll message, so the 5 expected in filter_scale must be
        // read from the trackbar itself.
        SendMessageW(trackbar, TBM_SETPOS, TRUE, 5);
        choose(IDC_VIDEO_ASPECT, ASPECT_PILLARBOX);
        set_text(IDC_VIDEO_CACHE_SIZE, "1024");
        CheckDlgButton(g_dialog, IDC_VIDEO_NO_BORDER, BST_CHECKED);
      }),
      press(IDOK),
  });
  EXPECT_TRUE(driven);
  const VideoSettings s = vid_config_snapshot();
  EXPECT_EQ(s.windowed_width, 1280u);
  EXPECT_EQ(s.windowed_height, 720u);
  EXPECT_EQ(s.texture_filter, FILTER_XBRZ);
  EXPECT_EQ(s.filter_scale, 5);
  EXPECT_EQ(s.aspect_mode, ASPECT_PILLARBOX);
  // The dialog and the JSON file hold the size in MiB, the settings in bytes: 1024 << 20 =
  // 1073741824, which fits 32 unsigned bits.
  EXPECT_EQ(s.texture_cache_size, 1024u << 20);
  EXPECT_EQ(s.ignore_scissor, 1);
  EXPECT_EQ(video_testing::take_executed_commands(), std::vector<int32_t>{8});
  EXPECT_EQ(fvh::resizes().back(), (std::pair<int32_t, int32_t>{1280, 720}));
  EXPECT_EQ(fb_width, 1280u);
  EXPECT_NE(read_file(folder / "OrvoVideo.json").find("\"texture_cache_size\": 1024"), std::string::npos);
}

TEST_F(ConfigDialog, CancelChangesNothing) {
  const std::string before = read_file(folder / "OrvoVideo.json");
  const bool driven =
      run({wait_for_dialog(), check([] { set_text(IDC_VIDEO_WIDTH, "1024"); }), press(IDCANCEL)});
  EXPECT_TRUE(driven);
  // The typed width of 1024 lived in the edit control alone; the settings still equal the
  // defaults.
  EXPECT_EQ(vid_config_snapshot(), VideoSettings{});
  EXPECT_EQ(read_file(folder / "OrvoVideo.json"), before);
  EXPECT_TRUE(video_testing::take_executed_commands().empty());
}

}  // namespace
