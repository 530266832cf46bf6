// "Configure Controller" as a real modal dialog under Wine, driven from a timer inside the dialog's
// own loop: a key captured into "A", the stick's other key kept, Cancel and the close
// box restoring everything (device preference included) with OrvoInput.json written either way.
// Writes a picture of the dialog with the keyboard defaults (testdata/input_config_dialog.png).
#ifdef _WIN32

#include "tests/input/input_window_fixture.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "plugins/input/mapping_rules.h"
#include "resources/input_resource.h"

namespace {

using namespace input_win;
namespace fs = std::filesystem;

HWND g_main = nullptr;

std::function<void(HWND)> g_steps;
bool g_ran = false;

// Runs inside the dialog's modal loop, on the dialog's own thread, once the dialog is up.
void CALLBACK run_steps(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND d = FindWindowW(nullptr, L"Configure Controller");
  if (!d || g_ran || !IsWindowVisible(d)) return;
  g_ran = true;
  KillTimer(nullptr, timer);
  g_steps(d);
  // Whatever the steps did, the dialog ends.
  if (IsWindow(d)) PostMessageW(d, WM_COMMAND, IDOK, 0);
}

// Opens the dialog and runs `steps` with its handle from within its loop; the steps end the dialog.
void with_dialog(const std::function<void(HWND)>& steps) {
  g_steps = steps;
  g_ran = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 30, run_steps);
  VireoConfigParams params{};
  params.parent = reinterpret_cast<uint64_t>(g_main);
  VireoBuiltinOrvoInputShowConfig(params);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(g_ran) << "the dialog did not open";
}

std::string item_text(HWND d, int id) {
  return text_of(GetDlgItem(d, id));
}

nlohmann::json saved_file() {
  std::ifstream in(input_config_path());
  return nlohmann::json::parse(in);
}

class ConfigDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_main = start_host("input_win_config"); }
  void SetUp() override {
    input_config() = InputConfig{};
    input_config_save();
  }
};

TEST_F(ConfigDialog, KeyCaptureThenCancelRestores) {
  ButtonMapping captured{};
  std::string captured_text;
  with_dialog([&](HWND d) {
    SendMessageW(GetDlgItem(d, 13004), BM_CLICK, 0, 0);
    EXPECT_EQ(item_text(d, 13005), "...");
    SendMessageW(GetDlgItem(d, 13004), WM_KEYDOWN, VK_SPACE, 0);
    captured = input_config().controller_config[0].a;
    captured_text = item_text(d, 13005);
    // "U" of the stick: the key of "D" stays.
    const int down = input_config().controller_config[0].y.key_positive;
    SendMessageW(GetDlgItem(d, 13016), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, 13016), WM_KEYDOWN, 'I', 0);
    EXPECT_EQ(input_config().controller_config[0].y.key_negative, 'I');
    EXPECT_EQ(input_config().controller_config[0].y.key_positive, down);
    EXPECT_EQ(item_text(d, 13017), "I");
    // A device preference and Reset, then Cancel.
    input_config().preferred_device_path = "somewhere";
    input_config().preferred_device_guid = SDL_GUID{};
    SendMessageW(GetDlgItem(d, IDC_CFG_RESET), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(captured, (ButtonMapping{-1, -1, 0, -1, 0, 0x20}));
  EXPECT_EQ(captured_text, "Space");
  EXPECT_EQ(input_config().controller_config[0], controller_config_keyboard_defaults());
  EXPECT_FALSE(input_config().preferred_device_guid);
  EXPECT_FALSE(input_config().preferred_device_path);
  EXPECT_EQ(saved_file()["controller_config"][0]["a"], nlohmann::json(controller_config_keyboard_defaults().a));
}

TEST_F(ConfigDialog, OkKeepsAndTheCloseBoxRestores) {
  with_dialog([&](HWND d) {
    SendMessageW(GetDlgItem(d, 13006), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, 13006), WM_KEYDOWN, 'Q', 0);
    SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(input_config().controller_config[0].b.key, 'Q');
  EXPECT_EQ(saved_file()["controller_config"][0]["b"]["key"], 'Q');
  with_dialog([&](HWND d) {
    SendMessageW(GetDlgItem(d, 13006), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, 13006), WM_KEYDOWN, 'W', 0);
    SendMessageW(d, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(input_config().controller_config[0].b.key, 'Q');
  EXPECT_EQ(saved_file()["controller_config"][0]["b"]["key"], 'Q');
}

TEST_F(ConfigDialog, MagnitudeBoxAndControllerChoice) {
  with_dialog([&](HWND d) {
    SetDlgItemTextA(d, IDC_CFG_MAG1_VAL, "200");
    EXPECT_EQ(input_config().controller_config[0].mag1_val, 128u);
    SetDlgItemTextA(d, IDC_CFG_MAG1_VAL, "abc");
    EXPECT_EQ(input_config().controller_config[0].mag1_val, 128u);
    SendDlgItemMessageW(d, IDC_CFG_CONTROLLER, CB_SETCURSEL, 1, 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_CFG_CONTROLLER, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_CFG_CONTROLLER)));
    // Controller 2 is unbound.
    EXPECT_EQ(item_text(d, 13005), "");
    EXPECT_EQ(item_text(d, IDC_CFG_MAG1_VAL), "54");
    SendDlgItemMessageW(d, IDC_CFG_CONTROLLER, CB_SETCURSEL, 0, 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_CFG_CONTROLLER, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_CFG_CONTROLLER)));
    EXPECT_EQ(item_text(d, IDC_CFG_MAG1_VAL), "128");
    SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
  });
}

TEST_F(ConfigDialog, PictureWithTheKeyboardDefaults) {
  with_dialog([&](HWND d) {
    EXPECT_EQ(item_text(d, 13005), input_vk_name(static_cast<uint32_t>(controller_config_keyboard_defaults().a.key)));
    RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const Picture pic = picture_of(d, true);
    // The A binding's text box is not blank: the keyboard default's name is drawn in it.
    EXPECT_TRUE(save_picture(pic, "input_config_dialog.png"));
    SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
  });
}

}  // namespace

#endif
