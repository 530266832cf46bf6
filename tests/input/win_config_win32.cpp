// "Configure Controller" as a real modal dialog under Wine, driven from a timer inside the dialog's
// own loop: a key captured into "A", the stick's other key kept, Cancel and the close
// box restoring everything (device preference included) with OrvoInput.json written either way; the
// device list with SDL virtual devices coming and going, chosen by real clicks; the "Presets" split
// button's menu, opened by a real click on its arrow, with its presets and the real file dialogs of
// Save and Load.
// Writes a picture of the dialog with the keyboard defaults (testdata/input_config_dialog.png).
#ifdef _WIN32

#include "tests/input/input_window_fixture.h"
#include "tests/support/sdl_joysticks.h"

#include <SDL3/SDL.h>

#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "plugins/input/input_devices.h"
#include "plugins/input/mapping_rules.h"
#include "resources/input_resource.h"
#include "tests/input/support/virtual_joystick.h"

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

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens the dialog and works it with `steps`, one per tick of a timer of the dialog's thread (a step
// returns false to be asked again). The steps end the dialog; a dialog still open past the time limit
// is cancelled.
bool drive_dialog(std::vector<view_host::Step> steps) {
  view_host::Driver driver(std::move(steps), 30, 30000);
  driver.start();
  VireoConfigParams params{};
  params.parent = reinterpret_cast<uint64_t>(g_main);
  VireoBuiltinOrvoInputShowConfig(params);
  return driver.finish();
}

HWND config_dialog() {
  HWND d = FindWindowW(nullptr, L"Configure Controller");
  return d && IsWindowVisible(d) ? d : nullptr;
}

void click(POINT p) {
  mouse_at(p);
  mouse_at(p, MOUSEEVENTF_LEFTDOWN);
  mouse_at(p, MOUSEEVENTF_LEFTUP);
}

std::vector<std::string> list_items(HWND list) {
  std::vector<std::string> items;
  const int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char text[256] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// A real click on the middle of a list box row.
void click_row(HWND list, int row) {
  RECT rc{};
  ASSERT_NE(SendMessageA(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rc)), LB_ERR);
  click(screen_of(list, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
}

SDL_JoystickID attach_virtual(bool gamepad, const char* name) {
  const SDL_JoystickID id = input_test::attach_virtual_joystick(gamepad, gamepad ? 1 : 2, name);
  // As the main window's timer does: SDL's events reach the plugin's watch.
  SDL_PumpEvents();
  return id;
}

// The visible pop-up menu of this thread ("#32768") and its menu, or nulls.
std::pair<HWND, HMENU> open_menu() {
  HWND w = FindWindowW(L"#32768", nullptr);
  if (!w || !IsWindowVisible(w)) return {nullptr, nullptr};
  return {w, reinterpret_cast<HMENU>(SendMessageW(w, MN_GETHMENU, 0, 0))};
}

std::vector<std::string> menu_items(HMENU menu) {
  std::vector<std::string> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_FTYPE;
    info.dwTypeData = text;
    info.cch = sizeof text;
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
    items.push_back(info.fType & MFT_SEPARATOR ? "-" : text);
  }
  return items;
}

// Picks the `downs`-th item of the open menu (separators are skipped) with the keyboard, as the
// menu's own loop reads it from the thread's queue.
void pick_menu_item(HWND dialog, int downs) {
  for (int i = 0; i < downs; ++i) view_host::press_key(dialog, VK_DOWN);
  view_host::press_key(dialog, VK_RETURN);
}

// A real click on the drop-down arrow of the "Presets" split button (its right end).
void click_presets_arrow(HWND d) {
  HWND button = GetDlgItem(d, IDC_CFG_PRESETS);
  RECT rc{};
  GetClientRect(button, &rc);
  click(screen_of(button, rc.right - 4, rc.bottom / 2));
}

// The common file dialog of this thread with `caption` given `path` and confirmed; false while it is
// not up.
bool answer_file_dialog(const wchar_t* caption, const fs::path& path) {
  HWND dlg = FindWindowW(L"#32770", caption);
  if (!dlg || !IsWindowVisible(dlg)) return false;
  // The file name box: the combo box of the newer template, or the edit of the older one.
  HWND name = GetDlgItem(dlg, 0x47C);
  if (!name) name = GetDlgItem(dlg, 0x480);
  EXPECT_NE(name, nullptr) << "no file name box";
  SetWindowTextW(name, path.wstring().c_str());
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
  return true;
}

void select_controller(HWND d, int index) {
  SendDlgItemMessageW(d, IDC_CFG_CONTROLLER, CB_SETCURSEL, index, 0);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_CFG_CONTROLLER, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_CFG_CONTROLLER)));
}

class ConfigDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_main = start_host("input_win_config");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(test_sdl::init_joysticks()) << SDL_GetError();
  }
  static void TearDownTestSuite() {
    input_close_device();
    SDL_Quit();
  }
  void SetUp() override {
    input_config() = InputConfig{};
    input_config_save();
  }
  void TearDown() override {
    input_close_device();
    for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
    SDL_PumpEvents();
  }
  std::vector<SDL_JoystickID> attached;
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
  EXPECT_EQ(saved_file()["controller_config"][0]["a"],
            nlohmann::json(controller_config_keyboard_defaults().a));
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

TEST_F(ConfigDialog, DeviceListFollowsTheDevicesAndClicksChooseThePreference) {
  const SDL_JoystickID pad = attach_virtual(true, "Test Pad");
  attached.push_back(pad);
  SDL_JoystickID stick = 0;
  HWND d = nullptr, list = nullptr;
  // SDL's device events reach the list and the capture through the dialog's own message loop, after
  // the pump that reported them: the steps wait for what each event brings.
  std::string waiting = "the dialog";
  const auto wait_for = [&waiting](const char* what, bool seen) {
    waiting = what;
    return seen;
  };
  const ButtonMapping south{SDL_GAMEPAD_BUTTON_SOUTH, -1, 0, -1, 0, 0};
  const bool done = drive_dialog({
      [&] {
        d = config_dialog();
        if (!d) return false;
        list = GetDlgItem(d, IDC_CFG_DEVICES);
        return true;
      },
      [&] {
        if (!wait_for("the pad in the list",
                      list_items(list) == std::vector<std::string>{"Keyboard", "Test Pad"}))
          return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0) << "no preference: the keyboard";
        // A device plugged in while the dialog is up joins the list.
        stick = attach_virtual(false, "Test Stick");
        attached.push_back(stick);
        return true;
      },
      [&] {
        if (!wait_for("the stick plugged in while the dialog is up to join the list",
                      list_items(list) ==
                          std::vector<std::string>{"Keyboard", "Test Pad", "Test Stick (Joystick)"}))
          return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
        click_row(list, 1);
        return true;
      },
      [&] {
        if (!wait_for("the pad to open after its row was clicked", input_get_open_device_id() == pad))
          return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
        EXPECT_TRUE(input_config().preferred_device_guid);
        // With a device chosen, a key no longer binds.
        SendMessageW(GetDlgItem(d, 13004), BM_CLICK, 0, 0);
        SendMessageW(GetDlgItem(d, 13004), WM_KEYDOWN, 'Q', 0);
        EXPECT_NE(input_config().controller_config[0].a.key, 'Q');
        // The pad's button, reported by SDL to the plugin's event watch, binds instead.
        SDL_Joystick* handle = SDL_GetJoystickFromID(pad);
        EXPECT_NE(handle, nullptr);
        SDL_SetJoystickVirtualButton(handle, SDL_GAMEPAD_BUTTON_SOUTH, true);
        SDL_UpdateJoysticks();
        SDL_PumpEvents();
        SDL_SetJoystickVirtualButton(handle, SDL_GAMEPAD_BUTTON_SOUTH, false);
        SDL_UpdateJoysticks();
        return true;
      },
      [&] {
        if (!wait_for("the pad's button to be captured into A",
                      input_config().controller_config[0].a == south))
          return false;
        EXPECT_EQ(item_text(d, 13005), SDL_GetGamepadStringForButton(SDL_GAMEPAD_BUTTON_SOUTH));
        click_row(list, 0);
        return true;
      },
      [&] {
        if (!wait_for("the pad to close after the keyboard's row was clicked", !input_get_open_device_id()))
          return false;
        EXPECT_FALSE(input_config().preferred_device_guid);
        EXPECT_FALSE(input_config().preferred_device_path);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
        click_row(list, 2);
        return true;
      },
      [&] {
        if (!wait_for("the stick to open after its row was clicked", input_get_open_device_id() == stick))
          return false;
        // The chosen device unplugged: the list loses it and selects nothing (the preference stays).
        SDL_DetachVirtualJoystick(stick);
        attached.pop_back();
        SDL_PumpEvents();
        return true;
      },
      [&] {
        if (!wait_for("the unplugged stick to leave the list",
                      list_items(list) == std::vector<std::string>{"Keyboard", "Test Pad"}))
          return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
        EXPECT_FALSE(input_get_open_device_id());
        EXPECT_TRUE(input_config().preferred_device_guid);
        click_row(list, 1);
        return true;
      },
      [&] {
        if (!wait_for("the pad to open again after its row was clicked", input_get_open_device_id() == pad))
          return false;
        SendMessageW(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0);
        return true;
      },
  });
  EXPECT_TRUE(done) << "the dialog's steps did not all run; waiting for " << waiting;
  // Cancel gave back the preference of the opening (none), the save at the close closed the pad that
  // was open, and the saved file has no preference.
  EXPECT_FALSE(input_config().preferred_device_guid);
  EXPECT_FALSE(input_config().preferred_device_path);
  EXPECT_FALSE(input_get_open_device_id());
  EXPECT_TRUE(saved_file()["preferred_device_guid"].is_null());
}

TEST_F(ConfigDialog, PresetsMenuAppliesSavesAndLoads) {
  const fs::path dir = test_paths::scratch_dir("input_win_config_presets");
  const fs::path saved = dir / "pad.json";
  const fs::path broken = dir / "broken.json";
  std::ofstream(broken, std::ios::binary) << "{";
  std::vector<std::string> items;
  bool menu_after_face_click = false;
  HWND d = nullptr;
  int waited = 0;
  const auto menu_up = [] { return open_menu().first != nullptr; };
  // A step that picks the menu's item `index` once the menu is up.
  const auto pick_once_up = [&](int index) {
    return view_host::Step([&d, menu_up, index] {
      if (!menu_up()) return false;
      pick_menu_item(d, index);
      return true;
    });
  };
  const bool done = drive_dialog({
      [&] {
        d = config_dialog();
        if (!d) return false;
        // The face of the button does nothing.
        HWND button = GetDlgItem(d, IDC_CFG_PRESETS);
        click(centre_of(button));
        return true;
      },
      [&] {
        if (++waited < 10) return false;
        menu_after_face_click = menu_up();
        click_presets_arrow(d);
        return true;
      },
      [&] {
        const auto [w, menu] = open_menu();
        if (!w) return false;
        items = menu_items(menu);
        pick_menu_item(d, 1);  // Gamepad
        return true;
      },
      [&] {
        if (menu_up() || !(input_config().controller_config[0] == input_gamepad_preset())) return false;
        EXPECT_EQ(item_text(d, 13005), "Button 0");
        EXPECT_EQ(item_text(d, IDC_CFG_MAG1_VAL), "54");
        click_presets_arrow(d);
        return true;
      },
      pick_once_up(3),  // Save (the separator is skipped)
      [&] { return answer_file_dialog(L"Save As", saved); },
      [&] {
        if (!fs::exists(saved) || FindWindowW(L"#32770", L"Save As")) return false;
        select_controller(d, 1);
        click_presets_arrow(d);
        return true;
      },
      pick_once_up(4),  // Load
      [&] { return answer_file_dialog(L"Open", saved); },
      [&] {
        if (!(input_config().controller_config[1] == input_gamepad_preset())) return false;
        EXPECT_EQ(item_text(d, 13005), "Button 0");
        click_presets_arrow(d);
        return true;
      },
      pick_once_up(4),  // Load
      [&] { return answer_file_dialog(L"Open", broken); },
      [&] {
        bool logged = false;
        for (const std::string& line : input_test::logs())
          if (line.starts_with("E Failed to load the controller preset")) logged = true;
        if (!logged) return false;
        EXPECT_TRUE(input_config().controller_config[1] == input_gamepad_preset())
            << "a broken preset changes nothing";
        // The dialog opens on the controller it was left on: leave it on the first for the others.
        select_controller(d, 0);
        SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        return true;
      },
  });
  EXPECT_TRUE(done) << "the dialog's steps did not all run";
  EXPECT_FALSE(menu_after_face_click) << "a click on the face opened the menu";
  EXPECT_EQ(items, (std::vector<std::string>{"Gamepad", "Keyboard", "-", "Save", "Load"}));
  // The saved preset: one line of JSON, the 22 keys of a controller's mapping.
  const std::string text = read_text(saved);
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  const nlohmann::json preset = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(preset.is_object()) << text;
  EXPECT_EQ(preset.size(), 22u) << text;
  EXPECT_TRUE(input_config().controller_config[0] == input_gamepad_preset());
  EXPECT_TRUE(input_config().controller_config[1] == input_gamepad_preset());
}

TEST_F(ConfigDialog, PictureWithTheKeyboardDefaults) {
  with_dialog([&](HWND d) {
    EXPECT_EQ(item_text(d, 13005),
              input_vk_name(static_cast<uint32_t>(controller_config_keyboard_defaults().a.key)));
    RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const Picture pic = picture_of(d, true);
    // The A binding's text box is not blank: the keyboard default's name is drawn in it.
    EXPECT_TRUE(save_picture(pic, "input_config_dialog.png"));
    SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
  });
}

}  // namespace

#endif
