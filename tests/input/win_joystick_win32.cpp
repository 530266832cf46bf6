// The stick control under Wine with real mouse input: a left press in the top-right corner of
// controller 1's stick (grab, then move, then 127, 127 held), the sticky right drag, and its pictures
// on the light controller window and under a parent whose dialog brush is dark grey. Writes
// testdata/input_joystick_light.png and testdata/input_joystick_dark.png.
#ifdef _WIN32

#include "tests/input/input_window_fixture.h"

#include "plugins/input/joystick_control.h"

namespace {

using namespace input_win;

HWND stick_of(int controller) {
  return static_cast<HWND>(input_window(controller).joystick);
}

// Messages of the stick's parent, in order.
std::vector<UINT> g_parent_messages;
WNDPROC g_dialog_proc = nullptr;

LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == k_joystick_moved || msg == k_joystick_grabbed) g_parent_messages.push_back(msg);
  return CallWindowProcW(g_dialog_proc, hwnd, msg, wparam, lparam);
}

class Stick : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_host("input_win_joystick");
    input_config() = InputConfig{};
    input_config_save();
    rom_open();
    HWND dialog = controller(0);
    g_dialog_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recording_proc)));
  }
  void SetUp() override {
    ASSERT_TRUE(IsWindow(stick_of(0)));
    ControllerWindow& w = input_window(0);
    {
      std::lock_guard lock(w.state_mutex);
      w.held = 0;
    }
    input_update_display(w, 0, true);
    g_parent_messages.clear();
    SetForegroundWindow(controller(0));
    pump_until([] { return false; }, 50);
  }
  static JoystickControlState& state() { return *joystick_state(stick_of(0)); }
};

TEST_F(Stick, ALeftPressInTheTopRightCornerHoldsTheFullStick) {
  HWND stick = stick_of(0);
  RECT client{};
  GetClientRect(stick, &client);
  ASSERT_EQ(client.right, 131);  // 96 DPI
  const POINT corner = screen_of(stick, client.right - 1, 0);
  mouse_at(corner, MOUSEEVENTF_LEFTDOWN);
  EXPECT_TRUE(pump_until([] { return held(0) >> 16 != 0; }));
  mouse_at(corner, MOUSEEVENTF_LEFTUP);
  pump_until([] { return state().drag_mode == 0; }, 500);
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 16), 127);
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 24), 127);
  ASSERT_GE(g_parent_messages.size(), 2u);
  EXPECT_EQ(g_parent_messages[0], k_joystick_grabbed);
  EXPECT_EQ(g_parent_messages[1], k_joystick_moved);
  EXPECT_EQ(state().drag_mode, 0);
  // The window shows it.
  EXPECT_EQ(text_of(GetDlgItem(controller(0), 13067)), "127");
}

TEST_F(Stick, ARightPressStartsADragThatOutlivesReleasesUntilTheNextRightPress) {
  HWND stick = stick_of(0);
  const POINT centre = screen_of(stick, 65, 65);
  mouse_at(centre, MOUSEEVENTF_RIGHTDOWN);
  pump_until([] { return state().drag_mode == 2; });
  mouse_at(centre, MOUSEEVENTF_RIGHTUP);
  pump_until([] { return false; }, 100);
  EXPECT_EQ(state().drag_mode, 2);
  // No button held: the stick follows the mouse.
  mouse_at(screen_of(stick, 65 + 40, 65));
  EXPECT_TRUE(pump_until([] { return state().x > 60; }));
  EXPECT_EQ(state().y, 0);
  // A left or middle release changes nothing.
  SendMessageW(stick, WM_LBUTTONUP, 0, 0);
  SendMessageW(stick, WM_MBUTTONUP, 0, 0);
  EXPECT_EQ(state().drag_mode, 2);
  mouse_at(screen_of(stick, 65, 65 + 40));
  EXPECT_TRUE(pump_until([] { return state().y < -60 && state().x == 0; }));
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 24), state().y);
  // The next right press ends it.
  mouse_at(screen_of(stick, 65, 65 + 40), MOUSEEVENTF_RIGHTDOWN);
  EXPECT_TRUE(pump_until([] { return state().drag_mode == 0; }));
  mouse_at(screen_of(stick, 65, 65 + 40), MOUSEEVENTF_RIGHTUP);
  const int32_t y = state().y;
  mouse_at(screen_of(stick, 10, 10));
  pump_until([] { return false; }, 150);
  EXPECT_EQ(state().y, y);
  EXPECT_EQ(state().x, 0);
}

TEST_F(Stick, TheWheelStepsAndWrapsAndTheWindowTakesTheByte) {
  HWND stick = stick_of(0);
  input_update_display(input_window(0), 127u << 16, true);
  EXPECT_EQ(state().x, 127);
  const POINT centre = screen_of(stick, 65, 65);
  SendMessageW(stick, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(centre.x, centre.y));
  // 128 in the control; the window holds its byte and shows it back.
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 16), -128);
  EXPECT_EQ(state().x, -128);
  SendMessageW(stick, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA), MAKELPARAM(centre.x, centre.y));
  EXPECT_EQ(static_cast<int8_t>(held(0) >> 24), -1);
}

// A hidden window's stick has not painted since: a display still moves it.
TEST_F(Stick, AHiddenWindowsStickFollowsEveryDisplay) {
  HWND dialog = controller(0);
  ShowWindow(dialog, SW_HIDE);
  ControllerWindow& w = input_window(0);
  input_update_display(w, 40u << 16, true);
  EXPECT_EQ(state().x, 40);
  input_update_display(w, 0, true);
  EXPECT_EQ(state().x, 0);
  ShowWindow(dialog, SW_SHOW);
}

// A parent whose dialog brush is the dark theme's grey.
HBRUSH g_dark_brush = nullptr;
LRESULT CALLBACK dark_parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CTLCOLORDLG) return reinterpret_cast<LRESULT>(g_dark_brush);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool near_rgb(uint32_t got, uint32_t want, int tolerance = 24) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}
bool reddish(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 90 && (rgb & 0xFF) < 90;
}

TEST_F(Stick, PicturesShowTheTipWhereTheStateSaysOnALightAndADarkField) {
  HWND stick = stick_of(0);
  input_update_display(input_window(0),
                       (64u << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(-64)) << 24), true);
  ASSERT_EQ(state().x, 64);
  ASSERT_EQ(state().y, -64);
  const Picture light = picture_of(stick, false);
  ASSERT_EQ(light.width, 131);
  EXPECT_TRUE(save_picture(light, "input_joystick_light.png"));
  // Tip at (97.5, 97.5) of a 130 × 130 field; the field's fill white, the axes' crossing dark.
  EXPECT_TRUE(reddish(light.rgb(97, 97))) << std::hex << light.rgb(97, 97);
  EXPECT_FALSE(reddish(light.rgb(30, 30)));
  EXPECT_EQ(light.rgb(40, 30), 0xFFFFFFu);
  const uint32_t background = light.rgb(10, 10);
  EXPECT_GE((background >> 8) & 0xFF, 128u) << std::hex << background;

  g_dark_brush = CreateSolidBrush(RGB(0x38, 0x38, 0x38));
  WNDCLASSW wc{};
  wc.lpfnWndProc = dark_parent_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuillonDarkStickParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, wc.lpszClassName, L"dark", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 300,
                                300, nullptr, nullptr, wc.hInstance, nullptr);
  HWND dark_stick = CreateWindowExA(0, "JoystickControl", "", WS_CHILD | WS_VISIBLE, 8, 4, 131, 131, parent,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(dark_stick, nullptr);
  JoystickControlState* ds = joystick_state(dark_stick);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->background, 0xFF383838u);
  // Without a controller window around it the control keeps the wheel's 128.
  ds->x = 127;
  SendMessageW(dark_stick, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
  EXPECT_EQ(ds->x, 128);
  ds->x = -128;
  ds->y = 0;
  const Picture dark = picture_of(dark_stick, false);
  EXPECT_TRUE(save_picture(dark, "input_joystick_dark.png"));
  EXPECT_TRUE(near_rgb(dark.rgb(10, 10), 0x383838, 2)) << std::hex << dark.rgb(10, 10);
  EXPECT_TRUE(near_rgb(dark.rgb(40, 30), 0x1E1E1E, 2)) << std::hex << dark.rgb(40, 30);
  EXPECT_TRUE(reddish(dark.rgb(2, 65))) << std::hex << dark.rgb(2, 65);
  // The stick line from the centre to the left edge is light blue.
  const uint32_t line = dark.rgb(40, 65);
  EXPECT_GT(line & 0xFF, 200u) << std::hex << line;
  EXPECT_GT((line >> 16) & 0xFF, 40u) << std::hex << line;
  DestroyWindow(parent);
  DeleteObject(g_dark_brush);
}

TEST_F(Stick, AControlOfWidthOneTracksNothing) {
  HWND parent = controller(0);
  HWND thin = CreateWindowExA(0, "JoystickControl", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 131, parent, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(thin, nullptr);
  SetCursorPos(centre_of(thin).x, centre_of(thin).y);
  SendMessageW(thin, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessageW(thin, WM_MOUSEMOVE, MK_LBUTTON, 0);
  JoystickControlState* s = joystick_state(thin);
  EXPECT_EQ(s->x, 0);
  EXPECT_EQ(s->y, 0);
  SendMessageW(thin, WM_LBUTTONUP, 0, 0);
  DestroyWindow(thin);
}

}  // namespace

#endif
