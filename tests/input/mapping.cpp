// Mapping evaluation against fake keys and SDL virtual joysticks and gamepads; hot-plug and the
// preferred device.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "plugins/input/input_devices.h"
#include "tests/input/input_host_fixture.h"
#include "tests/input/support/virtual_joystick.h"
#include "tests/support/sdl_joysticks.h"
#include "tests/support/test_paths.h"

namespace {

// Feeds fake keys and SDL virtual devices into the input plugin and checks the controller words,
// single bindings and device choices that come out. A test normally attaches and opens a device,
// writes raw values to it, lets SDL update, and then reads the result through the plugin. Config,
// open device, fake keys and log are shared across the process, so the fixture resets config,
// device and keys before each test. The hot-plug tests build SDL events by hand and pass them
// straight to the plugin's handler, so they need no event loop.
SDL_JoystickID attach_virtual(bool gamepad, const char* name, uint16_t product) {
  return input_test::attach_virtual_joystick(gamepad, product, name);
}

class Mapping : public ::testing::Test {
 protected:
  // The hint has to be set before the joystick subsystem starts. Without it SDL drops joystick
  // input while the process has no focused window, and a test process has none.
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(test_sdl::init_joysticks()) << SDL_GetError();
  }
  // The open device belongs to SDL, so it is closed while SDL is still running.
  static void TearDownTestSuite() {
    input_close_device();
    SDL_Quit();
  }
  // The device is closed before the config is replaced, so a test starts with neither an open
  // device nor a preference. Releasing all 256 key codes stops a key that one test left down from
  // reaching the next.
  void SetUp() override {
    input_test::install_host(test_paths::scratch_dir("input_mapping"));
    input_close_device();
    input_real_device_paths();
    input_config() = InputConfig{};
    for (int vk = 0; vk < 256; ++vk) input_fake_key(vk, false);
  }
  // Closes the plugin's device first, then detaches every id still listed. A test that detaches a
  // device itself must also take its id out of the list.
  void TearDown() override {
    input_close_device();
    for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
  }
  // Attaches a virtual device, makes it the preference and opens it; `handle` drives its values.
  SDL_JoystickID use_device(bool gamepad) {
    // The pad and the stick get different product numbers, which gives them different GUIDs, so a
    // preference for one does not match the other.
    SDL_JoystickID id = attach_virtual(gamepad, gamepad ? "Test Pad" : "Test Stick", gamepad ? 1 : 2);
    EXPECT_NE(id, 0u) << SDL_GetError();
    attached.push_back(id);
    input_open_selected_device(id);
    // SDL finds a joystick by id here only once it has been opened, so this lookup must follow the
    // open call. The pointer is borrowed: the plugin holds the device open, and the fixture does
    // not close it.
    handle = SDL_GetJoystickFromID(id);
    EXPECT_NE(handle, nullptr);
    return id;
  }
  // A virtual axis value becomes readable only after SDL's next joystick update, hence the second
  // call. For an open gamepad, SDL_UpdateGamepads is called as well.
  void set_axis(int axis, int16_t v) {
    SDL_SetJoystickVirtualAxis(handle, axis, v);
    SDL_UpdateJoysticks();
  }
  // Instance ids still plugged in, which TearDown detaches.
  std::vector<SDL_JoystickID> attached;
  SDL_Joystick* handle = nullptr;
};

// X is the signed byte in bits 16 to 23 of the controller word and Y the one in bits 24 to 31. For
// 0x80360000, X is 54 and Y is -128.
int8_t stick_x(uint32_t w) {
  return static_cast<int8_t>(w >> 16);
}
int8_t stick_y(uint32_t w) {
  return static_cast<int8_t>(w >> 24);
}

// The 16-bit range maps onto a signed byte. Scaled by 128/32767, full right would be 128, which
// does not fit, so it must stop at 127, while full left reaches -128.
TEST_F(Mapping, AxisTable) {
  use_device(false);
  const std::pair<int16_t, int> cases[] = {{-32768, -128}, {-16384, -64}, {0, 0}, {16384, 64}, {32767, 127}};
  for (auto [v, want] : cases) {
    set_axis(0, v);
    EXPECT_EQ(input_read_axis_mapping({0, 0, 0}), want) << v;
  }
}

// W and S must reach both ends of the signed byte, 127 and -128; simply negating 127 would leave S
// at -127. The keys build on each other through the test, so the order of presses and releases
// matters.
TEST_F(Mapping, KeyboardStickInversionAndMagnitude) {
  input_config().controller_config[0] = controller_config_keyboard_defaults();
  EXPECT_EQ(input_get_device_keys(0), 0u);
  input_fake_key('W', true);
  EXPECT_EQ(stick_y(input_get_device_keys(0)), 127);
  input_fake_key('W', false);
  input_fake_key('S', true);
  EXPECT_EQ(stick_y(input_get_device_keys(0)), -128);
  input_fake_key('S', false);
  input_fake_key('A', true);
  input_fake_key('D', true);
  EXPECT_EQ(stick_x(input_get_device_keys(0)), -128) << "both X keys give -128";
  input_fake_key('A', false);
  // X = 127 with mag1 at 54 gives (54, 0).
  input_fake_key('M', true);
  uint32_t w = input_get_device_keys(0);
  EXPECT_EQ(stick_x(w), 54);
  EXPECT_EQ(stick_y(w), 0);
  // M is still down, so this is a modifier acting on a stick of length zero, which has no
  // direction to scale along.
  input_fake_key('D', false);
  EXPECT_EQ(input_get_device_keys(0), 0u) << "a centred stick stays centred";
  input_fake_key('M', false);
  input_fake_key(' ', true);
  input_fake_key(0x0D, true);
  // The two keys set bits 7 and 4 and leave the stick bytes zero, so the whole word can be
  // compared at once.
  EXPECT_EQ(input_get_device_keys(0), (1u << 7) | (1u << 4));
  // Space and Enter are still held, so the zero comes from the out-of-range controller index and
  // not from idle keys.
  EXPECT_EQ(input_get_device_keys(4), 0u);
  EXPECT_EQ(input_get_device_keys(-1), 0u);
}

TEST_F(Mapping, MagnitudeModifiers) {
  use_device(false);
  // A reference into the shared config, so the modifier values written in the loop below are what
  // the next read uses.
  ControllerConfig& c = input_config().controller_config[0];
  c = ControllerConfig{};
  c.x.axis = 0;
  c.y.axis = 1;
  c.mag1.key = 'M';
  c.mag2.key = 'C';
  // 2560/32767*128 rounds to 10; Y is inverted, so -2560 reads 10 up.
  set_axis(0, 2560);
  set_axis(1, -2560);
  struct Case {
    bool m1, m2;
    uint32_t v1, v2;
    int x, y;
  };
  // The stick at (10, 10) is about 14.1 long. Scaling it to 54 gives 54/1.414, about 38 per axis,
  // and scaling to 16 gives about 11. With both keys held the first modifier wins. A value of 128
  // leaves the stick as it is, 0 centres it, and without a key the values have no effect.
  const Case cases[] = {{true, false, 54, 16, 38, 38}, {false, true, 54, 16, 11, 11},
                        {true, true, 54, 16, 38, 38},  {true, false, 128, 16, 10, 10},
                        {true, false, 0, 16, 0, 0},    {false, false, 0, 0, 10, 10}};
  for (const Case& k : cases) {
    c.mag1_val = k.v1;
    c.mag2_val = k.v2;
    input_fake_key('M', k.m1);
    input_fake_key('C', k.m2);
    uint32_t w = input_get_device_keys(0);
    EXPECT_EQ(stick_x(w), k.x) << k.m1 << k.m2 << k.v1;
    EXPECT_EQ(stick_y(w), k.y) << k.m1 << k.m2 << k.v1;
  }
}

// Twice 127 is 254, which would read as -2 in a signed byte, and twice -128 would read as 0. Both
// must stop at the end of the range instead.
TEST_F(Mapping, ScaleAboveOneClampsInsteadOfWrapping) {
  use_device(false);
  ControllerConfig& c = input_config().controller_config[0];
  c = ControllerConfig{};
  c.x.axis = 0;
  c.x_scale = 2.0f;
  set_axis(0, 32767);
  EXPECT_EQ(stick_x(input_get_device_keys(0)), 127);
  set_axis(0, -32768);
  EXPECT_EQ(stick_x(input_get_device_keys(0)), -128);
  // The axis is still at full left from the step above, so half of -128 is expected.
  c.x_scale = 0.5f;
  EXPECT_EQ(stick_x(input_get_device_keys(0)), -64);
}

TEST_F(Mapping, AxisButtonThreshold) {
  use_device(false);
  // The threshold is exclusive: 16000 is unpressed and 16001 pressed. Direction 1 accepts positive
  // values, -1 negative ones and 0 either. The last case is the one 16-bit value whose magnitude
  // does not fit in 16 bits.
  const struct {
    int dir;
    int16_t v;
    bool pressed;
  } cases[] = {{1, 16000, false},  {1, 16001, true},   {0, -16001, true}, {0, 16000, false},
               {-1, -16001, true}, {-1, 16001, false}, {0, -32768, true}};
  for (const auto& k : cases) {
    set_axis(2, k.v);
    EXPECT_EQ(input_read_button_mapping({-1, 2, k.dir, -1, 0, 0}), k.pressed) << k.dir << " " << k.v;
  }
}

TEST_F(Mapping, HatsButtonsAndFirstSourceOnly) {
  EXPECT_FALSE(input_read_button_mapping({3, -1, 0, -1, 0, 'Q'}))
      << "no device: a button binding reads unpressed";
  input_fake_key('Q', true);
  // Q is down now, yet the binding still reads unpressed: the button source comes first and does
  // not fall through to the key, even with no device open.
  EXPECT_FALSE(input_read_button_mapping({3, -1, 0, -1, 0, 'Q'}));
  EXPECT_TRUE(input_read_button_mapping({-1, -1, 0, -1, 0, 'Q'}));
  use_device(false);
  // Right and up together are 2 | 1 = 3, the mask that the first hat binding below asks for.
  SDL_SetJoystickVirtualHat(handle, 0, SDL_HAT_RIGHTUP);
  SDL_SetJoystickVirtualButton(handle, 4, true);
  SDL_UpdateJoysticks();
  EXPECT_TRUE(input_read_button_mapping({-1, -1, 0, 0, 3, 0}));
  // A plain (state & mask) == mask test would call an empty mask pressed, so that case needs its
  // own refusal.
  EXPECT_FALSE(input_read_button_mapping({-1, -1, 0, 0, 0, 0})) << "mask 0";
  EXPECT_TRUE(input_read_button_mapping({4, -1, 0, -1, 0, 0}));
  // Up alone holds one of the two bits in mask 3. A diagonal binding needs both.
  SDL_SetJoystickVirtualHat(handle, 0, SDL_HAT_UP);
  SDL_UpdateJoysticks();
  EXPECT_FALSE(input_read_button_mapping({-1, -1, 0, 0, 3, 0}));
}

TEST_F(Mapping, GamepadNeverReadsHats) {
  use_device(true);
  ASSERT_TRUE(input_is_gamepad_open());
  EXPECT_FALSE(input_read_button_mapping({-1, -1, 0, 0, 1, 0}));
  // The value is written to the joystick beneath the gamepad and read back by gamepad axis number,
  // so both SDL updates must run before the read.
  SDL_SetJoystickVirtualAxis(handle, SDL_GAMEPAD_AXIS_LEFTX, 32767);
  SDL_UpdateJoysticks();
  SDL_UpdateGamepads();
  EXPECT_EQ(input_read_axis_mapping({SDL_GAMEPAD_AXIS_LEFTX, 0, 0}), 127);
}

TEST_F(Mapping, DeviceListAndHotPlug) {
  SDL_JoystickID pad = use_device(true);
  // Taken while the pad is attached, because the log line checked at the end is compared with this
  // GUID text after the pad has come back under a new id.
  SDL_GUID guid = SDL_GetJoystickGUIDForID(pad);
  char text[33];
  SDL_GUIDToString(guid, text, sizeof text);
  attached.push_back(attach_virtual(false, "Test Stick", 2));
  input_enumerate_devices();
  const auto& list = input_get_devices();
  // The keyboard entry comes first, then the two devices. A device that is not a gamepad has "
  // (Joystick)" added to its name.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Keyboard");
  EXPECT_EQ(list[0].kind, InputDeviceKind::keyboard);
  EXPECT_EQ(list[1].name, "Test Pad");
  EXPECT_EQ(list[2].name, "Test Stick (Joystick)");

  input_test::logs().clear();
  SDL_DetachVirtualJoystick(pad);
  // The pad was attached first, so it is the first entry. It is already detached and must not be
  // detached again in TearDown.
  attached.erase(attached.begin());
  SDL_Event ev{};
  ev.type = SDL_EVENT_JOYSTICK_REMOVED;
  ev.jdevice.which = pad;
  input_handle_device_event(ev);
  // The stick is still plugged in, but its GUID is not the preferred one, so it does not take
  // over.
  EXPECT_FALSE(input_get_open_device_id());
  EXPECT_TRUE(input_test::logged("W Configured input device is not connected"));

  input_test::logs().clear();
  // The same name and product give the same GUID under a new instance id, so the stored preference
  // recognises the pad.
  SDL_JoystickID again = attach_virtual(true, "Test Pad", 1);
  attached.push_back(again);
  ev.type = SDL_EVENT_JOYSTICK_ADDED;
  ev.jdevice.which = again;
  input_handle_device_event(ev);
  EXPECT_EQ(input_get_open_device_id(), again);
  EXPECT_TRUE(input_test::logged(std::string("I Opened gamepad ") + text));
}

TEST_F(Mapping, AStalePathFallsBackToTheGuidOnlyWhenOneDeviceHasIt) {
  // The preference names a pad by a path that no device has now (it was unplugged, or moved to
  // another port). One pad of that kind: it is the one, but the preference keeps the path it has
  // (the pad may be a twin of the chosen one, which is to have it back when it returns). Two
  // identical pads: neither may take the player's input. The preference stays as it was.
  for (const int pads : {1, 2}) {
    std::vector<SDL_JoystickID> ids;
    for (int i = 0; i < pads; ++i) {
      ids.push_back(attach_virtual(true, "Test Pad", 1));
      input_fake_device_path(ids.back(), "/port/" + std::to_string(i));
    }
    attached.insert(attached.end(), ids.begin(), ids.end());
    input_close_device();
    // The preference is written directly, because opening a pad through the selection call would
    // store that pad's own path.
    input_config().preferred_device_guid = SDL_GetJoystickGUIDForID(ids[0]);
    input_config().preferred_device_path = "/no/such/port";
    input_test::logs().clear();
    input_ensure_device();
    if (pads == 1) {
      EXPECT_EQ(input_get_open_device_id(), ids[0]);
      EXPECT_EQ(input_config().preferred_device_path, "/no/such/port");
      EXPECT_FALSE(input_test::logged("W Configured input device is not connected"));
    } else {
      EXPECT_FALSE(input_get_open_device_id());
      EXPECT_EQ(input_config().preferred_device_path, "/no/such/port");
      EXPECT_TRUE(input_test::logged("W Configured input device is not connected"));
    }
    // Without this the second round would see three matching pads instead of two. Clearing the
    // list keeps TearDown from detaching them twice.
    for (SDL_JoystickID id : ids) SDL_DetachVirtualJoystick(id);
    attached.clear();
  }
}

// An absent path differs from a stale one: with two identical pads a stale path opens neither,
// while no path at all opens the first.
TEST_F(Mapping, WithoutAStoredPathTheFirstDeviceWithTheGuidIsTaken) {
  const SDL_JoystickID first = attach_virtual(true, "Test Pad", 1);
  const SDL_JoystickID second = attach_virtual(true, "Test Pad", 1);
  attached = {first, second};
  input_config().preferred_device_guid = SDL_GetJoystickGUIDForID(first);
  input_config().preferred_device_path.reset();
  input_ensure_device();
  EXPECT_EQ(input_get_open_device_id(), first);
}

// Two identical pads on their ports, the first one chosen. It is unplugged: the other, the only pad
// with that GUID now, plays in its place, but the preference keeps naming the chosen one's port (no
// path of a pad reached through the GUID is stored), the stand-in stays open while the chosen one is
// away, and when the chosen one is plugged back into its port it is the one opened again.
TEST_F(Mapping, AnIdenticalPadStandsInForTheChosenOneWithoutTakingThePreference) {
  const SDL_JoystickID chosen = attach_virtual(true, "Test Pad", 1);
  const SDL_JoystickID twin = attach_virtual(true, "Test Pad", 1);
  attached = {chosen, twin};
  // The paths are faked before the pad is opened, since opening it is what stores "/port/1" in the
  // preference.
  input_fake_device_path(chosen, "/port/1");
  input_fake_device_path(twin, "/port/2");
  input_open_selected_device(chosen);
  ASSERT_EQ(input_config().preferred_device_path, "/port/1");

  SDL_DetachVirtualJoystick(chosen);
  attached = {twin};
  SDL_Event ev{};
  ev.type = SDL_EVENT_JOYSTICK_REMOVED;
  ev.jdevice.which = chosen;
  input_handle_device_event(ev);
  EXPECT_EQ(input_get_open_device_id(), twin);
  EXPECT_EQ(input_config().preferred_device_path, "/port/1");
  input_test::logs().clear();
  input_enumerate_devices();
  EXPECT_EQ(input_get_open_device_id(), twin);
  EXPECT_TRUE(input_test::logs().empty()) << input_test::logs().front();

  // The returning pad has a new id but the old GUID and port. The matching path outranks the twin,
  // although the twin is already open.
  const SDL_JoystickID back = attach_virtual(true, "Test Pad", 1);
  attached.push_back(back);
  input_fake_device_path(back, "/port/1");
  ev.type = SDL_EVENT_JOYSTICK_ADDED;
  ev.jdevice.which = back;
  input_handle_device_event(ev);
  EXPECT_EQ(input_get_open_device_id(), back);
  EXPECT_EQ(input_config().preferred_device_path, "/port/1");
}

}  // namespace
