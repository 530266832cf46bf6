// Dialog 11000 opened for real under Wine: the controls as the file fills them, the label following
// the track bar, OK saving and applying to the open stream, Cancel doing neither.
#include <windows.h>

#include <commctrl.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <string>

#include "plugins/audio/orvo_audio.h"
#include "resources/audio_resource.h"
#include "tests/support/test_paths.h"
#include "tests/views/support/view_host.h"

namespace {

using view_host::Step;

// Set by the waiting steps and read by the helpers below, so a step list has to start with a wait
// before it can touch a control.
HWND g_dialog = nullptr;
std::string g_folder;

size_t copy_folder(char* buffer, size_t size) {
  if (!buffer) return g_folder.size() + 1;
  if (size < g_folder.size() + 1) return 0;
  std::memcpy(buffer, g_folder.c_str(), g_folder.size() + 1);
  return g_folder.size() + 1;
}

// Narrows each character to a char, which is enough for ASCII labels such as "40%". Text beyond 63
// characters is cut.
std::string text_of(int id) {
  wchar_t buffer[64] = {};
  GetDlgItemTextW(g_dialog, id, buffer, 64);
  std::string out;
  for (const wchar_t* p = buffer; *p; ++p) out += char(*p);
  return out;
}
bool checked(int id) {
  return IsDlgButtonChecked(g_dialog, id) == BST_CHECKED;
}
// Serves the track bar queries that need no arguments, which is why both message parameters are 0.
LRESULT track(UINT message) {
  return SendDlgItemMessageW(g_dialog, IDC_AUDIO_VOLUME, message, 0, 0);
}
// The step is true only once a dialog owned by owner has been found, and it leaves that dialog in
// g_dialog for the steps after it.
Step wait_for_dialog(HWND owner) {
  return [owner] {
    g_dialog = view_host::find_dialog(owner);
    return g_dialog != nullptr;
  };
}
// The settings dialog itself, not the question before it.
Step wait_for_settings(HWND owner) {
  // The question box has the same owner, so finding a dialog isn't enough; only the settings
  // dialog has the volume control.
  return [owner] {
    g_dialog = view_host::find_dialog(owner);
    return g_dialog != nullptr && GetDlgItem(g_dialog, IDC_AUDIO_VOLUME) != nullptr;
  };
}
// Returns true even when an expectation in body fails, so the later steps still run and the dialog
// still gets closed.
Step check(std::function<void()> body) {
  return [body] {
    body();
    return true;
  };
}
// The click is posted, not sent, so the step returns before the button closes the dialog it is
// working on.
Step press(int id) {
  return [id] {
    PostMessageW(GetDlgItem(g_dialog, id), BM_CLICK, 0, 0);
    return true;
  };
}
// The user drags the thumb: the position, then the scroll message the track bar sends its owner.
void scroll_to(int position) {
  HWND bar = GetDlgItem(g_dialog, IDC_AUDIO_VOLUME);
  // TBM_SETPOS moves the thumb without telling the owner, so the label would keep its old text
  // without the WM_HSCROLL below. Both messages are sent, so the label can be read as soon as this
  // function returns.
  SendMessageW(bar, TBM_SETPOS, TRUE, position);
  SendMessageW(g_dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), LPARAM(bar));
}

// Runs the plugin against a real window and a scratch settings file. Opening a ROM is left to each
// test, because the dialog also has to work without a stream.
class AudioDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = view_host::init();
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    folder_ = test_paths::scratch_dir("audio_dialog");
    g_folder = folder_.string();
    host_ = VireoHostServices{};
    // The path callback is the only service filled in; the rest of host_ stays zero.
    host_.copy_app_data_path = &copy_folder;
    VireoSpec::Event e{};
    e.type = VireoSpec::event_attach;
    e.payload = &host_;
    VireoBuiltinOrvoAudioProcessEvent(e);
  }
  void TearDown() override {
    VireoSpec::Event e{};
    e.type = VireoSpec::event_close;
    VireoBuiltinOrvoAudioProcessEvent(e);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  void write_settings(const std::string& text) {
    std::ofstream(folder_ / "OrvoAudio.json", std::ios::binary) << text;
  }
  std::string read_settings() {
    std::ifstream in(folder_ / "OrvoAudio.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void open_rom() {
    VireoSpec::Event e{};
    e.type = VireoSpec::event_rom_open;
    VireoBuiltinOrvoAudioProcessEvent(e);
  }
  // The driver is started first because showing the dialog blocks until it is closed. The step
  // list must therefore end with a step that closes it, or finish is not reached.
  void show(std::vector<Step> steps) {
    view_host::Driver driver(std::move(steps));
    driver.start();
    VireoConfigParams params{};
    // The window handle travels as a 64-bit integer, by way of uintptr_t.
    params.parent = uint64_t(reinterpret_cast<uintptr_t>(main_));
    VireoBuiltinOrvoAudioShowConfig(params);
    EXPECT_TRUE(driver.finish());
  }
  HWND main_ = nullptr;
  std::filesystem::path folder_;
  VireoHostServices host_;
};

TEST_F(AudioDialog, OkSavesAndApplies) {
  write_settings(R"({"swap_channels": true, "sync_audio": false, "volume_db": 40})");
  open_rom();
  ASSERT_TRUE(orvo_audio_is_open());
  // Proves that the file reached the stream before the dialog opens: 40 percent is a gain of 0.4,
  // and swapping gives the map {0, 1}.
  EXPECT_FLOAT_EQ(orvo_audio_testing::stream_gain(), 0.4f);
  EXPECT_EQ(orvo_audio_testing::channel_map(), (std::vector<int>{0, 1}));
  show({wait_for_dialog(main_), check([] {
          EXPECT_TRUE(checked(IDC_AUDIO_SWAP_CHANNELS));
          EXPECT_FALSE(checked(IDC_AUDIO_SYNC_AUDIO));
          EXPECT_EQ(track(TBM_GETRANGEMIN), 0);
          EXPECT_EQ(track(TBM_GETRANGEMAX), 100);
          EXPECT_EQ(track(TBM_GETNUMTICS), 11);  // every 10, both ends included
          EXPECT_EQ(track(TBM_GETPOS), 40);
          EXPECT_EQ(text_of(IDC_AUDIO_VOLUME_TEXT), "40%");
          scroll_to(70);
          EXPECT_EQ(text_of(IDC_AUDIO_VOLUME_TEXT), "70%");
          // Together with the scroll to 70, this gives each of the three settings a value that
          // differs from the file, so one that isn't saved shows up below.
          CheckDlgButton(g_dialog, IDC_AUDIO_SWAP_CHANNELS, BST_UNCHECKED);
          CheckDlgButton(g_dialog, IDC_AUDIO_SYNC_AUDIO, BST_CHECKED);
        }),
        press(IDOK)});
  EXPECT_EQ(read_settings(),
            "{\n  \"swap_channels\": false,\n  \"sync_audio\": true,\n  \"volume_db\": 70\n}\n");
  // No ROM event came in between, so the new gain and map were applied to the stream that was
  // already open.
  EXPECT_FLOAT_EQ(orvo_audio_testing::stream_gain(), 0.7f);
  EXPECT_EQ(orvo_audio_testing::channel_map(), (std::vector<int>{1, 0}));
  orvo_audio_shutdown();
}

TEST_F(AudioDialog, CancelNeitherSavesNorApplies) {
  const std::string file = R"({"swap_channels": false, "sync_audio": false, "volume_db": 90})";
  write_settings(file);
  open_rom();
  ASSERT_TRUE(orvo_audio_is_open());
  // Moves the thumb first, so that a Cancel that saved or applied would show as volume 10 or gain
  // 0.1.
  show({wait_for_dialog(main_), check([] { scroll_to(10); }), press(IDCANCEL)});
  // The file was written on one line while the plugin saves several, so even a save with unchanged
  // values would be noticed.
  EXPECT_EQ(read_settings(), file);
  EXPECT_FLOAT_EQ(orvo_audio_testing::stream_gain(), 0.9f);
  EXPECT_EQ(orvo_audio_testing::channel_map(), (std::vector<int>{1, 0}));
  orvo_audio_shutdown();
}

TEST_F(AudioDialog, BrokenFileOffersTheDefaults) {
  write_settings("{\"swap_channels\": ");
  // The question comes first (a message box owned by the main window); declining opens nothing.
  show(
      {wait_for_dialog(main_), check([] { EXPECT_EQ(GetDlgItem(g_dialog, IDC_AUDIO_VOLUME), nullptr); }), [] {
         PostMessageW(g_dialog, WM_COMMAND, IDNO, 0);
         return true;
       }});
  // Declining must leave the unreadable file as it was.
  EXPECT_EQ(read_settings(), "{\"swap_channels\": ");
  // Accepting opens the dialog with the defaults; OK replaces the file.
  show({wait_for_dialog(main_),
        [] {
          // Posting the answer doesn't wait for the box to close, so the next step looks for the
          // settings dialog by its volume control and can't mistake the box for it.
          PostMessageW(g_dialog, WM_COMMAND, IDYES, 0);
          return true;
        },
        wait_for_settings(main_), check([] { EXPECT_EQ(track(TBM_GETPOS), 100); }), press(IDOK)});
  EXPECT_EQ(read_settings(),
            "{\n  \"swap_channels\": false,\n  \"sync_audio\": false,\n  \"volume_db\": 100\n}\n");
}

}  // namespace
