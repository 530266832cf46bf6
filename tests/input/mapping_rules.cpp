// The mapping dialog's rules: binding texts (with and without a gamepad open), capture from keys and
// from device events of SDL virtual devices, the magnitude boxes' reading, and the presets.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugins/input/input_devices.h"
#include "plugins/input/mapping_rules.h"
#include "tests/input/input_host_fixture.h"
#include "tests/input/support/virtual_joystick.h"
#include "tests/support/sdl_joysticks.h"
#include "tests/support/test_paths.h"

namespace {

// Checks how bindings are shown, captured, typed and saved. A capture is armed on a mapping that
// the test owns, then fed keys or hand-built SDL events until one is accepted; that call writes
// the mapping and disarms the capture, so the mapping must outlive it. Which events count depends
// on the open device and on whether it is a gamepad, so the device tests open one through the
// fixture, which resets config and device around each test. The tests for key names, magnitudes
// and presets need no device.
class MappingRules : public ::testing::Test {
 protected:
  // Set before the joystick subsystem starts, so that SDL also delivers joystick input to a
  // process without a focused window.
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_TRUE(test_sdl::init_joysticks()) << SDL_GetError();
  }
  // The plugin must let go of its device before SDL shuts down and frees it.
  static void TearDownTestSuite() {
    input_close_device();
    SDL_Quit();
  }
  // No fake keys are cleared here: the key captures get their key codes as arguments.
  void SetUp() override {
    input_test::install_host(test_paths::scratch_dir("input_mapping_rules"));
    input_close_device();
    input_config() = InputConfig{};
  }
  void TearDown() override {
    input_close_device();
    for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
  }
  // Opens the new device and checks that it is the open one, because captures compare an event's
  // device id with it. The device's values stay untouched, since the tests build their events
  // themselves.
  SDL_JoystickID use_device(bool gamepad) {
    const SDL_JoystickID id = input_test::attach_virtual_joystick(gamepad, gamepad ? 11 : 12,
                                                                  gamepad ? "Rules Pad" : "Rules Stick");
    attached.push_back(id);
    input_open_selected_device(id);
    EXPECT_EQ(input_get_open_device_id(), id);
    return id;
  }
  std::vector<SDL_JoystickID> attached;
};

// SDL keeps gamepad and joystick motion in different members of one event union, so the type and
// the member filled in have to match.
SDL_Event axis_event(bool gamepad, SDL_JoystickID which, int axis, int16_t value) {
  SDL_Event e{};
  if (gamepad) {
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = which;
    e.gaxis.axis = static_cast<Uint8>(axis);
    e.gaxis.value = value;
  } else {
    e.type = SDL_EVENT_JOYSTICK_AXIS_MOTION;
    e.jaxis.which = which;
    e.jaxis.axis = static_cast<Uint8>(axis);
    e.jaxis.value = value;
  }
  return e;
}
// The same split as for axes: a gamepad press and a raw joystick press differ in both type and
// union member, which lets a test send the kind that must be ignored.
SDL_Event button_event(bool gamepad, SDL_JoystickID which, int button) {
  SDL_Event e{};
  e.type = gamepad ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_JOYSTICK_BUTTON_DOWN;
  if (gamepad) {
    e.gbutton.which = which;
    e.gbutton.button = static_cast<Uint8>(button);
  } else {
    e.jbutton.which = which;
    e.jbutton.button = static_cast<Uint8>(button);
  }
  return e;
}
// There is no gamepad flag here because SDL reports hats for joysticks only; a gamepad shows its
// directional pad as buttons.
SDL_Event hat_event(SDL_JoystickID which, int hat, int value) {
  SDL_Event e{};
  e.type = SDL_EVENT_JOYSTICK_HAT_MOTION;
  e.jhat.which = which;
  e.jhat.hat = static_cast<Uint8>(hat);
  e.jhat.value = static_cast<Uint8>(value);
  return e;
}

// A code without a name is shown as its decimal number in parentheses. F24 is 0x87, so 0x88, one
// past it, reads "(136)".
TEST(VkNames, TableOfCodes) {
  struct Case {
    uint32_t vk;
    const char* name;
  } cases[] = {{0x70, "F1"},         {0x87, "F24"},      {0x65, "Num5"},  {0x60, "Num0"},  {0x41, "A"},
               {0x5A, "Z"},          {0x30, "0"},        {0xFF, "(255)"}, {0x88, "(136)"}, {0x20, "Space"},
               {0xDC, "\\|"},        {0xDE, "'\""},      {0xBA, ";:"},    {0x6F, "Num/"},  {0x03, "(3)"},
               {0x91, "ScrollLock"}, {0x2C, "PrintScrn"}};
  for (const Case& c : cases) EXPECT_EQ(input_vk_name(c.vk), c.name) << c.vk;
}

TEST_F(MappingRules, BindingTexts) {
  // The fields are button, axis, axis direction, hat, hat mask and key. Mask 3 is up (1) plus
  // right (2).
  EXPECT_EQ(input_binding_text({-1, -1, 0, 0, 3, 0}), "Hat 0 Up+Right");
  // Mask 5 is up (1) plus down (4), which no hat direction stands for, so the bare number is
  // shown.
  EXPECT_EQ(input_binding_text({-1, -1, 0, 1, 5, 0}), "Hat 1 5");
  EXPECT_EQ(input_binding_text({-1, 3, 1, -1, 0, 0}), "Axis 3 +");
  // Direction 0 accepts both ways, so the text carries no sign.
  EXPECT_EQ(input_binding_text({-1, 2, 0, -1, 0, 0}), "Axis 2");
  EXPECT_EQ(input_binding_text({5, -1, 0, -1, 0, 0}), "Button 5");
  EXPECT_EQ(input_binding_text({-1, -1, 0, -1, 0, 0x20}), "Space");
  EXPECT_EQ(input_binding_text({}), "");
  AxisTexts keys = input_axis_binding_text({-1, 0x25, 0});
  EXPECT_EQ(keys.negative, "Left");
  EXPECT_EQ(keys.positive, "");
  // A bound axis takes precedence over the keys, so both sides show the axis although both keys
  // are set.
  AxisTexts axis = input_axis_binding_text({1, 0x25, 0x27});
  EXPECT_EQ(axis.negative, "Axis 1");
  EXPECT_EQ(axis.positive, "Axis 1");
  // Opened only now: the generic "Button 5" and "Axis 3 +" texts above depend on no gamepad being
  // open. From here on the names are SDL's.
  use_device(true);
  ASSERT_TRUE(input_is_gamepad_open());
  EXPECT_EQ(input_binding_text({0, -1, 0, -1, 0, 0}),
            SDL_GetGamepadStringForButton(SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_EQ(input_binding_text({-1, 0, -1, -1, 0, 0}),
            std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFTX)) + " -");
}

TEST_F(MappingRules, GamepadCapture) {
  const SDL_JoystickID id = use_device(true);
  ButtonMapping target{};
  BindingCapture c;
  input_capture_begin_button(c, target);
  // A capture needs more than 16000 in either direction, so a stick resting off centre does not
  // bind itself.
  EXPECT_FALSE(input_capture_event(c, axis_event(true, id, 2, 16000)));
  EXPECT_FALSE(input_capture_event(c, axis_event(true, id, 2, -16000)));
  EXPECT_FALSE(input_capture_event(c, hat_event(id, 0, 1)));
  // SDL reports a gamepad's press both as a gamepad event and as a raw joystick event, whose
  // button numbers may differ. With a gamepad open, the raw one is ignored.
  EXPECT_FALSE(input_capture_event(c, button_event(false, id, 4)));
  // Far enough to count, but sent by a device other than the open one.
  EXPECT_FALSE(input_capture_event(c, axis_event(true, id + 1000, 2, -20000)));
  // Five refused events must leave the mapping untouched and the capture armed, as the next
  // accepted event shows.
  EXPECT_EQ(target, ButtonMapping{});
  ASSERT_TRUE(input_capture_event(c, axis_event(true, id, 2, -20000)));
  // Axis 2 at -20000 is stored with direction -1, and the other sources stay unbound.
  EXPECT_EQ(target, (ButtonMapping{-1, 2, -1, -1, 0, 0}));
  EXPECT_EQ(c.mode, BindingCaptureMode::none);
  EXPECT_EQ(input_binding_text(target),
            std::string(SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_RIGHTX)) + " -");
  // Ended: a later event changes nothing.
  EXPECT_FALSE(input_capture_event(c, button_event(true, id, 1)));
  // Arming again on the same mapping: the button must replace the axis captured before, so the
  // axis returns to -1 and its direction to 0.
  input_capture_begin_button(c, target);
  ASSERT_TRUE(input_capture_event(c, button_event(true, id, 1)));
  EXPECT_EQ(target, (ButtonMapping{1, -1, 0, -1, 0, 0}));
}

TEST_F(MappingRules, JoystickCaptureAndAxisMode) {
  const SDL_JoystickID id = use_device(false);
  ASSERT_FALSE(input_is_gamepad_open());
  ButtonMapping target{};
  BindingCapture c;
  input_capture_begin_button(c, target);
  // With a plain joystick open the rule is reversed, and gamepad events are the ones ignored.
  EXPECT_FALSE(input_capture_event(c, button_event(true, id, 4)));
  EXPECT_FALSE(input_capture_event(c, axis_event(true, id, 1, 30000)));
  // Value 0 is a hat returning to its centre, which is a release and not a choice.
  EXPECT_FALSE(input_capture_event(c, hat_event(id, 0, 0)));
  // Value 6 is right (2) plus down (4). The whole value becomes the mask, so a diagonal is stored
  // as one binding.
  ASSERT_TRUE(input_capture_event(c, hat_event(id, 0, 6)));
  EXPECT_EQ(target, (ButtonMapping{-1, -1, 0, 0, 6, 0}));
  input_capture_begin_button(c, target);
  ASSERT_TRUE(input_capture_event(c, button_event(false, id, 4)));
  EXPECT_EQ(target, (ButtonMapping{4, -1, 0, -1, 0, 0}));
  input_capture_begin_button(c, target);
  // 16001 is the smallest value past the threshold, and being positive it is stored with direction
  // 1.
  ASSERT_TRUE(input_capture_event(c, axis_event(false, id, 3, 16001)));
  EXPECT_EQ(target, (ButtonMapping{-1, 3, 1, -1, 0, 0}));

  AxisMapping stick{-1, 0x25, 0x27};
  input_capture_begin_axis(c, stick, 0);
  // A stick axis can be captured from axis motion but not from a button or a hat, and the refusals
  // leave the capture armed.
  EXPECT_FALSE(input_capture_event(c, button_event(false, id, 4)));
  EXPECT_FALSE(input_capture_event(c, hat_event(id, 0, 1)));
  ASSERT_TRUE(input_capture_event(c, axis_event(false, id, 1, -32768)));
  // Taking an axis clears both keys, so the mapping is left with one kind of source.
  EXPECT_EQ(stick, (AxisMapping{1, 0, 0}));
}

TEST_F(MappingRules, KeyCaptureKeepsTheOtherKeyAndYieldsToADevice) {
  // Button, axis and hat are all set at the start, so the check below shows that a captured key
  // clears each of them.
  ButtonMapping target{3, 1, 1, 0, 1, 0};
  BindingCapture c;
  input_capture_begin_button(c, target);
  // With true as the last argument the key is refused and the capture stays armed. The same key
  // with false is then accepted.
  EXPECT_FALSE(input_capture_key(c, 0x20, true));
  EXPECT_EQ(c.mode, BindingCaptureMode::button);
  ASSERT_TRUE(input_capture_key(c, 0x20, false));
  EXPECT_EQ(target, (ButtonMapping{-1, -1, 0, -1, 0, 0x20}));
  EXPECT_EQ(input_binding_text(target), "Space");
  AxisMapping y{2, 0x26, 0x28};
  input_capture_begin_axis(c, y, 0);
  ASSERT_TRUE(input_capture_key(c, 0x57, false));
  // The axis is dropped and W replaces the negative key, while the positive key 0x28 survives, so
  // each side can be rebound alone.
  EXPECT_EQ(y, (AxisMapping{-1, 0x57, 0x28}));
  // The capture ended with the key before, so this one must not be taken.
  EXPECT_FALSE(input_capture_key(c, 0x41, false));
  // No device open: device events never capture.
  input_capture_begin_button(c, target);
  EXPECT_FALSE(input_capture_event(c, button_event(false, 1, 1)));
}

// Leading spaces and a sign are accepted, reading stops at the first character that is not a
// digit, and the result is limited to 0 to 128. Thus "200" gives 128 and "-5" gives 0. Text
// without a number gives no value, which is different from 0.
TEST(MagnitudeText, ReadLikeStol) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  } cases[] = {{"200", 128u},
               {"-5", 0u},
               {"54abc", 54u},
               {"abc", std::nullopt},
               {"", std::nullopt},
               {"  +7", 7u},
               {"-", std::nullopt},
               {"128", 128u},
               {"0", 0u},
               // Beyond long (32 bits on Windows) the change is ignored, as std::stol's throw.
               {"999999999999999999", sizeof(long) == 8 ? std::optional<uint32_t>(128u) : std::nullopt},
               {"2147483647", 128u},
               {"-2147483648", 0u}};
  for (const Case& c : cases) EXPECT_EQ(input_parse_magnitude(c.text), c.value) << c.text;
}

TEST(Presets, SaveIsOneLineAndLoadReproducesIt) {
  ControllerConfig k = controller_config_keyboard_defaults();
  // A value other than the default shows that the number comes from the saved text and not from
  // the defaults.
  k.mag1_val = 77;
  const std::string text = input_preset_text(k);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Pins the count of top-level keys, so adding or removing a saved field shows up here.
  EXPECT_EQ(nlohmann::json::parse(text).size(), 22u);
  // Starts from a different preset, so a field that the load failed to write would make the
  // comparison below fail.
  ControllerConfig back = input_gamepad_preset();
  std::string error;
  ASSERT_TRUE(input_preset_parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), back,
                                 &error));
  EXPECT_EQ(back, k);
  // Broken files keep the mapping and say why.
  for (const char* bad : {"{", "[1,2]", "{\"a\": \"no\"}", "\"x\""}) {
    ControllerConfig kept = k;
    // Cleared in each round so that a message left from the previous text cannot satisfy the check
    // below.
    error.clear();
    const std::string s = bad;
    EXPECT_FALSE(
        input_preset_parse(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()), kept, &error))
        << bad;
    EXPECT_EQ(kept, k) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // Missing keys stay unbound.
  const std::string partial = R"({"mag1_val": 9})";
  ASSERT_TRUE(input_preset_parse(std::span(reinterpret_cast<const uint8_t*>(partial.data()), partial.size()),
                                 back, &error));
  // Before this load the mapping held the full keyboard preset. Comparing with a default mapping
  // shows that a partial file resets the fields it does not name.
  ControllerConfig expect{};
  expect.mag1_val = 9;
  EXPECT_EQ(back, expect);
  const ControllerConfig pad = input_gamepad_preset();
  // In SDL's gamepad numbering button 6 is Start and axis 1 is the left stick's Y.
  EXPECT_EQ(pad.start.button, 6);
  EXPECT_EQ(pad.y.axis, 1);
  EXPECT_EQ(pad.dpad_up, ButtonMapping{});
}

}  // namespace
