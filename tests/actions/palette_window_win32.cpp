// Both palettes as real windows over a top-level stand-in for the main window, with the program's
// actions registered and the core double reporting a running ROM: typing filters the list, Enter runs
// the selected row, the parameter palette collects a value and invokes its action, follows the main
// window and replaces itself, and opening either palette again is clean.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_actions.h"
#include "frontend/actions/command_palette.h"
#include "frontend/actions/palettes.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/settings/config_dialog.h"
#include "frontend/views/dark_mode.h"
#include "resources/resource.h"
#include "tests/support/app_action_doubles.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string text_of(HWND hwnd) {
  char buf[512] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}

class PaletteWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { WinDarkMode::init(); }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qn_palette_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuillonPaletteTest";
    RegisterClassA(&wc);
    main = CreateWindowExA(0, "QuillonPaletteTest", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 900, 600,
                           nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(main, nullptr);
    g_main_ctx.hwnd = main;
    AppActions::add();
    h.core.launched = true;
    ActionManager::notify_enabled_changed("*");
  }
  void TearDown() override {
    if (CommandPalette::get_hwnd()) DestroyWindow(CommandPalette::get_hwnd());
    if (ParameterPalette::get_hwnd()) DestroyWindow(ParameterPalette::get_hwnd());
    DestroyWindow(main);
    g_main_ctx.hwnd = nullptr;
    ConfigStore::override_paths({}, {});
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  HWND palette() { return CommandPalette::get_hwnd(); }
  HWND list() { return GetDlgItem(palette(), IDC_PALETTE_LIST); }
  HWND edit() { return GetDlgItem(palette(), IDC_PALETTE_EDIT); }
  void type(const char* text) { SendMessageA(edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }
  void key(HWND target, WPARAM vk) { SendMessageA(target, WM_KEYDOWN, vk, 0); }
  const CommandPaletteItem* row(int i) {
    return reinterpret_cast<const CommandPaletteItem*>(SendMessageA(list(), LB_GETITEMDATA, i, 0));
  }
  Lines rows() {
    Lines out;
    const int n = static_cast<int>(SendMessageA(list(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      const auto* r = row(i);
      if (r->kind == CommandPaletteItem::Option) out.push_back(r->option->get_name());
      else out.push_back(r->text);
    }
    return out;
  }
  int selection() { return static_cast<int>(SendMessageA(list(), LB_GETCURSEL, 0, 0)); }

  action_doubles::Harness h;
  HWND main = nullptr;
  fs::path dir;
};

TEST_F(PaletteWindow, TypingFiltersAndEnterInvokesTheSelectedAction) {
  CommandPalette::show();
  ASSERT_NE(palette(), nullptr);
  EXPECT_GT(SendMessageA(list(), LB_GETCOUNT, 0, 0), 100);
  type("speed");
  EXPECT_EQ(rows(), (Lines{"Quillon > Emulation", "Speed Down", "Speed Up", "Reset Speed"}));
  EXPECT_EQ(selection(), 1);
  UpdateWindow(list());  // draws the owner-drawn rows
  const int before = g_config.core.fps_modifier;
  key(edit(), VK_DOWN);
  EXPECT_EQ(selection(), 2);
  key(edit(), VK_UP);
  key(edit(), VK_UP);  // wraps past the header to the last row
  EXPECT_EQ(selection(), 3);
  key(edit(), VK_UP);
  key(edit(), VK_RETURN);
  EXPECT_EQ(g_config.core.fps_modifier, before + 5);
  EXPECT_EQ(palette(), nullptr);
}

TEST_F(PaletteWindow, EnterOnABooleanOptionTogglesItBroadcastsAndCloses) {
  int changes = 0;
  auto unsub = Messenger::subscribe(Messenger::Message::config_changed, [&] { ++changes; });
  const auto groups = ConfigDialog::get_option_groups();
  std::string name;
  for (const auto& g : groups)
    for (const auto& i : g.items)
      if (name.empty() && i.type == OptionType::Bool && !i.get_readonly_reason()) name = i.name;
  ASSERT_FALSE(name.empty());
  CommandPalette::show();
  type(name.c_str());
  const int sel = selection();
  ASSERT_GE(sel, 0);
  const CommandPaletteItem* r = row(sel);
  ASSERT_EQ(r->kind, CommandPaletteItem::Option);
  const auto value = std::get<std::int32_t>(r->option->get());
  key(edit(), VK_RETURN);
  EXPECT_EQ(std::get<std::int32_t>(r->option->get()) != 0, value == 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(palette(), nullptr);
  unsub();
}

TEST_F(PaletteWindow, EnterDoesNothingWhenNoShownRowIsSelectable) {
  h.core.launched = false;
  ActionManager::notify_enabled_changed("*");
  CommandPalette::show();
  type("Speed Up");
  ASSERT_EQ(rows(), (Lines{"Quillon > Emulation", "Speed Up"}));
  EXPECT_EQ(selection(), -1);
  SendMessageA(list(), LB_SETCURSEL, 1, 0);  // as a click leaves it
  const int before = g_config.core.fps_modifier;
  key(edit(), VK_RETURN);
  EXPECT_EQ(g_config.core.fps_modifier, before);
  EXPECT_NE(palette(), nullptr);
}

TEST_F(PaletteWindow, OpeningTwiceDestroysTheFirstPalette) {
  CommandPalette::show();
  HWND first = palette();
  type("speed");
  CommandPalette::show();
  HWND second = palette();
  EXPECT_FALSE(IsWindow(first));
  ASSERT_TRUE(IsWindow(second));
  type("speed");
  InvalidateRect(list(), nullptr, TRUE);
  UpdateWindow(list());
  pump();
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(PaletteWindow, TheParameterPaletteCollectsAValueAndInvokes) {
  CommandPalette::show();
  type("Multi-Frame Advance...");
  ASSERT_EQ(rows(), (Lines{"Quillon > Emulation", "> Multi-Frame Advance..."}));
  key(edit(), VK_RETURN);
  EXPECT_EQ(palette(), nullptr);
  HWND params = ParameterPalette::get_hwnd();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(text_of(GetDlgItem(params, IDC_PARAMS_STEP)), "Step 1/1");
  EXPECT_EQ(text_of(GetDlgItem(params, IDC_PARAMS_NEXT)), "Finish");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(params, IDC_PARAMS_BACK)));

  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  GetComboBoxInfo(GetDlgItem(params, IDC_PARAMS_VALUE), &info);
  HWND value = info.hwndItem;
  const auto retype = [&](const char* text) {
    SendMessageA(value, EM_SETSEL, 0, -1);
    for (const char* c = text; *c; ++c) SendMessageA(value, WM_CHAR, static_cast<WPARAM>(*c), 1);
  };
  retype("abc");
  EXPECT_EQ(text_of(GetDlgItem(params, IDC_PARAMS_MESSAGE)), "⚠️ Value must be an integer.");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(params, IDC_PARAMS_NEXT)));
  key(value, VK_RETURN);
  EXPECT_NE(ParameterPalette::get_hwnd(), nullptr);
  retype("5");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(params, IDC_PARAMS_NEXT)));
  h.core.clear();
  key(value, VK_RETURN);
  EXPECT_EQ(ParameterPalette::get_hwnd(), nullptr);
  EXPECT_EQ(h.core.calls_of("vr_frame_advance"), (Lines{"vr_frame_advance 5"}));
}

TEST_F(PaletteWindow, TheParameterPaletteFollowsTheMainWindowAndReplacesItself) {
  const std::string path = AppActionPaths::multi_frame_advance_direct;
  ParameterPalette::show(path);
  HWND first = ParameterPalette::get_hwnd();
  ASSERT_NE(first, nullptr);
  RECT a{}, b{};
  GetWindowRect(first, &a);
  EXPECT_EQ(a.bottom - a.top, 160);
  SetWindowPos(main, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Messenger::broadcast(Messenger::Message::moved);
  GetWindowRect(first, &b);
  EXPECT_EQ(b.left - a.left, 70);
  EXPECT_EQ(b.top - a.top, 40);

  ParameterPalette::show(path);
  EXPECT_FALSE(IsWindow(first));
  ASSERT_NE(ParameterPalette::get_hwnd(), nullptr);

  // Another thread broadcasting on the bus while the palette opens and closes never holds it up.
  std::atomic<bool> stop{false};
  std::thread noisy([&] {
    while (!stop) Messenger::broadcast(Messenger::Message::moved);
  });
  for (int i = 0; i < 20; ++i) {
    ParameterPalette::show(path);
    SendMessageA(ParameterPalette::get_hwnd(), WM_CLOSE, 0, 0);
  }
  stop = true;
  noisy.join();
  EXPECT_EQ(ParameterPalette::get_hwnd(), nullptr);
}

}  // namespace
